#include "area_overlap.h"

#include "engine/islands/island_set.h"
#include "engine/core/loop_errors.h"
#include "engine/core/parallel_work.h"
#include "engine/topology/topology_analysis.h"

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
    PairListT pairs;
    LoopErrorsT errors;
    const int n = static_cast<int>(a.size());
    const int m = static_cast<int>(b.size());
    // Mostly envelope tests, one per pair.
    const long long work = same ? static_cast<long long>(n) * (n - 1) / 2 : static_cast<long long>(n) * m;
#pragma omp parallel for schedule(static) if (worthParallel(work))
    for (int i = 0; i < n; ++i)
    {
        try
        {
            const PolygonArrayT& first = *a[static_cast<std::size_t>(i)];
            for (int j = same ? i + 1 : 0; j < m; ++j)
            {
                const PolygonArrayT& second = *b[static_cast<std::size_t>(j)];
                if (envelopesApart(first.getEnvelope(), second.getEnvelope()) || !first.overlaps(second))
                {
                    continue;
                }
#pragma omp critical(nelOverlapPairs)
                pairs.emplace_back(i, j);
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
    return e.m_MinX >= box.m_MinX && e.m_MaxX <= box.m_MaxX && e.m_MinX < e.m_MaxX && e.m_MinY >= box.m_MinY &&
           e.m_MaxY <= box.m_MaxY && e.m_MinY < e.m_MaxY;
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
