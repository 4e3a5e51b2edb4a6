/*
 * Turns each island of the topology analysis into outline polygons, working on islands in
 * parallel. The constructor checks the level and flags and decides whether the fast boundary trace
 * or the slow face-loop merge is used. run sizes the island list and calls islandLoop for each
 * island, which builds, simplifies, merges and covers the outline, recording islands that fail as
 * invalid. Cancellation leaves islands empty and is thrown once, after the loop. The
 * invalid-island list, the invalid-face set and the progress count are each guarded by a mutex.
 */
#include "engine/topology/topology_processor.h"

#include "engine/core/connection_manager.h"
#include "engine/core/loop_errors.h"
#include "engine/core/parallel_work.h"
#include "engine/islands/island_set.h"
#include "engine/params/nel_params.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <omp.h>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace nelcore
{

TopologyProcessorT::TopologyProcessorT(const CancelFlagT& cancelFlag, const TopologyAnalysisT& topology,
                                       ConnectionManagerT& connection, int level, bool validate)
    : m_pCancelFlag(&cancelFlag), m_Topology(topology), m_pConnection(&connection), m_UseSlowPath(false),
      m_SlowPathAllowed(false), m_Validate(validate), m_SplitInvalidLoops(false),
      m_KeepDegenerateLoops(false), m_pInvalidFaces(nullptr), m_GetX{&m_Topology}, m_GetY{&m_Topology}
{
    // The checks run in this order so that a request with several faults gets a fixed text.
    const bool normalize = m_Topology.m_pParams->m_NormalizeIslands;
    if (normalize && m_Topology.m_UvPoints.size() != m_Topology.m_Points3d.size())
    {
        throw std::runtime_error("Invalid number of 3d vertices provided");
    }
    // Level 1 allows the slow path as a fallback. Level 2 also splits invalid loops and keeps
    // degenerate ones. Level 3 always takes the slow path. Levels of 0 or below use only the fast
    // path.
    m_SlowPathAllowed = level >= 1;
    m_SplitInvalidLoops = level >= 2;
    m_KeepDegenerateLoops = level >= 2;
    if (level > 3)
    {
        throw std::runtime_error("Invalid topology analysis level provided");
    }
    if (m_Validate)
    {
        if (level < 1)
        {
            throw std::runtime_error("Validation requires using the slow path");
        }
        // Both validation and normalisation force the slow path, and both throw when the level
        // does not allow it.
        m_UseSlowPath = true;
    }
    if (normalize)
    {
        if (!m_SlowPathAllowed)
        {
            throw std::runtime_error("Face areas calculation requires using the slow path");
        }
        m_UseSlowPath = true;
    }
    if (level == 3)
    {
        m_UseSlowPath = true;
    }
}

void TopologyProcessorT::run(IslandSetT& islandSet, std::vector<int>& invalidIslands, std::set<int>* invalidFaces)
{
    if (m_Validate)
    {
        if (invalidFaces == nullptr)
        {
            throw std::invalid_argument("Validating faces needs an invalid-face set");
        }
        m_pInvalidFaces = invalidFaces;
    }
    // The phase picks the progress code sent for each finished island; the opening 0-of-1 report
    // always uses TOPOLOGY_ANALYSIS.
    const int phase = m_Validate ? TOPOLOGY_VALIDATION : TOPOLOGY_ANALYSIS;
    if (m_SplitInvalidLoops)
    {
        // Sized to the maximum thread count, so that every thread of the parallel loop below finds
        // its own extra-vertex list.
        m_Topology.resetThreadVertices(static_cast<std::size_t>(omp_get_max_threads()));
    }
    const int islandCount = static_cast<int>(m_Topology.islandCount());
    std::vector<IslandT>& islands = islandSet.islands();
    // Every island starts at its default, so one skipped after a failure or a cancel stays empty.
    islands.assign(static_cast<std::size_t>(islandCount), IslandT());

    m_pConnection->sendProgress(TOPOLOGY_ANALYSIS, 0, 1, 0, 0);

    // Only the entries this run appends are sorted; entries already in the list keep their place.
    const std::size_t firstInvalid = invalidIslands.size();
    int finished = 0;
    LoopErrorsT errors;
    std::atomic<bool> failed(false);
    // Each island's outline is built from its faces: heavy work per vertex.
    const long long work = kHeavyPointWork * static_cast<long long>(m_Topology.m_UvPoints.size());
#pragma omp parallel for schedule(static) if (worthParallel(work))
    for (int i = 0; i < islandCount; ++i)
    {
        // A parallel for cannot be left early, and exceptions must not escape the region. So after
        // a failure the remaining iterations do nothing, and the captured error is rethrown after
        // the loop.
        if (failed.load())
        {
            continue;
        }
        try
        {
            islandLoop(i, islands[static_cast<std::size_t>(i)], invalidIslands, phase, finished);
        }
        catch (...)
        {
            errors.capture();
            failed.store(true);
        }
    }
    errors.rethrowFirst();

    // Threads finish in any order; a sorted list makes the report repeatable.
    std::sort(invalidIslands.begin() + static_cast<std::ptrdiff_t>(firstInvalid), invalidIslands.end());
    islandSet.setMovableCount(m_Topology.m_MovableIslandCount);
    if (m_pCancelFlag->isCancelled())
    {
        throw OpCancelledExceptionT();
    }
}

void TopologyProcessorT::islandLoop(int index, IslandT& island, std::vector<int>& invalidIslands, int phase,
                                    int& finished)
{
    if (m_pCancelFlag->isCancelled())
    {
        return;
    }
    island.m_Polygons.polygons().reserve(10);
    // Building consumes the face loops: an island that may lose faces keeps copies to check by.
    const std::vector<LoopT> faces = facesToCover(m_Topology.m_IslandFaces[static_cast<std::size_t>(index)]);
    try
    {
        const std::size_t extraVerticesBefore = m_Topology.threadVertexCount();
        processIsland(index, island);
        // The counts differ only if building this island made extra vertices on this thread;
        // coverFaces is told the outline may hold such points.
        const bool floatPoints = m_Topology.threadVertexCount() != extraVerticesBefore;
        island.m_Polygons.simplify();
        try
        {
            mergeOverlappingPolygons(island.m_Polygons, m_pCancelFlag);
            if (coverFaces(faces, island, floatPoints))
            {
                mergeOverlappingPolygons(island.m_Polygons, m_pCancelFlag);
            }
            // Measured later (the scale of large UV units), the outline is not merged again.
            island.m_Polygons.cacheMergedArea();
        }
        catch (const OpCancelledExceptionT&)
        {
            throw;
        }
        catch (...)
        {
            // Any other failure while merging or covering makes the island invalid instead of
            // ending the run; a cancel still passes through.
            throw InvalidIslandsErrorT();
        }
    }
    catch (const InvalidIslandsErrorT&)
    {
        boost::lock_guard<boost::mutex> lock(m_InvalidIslandsMutex);
        // Control then falls through to the metadata and progress below, so an invalid island
        // keeps whatever polygons it has and still counts as finished.
        invalidIslands.push_back(index);
    }
    catch (const OpCancelledExceptionT&)
    {
        // Cancelled while it was built: the island is left as one not started, and run reports
        // the cancel once the loop has ended.
        island = IslandT();
        return;
    }
    island.m_Metadata = m_Topology.m_IslandMetadata[static_cast<std::size_t>(index)];

    const int total = static_cast<int>(m_Topology.islandCount());
    {
        boost::lock_guard<boost::mutex> lock(m_ProgressMutex);
        ++finished;
        // Sending while holding the lock makes the finished counts reach the connection in
        // increasing order.
        m_pConnection->sendProgress(phase, finished, total, 0, 0);
    }
}

void TopologyProcessorT::processIsland(int index, IslandT& island)
{
    const std::size_t i = static_cast<std::size_t>(index);
    // The fast path consumes the vertex set: its size is taken first.
    const std::size_t distinctVertices = m_Topology.m_IslandVertices[i].size();
    if (!m_UseSlowPath)
    {
        try
        {
            traceBoundaryLoops(m_Topology.m_IslandVertices[i], island);
            return;
        }
        catch (const InvalidIslandsErrorT&)
        {
            // A failed trace falls back to the slow path when it is allowed; otherwise islandLoop
            // records the island as invalid.
            if (!m_SlowPathAllowed)
            {
                throw;
            }
        }
    }
    // Clears the polygons a failed fast trace may have left.
    island.m_Polygons.polygons().clear();
    mergeFaceLoops(m_Topology.m_IslandFaces[i], m_Topology.m_IslandMetadata[i], island, distinctVertices);
}

void TopologyProcessorT::pollCancel() const
{
    // Throwing here unwinds deep building code up to the cancel handler in islandLoop, which
    // empties the island.
    if (m_pCancelFlag->isCancelled())
    {
        throw OpCancelledExceptionT();
    }
}

void TopologyProcessorT::recordInvalidFace(int face) const
{
    // Threads working on different islands call this at the same time. m_pInvalidFaces is set only
    // in run, and only when validating.
    boost::lock_guard<boost::mutex> lock(m_InvalidFacesMutex);
    m_pInvalidFaces->insert(face);
}

} // namespace nelcore
