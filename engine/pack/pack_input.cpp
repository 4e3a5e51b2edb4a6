#include "engine/pack/pack_input.h"

#include "engine/core/constants.h"
#include "engine/pack/fit_bound.h"
#include "engine/islands/island_set.h"
#include "engine/islands/island_similarity.h"
#include "engine/params/nel_params.h"
#include "engine/pack/pack_context.h"
#include "engine/core/parallel_work.h"
#include "engine/pack/pack_run.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace nelcore
{

namespace
{

constexpr int GROUPING_BY_ID = 1;
constexpr int GROUPING_BY_SIMILARITY = 2;
constexpr double kDominantShare = 0.1;

void sortByHullArea(std::vector<PackIslandT*>& islands)
{
    std::stable_sort(islands.begin(), islands.end(), [](const PackIslandT* a, const PackIslandT* b) {
        return a->m_Polygons.getHullArea() > b->m_Polygons.getHullArea();
    });
}

// What an island's preparation ended with, gathered per loop and looked at after it.
struct PreparationFailuresT
{
    std::vector<int> m_Invalid;
    std::atomic<bool> m_Error{false};
    // An island too large for the precision: said as it is, since nothing is wrong with it.
    std::exception_ptr m_TooLarge;

    void invalid(int index)
    {
#pragma omp critical(nelPackInputInvalid)
        m_Invalid.push_back(index);
    }
    void tooLarge()
    {
#pragma omp critical(nelPackInputInvalid)
        if (!m_TooLarge)
        {
            m_TooLarge = std::current_exception();
        }
    }
};

constexpr double kAreaSlack = 1e-4;

// What one pass of the pixel-margin adjustment may cost, in islands times layout rows.
double pixelMarginPassBudget(const NelParams& params)
{
    return kPixelMarginPassWorkPerSecond * std::max(1, params.m_PixelMarginAdjustTime);
}

} // namespace

bool GroupOrderT::operator<(const GroupOrderT& other) const
{
    if (m_Dominant != other.m_Dominant)
    {
        return m_Dominant;
    }
    if (m_Dominant)
    {
        if (m_LargestHullArea != other.m_LargestHullArea)
        {
            return m_LargestHullArea < other.m_LargestHullArea;
        }
    }
    else if (m_GroupArea != other.m_GroupArea)
    {
        return m_GroupArea < other.m_GroupArea;
    }
    return m_Index < other.m_Index;
}

double pixelMarginSearchArea(const NelParams& params, int islands)
{
    const double step = static_cast<double>(params.m_ScanStep);
    if (islands <= 0 || !(step > 0.0))
    {
        return kLargestPackedUvArea;
    }
    // The area whose layout, about sqrt(area) / step rows high, makes a pass cost the budget.
    const double side = pixelMarginPassBudget(params) * step / static_cast<double>(islands);
    return std::clamp(side * side, kSmallestPixelMarginSearchArea, kLargestPackedUvArea);
}

void PackInputT::choosePixelMarginScale(double totalArea)
{
    const NelParams& p = params();
    const double affordable = pixelMarginSearchArea(p, static_cast<int>(m_Islands.size()));
    // A set scaled down to kLargestPackedUvArea lands there to a float step of its scale.
    if (!startsWithPixelMarginAdjustment(p) || p.m_PackToOthers || !(totalArea > affordable * (1.0 + kAreaSlack)))
    {
        return;
    }
    const double layoutArea = std::min(totalArea, kPixelMarginLayoutAreaFactor * affordable);
    const double measureArea = std::max(kSmallestPixelMarginMeasureArea, kPixelMarginMeasureAreaShare * layoutArea);
    m_InitialRequest.m_Scale = std::sqrt(std::min(measureArea, layoutArea) / totalArea);
    // Exactly 1 at the islands' own area: their own polygons are grown then.
    m_PixelMarginLayoutScale = layoutArea < totalArea ? std::sqrt(layoutArea / totalArea) : 1.0;
}

PackRequestT PackInputT::unscaledRequest(const NelParams& p)
{
    return PackRequestT{p.m_PixelMarginUv > 0.0f ? p.m_PixelMarginUv : p.m_Margin, 1.0};
}

bool PackInputT::marginInIslandUnits(const NelParams& p) { return !p.m_LimitToBox && !(p.m_PixelMarginUv > 0.0f); }

PackInputT::PackInputT(PackContextT& context)
    : m_pContext(&context), m_InitialRequest(unscaledRequest(context.params()))
{
}

const NelParams& PackInputT::params() const { return m_pContext->params(); }

void PackInputT::clear()
{
    m_IslandOrder.clear();
    m_Groups.clear();
    m_GroupOrder.clear();
    m_Islands.clear();
    m_StaticIslands.clear();
    m_TotalIslandArea = -1.0;
    m_MovableCount = 0;
}

void PackInputT::initialize(IslandSetT& set, std::vector<int>& invalidIds, bool buildOrderToo)
{
    clear();
    const NelParams& p = params();
    std::vector<IslandT>& islands = set.islands();
    const int islandTotal = static_cast<int>(islands.size());
    const int movable = std::clamp(set.movableCount(), 0, islandTotal);
    m_MovableCount = movable;
    const int n = set.packedCount();

    // Tasks and the island order point into these vectors: they are sized once, here, and never grow.
    m_Islands.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        m_Islands.emplace_back(p, islands[static_cast<std::size_t>(i)]).m_pCancelled = &m_pContext->cancelFlag();
    }

    PreparationFailuresT failures;
    m_InitialRequest = unscaledRequest(p);
    m_PixelMarginLayoutScale = 0.0;
    // Islands rescaled from large or small UV units take a margin in their own units along.
    if (marginInIslandUnits(p))
    {
        m_InitialRequest.m_Margin *= set.uvUnitScale();
    }
    // Islands differ a hundredfold in points and rows: equal shares of them leave most of the team
    // waiting for the one that drew the large islands.
    std::vector<char> measured(static_cast<std::size_t>(n), 0);
    const long long areaWork = pointWork(m_Islands, [](const PackIslandT& island) -> const PolygonArrayT& { return island.m_Polygons; });
#pragma omp parallel for schedule(dynamic, 4) if (worthParallel(areaWork))
    for (int i = 0; i < n; ++i)
    {
        if (m_pContext->isCancelled())
        {
            continue;
        }
        try
        {
            PackIslandT& island = m_Islands[static_cast<std::size_t>(i)];
            island.m_Polygons.calcArea();
            island.m_Polygons.calcHullArea();
            if (p.m_FixedScale)
            {
                island.m_SmallestWidth = smallestHullWidth(island.m_Polygons);
            }
            measured[static_cast<std::size_t>(i)] = 1;
        }
        catch (const InvalidIslandsErrorT&)
        {
            failures.invalid(i);
        }
        catch (...)
        {
            failures.m_Error = true;
        }
    }
    if (buildOrderToo && failures.m_Invalid.empty() && !failures.m_Error && !m_pContext->isCancelled())
    {
        double total = 0.0;
        for (const PackIslandT& island : m_Islands)
        {
            total += island.area();
        }
        choosePixelMarginScale(total);
    }

    const PackRequestT request = m_InitialRequest;
    long long islandWork = 0;
    for (const PackIslandT& island : m_Islands)
    {
        islandWork += island.variantWork(request);
    }
#pragma omp parallel for schedule(dynamic, 4) if (worthParallel(islandWork))
    for (int i = 0; i < n; ++i)
    {
        // Fine rotation steps at a high precision make this the longest phase before packing.
        if (m_pContext->isCancelled() || !measured[static_cast<std::size_t>(i)])
        {
            continue;
        }
        try
        {
            PackIslandT& island = m_Islands[static_cast<std::size_t>(i)];
            if (buildOrderToo)
            {
                // An island no turn fits into the box is left out of every pack step unsearched:
                // its turns at a fine step are the largest rasters of the run.
                if (!fitsNoTurn(p, island, request))
                {
                    island.getVariants(request);
                }
            }
            else
            {
                // Alignment and selection never pack: an island is checked at the scale its
                // comparisons take, so that one far-flung corner cannot make its rasters take
                // gigabytes. Any island of ordinary size is checked as the pack would.
                const double scale = island.similarityScale();
                island.getVariants(PackRequestT{request.m_Margin * scale, scale});
            }
        }
        catch (const InvalidIslandsErrorT&)
        {
            failures.invalid(i);
        }
        catch (const RasterTooLargeErrorT&)
        {
            failures.tooLarge();
        }
        catch (...)
        {
            failures.m_Error = true;
        }
    }

    if (m_pContext->isCancelled())
    {
        throw OpCancelledExceptionT();
    }

    if (p.m_PackToOthers)
    {
        const int staticCount = islandTotal - movable;
        m_StaticIslands.reserve(static_cast<std::size_t>(staticCount));
        for (int s = 0; s < staticCount; ++s)
        {
            m_StaticIslands.emplace_back(p, islands[static_cast<std::size_t>(movable + s)]);
        }
        const double growBy = 0.5 * m_InitialRequest.m_Margin;
        const long long staticWork = kHeavyPointWork * staticPointWork(m_StaticIslands);
#pragma omp parallel for schedule(static) if (worthParallel(staticWork))
        for (int s = 0; s < staticCount; ++s)
        {
            try
            {
                StaticIslandT& island = m_StaticIslands[static_cast<std::size_t>(s)];
                island.m_Polygons.offset(island.m_Grown, growBy, &m_pContext->cancelFlag());
            }
            catch (const InvalidIslandsErrorT&)
            {
                failures.invalid(movable + s);
            }
            catch (...)
            {
                failures.m_Error = true;
            }
        }
        if (m_pContext->isCancelled())
        {
            throw OpCancelledExceptionT();
        }
    }

    if (failures.m_TooLarge)
    {
        std::rethrow_exception(failures.m_TooLarge);
    }
    if (failures.m_Error)
    {
        throw std::runtime_error("An error occured during pack input initialization");
    }
    if (!failures.m_Invalid.empty())
    {
        // Threads append in any order; the report lists islands ascending.
        std::sort(failures.m_Invalid.begin(), failures.m_Invalid.end());
        invalidIds.insert(invalidIds.end(), failures.m_Invalid.begin(), failures.m_Invalid.end());
        return;
    }

    if (p.m_PackToOthers && p.m_PackingMode != PACKING_MODE_GROUPS_TO_TILES &&
        (p.m_PackingMode != PACKING_MODE_TILES || p.m_TileCount == 1))
    {
        const bool anyUsable = std::any_of(m_StaticIslands.begin(), m_StaticIslands.end(),
                                           [&](StaticIslandT& island) { return island.rasterFor(p.m_PackingBox).m_Usable; });
        if (!anyUsable)
        {
            throw OpFailedExceptionT(NO_VALID_STATIC_ISLAND);
        }
    }

    if (buildOrderToo)
    {
        buildOrder();
    }
}

