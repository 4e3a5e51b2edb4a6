#include "engine/geometry/polygon_stitch.h"

#include "engine/core/constants.h"
#include "engine/geometry/polygon_cover.h"
#include "engine/geometry/ring_validity.h"
#include "engine/geometry/segment_index.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace nelcore
{

namespace
{

// Edges walked between two polls of the cancel flag.
constexpr std::size_t kEdgesPerPoll = 1 << 14;
// An outer ring of more points than this answers for its holes through an index of its edges.
constexpr std::size_t kIndexedOuterPoints = 256;

struct EdgeT
{
    PointT from, to;
};


// Where a stretch of an edge is run the other way by another edge (a piece whose straight side
// was simplified into one edge along its neighbour's several), cuts each at the other's ends
// there, so that both run the stretch as the same edges.
std::vector<EdgeT> splitWhereRunBack(const std::vector<EdgeT>& edges, const CancelFlagT* cancel)
{
    std::vector<SegmentT> segments;
    segments.reserve(edges.size());
    for (const EdgeT& edge : edges)
    {
        segments.emplace_back(edge.from, edge.to);
    }
    const SegmentIndexT index(std::move(segments));
    std::vector<EdgeT> split;
    split.reserve(edges.size());
    std::vector<std::pair<double, PointT>> cuts;
    std::vector<PointT> points;
    for (std::size_t i = 0; i < edges.size(); ++i)
    {
        if (i % kEdgesPerPoll == kEdgesPerPoll - 1)
        {
            throwIfCancelled(cancel);
        }
        const PointT& a = edges[i].from;
        const PointT& b = edges[i].to;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double length = dx * dx + dy * dy;
        cuts.clear();
        index.anyNear(segmentEnvelope(index.segment(i)), [&](std::size_t j) {
            const SegmentT& other = index.segment(j);
            if (j == i || dx * (other.second.x() - other.first.x()) + dy * (other.second.y() - other.first.y()) >= 0.0)
            {
                return false;
            }
            points.clear();
            bg::intersection(index.segment(i), other, points);
            if (points.size() == 2)
            {
                for (const PointT& p : points)
                {
                    if (!samePoint(p, a) && !samePoint(p, b))
                    {
                        cuts.emplace_back(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length, p);
                    }
                }
            }
            return false;
        });
        std::sort(cuts.begin(), cuts.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
        PointT from = a;
        for (const auto& [t, p] : cuts)
        {
            if (!samePoint(p, from))
            {
                split.push_back({from, p});
                from = p;
            }
        }
        split.push_back({from, b});
    }
    return split;
}

// Drops every edge run both ways, as many times as it is run the other way.
std::vector<EdgeT> unsharedEdges(const std::vector<const PolygonT*>& pieces, const CancelFlagT* cancel)
{
    std::vector<EdgeT> edges;
    auto addRing = [&](const RingT& ring) {
        for (std::size_t k = 0; k + 1 < ring.size(); ++k)
        {
            if (!samePoint(ring[k], ring[k + 1]))
            {
                edges.push_back({ring[k], ring[k + 1]});
            }
        }
    };
    for (const PolygonT* piece : pieces)
    {
        addRing(piece->outer());
        for (const RingT& inner : piece->inners())
        {
            addRing(inner);
        }
    }
    edges = splitWhereRunBack(edges, cancel);
    // Edges between the same two points come together, whichever way they run.
    auto low = [](const EdgeT& e) { return lexLess(e.from, e.to) ? e.from : e.to; };
    auto high = [](const EdgeT& e) { return lexLess(e.from, e.to) ? e.to : e.from; };
    auto lessEdge = [&](const EdgeT& a, const EdgeT& b) {
        const PointT la = low(a), lb = low(b);
        if (!samePoint(la, lb))
        {
            return lexLess(la, lb);
        }
        return lexLess(high(a), high(b));
    };
    std::sort(edges.begin(), edges.end(), lessEdge);
    std::vector<EdgeT> kept;
    kept.reserve(edges.size());
    for (std::size_t run = 0; run < edges.size();)
    {
        std::size_t end = run + 1;
        while (end < edges.size() && !lessEdge(edges[run], edges[end]))
        {
            ++end;
        }
        std::vector<std::size_t> forward, backward;
        for (std::size_t k = run; k < end; ++k)
        {
            (lexLess(edges[k].from, edges[k].to) ? forward : backward).push_back(k);
        }
        const std::vector<std::size_t>& left = forward.size() > backward.size() ? forward : backward;
        const std::size_t dropped = std::min(forward.size(), backward.size());
        for (std::size_t k = dropped; k < left.size(); ++k)
        {
            kept.push_back(edges[left[k]]);
        }
        run = end;
    }
    return kept;
}

// The angle, counter-clockwise in (0, 2 pi], from direction `back` to direction `out`.
double turnFrom(double back, double out)
{
    double delta = out - back;
    while (delta <= 0.0)
    {
        delta += 2.0 * kPi;
    }
    while (delta > 2.0 * kPi)
    {
        delta -= 2.0 * kPi;
    }
    return delta;
}

double direction(const PointT& from, const PointT& to) { return std::atan2(to.y() - from.y(), to.x() - from.x()); }

// Walks the edges into closed rings. Every edge has the shape's inside on its right; where several
// edges leave a point, an edge that arrives goes on along the first edge that leaves counter-
// clockwise from the way back, which bounds the same piece of inside. False when an edge cannot
// be continued.
bool walkRings(std::vector<EdgeT>& edges, std::vector<RingT>& rings, const CancelFlagT* cancel)
{
    std::sort(edges.begin(), edges.end(), [](const EdgeT& a, const EdgeT& b) { return lexLess(a.from, b.from); });
    std::vector<char> used(edges.size(), 0);
    auto next = [&](std::size_t e) -> std::size_t {
        const PointT& at = edges[e].to;
        const auto range = std::equal_range(edges.begin(), edges.end(), EdgeT{at, at},
                                            [](const EdgeT& a, const EdgeT& b) { return lexLess(a.from, b.from); });
        const std::size_t first = static_cast<std::size_t>(range.first - edges.begin());
        const std::size_t last = static_cast<std::size_t>(range.second - edges.begin());
        if (last - first <= 1)
        {
            return first < last ? first : edges.size();
        }
        const double back = direction(at, edges[e].from);
        std::size_t best = edges.size();
        double bestTurn = 0.0;
        for (std::size_t k = first; k < last; ++k)
        {
            const double turn = turnFrom(back, direction(at, edges[k].to));
            if (best == edges.size() || turn < bestTurn)
            {
                best = k;
                bestTurn = turn;
            }
        }
        return best;
    };
    std::size_t walked = 0;
    for (std::size_t start = 0; start < edges.size(); ++start)
    {
        if (used[start])
        {
            continue;
        }
        RingT ring{edges[start].from};
        for (std::size_t e = start;;)
        {
            if (++walked % kEdgesPerPoll == 0)
            {
                throwIfCancelled(cancel);
            }
            used[e] = 1;
            ring.push_back(edges[e].to);
            const std::size_t following = next(e);
            if (following == start)
            {
                break;
            }
            if (following == edges.size() || used[following])
            {
                return false;
            }
            e = following;
        }
        rings.push_back(std::move(ring));
    }
    return true;
}

// Drops the corners where a ring goes straight on exactly: where two stitched pieces met along a
// straight side, as Boost's union drops them.
void dropStraightCorners(RingT& ring)
{
    const std::size_t n = ring.size() - 1;  // distinct corners; the last point repeats the first
    RingT kept;
    kept.reserve(ring.size());
    for (std::size_t k = 0; k < n; ++k)
    {
        const PointT& before = ring[(k + n - 1) % n];
        const PointT& at = ring[k];
        const PointT& after = ring[(k + 1) % n];
        const bool onward = (at.x() - before.x()) * (after.x() - at.x()) + (at.y() - before.y()) * (after.y() - at.y()) > 0.0;
        if (!(onward && orientation(before, at, after) == 0))
        {
            kept.push_back(at);
        }
    }
    if (kept.size() >= 3)
    {
        kept.push_back(kept.front());
        ring = std::move(kept);
    }
}

} // namespace

bool stitchPolygons(const std::vector<const PolygonT*>& pieces, std::vector<PolygonT>& out, const CancelFlagT* cancel)
{
    std::vector<EdgeT> edges = unsharedEdges(pieces, cancel);
    throwIfCancelled(cancel);
    std::vector<RingT> rings;
    if (!walkRings(edges, rings, cancel))
    {
        return false;
    }
    std::vector<PolygonT> polygons;
    std::vector<double> areas;
    std::vector<RingT> holes;
    for (RingT& ring : rings)
    {
        // The walk keeps each side of a point where rings touch to a ring of its own: a ring that
        // meets itself shows edges that were not run back exactly, and the pieces are united.
        if (!ringIsSimple(ring, false))
        {
            return false;
        }
        dropStraightCorners(ring);
        const double area = signedRingArea(ring);
        if (area > 0.0)
        {
            polygons.emplace_back();
            polygons.back().outer() = std::move(ring);
            areas.push_back(area);
        }
        else if (area < 0.0)
        {
            holes.push_back(std::move(ring));
        }
    }
    if (polygons.empty())
    {
        return false;
    }
    // Each hole goes to the smallest outer ring around the middle of its first edge: that point
    // lies on the hole, inside the outer ring of its own polygon and of any polygon around that.
    std::vector<std::pair<BoxT, std::size_t>> entries;
    for (std::size_t k = 0; k < polygons.size(); ++k)
    {
        entries.emplace_back(ringEnvelope(polygons[k].outer()), k);
    }
    const bgi::rtree<std::pair<BoxT, std::size_t>, bgi::rstar<16>> outers(entries);
    std::vector<std::unique_ptr<PolygonCoverT>> covers(polygons.size());
    std::vector<std::vector<RingT>> inners(polygons.size());
    for (std::size_t h = 0; h < holes.size(); ++h)
    {
        if (h % kEdgesPerPoll == kEdgesPerPoll - 1)
        {
            throwIfCancelled(cancel);
        }
        const RingT& hole = holes[h];
        const PointT middle(0.5 * (hole[0].x() + hole[1].x()), 0.5 * (hole[0].y() + hole[1].y()));
        std::size_t owner = polygons.size();
        for (auto it = outers.qbegin(bgi::intersects(BoxT{middle.x(), middle.y(), middle.x(), middle.y()}));
             it != outers.qend(); ++it)
        {
            const std::size_t k = it->second;
            if (owner < polygons.size() && areas[owner] <= areas[k])
            {
                continue;
            }
            const RingT& outer = polygons[k].outer();
            bool inside = false;
            if (outer.size() > kIndexedOuterPoints)
            {
                if (!covers[k])
                {
                    covers[k] = std::make_unique<PolygonCoverT>(std::vector<const PolygonT*>{&polygons[k]}, false);
                }
                inside = covers[k]->covers(middle);
            }
            else
            {
                inside = bg::covered_by(middle, outer);
            }
            if (inside)
            {
                owner = k;
            }
        }
        if (owner == polygons.size())
        {
            return false;
        }
        inners[owner].push_back(std::move(holes[h]));
    }
    for (std::size_t k = 0; k < polygons.size(); ++k)
    {
        polygons[k].inners() = std::move(inners[k]);
        out.push_back(std::move(polygons[k]));
    }
    return true;
}

} // namespace nelcore
