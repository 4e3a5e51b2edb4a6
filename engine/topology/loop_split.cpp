// Outline loops to polygons: validity of a loop's ring, splitting a self-crossing loop at its
// crossings, and thin sliver polygons for the degenerate triangles a split leaves.
#include "engine/topology/topology_processor.h"

#include "engine/geometry/polygon_cover.h"
#include "engine/geometry/ring_validity.h"
#include "engine/topology/split_edge_index.h"
#include "engine/topology/vertex_tests.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <memory>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

// Half-width of a sliver, relative to its chord; also the half-size of the square of a point.
constexpr double kSliverWidth = 1e-4;
// Moves the nodes from `first` up to `last` (not included) out of `loop` into the empty `piece`.
// Splicing a range between two lists counts the range; when the range is most of the loop (a long
// piece peeled off a short rest), the rest moves out instead and the two trade places, so that a
// split costs the smaller of its two sides.
void spliceRange(LoopT& loop, LoopNodeT first, LoopNodeT last, LoopT& piece)
{
    // The two sides are walked in step until one ends: the range, and the rest from `last` round
    // through the loop's start.
    LoopNodeT inRange = first;
    LoopNodeT inRest = last == loop.end() ? loop.begin() : last;
    while (inRange != last && inRest != first)
    {
        ++inRange;
        ++inRest;
        if (inRest == loop.end())
        {
            inRest = loop.begin();
        }
    }
    if (inRange == last)
    {
        piece.splice(piece.end(), loop, first, last);
        return;
    }
    LoopT rest;
    rest.splice(rest.end(), loop, last, loop.end());
    rest.splice(rest.begin(), loop, loop.begin(), first);
    piece.splice(piece.end(), loop);
    loop.splice(loop.end(), rest);
}

// Checks a closed clockwise ring; a ring whose only fault is its orientation is reversed and
// checked again.
bool makeValidRing(RingT& ring)
{
    const RingFaultT fault = ringFault(ring);
    if (fault == RingFaultT::WRONG_ORIENTATION)
    {
        std::reverse(ring.begin(), ring.end());
    }
    return fault != RingFaultT::OTHER;
}

// True when the boxes of the segments a-b and c-d lie more than `gap` apart.
bool boxesDisjoint(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy,
                   double gap = 0.0)
{
    return std::max(ax, bx) + gap < std::min(cx, dx) || std::max(cx, dx) + gap < std::min(ax, bx) ||
           std::max(ay, by) + gap < std::min(cy, dy) || std::max(cy, dy) + gap < std::min(ay, by);
}

// True when the segments a and b have a common point or come within `tolerance` of each other;
// `at` is then the first common point, or else the end of one that lies nearest the other.
// `points` is reused storage.
bool segmentsMeet(const SegmentT& a, const SegmentT& b, double tolerance, std::vector<PointT>& points, PointT& at)
{
    if (boxesDisjoint(a.first.x(), a.first.y(), a.second.x(), a.second.y(), b.first.x(), b.first.y(), b.second.x(),
                      b.second.y(), tolerance))
    {
        return false;
    }
    const PointT* ends[] = {&a.first, &a.second, &b.first, &b.second};
    if (bg::intersects(a, b))
    {
        points.clear();
        bg::intersection(a, b, points);
        if (!points.empty())
        {
            // A crossing within the tolerance of an end is that end: the new vertex is kept as a
            // float, and one a float step beside the corner it stands for leaves a piece that
            // crosses itself again.
            at = points.front();
            double nearest = tolerance * tolerance;
            for (const PointT* end : ends)
            {
                const double squared = bg::comparable_distance(at, *end);
                if (squared <= nearest)
                {
                    nearest = squared;
                    at = *end;
                }
            }
            return true;
        }
    }
    // Segments that do not meet come nearest at an end of one of them: the edges meet there.
    double nearest = tolerance * tolerance;
    bool near = false;
    for (int k = 0; k < 4; ++k)
    {
        const SegmentT& other = k < 2 ? b : a;
        const double squared = squaredDistanceToSegment(ends[k]->x(), ends[k]->y(), other.first.x(), other.first.y(),
                                                        other.second.x(), other.second.y());
        if (squared <= nearest)
        {
            nearest = squared;
            at = *ends[k];
            near = true;
        }
    }
    return near;
}

// Polygons of up to this many points are related to a degenerate loop directly; longer ones
// through an index of their edges.
constexpr std::size_t kRelatedPoints = 64;

