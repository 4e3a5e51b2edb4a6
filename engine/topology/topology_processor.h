// Builds the outline polygons of every island of a topology analysis. The fast path walks an
// island's boundary vertices; the slow path merges its face loops one face at a time into outline
// loops (it also sums face areas and finds invalid faces). The analysis level decides which runs.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/islands/island.h"
#include "engine/topology/loop.h"
#include "engine/topology/topology_analysis.h"

#include <boost/thread/mutex.hpp>

#include <set>
#include <vector>

namespace nelcore
{

class ConnectionManagerT;
class LoopIndexT;
class IslandSetT;

class TopologyProcessorT
{
public:
    // Reads a vertex's u (aspect ratio applied) or v from the processor's copy of the analysis.
    struct VertexXT
    {
        const TopologyAnalysisT* m_pTopology;
        double operator()(int vertex) const { return m_pTopology->pointX(vertex); }
    };
    struct VertexYT
    {
        const TopologyAnalysisT* m_pTopology;
        double operator()(int vertex) const { return m_pTopology->pointY(vertex); }
    };

    // Copies the analysis and sets the paths from the analysis level (0 to 3) and whether faces are
    // validated. Throws std::runtime_error "Invalid number of 3d vertices provided" (normalised
    // islands without one 3D point per UV point), "Invalid topology analysis level provided"
    // (level above 3), "Validation requires using the slow path" (validating below level 1) or
    // "Face areas calculation requires using the slow path" (normalising at level 0 or below),
    // checked in this order.
    // The loops stop early once cancelFlag is set; cancelFlag and connection outlive the processor.
    TopologyProcessorT(const CancelFlagT& cancelFlag, const TopologyAnalysisT& topology,
                       ConnectionManagerT& connection, int level, bool validate);

    TopologyProcessorT(const TopologyProcessorT&) = delete;
    TopologyProcessorT& operator=(const TopologyProcessorT&) = delete;

    // Replaces the islands of `islandSet` by one per island of the analysis, builds their outlines
    // in parallel and copies their metadata, appends the indices of islands whose outline cannot
    // be built to `invalidIslands` (ascending), and sets the set's movable count. When validating,
    // invalid faces go to `invalidFaces` (which must then not be null). Throws
    // OpCancelledExceptionT when the operation's cancel flag is set (islands not yet started are
    // skipped); any other failure inside the island loop is rethrown after it.
    void run(IslandSetT& islandSet, std::vector<int>& invalidIslands, std::set<int>* invalidFaces);

    // Builds island `index`'s polygons into `island`: the fast path unless the slow path is
    // required, and the slow path when the fast one fails and may be replaced. Throws
    // InvalidIslandsErrorT when neither builds a valid outline.
    void processIsland(int index, IslandT& island);

    // The fast path: walks the boundary vertices of the island's vertex set (consuming the set)
    // into loops, and appends one polygon with the outer loop as its outer ring and the other
    // loops as holes. Throws InvalidIslandsErrorT when the walk gets stuck, revisits a vertex, has
    // no single outer loop, or the polygon is invalid for a reason other than its orientation.
    void traceBoundaryLoops(std::set<int>& islandVertices, IslandT& island);

    // The slow path: merges the island's faces (consuming the face set and their face loops) into
    // outline loops and appends one polygon per outline loop, splitting self-crossing loops at
    // level 2 and above. A face without area (isFaceWithoutArea) takes no part in the loops: it
    // gets a sliver unless the outline already holds it. Sums UV and 3D face areas into `metadata`
    // when islands are normalised and records invalid faces when validating. Throws
    // InvalidIslandsErrorT when the island gets no valid outline. `distinctVertices` is the number
    // of vertices the faces use, when the caller knows it (0: they are counted).
    void mergeFaceLoops(std::set<int>& islandFaces, IslandMetadataT& metadata, IslandT& island,
                        std::size_t distinctVertices = 0);

