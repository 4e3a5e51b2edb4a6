// The slow path of the outline building: an island's faces are merged, one face at a time, into
// outline loops along the edges they share with a loop.
#include "engine/topology/topology_processor.h"

#include "engine/geometry/ring_validity.h"
#include "engine/params/nel_params.h"
#include "engine/topology/face_joins.h"
#include "engine/topology/loop_index.h"
#include "engine/topology/vertex_tests.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace nelcore
{

namespace
{

// A face whose vertices all lie within this share of its island's extent of one line has no area
// for the island. The share is a hundred times the grid that Boost.Geometry's robust predicates
// snap an outline to (a ten-millionth of its extent), on which an outline holding such a face can
// seem to cross or touch itself where it does not; and 1/25 of a pixel for an island that spans a
// texture of 4096 pixels.
constexpr double kFlatFaceShare = 1e-5;

// Two edges of an outline loop that come within this share of the island's extent of each other
// touch, and a piece of a split loop that lies within it of one line has no area. The validity
// check of a loop rounds it to Boost's grid and may see a touch or crossing there that an exact
// segment test does not; ten times that grid, the split finds every such touch. It is a tenth of
// the flat faces' share, so that a split moves the outline by no more than the cover check forgives.
constexpr double kTouchShare = 1e-6;

// How many times a loop and then its pieces may be split: each round but the first only mends what
// the float rounding of the crossing points it added left crossing.
constexpr int kSplitRounds = 3;

// Up to this many outline loops a face tries each of them; beyond, only the loops it shares an
// edge with.
constexpr std::size_t kLoopsTriedDirectly = 8;

// Faces merged between two polls of the cancel flag.
constexpr std::size_t kFacesPerPoll = 1024;

// Faces of more edges than this look for meeting edges through an index of their edges.
constexpr std::size_t kIndexedFaceEdges = 32;

// True when the face has the edge b -> a, the reverse of a -> b.
bool hasReverseEdge(const LoopT& face, int a, int b)
{
    for (auto it = face.begin(); std::next(it) != face.end(); ++it)
    {
        if (*it == b && *std::next(it) == a)
        {
            return true;
        }
    }
    return false;
}

// The face node at the run's last loop vertex C: the run goes through the face backward from the
// node whose edge reverses the run's first edge.
LoopNodeT faceRunEnd(LoopT& face, LoopNodeT faceNode, int count)
{
    for (int i = 1; i < count; ++i)
    {
        faceNode = prevDistinct(face, faceNode);
    }
    return faceNode;
}

// Faces of up to this many corners are searched for a repeated vertex pair by pair; larger ones
// sort their vertices, since a face of many corners would cost the square of them.
constexpr std::size_t kRepeatsSearchedDirectly = 16;

// True when a vertex occurs twice among the face's distinct vertices.
bool hasRepeatedVertex(const LoopT& face)
{
    if (distinctCount(face) > kRepeatsSearchedDirectly)
    {
        std::vector<int> vertices(face.begin(), std::prev(face.end()));
        std::sort(vertices.begin(), vertices.end());
        return std::adjacent_find(vertices.begin(), vertices.end()) != vertices.end();
    }
    for (auto i = face.begin(); std::next(i) != face.end(); ++i)
    {
        for (auto j = std::next(i); std::next(j) != face.end(); ++j)
        {
            if (*i == *j)
            {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void TopologyProcessorT::mergeFaceLoops(std::set<int>& islandFaces, IslandMetadataT& metadata, IslandT& island,
                                        std::size_t distinctVertices)
{
    const bool normalize = m_Topology.m_pParams->m_NormalizeIslands;
    if (normalize)
    {
        metadata.m_UvArea = 0.0f;
        metadata.m_Area3d = 0.0f;
    }
    BoxT bounds = invertedBox();
    std::size_t corners = 0;
    for (int faceIndex : islandFaces)
    {
        for (int vertex : m_Topology.m_FaceLoops[static_cast<std::size_t>(faceIndex)])
        {
            bounds.m_MinX = std::min(bounds.m_MinX, m_GetX(vertex));
            bounds.m_MinY = std::min(bounds.m_MinY, m_GetY(vertex));
            bounds.m_MaxX = std::max(bounds.m_MaxX, m_GetX(vertex));
            bounds.m_MaxY = std::max(bounds.m_MaxY, m_GetY(vertex));
            ++corners;
        }
    }
    const double extent = corners == 0 ? 0.0 : std::max(bounds.width(), bounds.height());
    const double flatTolerance = kFlatFaceShare * extent;
    // Large islands index their loops: a merge then looks only near the face. The grid is no finer
    // than the island's distinct vertices: faces stacked on the same vertices add edges, not places.
    std::unique_ptr<LoopIndexT> index;
    if (islandFaces.size() >= m_IndexedMergeFaces)
    {
        if (distinctVertices == 0)
        {
            std::vector<int> vertices;
            vertices.reserve(corners);
            for (int faceIndex : islandFaces)
            {
                const LoopT& face = m_Topology.m_FaceLoops[static_cast<std::size_t>(faceIndex)];
                vertices.insert(vertices.end(), face.begin(), face.end());
            }
            sortUnique(vertices);
            distinctVertices = vertices.size();
        }
        index = std::make_unique<LoopIndexT>(m_Topology, bounds, std::min(corners / 2, 4 * distinctVertices) + 1);
    }

    std::vector<LoopT> loops;
    std::vector<LoopT> flatFaces;
    std::vector<int> loopSigns;  // per loop, the winding of the faces it holds (0 until known)
    std::deque<int> queue;
    FaceJoinsT joins(m_Topology.m_FaceLoops, islandFaces);
    std::vector<int> joined;
    // Per face of the island (ascending), the loop it went into; -1 while it is in none.
    const std::vector<int> islandFaceOrder(islandFaces.begin(), islandFaces.end());
    std::vector<int> faceLoop(islandFaceOrder.size(), -1);
    std::vector<int> candidates;
    std::vector<char> scratch;
    std::size_t taken = 0;
    std::vector<Point3fT> uvPoints;
    std::vector<Point3fT> points3d;

    while (!islandFaces.empty())
    {
        queue.push_back(*islandFaces.begin());
        islandFaces.erase(islandFaces.begin());
        while (!queue.empty())
        {
            if (++taken % kFacesPerPoll == 0)
            {
                pollCancel();
            }
            const int faceIndex = queue.front();
            queue.pop_front();
            LoopT& face = m_Topology.m_FaceLoops[static_cast<std::size_t>(faceIndex)];
            const std::size_t faceSlot = static_cast<std::size_t>(
                std::lower_bound(islandFaceOrder.begin(), islandFaceOrder.end(), faceIndex) - islandFaceOrder.begin());

            if (normalize && face.size() > 1)
            {
                uvPoints.clear();
                points3d.clear();
                for (auto it = face.begin(); std::next(it) != face.end(); ++it)
                {
                    const UvPointT& uv = m_Topology.m_UvPoints[static_cast<std::size_t>(*it)];
                    const Point3dT& p = m_Topology.m_Points3d[static_cast<std::size_t>(*it)];
                    uvPoints.push_back({uv.u, uv.v, 0.0f});
                    points3d.push_back({p.x, p.y, p.z});
                }
                metadata.m_UvArea += polygonArea3d(uvPoints);
                metadata.m_Area3d += polygonArea3d(points3d);
            }

            // Only faces joined through an edge of opposite direction continue the piece: a shared
            // corner or a flipped neighbour starts a piece of its own.
            joins.takeJoined(face, islandFaces, joined);
            queue.insert(queue.end(), joined.begin(), joined.end());

            const bool usable = distinctCount(face) >= 3;
            if (m_Validate)
            {
                bool invalid = isFaceInvalid(face);
                for (std::size_t k = 0; !invalid && usable && k < loops.size(); ++k)
                {
                    invalid = faceOverlapsLoop(loops[k], face, scratch);
                }
                if (invalid)
                {
                    recordInvalidFace(faceIndex);
                }
            }
            if (!usable)
            {
                // Fewer than three corners outline nothing; such a face adds no loop.
                continue;
            }
            if (isFaceWithoutArea(face, flatTolerance))
            {
                // Merged in, a face without area would run the outline out and back along one line,
                // which the validity checks may take for a crossing: it is covered by a sliver.
                flatFaces.push_back(std::move(face));
                face.clear();
                continue;
            }

            // A face wound against a loop lies folded over the faces it joins (a mirrored copy):
            // merged in, it would cut its own area out of the outline instead of adding it.
            const int faceSign = loopOrientation(face, m_GetX, m_GetY);
            bool merged = false;
            // Only the loops that hold the reverse of one of the face's edges can merge it, and a
            // loop edge is an edge of a face merged into that loop: with many loops, those faces'
            // loops are tried, in order. Faces stacked on one another share their edges one way
            // only and try none.
            const bool fewLoops = loops.size() <= kLoopsTriedDirectly;
            candidates.clear();
            for (auto node = face.begin(); !fewLoops && std::next(node) != face.end(); ++node)
            {
                joins.forFacesWithEdge(*std::next(node), *node, [&](int other) {
                    const auto at = std::lower_bound(islandFaceOrder.begin(), islandFaceOrder.end(), other);
                    const int loop = faceLoop[static_cast<std::size_t>(at - islandFaceOrder.begin())];
                    if (loop >= 0)
                    {
                        candidates.push_back(loop);
                    }
                });
            }
            sortUnique(candidates);
            const std::size_t tried = fewLoops ? loops.size() : candidates.size();
            for (std::size_t c = 0; c < tried && !merged; ++c)
            {
                const std::size_t k = fewLoops ? c : static_cast<std::size_t>(candidates[c]);
                if (faceSign * loopSigns[k] < 0)
                {
                    continue;
                }
                LoopNodeT runStart;
                LoopNodeT faceNode;
                const int loopIndex = static_cast<int>(k);
                const int count = findSharedRun(loops[k], face, runStart, faceNode, index.get(), loopIndex);
                if (count >= 1 && !isMergeInvalid(loops[k], face, runStart, faceNode, count, index.get(), loopIndex))
                {
                    if (index)
                    {
                        index->removeRun(loopIndex, loops[k], runStart, count);
                    }
                    mergeFaceIntoLoop(loops[k], face, runStart, faceNode, count);
                    if (index)
                    {
                        index->addAfterMerge(loopIndex, loops[k], runStart);
                    }
                    merged = true;
                    faceLoop[faceSlot] = static_cast<int>(k);
                    if (loopSigns[k] == 0)
                    {
                        loopSigns[k] = faceSign;
                    }
                }
            }
            if (!merged)
            {
                faceLoop[faceSlot] = static_cast<int>(loops.size());
                loops.push_back(std::move(face));
                loopSigns.push_back(faceSign);
                face.clear();
                if (index)
                {
                    index->addLoop(static_cast<int>(loops.size()) - 1, loops.back());
                }
            }
        }
    }

    std::vector<LoopT> degenerate;
    buildPolygons(loops, island, m_SplitInvalidLoops ? kSplitRounds : 0, degenerate, kTouchShare * extent);
    if (m_KeepDegenerateLoops)
    {
        addSlivers(island, degenerate);
    }
    addSlivers(island, flatFaces);
    if (island.m_Polygons.polygons().empty())
    {
        throwInvalidIslands();
    }
}

bool TopologyProcessorT::isFaceWithoutArea(const LoopT& face, double tolerance) const
{
    // A face within the tolerance of a line encloses at most twice the tolerance times its length
    // (winding round once): most faces have more area than that, seen in one pass without the
    // chord's three.
    const double x0 = m_GetX(face.front()), y0 = m_GetY(face.front());
    double minX = x0, maxX = x0, minY = y0, maxY = y0;
    double twiceArea = 0.0;
    double px = 0.0, py = 0.0;  // the previous vertex, from the first
    for (auto it = std::next(face.begin()); it != face.end(); ++it)
    {
        const double x = m_GetX(*it), y = m_GetY(*it);
        twiceArea += px * (y - y0) - (x - x0) * py;
        px = x - x0;
        py = y - y0;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    if (std::abs(twiceArea) > 4.0 * tolerance * std::hypot(maxX - minX, maxY - minY))
    {
        return false;
    }
    return loopChord(face, m_GetX, m_GetY).across <= tolerance;
}

bool TopologyProcessorT::isFaceInvalid(const LoopT& face) const
{
    const std::size_t n = distinctCount(face);
    if (n < 3)
    {
        return true;
    }
    auto node = face.begin();
    if (n == 3)
    {
        const int a = *node++;
        const int b = *node++;
        const int c = *node;
        return segmentsParallel(a, b, b, c, m_GetX, m_GetY);
    }
    for (auto it = face.begin(); std::next(it) != face.end(); ++it)
    {
        if (isFoldBack(*prevDistinct(face, it), *it, *std::next(it), m_GetX, m_GetY))
        {
            return true;
        }
    }
    // Edges i and j with i < j are adjacent when j = i + 1 or (i, j) = (0, n - 1).
    if (n > kIndexedFaceEdges)
    {
        return nonAdjacentEdgesMeet(face);
    }
    std::size_t i = 0;
    for (auto e = face.begin(); std::next(e) != face.end(); ++e, ++i)
    {
        std::size_t j = i + 2;
        for (auto f = std::next(e, 2); j < n && std::next(f) != face.end(); ++f, ++j)
        {
            if (!(i == 0 && j == n - 1) && segmentsIntersect(*e, *std::next(e), *f, *std::next(f)))
            {
                return true;
            }
        }
    }
    return false;
}

bool TopologyProcessorT::nonAdjacentEdgesMeet(const LoopT& face) const
{
    // The face does not fold back (checked before), so a spike the sweep would also report is
    // none; a point the face passes twice, or twice in a row, is a meeting.
    return !ringIsSimple(loopToRing(face), false);
}

bool TopologyProcessorT::faceOverlapsLoop(const LoopT& loop, const LoopT& face, std::vector<char>& scratch) const
{
    scratch.assign(distinctCount(face), 0);
    for (auto w = loop.begin(); std::next(w) != loop.end(); ++w)
    {
        const int wv = *w;
        const int wn = *std::next(w);
        bool shared = false;
        std::size_t k = 0;
        for (auto c = face.begin(); std::next(c) != face.end(); ++c, ++k)
        {
            const int cv = *c;
            const int cn = *std::next(c);
            if (cv == wv)
            {
                scratch[k] = 1;
                shared = true;
            }
            else if (cn != wv && cv != wn && cn != wn && segmentsIntersect(wv, wn, cv, cn))
            {
                return true;
            }
        }
        if (!shared && pointInLoop(wv, face))
        {
            return true;
        }
    }
    std::size_t k = 0;
    for (auto c = face.begin(); std::next(c) != face.end(); ++c, ++k)
    {
        if (!scratch[k] && pointInLoop(*c, loop))
        {
            return true;
        }
    }
    return false;
}

int TopologyProcessorT::findSharedRun(LoopT& loop, LoopT& face, LoopNodeT& runStart, LoopNodeT& faceNode,
                                      const LoopIndexT* index, int k) const
{
    const int loopEdges = static_cast<int>(distinctCount(loop));
    const int faceEdges = static_cast<int>(distinctCount(face));
    if (loopEdges < 3 || faceEdges < 3)
    {
        return 0;
    }
    if (index != nullptr && !hasRepeatedVertex(face))
    {
        return sharedRunFromIndex(loop, face, runStart, faceNode, *index, k);
    }
    // 1. The first loop edge, from the loop's first vertex, whose reverse is a face edge.
    LoopNodeT start = loop.end();
    LoopNodeT facing = face.end();
    for (LoopNodeT l = loop.begin(); std::next(l) != loop.end() && start == loop.end(); ++l)
    {
        for (LoopNodeT f = face.begin(); std::next(f) != face.end(); ++f)
        {
            if (*f == *std::next(l) && *std::next(f) == *l)
            {
                start = l;
                facing = f;
                break;
            }
        }
    }
    if (start == loop.end())
    {
        return 0;
    }
    int count = 1;
    // The run ends at C (its last loop vertex); faceEnd is the face node at C.
    LoopNodeT end = nextDistinct(loop, start);
    LoopNodeT faceEnd = facing;

    // 2. A run from the loop's first vertex may continue backward across the closing point.
    if (start == loop.begin())
    {
        while (true)
        {
            const LoopNodeT before = prevDistinct(loop, start);
            const LoopNodeT faceNext = nextDistinct(face, facing);
            if (*std::next(faceNext) != *before)
            {
                break;
            }
            if (count + 1 >= loopEdges || count + 1 >= faceEdges)
            {
                return 0;
            }
            start = before;
            facing = faceNext;
            ++count;
        }
    }

    // 3. Forward, up to the loop's last distinct vertex.
    const LoopNodeT last = lastDistinct(loop.end());
    while (end != last)
    {
        const LoopNodeT facePrev = prevDistinct(face, faceEnd);
        if (*facePrev != *std::next(end))
        {
            break;
        }
        // The same guard as backward: a run over every edge leaves nothing to merge.
        if (count + 1 >= loopEdges || count + 1 >= faceEdges)
        {
            return 0;
        }
        end = nextDistinct(loop, end);
        faceEnd = facePrev;
        ++count;
    }

    // 4. A second contact after the run (up to the closing point, or back to a wrapped run's
    // start) would pinch the outline. A run that ends at the closing point has nothing after it.
    if (end != loop.begin())
    {
        for (LoopNodeT l = end; std::next(l) != loop.end() && l != start; ++l)
        {
            if (hasReverseEdge(face, *l, *std::next(l)))
            {
                return 0;
            }
        }
    }

    runStart = start;
    faceNode = facing;
    return count;
}

bool TopologyProcessorT::isMergeInvalid(LoopT& loop, LoopT& face, LoopNodeT runStart, LoopNodeT faceNode,
                                        int count, const LoopIndexT* index, int k) const
{
    // Loop: P, A (run start), ..., C (run end), N. Face: C, ..., A, X, ..., Y (back to C).
    const LoopNodeT a = runStart;
    LoopNodeT c = a;
    for (int i = 0; i < count; ++i)
    {
        c = nextDistinct(loop, c);
    }
    const LoopNodeT p = prevDistinct(loop, a);
    const LoopNodeT n = nextDistinct(loop, c);
    const LoopNodeT faceA = nextDistinct(face, faceNode);
    const LoopNodeT faceC = faceRunEnd(face, faceNode, count);
    const LoopNodeT x = nextDistinct(face, faceA);
    const LoopNodeT y = prevDistinct(face, faceC);

    // The loop is long and the face small: loop vertices and edges off the face's box can neither
    // lie inside the face nor meet its edges.
    double minX = m_GetX(*face.begin()), maxX = minX, minY = m_GetY(*face.begin()), maxY = minY;
    for (int vertex : face)
    {
        minX = std::min(minX, m_GetX(vertex));
        maxX = std::max(maxX, m_GetX(vertex));
        minY = std::min(minY, m_GetY(vertex));
        maxY = std::max(maxY, m_GetY(vertex));
    }
    auto offFace = [&](int vertex) {
        const double vx = m_GetX(vertex), vy = m_GetY(vertex);
        return vx < minX || vx > maxX || vy < minY || vy > maxY;
    };
    auto edgeOffFace = [&](int from, int to) {
        const double fx = m_GetX(from), fy = m_GetY(from), tx = m_GetX(to), ty = m_GetY(to);
        return std::max(fx, tx) < minX || std::min(fx, tx) > maxX || std::max(fy, ty) < minY || std::min(fy, ty) > maxY;
    };
    // 1. Free face vertices (X .. Y) inside the loop; 2. loop vertices off the run (N .. P) inside
    // the face. X is C when the face has no free vertex, and N is A when the loop has none.
    if (x != faceC)
    {
        for (LoopNodeT f = x;; f = nextDistinct(face, f))
        {
            if (index != nullptr ? index->pointInLoop(*f, k) : pointInLoop(*f, loop))
                return true;
            if (f == y)
                break;
        }
    }
    // Loop edge l against the face edges off the run (step 4).
    auto meetsFace = [&](LoopNodeT l) {
        const LoopNodeT lNext = nextDistinct(loop, l);
        if (edgeOffFace(*l, *lNext))
        {
            return false;
        }
        for (LoopNodeT f = faceA;; f = nextDistinct(face, f))
        {
            const LoopNodeT fNext = nextDistinct(face, f);
            const bool junction = (l == c && fNext == faceC) || (lNext == a && f == faceA);
            if (!junction && segmentsIntersect(*l, *lNext, *f, *fNext))
            {
                return true;
            }
            if (fNext == faceC)
            {
                return false;
            }
        }
    };
    if (index != nullptr)
    {
        // Steps 2 and 4 over the loop vertices and edges near the face only; the run's nodes
        // (A .. C) are skipped as vertices, the run's edges (those from A up to C) as edges.
        std::vector<LoopNodeT> run;
        for (LoopNodeT l = a;; l = nextDistinct(loop, l))
        {
            run.push_back(l);
            if (l == c)
                break;
        }
        BoxT faceBox{minX, minY, maxX, maxY};
        bool vertexInside = false;
        bool edgesMeet = false;
        const bool fold = isFoldBack(*y, *c, *n, m_GetX, m_GetY) || isFoldBack(*x, *a, *p, m_GetX, m_GetY);
        index->forEdgesNear(k, faceBox, [&](LoopNodeT l) {
            if (vertexInside || edgesMeet)
                return;
            const bool inRun = std::find(run.begin(), run.end(), l) != run.end();
            if (!inRun && !offFace(*l) && pointInLoop(*l, face))
                vertexInside = true;
            else if ((!inRun || l == c) && !fold && meetsFace(l))
                edgesMeet = true;
        });
        return vertexInside || fold || edgesMeet;
    }
    if (n != a)
    {
        for (LoopNodeT l = n;; l = nextDistinct(loop, l))
        {
            if (!offFace(*l) && pointInLoop(*l, face))
                return true;
            if (l == p)
                break;
        }
    }
    // 3. The new outline would turn back on itself at a junction.
    if (isFoldBack(*y, *c, *n, m_GetX, m_GetY) || isFoldBack(*x, *a, *p, m_GetX, m_GetY))
    {
        return true;
    }
    // 4. Edges off the run meet, apart from the two pairs that meet at a junction.
    for (LoopNodeT l = c;; l = nextDistinct(loop, l))
    {
        if (meetsFace(l))
        {
            return true;
        }
        if (nextDistinct(loop, l) == a)
        {
            break;
        }
    }
    return false;
}

int TopologyProcessorT::sharedRunFromIndex(LoopT& loop, LoopT& face, LoopNodeT& runStart, LoopNodeT& faceNode,
                                           const LoopIndexT& index, int k) const
{
    // The loop edges whose reverses are face edges. Walking the loop from its start, the first of
    // them begins a run that takes in every next one (across the closing point too); any of them
    // left outside that run is a second contact. So the answer is the chain they form when they
    // form exactly one chain shorter than the loop and the face, else 0.
    std::vector<LoopNodeT> shared;
    for (LoopNodeT f = face.begin(); std::next(f) != face.end(); ++f)
    {
        const int from = *f;
        index.forNodesAt(k, *std::next(f), [&](LoopNodeT node) {
            if (*std::next(node) == from && std::find(shared.begin(), shared.end(), node) == shared.end())
            {
                shared.push_back(node);
            }
        });
    }
    auto isShared = [&](LoopNodeT node) { return std::find(shared.begin(), shared.end(), node) != shared.end(); };
    LoopNodeT head = loop.end();
    for (LoopNodeT node : shared)
    {
        if (!isShared(prevDistinct(loop, node)))
        {
            if (head != loop.end())
            {
                return 0;
            }
            head = node;
        }
    }
    if (head == loop.end())
    {
        return 0;
    }
    int count = 0;
    for (LoopNodeT node = head; isShared(node) && count <= static_cast<int>(shared.size()); node = nextDistinct(loop, node))
    {
        ++count;
    }
    const int limit = static_cast<int>(std::min(distinctCount(loop), distinctCount(face)));
    if (count != static_cast<int>(shared.size()) || count >= limit)
    {
        return 0;
    }
    // A run grows forward only up to the loop's last vertex; the closing edge joins it only from
    // the loop's start. A longer run that ends with the closing edge therefore meets its own last
    // edge as a second contact.
    if (count > 1 && isShared(lastDistinct(loop.end())) && !isShared(loop.begin()))
    {
        return 0;
    }
    for (LoopNodeT f = face.begin(); std::next(f) != face.end(); ++f)
    {
        if (*f == *std::next(head) && *std::next(f) == *head)
        {
            runStart = head;
            faceNode = f;
            return count;
        }
    }
    return 0;
}

void TopologyProcessorT::mergeFaceIntoLoop(LoopT& loop, LoopT& face, LoopNodeT runStart, LoopNodeT faceNode,
                                           int count) const
{
    // Free face vertices X .. Y are those after A and before C in the face.
    const LoopNodeT faceA = nextDistinct(face, faceNode);
    const LoopNodeT faceC = faceRunEnd(face, faceNode, count);
    const LoopNodeT x = nextDistinct(face, faceA);
    loop.pop_back();
    face.pop_back();

    // Inner run vertices go; runStart (A) stays valid as it is never erased.
    auto cyclicNext = [](LoopT& list, LoopNodeT node) {
        ++node;
        return node == list.end() ? list.begin() : node;
    };
    for (int i = 1; i < count; ++i)
    {
        loop.erase(cyclicNext(loop, runStart));
    }
    const LoopNodeT insertAt = std::next(runStart);
    if (x != faceC)
    {
        // X .. Y may wrap past the face list's end: then it moves in two pieces.
        if (std::distance(face.begin(), x) < std::distance(face.begin(), faceC))
        {
            loop.splice(insertAt, face, x, faceC);
        }
        else
        {
            loop.splice(insertAt, face, x, face.end());
            loop.splice(insertAt, face, face.begin(), faceC);
        }
    }
    loop.push_back(loop.front());
    face.clear();
}

} // namespace nelcore