// The polygon's answer to "does the line lie within it": every point of the line is covered and
// some point of it lies off the outline, inside. Points of the line are its corners and the
// middles of its pieces between the outline's edges.
bool lineWithin(const RingT& line, const PolygonCoverT& cover)
{
    bool inside = false;
    auto look = [&](const PointT& p) {
        if (!cover.covers(p))
        {
            return false;
        }
        inside = inside || !cover.meetsSegment(p, p);
        return true;
    };
    for (std::size_t k = 0; k < line.size(); ++k)
    {
        if (!look(line[k]))
        {
            return false;
        }
        if (k + 1 < line.size())
        {
            if (!cover.coversSegment(line[k], line[k + 1]) ||
                !look(PointT(0.5 * (line[k].x() + line[k + 1].x()), 0.5 * (line[k].y() + line[k + 1].y()))))
            {
                return false;
            }
        }
    }
    return inside;
}

} // namespace

RingT TopologyProcessorT::loopToRing(const LoopT& loop) const
{
    RingT ring;
    ring.reserve(loop.size());
    for (int vertex : loop)
    {
        ring.push_back(PointT(m_GetX(vertex), m_GetY(vertex)));
    }
    return ring;
}

SegmentT TopologyProcessorT::loopSegment(LoopConstNodeT node) const
{
    const int from = *node;
    const int to = *std::next(node);
    return SegmentT(PointT(m_GetX(from), m_GetY(from)), PointT(m_GetX(to), m_GetY(to)));
}

bool TopologyProcessorT::segmentsIntersect(int a, int b, int c, int d) const
{
    const double ax = m_GetX(a), ay = m_GetY(a), bx = m_GetX(b), by = m_GetY(b);
    const double cx = m_GetX(c), cy = m_GetY(c), dx = m_GetX(d), dy = m_GetY(d);
    // Most pairs are far apart; the exact test runs only when their boxes meet.
    if (boxesDisjoint(ax, ay, bx, by, cx, cy, dx, dy))
    {
        return false;
    }
    return bg::intersects(SegmentT(PointT(ax, ay), PointT(bx, by)), SegmentT(PointT(cx, cy), PointT(dx, dy)));
}

bool TopologyProcessorT::pointInLoop(int vertex, const LoopT& loop) const
{
    if (loop.empty())
    {
        return false;
    }
    const double x = m_GetX(vertex);
    const double y = m_GetY(vertex);
    bool inside = false;
    auto it = loop.begin();
    double xa = m_GetX(*it), ya = m_GetY(*it);
    for (++it; it != loop.end(); ++it)
    {
        const double xb = m_GetX(*it), yb = m_GetY(*it);
        if ((ya > y) != (yb > y) && x < (xb - xa) * (y - ya) / (yb - ya) + xa)
        {
            inside = !inside;
        }
        xa = xb;
        ya = yb;
    }
    return inside;
}

void TopologyProcessorT::buildPolygons(std::vector<LoopT>& loops, IslandT& island, int splitRounds,
                                       std::vector<LoopT>& degenerate, double tolerance)
{
    for (LoopT& loop : loops)
    {
        RingT ring = loopToRing(loop);
        if (makeValidRing(ring))
        {
            PolygonT polygon;
            polygon.outer() = std::move(ring);
            island.m_Polygons.polygons().push_back(std::move(polygon));
            continue;
        }
        if (splitRounds <= 0)
        {
            throwInvalidIslands();
        }
        std::vector<LoopT> good;
        splitLoop(loop, good, degenerate, tolerance);
        if (good.empty() && !m_KeepDegenerateLoops)
        {
            throwInvalidIslands();
        }
        buildPolygons(good, island, splitRounds - 1, degenerate, tolerance);
    }
}

