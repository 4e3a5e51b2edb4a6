#include "area_overlap.h"

#include "engine/islands/island_set.h"
#include "engine/core/loop_errors.h"
#include "engine/core/parallel_work.h"
#include "engine/topology/topology_analysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace nelcore
{

namespace
{

using PairListT = std::vector<std::pair<int, int>>;

bool envelopesApart(const BoxT& a, const BoxT& b)
{
    return b.m_MinX > a.m_MaxX || a.m_MinX > b.m_MaxX || b.m_MinY > a.m_MaxY || a.m_MinY > b.m_MaxY;
}

void calcEnvelopes(const std::vector<PolygonArrayT*>& shapes)
{
    LoopErrorsT errors;
    const int n = static_cast<int>(shapes.size());
    const long long work = pointWork(shapes);
#pragma omp parallel for schedule(static) if (worthParallel(work))
    for (int i = 0; i < n; ++i)
    {
        try
        {
            shapes[static_cast<std::size_t>(i)]->calcEnvelope();
        }
        catch (...)
        {
            errors.capture();
        }
    }
    errors.rethrowFirst();
}

// Appends (i, j) for every overlapping pair of a[i] and b[j]; with the same list on both sides only
// pairs i < j are tried. Envelopes must be cached.
PairListT overlappingPairs(const std::vector<PolygonArrayT*>& a, const std::vector<PolygonArrayT*>& b, bool same)
{
    // Both lists in one, in order of the envelopes' left edges: an envelope can only meet those
    // after it whose left edge lies left of its right edge, so each looks no further than that
    // instead of at every other one.
    struct EntryT
    {
        double m_MinX;
        int m_Index;
        bool m_FromA;
    };
    std::vector<EntryT> entries;
    entries.reserve(a.size() + (same ? 0 : b.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        entries.push_back(EntryT{a[i]->getEnvelope().m_MinX, static_cast<int>(i), true});
    }
    if (!same)
    {
        for (std::size_t j = 0; j < b.size(); ++j)
        {
            entries.push_back(EntryT{b[j]->getEnvelope().m_MinX, static_cast<int>(j), false});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const EntryT& x, const EntryT& y) {
        return x.m_MinX < y.m_MinX || (x.m_MinX == y.m_MinX && (x.m_FromA > y.m_FromA || (x.m_FromA == y.m_FromA && x.m_Index < y.m_Index)));
    });
    auto shape = [&](const EntryT& e) -> const PolygonArrayT& {
        return *(e.m_FromA ? a : b)[static_cast<std::size_t>(e.m_Index)];
    };

    PairListT pairs;
    LoopErrorsT errors;
    const int n = static_cast<int>(entries.size());
    // Mostly envelope tests, a few per shape where shapes lie side by side.
    const long long work = 8LL * n;
#pragma omp parallel for schedule(dynamic, 256) if (worthParallel(work))
    for (int i = 0; i < n; ++i)
    {
        try
        {
            const EntryT& first = entries[static_cast<std::size_t>(i)];
            const BoxT& box = shape(first).getEnvelope();
            for (int j = i + 1; j < n && !(entries[static_cast<std::size_t>(j)].m_MinX > box.m_MaxX); ++j)
            {
                const EntryT& second = entries[static_cast<std::size_t>(j)];
                if ((!same && first.m_FromA == second.m_FromA) || envelopesApart(box, shape(second).getEnvelope()))
                {
                    continue;
                }
                // As a pair of a[i] and b[j] (i < j with one list), tested in that order.
                const EntryT& left = same ? (first.m_Index < second.m_Index ? first : second)
                                          : (first.m_FromA ? first : second);
                const EntryT& right = &left == &first ? second : first;
                if (!shape(left).overlaps(shape(right)))
                {
                    continue;
                }
#pragma omp critical(nelOverlapPairs)
                pairs.emplace_back(left.m_Index, right.m_Index);
            }
        }
        catch (...)
        {
            errors.capture();
        }
    }
    errors.rethrowFirst();
    return pairs;
}

void requireCapacity(const std::vector<bool>& bits, std::size_t needed)
{
    if (bits.size() < needed)
    {
        throw std::runtime_error("Not enough capacity of the output array");
    }
}

void expandToOuterRings(BoxT& box, const PolygonArrayT& polygons)
{
    for (const PolygonT& polygon : polygons.polygons())
    {
        expandToRing(box, polygon.outer());
    }
}

} // namespace

double islandAreaSum(IslandSetT& set)
{
    std::vector<IslandT>& islands = set.islands();
    const int n = static_cast<int>(islands.size());
    double sum = 0.0;
    LoopErrorsT errors;
    // calcArea merges overlapping polygons first.
    const long long work = kHeavyPointWork * pointWork(islands);
#pragma omp parallel for schedule(static) reduction(+ : sum) if (worthParallel(work))
    for (int i = 0; i < n; ++i)
    {
        try
        {
            sum += islands[static_cast<std::size_t>(i)].m_Polygons.calcArea();
        }
        catch (...)
        {
            errors.capture();
        }
    }
    errors.rethrowFirst();
    return sum;
}

void findOverlaps(const std::vector<PolygonArrayT*>& islands, std::vector<bool>& bits)
{
    requireCapacity(bits, islands.size());
    calcEnvelopes(islands);
    for (const auto& [i, j] : overlappingPairs(islands, islands, true))
    {
        bits[static_cast<std::size_t>(i)] = true;
        bits[static_cast<std::size_t>(j)] = true;
    }
}

void findPackedStaticOverlaps(const std::vector<PolygonArrayT*>& packed, std::vector<StaticIslandT>& statics,
                              std::vector<bool>& bits)
{
    const std::size_t n = packed.size();
    requireCapacity(bits, n + statics.size());
    std::vector<PolygonArrayT*> staticShapes;
    staticShapes.reserve(statics.size());
    for (StaticIslandT& island : statics)
    {
        staticShapes.push_back(&island.m_Polygons);
    }
    calcEnvelopes(staticShapes);
    findOverlaps(packed, bits);
    for (const auto& [e, s] : overlappingPairs(packed, staticShapes, false))
    {
        bits[static_cast<std::size_t>(e)] = true;
        bits[n + static_cast<std::size_t>(s)] = true;
    }
}

void placedIslands(const PackSolutionT& solution, const std::vector<PackIslandT>& entries,
                   std::vector<PolygonArrayT>& out)
{
    out.clear();
    out.resize(entries.size());
    for (const IslandPlacementT& placement : solution.m_Placements)
    {
        if (placement.m_IslandIndex < 0 || static_cast<std::size_t>(placement.m_IslandIndex) >= entries.size())
        {
            throw std::out_of_range("A placement names an island that is not in the pack input");
        }
        const auto index = static_cast<std::size_t>(placement.m_IslandIndex);
        out[index] = entries[index].m_Polygons;
        placement.apply(out[index]);
    }
}

bool isInsideBox(const BoxT& e, const BoxT& box)
{
    // The placed island is rebuilt by its transform in double, whose rounding puts an island that
    // rests on the box's side a few units of the last place outside it (1e-17 at margin 0). The
    // slack lies far below a float step of the UVs the caller receives.
    const double slack =
        kPlacementRoundingSlack * std::max({1.0, std::fabs(box.m_MinX), std::fabs(box.m_MaxX),
                                            std::fabs(box.m_MinY), std::fabs(box.m_MaxY)});
    return e.m_MinX >= box.m_MinX - slack && e.m_MaxX <= box.m_MaxX + slack && e.m_MinX < e.m_MaxX &&
           e.m_MinY >= box.m_MinY - slack && e.m_MaxY <= box.m_MaxY + slack && e.m_MinY < e.m_MaxY;
}

BoxT uvPointBounds(const TopologyAnalysisT& topology)
{
    BoxT box = invertedBox();
    for (const UvPointT& point : topology.m_UvPoints)
    {
        box.m_MinX = std::min(box.m_MinX, static_cast<double>(point.u));
        box.m_MinY = std::min(box.m_MinY, static_cast<double>(point.v));
        box.m_MaxX = std::max(box.m_MaxX, static_cast<double>(point.u));
        box.m_MaxY = std::max(box.m_MaxY, static_cast<double>(point.v));
    }
    return box;
}

BoxT outerRingBounds(const IslandSetT& set)
{
    BoxT box = invertedBox();
    for (const IslandT& island : set.islands())
    {
        expandToOuterRings(box, island.m_Polygons);
    }
    return box;
}

} // namespace nelcore
