// Decides whether an OpenMP loop gets a team, from an estimate of its work. A team costs more than
// it saves on small inputs: waking it, and then its idle threads spinning between regions on the
// cores that the pack workers need. Below the threshold a loop runs on the calling thread alone
// (`if` clause false: libgomp starts no team), so the same loop gives the same result either way.
#pragma once

#include "engine/geometry/polygon_array.h"
#include "engine/islands/island.h"

#include <cstddef>
#include <vector>

namespace nelcore
{

// Work units: about one polygon point or mesh vertex handled once in a light loop (an envelope,
// a sort, a box test), some 20 ns. Measured on the pack input of cut squares: a team gains nothing
// on 64,000 units (1.3 ms) and saves 5 ms of 14 on 640,000, but the team's spinning afterwards
// costs the pack run more than that on eight threads; from about 20 ms of work it pays off.
constexpr long long kDefaultParallelWorkThreshold = 1000000;
// The weight of a point in loops that offset or rasterise outlines, against one light unit.
constexpr long long kHeavyPointWork = 32;

// The work from which a loop gets a team. Tests lower it to send small inputs down the parallel path.
long long parallelWorkThreshold();
// Sets the threshold and returns the one it replaces.
long long setParallelWorkThreshold(long long work);

inline bool worthParallel(long long work) { return work >= parallelWorkThreshold(); }

// The points of every outline that `polygonsOf(item)` gives for the items of `items`.
template <class ItemsT, class PolygonsOfT>
long long pointWork(const ItemsT& items, PolygonsOfT polygonsOf)
{
    long long points = 0;
    for (const auto& item : items)
    {
        points += static_cast<long long>(polygonsOf(item).pointCount());
    }
    return points;
}

inline long long pointWork(const std::vector<IslandT>& islands)
{
    return pointWork(islands, [](const IslandT& island) -> const PolygonArrayT& { return island.m_Polygons; });
}

inline long long pointWork(const std::vector<PolygonArrayT*>& shapes)
{
    return pointWork(shapes, [](const PolygonArrayT* shape) -> const PolygonArrayT& { return *shape; });
}

} // namespace nelcore