void PackInputT::buildOrder()
{
    std::vector<PackIslandT*> order;
    order.reserve(m_Islands.size());
    double total = 0.0;
    for (PackIslandT& island : m_Islands)
    {
        order.push_back(&island);
        total += island.area();
    }
    m_TotalIslandArea = total;
    m_IslandOrder = std::move(order);
    const int mode = params().m_PackingMode;
    if (mode == 0 || mode == PACKING_MODE_TILES)
    {
        sortByHullArea(m_IslandOrder);
    }
    else
    {
        groupIslands();
    }
}

void PackInputT::groupIslands()
{
    IslandGroupMapT groups;
    const int method = params().m_GroupingMethod;
    if (method == GROUPING_BY_ID)
    {
        for (PackIslandT& island : m_Islands)
        {
            groups[island.m_Metadata.m_GroupId].push_back(&island);
        }
    }
    else if (method == GROUPING_BY_SIMILARITY)
    {
        IslandSimilarityT(params(), m_pContext->cancelFlag(), *this).groupSimilar(groups, nullptr);
        m_pContext->propagateGroupIds(groups);
    }
    else
    {
        throw std::runtime_error("Unexpected grouping method encountered");
    }
    if (groups.size() > static_cast<std::size_t>(INT_MAX))
    {
        throw OpFailedExceptionT(MAX_GROUP_COUNT_EXCEEDED);
    }
    buildGroups(groups);
}