void TopologyProcessorT::splitLoop(LoopT& loop, std::vector<LoopT>& good, std::vector<LoopT>& degenerate,
                                   double tolerance)
{
    // Sorts a loop that is no longer split: a collinear triangle, or any piece within the
    // tolerance of one line, is degenerate.
    auto judge = [&](LoopT& piece) {
        bool flat = distinctCount(piece) < 3;
        if (distinctCount(piece) == 3)
        {
            auto node = piece.begin();
            const int a = *node++;
            const int b = *node++;
            flat = segmentsParallel(a, b, b, *node, m_GetX, m_GetY);
        }
        flat = flat || isFaceWithoutArea(piece, tolerance);
        if (!flat)
        {
            good.push_back(std::move(piece));
        }
        else if (m_KeepDegenerateLoops)
        {
            degenerate.push_back(std::move(piece));
        }
        else
        {
            throwInvalidIslands();
        }
    };

    // Each loop is scanned once; the pieces split off it are split in turn, in the order they were
    // made, before what remains of it is judged. A work stack keeps that order without recursion,
    // whose depth a long outline could make unbounded.
    struct WorkT
    {
        LoopT loop;
        bool scanned;
    };
    std::vector<WorkT> stack;
    const std::size_t edges = distinctCount(loop);
    stack.push_back({std::move(loop), false});
    std::vector<LoopT> pieces;
    PointT crossing;
    std::vector<PointT> points;
    // A long loop and its pieces get one index of their edges once the scans have tested twice as
    // many pairs as the loop has edges: a loop that splits early is scanned for less than the index
    // would cost, and the index never costs more than the scans so far. Shorter loops scan the rest
    // of the loop at each position.
    std::unique_ptr<SplitEdgeIndexT> index;
    bool indexable = true;
    std::size_t tested = 0;
    std::vector<LoopNodeT> candidates;
    const auto indexLoops = [&](LoopT& current) {
        std::vector<LoopT*> loops{&current};
        for (LoopT& piece : pieces)
        {
            loops.push_back(&piece);
        }
        for (WorkT& work : stack)
        {
            loops.push_back(&work.loop);
        }
        index = std::make_unique<SplitEdgeIndexT>(loops, [this](LoopConstNodeT node) { return loopSegment(node); });
    };
    while (!stack.empty())
    {
        WorkT work = std::move(stack.back());
        stack.pop_back();
        LoopT& current = work.loop;
        if (work.scanned || distinctCount(current) <= 3)
        {
            judge(current);
            continue;
        }

        pieces.clear();
        // c walks the first to the third-last distinct vertex. A split shortens the loop behind c
        // (a split against the closing edge leaves c third-last at most), so the position is
        // counted rather than compared with a node that c may already have passed.
        std::size_t position = 0;
        for (LoopNodeT c = current.begin(); distinctCount(current) > 3 && position + 3 <= distinctCount(current);
             ++c, ++position)
        {
            // Each position scans the rest of the loop: a loop of many crossings takes long.
            pollCancel();
            const bool longLoop = distinctCount(current) >= m_IndexedSplitEdges;
            if (!index && indexable && longLoop && (tested >= 2 * edges || m_IndexedSplitEdges == 0))
            {
                indexLoops(current);
            }
            // The index answers for the loops it has followed every split of: long ones. A short
            // loop's pieces are short, and its splits go unrecorded.
            bool indexed = index && longLoop;
            LoopNodeT cNext = std::next(c);
            // With c the first vertex, the last edge touches it and is left out.
            const LoopNodeT stop = c == current.begin() ? std::prev(current.end(), 2) : std::prev(current.end());
            // The edges from d on that may meet c's: every one on a short loop; on a long one those
            // the index finds near it, asked again whenever a split shortens c's edge.
            std::size_t nextCandidate = 0;
            auto firstCandidate = [&]() {
                nextCandidate = 0;
                index->near(loopSegment(c), tolerance, cNext, stop, candidates);
                return candidates.empty() ? stop : candidates[nextCandidate++];
            };
            LoopNodeT d = indexed ? firstCandidate() : std::next(cNext);
            while (d != stop && distinctCount(current) > 3)
            {
                const LoopNodeT dNext = std::next(d);
                const auto advance = [&]() {
                    if (!indexed)
                    {
                        return dNext;
                    }
                    return nextCandidate < candidates.size() ? candidates[nextCandidate++] : stop;
                };
                // Edges joined by one edge no longer than the tolerance come that near without
                // touching: to the validity check that edge is a repeated point. They meet only
                // where they really do.
                const bool shortJoin =
                    (d == std::next(cNext) && vertexDistance(*cNext, *d, m_GetX, m_GetY) <= tolerance) ||
                    (c == current.begin() && dNext == stop && vertexDistance(*dNext, *c, m_GetX, m_GetY) <= tolerance);
                ++tested;
                if (!segmentsMeet(loopSegment(c), loopSegment(d), shortJoin ? 0.0 : tolerance, points, crossing))
                {
                    d = advance();
                    continue;
                }
                const int z = m_Topology.addThreadVertex(crossing.x(), crossing.y());
                LoopT piece;
                spliceRange(current, cNext, dNext, piece);
                piece.push_back(z);
                piece.push_back(piece.front());
                cNext = current.insert(dNext, z);
                if (indexed && !index->recordSplit(current, c, cNext, piece))
                {
                    // The ranks ran out between two nodes: this split and the rest go on without
                    // the index.
                    index.reset();
                    indexable = false;
                    indexed = false;
                }
                pieces.push_back(std::move(piece));
                // c's edge now ends at the new vertex, just before dNext: the edges from dNext on
                // that come near the shorter edge.
                d = indexed ? firstCandidate() : dNext;
            }
        }

        stack.push_back({std::move(current), true});
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        {
            stack.push_back({std::move(*it), false});
        }
    }
}

