/*
 * Marks faces of islands whose outlines overlap another island's. findOverlappingPairs sweeps the
 * island envelopes to list the overlapping pairs, and run turns them into neighbour lists. Then,
 * in parallel over islands, prepareIsland indexes each island's valid faces by UV point and by
 * edge, and compareIslands tests those points and edges against each neighbour's polygons.
 * markInvalid records a face in the shared invalid-face set and drops it from the island's index,
 * so later tests skip it. Failures inside the parallel loops are captured and the first is
 * rethrown after the loop.
 */
#include "uv_validator.h"

#include "engine/core/connection_manager.h"
#include "engine/islands/island_set.h"
#include "engine/core/loop_errors.h"
#include "engine/core/parallel_work.h"
#include "engine/topology/topology_analysis.h"

#include <nelcore/codes.h>

#include <boost/geometry.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

bool boxesMeet(const BoxT& a, const BoxT& b)
{
    // Closed intervals on both axes, so boxes that only touch meet: x spans [0,1] and [1,2] meet.
    return a.m_MinX <= b.m_MaxX && b.m_MinX <= a.m_MaxX && a.m_MinY <= b.m_MaxY && b.m_MinY <= a.m_MaxY;
}

using IslandPairT = std::pair<std::size_t, std::size_t>;

// Every pair of islands (i < j) whose envelopes meet (touching counts) and whose polygons overlap.
// The envelopes are swept in order of their left edge, so far-apart pairs are never compared.
std::vector<IslandPairT> findOverlappingPairs(std::vector<IslandT>& islands)
{
    const long long n = static_cast<long long>(islands.size());
    LoopErrorsT errors;
    const bool parallel = worthParallel(pointWork(islands));
#pragma omp parallel for schedule(static) if (parallel)
    for (long long i = 0; i < n; ++i)
    {
        // An exception must not leave an OpenMP loop body, so each one is captured here and the
        // first is rethrown after the loop.
        try
        {
            // Every envelope is computed before the sort and sweep below read them through
            // getEnvelope.
            islands[static_cast<std::size_t>(i)].m_Polygons.calcEnvelope();
        }
        catch (...)
        {
            errors.capture();
        }
    }
    errors.rethrowFirst();

    std::vector<std::size_t> order(islands.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto envelope = [&](std::size_t k) -> const BoxT& { return islands[k].m_Polygons.getEnvelope(); };
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return envelope(a).m_MinX < envelope(b).m_MinX; });

    std::vector<IslandPairT> pairs;
    boost::mutex pairsMutex;
#pragma omp parallel for schedule(static) if (parallel)
    for (long long a = 0; a < n; ++a)
    {
        try
        {
            const std::size_t i = order[static_cast<std::size_t>(a)];
            // The scan stops at the first island whose left edge lies past i's right edge, because
            // islands later in the order start further right still. Example: i spans x 0 to 2 and
            // the next two start at 1 and 3, so only the first is tested.
            for (std::size_t b = static_cast<std::size_t>(a) + 1;
                 b < order.size() && envelope(order[b]).m_MinX <= envelope(i).m_MaxX; ++b)
            {
                const std::size_t j = order[b];
                // The sweep bounds only x, so the box test also rejects pairs apart in y before
                // the costlier polygon test.
                if (boxesMeet(envelope(i), envelope(j)) && islands[i].m_Polygons.overlaps(islands[j].m_Polygons))
                {
                    boost::lock_guard<boost::mutex> lock(pairsMutex);
                    // Stored as (smaller, larger), so the sorted list is the same whichever island
                    // of the pair came first in the sweep.
                    pairs.emplace_back(std::min(i, j), std::max(i, j));
                }
            }
        }
        catch (...)
        {
            errors.capture();
        }
    }
    errors.rethrowFirst();
    // Found in thread order; sorted, the comparisons and their progress are repeatable.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace

UvValidatorT::UvValidatorT(const TopologyAnalysisT& topology, IslandSetT& islandSet, std::set<int>& invalidFaces,
                           ConnectionManagerT& connection)
    : m_pInvalidFaces(&invalidFaces), m_SegmentMaps(islandSet.islands().size()),
      m_PointMaps(islandSet.islands().size()), m_FaceMaps(islandSet.islands().size()), m_pTopology(&topology),
      m_pIslandSet(&islandSet), m_pConnection(&connection)
{
}

void UvValidatorT::run()
{
    std::vector<IslandT>& islands = m_pIslandSet->islands();
    // The per-island maps were sized when the validator was built, so a set that has since gained
    // or lost islands is rejected too.
    if (islands.size() != m_pTopology->islandCount() || islands.size() != m_PointMaps.size())
    {
        throw std::invalid_argument("The island set and the topology disagree in their islands");
    }
    const std::vector<IslandPairT> pairs = findOverlappingPairs(islands);
    // With no overlapping pairs, no progress message is sent at all.
    if (pairs.empty())
    {
        return;
    }

    // Each pair is compared twice, once from each side. Pairs (0,1) and (1,2) give a total of 4,
    // and neighbours[1] = {0, 2}.
    m_ProgressTotal = 2 * static_cast<std::int64_t>(pairs.size());
    m_ProgressCounter = 0;
    m_pConnection->sendProgress(VALIDATION, 0, static_cast<int>(m_ProgressTotal), 0, 0);
    std::vector<std::vector<std::size_t>> neighbours(islands.size());
    for (const IslandPairT& pair : pairs)
    {
        neighbours[pair.first].push_back(pair.second);
        neighbours[pair.second].push_back(pair.first);
    }

    const long long islandCount = static_cast<long long>(islands.size());
    LoopErrorsT errors;
    const long long work = kHeavyPointWork * pointWork(islands);
#pragma omp parallel for schedule(static) if (worthParallel(work))
    // Only this iteration uses its island's three maps, so only the shared invalid-face set and
    // the progress counter are locked.
    for (long long i = 0; i < islandCount; ++i)
    {
        const std::size_t island = static_cast<std::size_t>(i);
        if (neighbours[island].empty())
        {
            continue;
        }
        try
        {
            prepareIsland(island);
            for (std::size_t other : neighbours[island])
            {
                compareIslands(island, other);
                boost::lock_guard<boost::mutex> lock(m_ProgressMutex);
                ++m_ProgressCounter;
                m_pConnection->sendProgress(VALIDATION, static_cast<int>(m_ProgressCounter),
                                            static_cast<int>(m_ProgressTotal), 0, 0);
            }
        }
        catch (...)
        {
            errors.capture();
        }
    }
    errors.rethrowFirst();
}