void PackInputT::buildGroups(IslandGroupMapT& groups)
{
    m_Groups.clear();
    m_GroupOrder.clear();
    m_Groups.reserve(groups.size());
    for (auto& [groupId, members] : groups)
    {
        sortByHullArea(members);
        double groupArea = 0.0;
        for (const PackIslandT* island : members)
        {
            groupArea += island->area();
        }
        const double largest = members.empty() ? 0.0 : members.front()->m_Polygons.getHullArea();
        const int index = static_cast<int>(m_Groups.size());
        m_Groups.push_back(IslandGroupT{groupId, std::move(members)});
        m_GroupOrder.insert(GroupOrderT{groupArea, largest, largest > kDominantShare * groupArea, index});
    }
}

std::size_t PackInputT::islandCount() const
{
    return m_Islands.size() + (params().m_PackToOthers ? m_StaticIslands.size() : 0);
}

double PackInputT::occupiedArea(const BoxT& box)
{
    PolygonArrayT covered;
    for (StaticIslandT& island : m_StaticIslands)
    {
        const std::vector<PolygonT>& pieces = island.rasterFor(box).m_Pieces.polygons();
        covered.polygons().insert(covered.polygons().end(), pieces.begin(), pieces.end());
    }
    return covered.calcArea();
}

} // namespace nelcore