void TopologyProcessorT::addSlivers(IslandT& island, const std::vector<LoopT>& degenerate) const
{
    if (degenerate.empty())
    {
        return;
    }
    std::vector<PolygonT>& polygons = island.m_Polygons.polygons();
    // The polygons whose envelope holds a loop's are the only ones it can lie within; they are
    // found through an R-tree of the envelopes, slivers added on the way included.
    using EntryT = std::pair<BoxT, std::size_t>;
    std::vector<EntryT> entries;
    for (std::size_t i = 0; i < polygons.size(); ++i)
    {
        entries.emplace_back(ringEnvelope(polygons[i].outer()), i);
    }
    bg::index::rtree<EntryT, bg::index::rstar<16>> envelopes(entries);
    // A long outline answers through an index of its edges, made once: each loop then costs its
    // own edges times a logarithm, not the outline's points.
    std::vector<std::unique_ptr<PolygonCoverT>> covers(polygons.size());
    // Within: the interiors meet and the loop meets nothing of the polygon's exterior.
    const bg::de9im::mask within("T*F**F***");
    std::vector<std::size_t> holders;
    RingT line;
    for (const LoopT& loop : degenerate)
    {
        pollCancel();
        line = loopToRing(loop);
        const BoxT box = ringEnvelope(line);
        holders.clear();
        for (auto it = envelopes.qbegin(bg::index::covers(box)); it != envelopes.qend(); ++it)
        {
            holders.push_back(it->second);
        }
        std::sort(holders.begin(), holders.end());
        const bool contained = std::any_of(holders.begin(), holders.end(), [&](std::size_t i) {
            const PolygonT& polygon = polygons[i];
            if (bg::num_points(polygon) <= kRelatedPoints)
            {
                return bg::relate(bg::model::linestring<PointT>(line.begin(), line.end()), polygon, within);
            }
            if (!covers[i])
            {
                covers[i] = std::make_unique<PolygonCoverT>(std::vector<const PolygonT*>{&polygon}, false);
            }
            return lineWithin(line, *covers[i]);
        });
        if (contained)
        {
            continue;
        }
        PolygonT sliver;
        sliverRing(loop, sliver.outer());
        bg::validity_failure_type failure = bg::no_failure;
        if (!bg::is_valid(sliver, failure) && failure == bg::failure_wrong_orientation)
        {
            bg::correct(sliver);
        }
        envelopes.insert(EntryT(ringEnvelope(sliver.outer()), polygons.size()));
        covers.emplace_back();
        polygons.push_back(std::move(sliver));
    }
}

void TopologyProcessorT::sliverRing(const LoopT& loop, RingT& ring) const
{
    ring.clear();
    const LoopChordT chord = loopChord(loop, m_GetX, m_GetY);
    if (chord.from < 0)
    {
        return;
    }
    const double ax = m_GetX(chord.from), ay = m_GetY(chord.from);
    if (chord.length >= kSliverWidth)
    {
        // The rectangle reaches as far along and across the chord as any vertex does, so that it
        // holds a loop that is only nearly flat too.
        const double halfWidth = std::max(kSliverWidth * chord.length, chord.across);
        const double nx = -chord.dirY * halfWidth;
        const double ny = chord.dirX * halfWidth;
        const double sx = ax + chord.dirX * chord.alongMin, sy = ay + chord.dirY * chord.alongMin;
        const double ex = ax + chord.dirX * chord.alongMax, ey = ay + chord.dirY * chord.alongMax;
        ring.push_back(PointT(sx + nx, sy + ny));
        ring.push_back(PointT(ex + nx, ey + ny));
        ring.push_back(PointT(ex - nx, ey - ny));
        ring.push_back(PointT(sx - nx, sy - ny));
        ring.push_back(PointT(sx + nx, sy + ny));
        return;
    }
    // Every vertex lies within the chord's length of its first vertex.
    const double e = kSliverWidth;
    ring.push_back(PointT(ax - e, ay - e));
    ring.push_back(PointT(ax + e, ay - e));
    ring.push_back(PointT(ax + e, ay + e));
    ring.push_back(PointT(ax - e, ay + e));
    ring.push_back(PointT(ax - e, ay - e));
}

} // namespace nelcore