    // Copies of the faces whose cover the island's outline must be checked for: none when every
    // face is a simple polygon of some area wound like the others; else every face of a small
    // island, and the irregular faces (crossing themselves, folding back, flat, or wound against
    // most others; on the fast path also two faces running along one edge the same way) with the
    // faces around them in a large one. Merging can leave such faces out.
    std::vector<LoopT> facesToCover(const std::set<int>& islandFaces) const;
    // Appends a polygon for every face whose corners the island's polygons do not all cover: the
    // face itself, its convex hull when it is no simple polygon, or a sliver when it is flat.
    // True when it added any. `floatPoints`: the outline holds extra vertices kept as floats, and a
    // face edge running along it is forgiven their rounding. Otherwise the cover is judged to a
    // double's rounding: a tiny island far from the origin, packed many times larger than its
    // UVs, would show a face left out by a float's step there.
    bool coverFaces(const std::vector<LoopT>& faces, IslandT& island, bool floatPoints) const;

    // True when every vertex of the face lies within `tolerance` of its chord's line (loopChord):
    // at the scale of its island, the face is a line or a point.
    bool isFaceWithoutArea(const LoopT& face, double tolerance) const;
    // True when the face loop is bad by itself: a triangle of zero area, or a larger face that
    // folds back at a vertex or whose non-adjacent edges share a point. A face of fewer than three
    // distinct vertices is bad too.
    bool isFaceInvalid(const LoopT& face) const;
    // True when the face overlaps the outline loop: edges that cross away from shared vertices, a
    // loop vertex inside the face or a face vertex inside the loop. `scratch` is reused storage.
    bool faceOverlapsLoop(const LoopT& loop, const LoopT& face, std::vector<char>& scratch) const;
    // The number of consecutive loop edges whose reverses are consecutive face edges, found from
    // the first such loop edge; 0 when there is none, when the run would cover every edge of the
    // loop or of the face, or when the face also shares an edge elsewhere with the loop. On a run,
    // `runStart` is the loop node where it starts and `faceNode` the face node whose edge is the
    // reverse of the run's first edge.
    // With an index of the loops (the loop is loop `k` of it), the run comes from the loop nodes at
    // the face's vertices instead of a walk along the loop, with the same result.
    int findSharedRun(LoopT& loop, LoopT& face, LoopNodeT& runStart, LoopNodeT& faceNode,
                      const LoopIndexT* index = nullptr, int k = -1) const;
    // True when merging the face into the loop along the run of findSharedRun would spoil the
    // outline: a free vertex of one lies inside the other, the new outline folds back at a junction,
    // or an edge of the loop outside the run meets an edge of the face outside it.
    // With an index of the loops, only the loop vertices and edges near the face are looked at.
    bool isMergeInvalid(LoopT& loop, LoopT& face, LoopNodeT runStart, LoopNodeT faceNode, int count,
                        const LoopIndexT* index = nullptr, int k = -1) const;
    // Islands of at least this many faces are merged with an index of their loops (smaller ones
    // walk their short loops directly). Tests lower it to compare both ways.
    void setIndexedMergeFaces(std::size_t faces) { m_IndexedMergeFaces = faces; }
    // A loop split at its crossings and the pieces split off it share one index of their edges,
    // made once their scans have tested twice as many pairs as the loop has edges; loops of at
    // least this many edges are scanned through it (shorter ones scan the rest of the loop at each
    // position); 0 makes the index at the start. Tests lower it to compare both ways.
    void setIndexedSplitEdges(std::size_t edges) { m_IndexedSplitEdges = edges; }
    // Replaces the run's inner vertices in the loop by the face's free vertices; the face loop is
    // left with the run's vertices only.
    void mergeFaceIntoLoop(LoopT& loop, LoopT& face, LoopNodeT runStart, LoopNodeT faceNode, int count) const;