void UvValidatorT::prepareIsland(std::size_t island)
{
    std::map<PointKeyT, FaceSetT>& points = m_PointMaps[island];
    std::map<SegmentKeyT, FaceSetT>& segments = m_SegmentMaps[island];
    // Faces already in the invalid set are skipped, so they are neither entered nor marked again.
    for (int face : m_pTopology->m_IslandFaces[island])
    {
        if (isInvalid(face))
        {
            continue;
        }
        bool first = true;
        PointKeyT previous;
        for (int vertex : m_pTopology->m_FaceLoops[static_cast<std::size_t>(face)])
        {
            const PointKeyT point(m_pTopology->pointY(vertex), m_pTopology->pointX(vertex));
            enter(island, points[point], face);
            if (!first)
            {
                // Two consecutive vertices at one position make the face invalid. markInvalid
                // removes the entries already made for it, and its remaining vertices are not
                // entered.
                if (point == previous)
                {
                    markInvalid(island, face);
                    break;
                }
                // minmax gives an edge the same key in either direction, so adjacent faces sharing
                // the edge share one entry.
                enter(island, segments[std::minmax(previous, point)], face);
            }
            previous = point;
            first = false;
        }
    }
}

void UvValidatorT::compareIslands(std::size_t island, std::size_t other)
{
    // Only outer rings are boxed, since a polygon's holes lie within its outer ring.
    const std::vector<PolygonT>& polygons = m_pIslandSet->islands()[other].m_Polygons.polygons();
    std::vector<BoxT> envelopes;
    envelopes.reserve(polygons.size());
    for (const PolygonT& polygon : polygons)
    {
        envelopes.push_back(ringEnvelope(polygon.outer()));
    }
    // markInvalid removes the face from every set of this island holding it, this one included.
    // Each pass removes the front face, so the loop ends when the set is empty.
    auto markAll = [&](FaceSetT& faces) {
        while (!faces.empty())
        {
            const int face = *faces.begin();
            markInvalid(island, face);
            faces.erase(face);
        }
    };

    for (auto& [key, faces] : m_PointMaps[island])
    {
        const PointT point(key.second, key.first);
        const BoxT box{point.x(), point.y(), point.x(), point.y()};
        // Stops testing further polygons once every face at this point is marked.
        for (std::size_t k = 0; k < polygons.size() && !faces.empty(); ++k)
        {
            // bg::within is strict, so a point on a polygon's boundary does not count here; an
            // edge through that point is caught by the segment test below.
            if (boxesMeet(box, envelopes[k]) && bg::within(point, polygons[k]))
            {
                markAll(faces);
            }
        }
    }
    for (auto& [key, faces] : m_SegmentMaps[island])
    {
        const PointT from(key.first.second, key.first.first);
        const PointT to(key.second.second, key.second.first);
        const SegmentT segment(from, to);
        const BoxT box{std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::max(from.x(), to.x()),
                       std::max(from.y(), to.y())};
        for (std::size_t k = 0; k < polygons.size() && !faces.empty(); ++k)
        {
            // Not disjoint means any common point, so an edge touching the other island's outline
            // counts.
            if (boxesMeet(box, envelopes[k]) && !bg::disjoint(segment, polygons[k]))
            {
                markAll(faces);
            }
        }
    }
}

void UvValidatorT::markInvalid(std::size_t island, int face)
{
    {
        // Other threads read this set through isInvalid, so it is locked.
        boost::lock_guard<boost::mutex> lock(m_InvalidFacesMutex);
        m_pInvalidFaces->insert(face);
    }
    // The face's entry lists every point and segment set it was entered in.
    std::map<int, std::vector<FaceSetT*>>& faceMap = m_FaceMaps[island];
    const auto entry = faceMap.find(face);
    if (entry != faceMap.end())
    {
        for (FaceSetT* faces : entry->second)
        {
            faces->erase(face);
        }
    }
}

bool UvValidatorT::isInvalid(int face)
{
    boost::lock_guard<boost::mutex> lock(m_InvalidFacesMutex);
    return m_pInvalidFaces->count(face) != 0;
}

void UvValidatorT::enter(std::size_t island, FaceSetT& faces, int face)
{
    // Only a new insertion is recorded, so each set appears at most once in the face's list.
    if (faces.insert(face).second)
    {
        m_FaceMaps[island][face].push_back(&faces);
    }
}

} // namespace nelcore
