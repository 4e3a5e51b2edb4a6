// The fast path of the outline building: one walk along an island's open-boundary vertices.
#include "engine/topology/topology_processor.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

// The next boundary vertex of the walk: the first neighbour, ascending, that lies on the boundary,
// is not where the walk came from, and shares exactly one face with the current vertex (so the
// edge between them is an open border). -1 when none qualifies.
int nextBoundaryVertex(const TopologyAnalysisT& topology, int current, int previous)
{
    for (int neighbour : topology.m_VertexNeighbours[static_cast<std::size_t>(current)])
    {
        if (neighbour != previous && topology.isBoundaryVertex(neighbour) &&
            topology.sharedFaceCount(current, neighbour, 2) == 1)
        {
            return neighbour;
        }
    }
    return -1;
}

} // namespace

void TopologyProcessorT::traceBoundaryLoops(std::set<int>& islandVertices, IslandT& island)
{
    std::vector<RingT> loops;
    while (!islandVertices.empty())
    {
        const int start = *islandVertices.begin();
        islandVertices.erase(islandVertices.begin());
        if (!m_Topology.isBoundaryVertex(start))
        {
            continue;
        }
        RingT ring;
        int current = start;
        int previous = -1;
        while (true)
        {
            ring.push_back(PointT(m_GetX(current), m_GetY(current)));
            const int next = nextBoundaryVertex(m_Topology, current, previous);
            if (next < 0)
            {
                throwInvalidIslands();
            }
            if (next == start)
            {
                ring.push_back(ring.front());
                break;
            }
            // A vertex an earlier loop (or this one) already used: the outline touches itself.
            if (islandVertices.erase(next) == 0)
            {
                throwInvalidIslands();
            }
            previous = current;
            current = next;
        }
        loops.push_back(std::move(ring));
    }

    const int outer = findOuterRing(loops);
    if (outer < 0)
    {
        throwInvalidIslands();
    }
    std::vector<PolygonT>& polygons = island.m_Polygons.polygons();
    polygons.emplace_back();
    PolygonT& polygon = polygons.back();
    polygon.outer() = std::move(loops[static_cast<std::size_t>(outer)]);
    for (std::size_t k = 0; k < loops.size(); ++k)
    {
        if (static_cast<int>(k) != outer)
        {
            polygon.inners().push_back(std::move(loops[k]));
        }
    }

    bg::validity_failure_type failure = bg::no_failure;
    if (!bg::is_valid(polygon, failure) && failure == bg::failure_wrong_orientation)
    {
        bg::correct(polygon);
        failure = bg::no_failure;
        bg::is_valid(polygon, failure);
    }
    if (failure != bg::no_failure)
    {
        throwInvalidIslands();
    }
}

} // namespace nelcore