    // Appends one polygon per valid loop (a ring whose only fault is its orientation is reversed).
    // An invalid loop throws InvalidIslandsErrorT unless `splitRounds` > 0; then it is split at
    // its crossings and touches (splitLoop, with `tolerance`) and its pieces are built the same
    // way with one round fewer: a crossing point is kept as a float, and the rounding can leave a
    // piece that crosses itself again beside it. Degenerate pieces left by a split go to
    // `degenerate`.
    void buildPolygons(std::vector<LoopT>& loops, IslandT& island, int splitRounds, std::vector<LoopT>& degenerate,
                       double tolerance);
    // Splits the loop (consumed) at the points where its edges meet, adding a new extra vertex at
    // each; the pieces go to `good`, collinear triangles and pieces within `tolerance` of one line
    // (isFaceWithoutArea) to `degenerate`. Two edges that come within `tolerance` of each other
    // meet at the end of one nearest the other, unless one edge no longer than that joins them. A
    // degenerate piece throws InvalidIslandsErrorT unless degenerate loops are kept.
    void splitLoop(LoopT& loop, std::vector<LoopT>& good, std::vector<LoopT>& degenerate, double tolerance);
    // Gives every degenerate loop that no polygon of the island contains a thin sliver polygon.
    void addSlivers(IslandT& island, const std::vector<LoopT>& degenerate) const;
    // Fills `ring` with a thin rectangle along the loop's chord (loopChord) that holds every vertex
    // of the loop: half as wide as the larger of 1e-4 times the chord and the farthest vertex's
    // distance from it. A chord shorter than 1e-4 gives a square of half-size 1e-4 around its
    // first vertex instead.
    void sliverRing(const LoopT& loop, RingT& ring) const;

    // Every node of the loop, the closing one included, as a point.
    RingT loopToRing(const LoopT& loop) const;
    // The segment from the node's vertex to the next node's vertex.
    SegmentT loopSegment(LoopConstNodeT node) const;
    // True when the segments a-b and c-d (vertex indices) have a common point, end points included.
    bool segmentsIntersect(int a, int b, int c, int d) const;
    // Even-odd crossing test of the vertex against the loop; a point on an edge may fall either way.
    bool pointInLoop(int vertex, const LoopT& loop) const;

    // The processor's copy of the analysis (tests read the extra vertices and metadata).
    TopologyAnalysisT& topology() { return m_Topology; }

private:
    // Throws OpCancelledExceptionT once the operation's cancel flag is set: an island's outline
    // building can take long enough that a cancel must not wait for its end.
    void pollCancel() const;
    // True when two edges of the face that are not adjacent share a point, found by a sweep over
    // the face's edges (for faces of many edges).
    bool nonAdjacentEdgesMeet(const LoopT& face) const;
    int sharedRunFromIndex(LoopT& loop, LoopT& face, LoopNodeT& runStart, LoopNodeT& faceNode,
                           const LoopIndexT& index, int k) const;
    void islandLoop(int index, IslandT& island, std::vector<int>& invalidIslands, int phase, int& finished);
    void recordInvalidFace(int face) const;

    const CancelFlagT* m_pCancelFlag;
    TopologyAnalysisT m_Topology;
    ConnectionManagerT* m_pConnection;
    bool m_UseSlowPath;
    bool m_SlowPathAllowed;
    bool m_Validate;
    bool m_SplitInvalidLoops;
    bool m_KeepDegenerateLoops;
    std::size_t m_IndexedMergeFaces = 64;
    std::size_t m_IndexedSplitEdges = 64;
    std::set<int>* m_pInvalidFaces;
    VertexXT m_GetX;
    VertexYT m_GetY;
    // Three locks, one per shared result, so that no exception can leave a locked section.
    boost::mutex m_InvalidIslandsMutex;
    boost::mutex m_ProgressMutex;
    mutable boost::mutex m_InvalidFacesMutex;
};

} // namespace nelcore
