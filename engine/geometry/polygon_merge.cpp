// Merging the overlapping polygons of an island. An island may bring thousands of faces that lie on
// top of each other (tiled faces whose UVs were welded into one set of vertices) or thousands of
// slivers along one long outline, so the merge must not look at every intersecting pair, nor unite
// a long outline with its pieces one at a time: copies are dropped first, groups of intersecting
// polygons are found with one test per pair of groups, and each group is united as a balanced tree
// of unions whose inputs stay about the same size. Polygons too thin for Boost's union (the slivers
// that stand in for pieces without area) are not united at all: one that the united outline holds
// adds nothing and is dropped, any other stays a polygon of its own.
#include "engine/geometry/polygon_array.h"
#include "engine/geometry/polygon_cover.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

using MultiPolygonT = bg::model::multi_polygon<PolygonT>;

// Polygons of more points than this are tested against others through an index of their edges.
constexpr std::size_t kIndexedPoints = 64;
// The step of the grid that Boost's union rounds its inputs to, relative to their joint extent.
constexpr double kUnionGrid = 1e-7;
// A polygon thinner than this share of the array's extent is kept out of Boost's union. The union
// snaps its inputs to its grid; a polygon a few steps of that grid thick collapses on it, and the
// union then drops it, moves a corner of the other input or joins neighbours it only came near.
// Ten steps of the grid, as the outline building's splits.
constexpr double kThinShare = 10 * kUnionGrid;
// Thin polygons checked against the united outline between two polls of the cancel flag.
constexpr std::size_t kThinPerPoll = 1024;
// Envelope pairs looked at between two polls of the cancel flag.
constexpr std::size_t kPairsPerPoll = 1 << 16;

// ---- Copies

bool lessXY(const PointT& p, const PointT& q) { return p.x() != q.x() ? p.x() < q.x() : p.y() < q.y(); }
bool samePoint(const PointT& p, const PointT& q) { return p.x() == q.x() && p.y() == q.y(); }

// The position of the ring's smallest point (x, then y): rings that are the same loop started at
// another corner read the same from there.
std::size_t ringStart(const RingT& ring)
{
    std::size_t start = 0;
    for (std::size_t i = 1; i + 1 < ring.size(); ++i)
    {
        if (lessXY(ring[i], ring[start]))
        {
            start = i;
        }
    }
    return start;
}

bool sameRing(const RingT& a, const RingT& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    if (a.size() < 2)
    {
        return a.empty() || samePoint(a.front(), b.front());
    }
    const std::size_t n = a.size() - 1;
    const std::size_t sa = ringStart(a), sb = ringStart(b);
    for (std::size_t k = 0; k < n; ++k)
    {
        if (!samePoint(a[(sa + k) % n], b[(sb + k) % n]))
        {
            return false;
        }
    }
    return true;
}

bool samePolygon(const PolygonT& a, const PolygonT& b)
{
    if (a.inners().size() != b.inners().size() || !sameRing(a.outer(), b.outer()))
    {
        return false;
    }
    for (std::size_t i = 0; i < a.inners().size(); ++i)
    {
        if (!sameRing(a.inners()[i], b.inners()[i]))
        {
            return false;
        }
    }
    return true;
}

std::uint64_t mix(std::uint64_t hash, double value)
{
    std::uint64_t bits = 0;
    const double normal = value == 0.0 ? 0.0 : value;  // -0 and +0 are one point
    std::memcpy(&bits, &normal, sizeof bits);
    return (hash ^ bits) * 0x100000001b3ULL;
}

std::uint64_t ringHash(const RingT& ring, std::uint64_t hash)
{
    hash = mix(hash, static_cast<double>(ring.size()));
    if (ring.size() < 2)
    {
        return hash;
    }
    const std::size_t n = ring.size() - 1;
    const std::size_t start = ringStart(ring);
    for (std::size_t k = 0; k < n; ++k)
    {
        const PointT& p = ring[(start + k) % n];
        hash = mix(mix(hash, p.x()), p.y());
    }
    return hash;
}

// Marks every polygon that repeats an earlier one point for point (its rings may start at another
// corner): it adds nothing to the union. Faces that share all their corners come out so.
std::vector<char> findCopies(const std::vector<PolygonT>& polygons)
{
    const std::size_t n = polygons.size();
    std::vector<std::pair<std::uint64_t, std::size_t>> keys(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        std::uint64_t hash = ringHash(polygons[i].outer(), 0xcbf29ce484222325ULL);
        for (const RingT& inner : polygons[i].inners())
        {
            hash = ringHash(inner, hash);
        }
        keys[i] = {hash, i};
    }
    std::sort(keys.begin(), keys.end());
    std::vector<char> copy(n, 0);
    for (std::size_t run = 0; run < n;)
    {
        std::size_t end = run + 1;
        while (end < n && keys[end].first == keys[run].first)
        {
            ++end;
        }
        // Within a run of one hash, each polygon is compared with the earlier originals of the run.
        for (std::size_t k = run + 1; k < end; ++k)
        {
            for (std::size_t o = run; o < k; ++o)
            {
                if (!copy[keys[o].second] && samePolygon(polygons[keys[o].second], polygons[keys[k].second]))
                {
                    copy[keys[k].second] = 1;
                    break;
                }
            }
        }
        run = end;
    }
    return copy;
}

// ---- Groups of intersecting polygons

class DisjointSetsT
{
public:
    explicit DisjointSetsT(std::size_t n) : m_Parent(n) { std::iota(m_Parent.begin(), m_Parent.end(), 0); }

    std::size_t find(std::size_t i)
    {
        while (m_Parent[i] != i)
        {
            m_Parent[i] = m_Parent[m_Parent[i]];
            i = m_Parent[i];
        }
        return i;
    }
    void unite(std::size_t a, std::size_t b)
    {
        a = find(a);
        b = find(b);
        if (a != b)
        {
            m_Parent[std::max(a, b)] = std::min(a, b);
        }
    }

private:
    std::vector<std::size_t> m_Parent;
};

// The intersection test of two polygons (outlines meet or cross, or one lies within the other, not
// in a hole of it). A long polygon is tested through an index of its edges, built once: each test
// then costs the shorter polygon's edges times a logarithm, not both polygons' points.
class IntersectionTestT
{
public:
    explicit IntersectionTestT(const std::vector<PolygonT>& polygons)
        : m_Polygons(polygons), m_Covers(polygons.size())
    {
    }

    bool operator()(std::size_t i, std::size_t j)
    {
        const std::size_t pointsI = bg::num_points(m_Polygons[i]);
        const std::size_t pointsJ = bg::num_points(m_Polygons[j]);
        if (std::max(pointsI, pointsJ) <= kIndexedPoints)
        {
            return polygonsIntersect(m_Polygons[i], m_Polygons[j]);
        }
        const std::size_t large = pointsI >= pointsJ ? i : j;
        const std::size_t small = large == i ? j : i;
        return throughIndex(m_Polygons[small], m_Polygons[large], cover(large));
    }

private:
    const PolygonCoverT& cover(std::size_t i)
    {
        if (!m_Covers[i])
        {
            m_Covers[i] = std::make_unique<PolygonCoverT>(std::vector<const PolygonT*>{&m_Polygons[i]}, false);
        }
        return *m_Covers[i];
    }

    static bool throughIndex(const PolygonT& small, const PolygonT& large, const PolygonCoverT& largeCover)
    {
        auto ringMeets = [&](const RingT& ring) {
            for (std::size_t k = 0; k + 1 < ring.size(); ++k)
            {
                if (largeCover.meetsSegment(ring[k], ring[k + 1]))
                {
                    return true;
                }
            }
            return false;
        };
        if (ringMeets(small.outer()) ||
            std::any_of(small.inners().begin(), small.inners().end(), ringMeets))
        {
            return true;
        }
        // The outlines do not meet: one lies inside the other, or they are apart.
        return (!small.outer().empty() && largeCover.covers(small.outer().front())) ||
               (!large.outer().empty() && bg::covered_by(large.outer().front(), small));
    }

    const std::vector<PolygonT>& m_Polygons;
    std::vector<std::unique_ptr<PolygonCoverT>> m_Covers;
};

// Joins every two live polygons that intersect into one set. Pairs are found by a sweep over the
// envelopes sorted by min x; a pair whose polygons already share a set is not tested, so polygons
// stacked on one another cost one test each, not one per pair.
void groupIntersecting(const std::vector<PolygonT>& polygons, const std::vector<char>& live, DisjointSetsT& sets,
                       const CancelFlagT* cancel)
{
    std::vector<BoxT> envelopes;
    envelopes.reserve(polygons.size());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < polygons.size(); ++i)
    {
        envelopes.push_back(ringEnvelope(polygons[i].outer()));
        if (live[i] && !envelopes.back().isEmpty())
        {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return envelopes[a].m_MinX < envelopes[b].m_MinX; });

    IntersectionTestT intersect(polygons);
    std::size_t pairs = 0;
    for (std::size_t a = 0; a < order.size(); ++a)
    {
        const std::size_t i = order[a];
        const BoxT& ea = envelopes[i];
        for (std::size_t b = a + 1; b < order.size() && envelopes[order[b]].m_MinX <= ea.m_MaxX; ++b)
        {
            if (++pairs % kPairsPerPoll == 0)
            {
                throwIfCancelled(cancel);
            }
            const std::size_t j = order[b];
            const BoxT& eb = envelopes[j];
            if (eb.m_MinY > ea.m_MaxY || ea.m_MinY > eb.m_MaxY || sets.find(i) == sets.find(j))
            {
                continue;
            }
            if (intersect(i, j))
            {
                sets.unite(i, j);
            }
        }
    }
}

// ---- Uniting a set

// Corner tests above which a union's corners are checked through an index of its edges rather
// than one winding test over the whole union each.
constexpr std::size_t kDirectCornerTests = 1 << 20;

void appendPoints(const MultiPolygonT& shape, std::vector<PointT>& points)
{
    for (const PolygonT& polygon : shape)
    {
        points.insert(points.end(), polygon.outer().begin(), polygon.outer().end());
        for (const RingT& inner : polygon.inners())
        {
            points.insert(points.end(), inner.begin(), inner.end());
        }
    }
}

// Boost's union can come back with less ground than its inputs: most of an input when the other is
// a sliver along its edge, or a corner of an input whose ring crosses itself by a rounding (as the
// union of outline pieces cut at a crossing point kept as a float can). A union covers at most
// both inputs together and holds every corner of each (up to PolygonCoverT's distance from its
// outline, without a float's rounding); anything else is no union, and the two are then kept as
// they are.
bool isPlausibleUnion(const MultiPolygonT& a, const MultiPolygonT& b, const MultiPolygonT& united)
{
    const double areaA = std::abs(bg::area(a));
    const double areaB = std::abs(bg::area(b));
    const double areaUnited = std::abs(bg::area(united));
    // Boost rounds the union to its grid: an edge may move by up to a step of it.
    bg::model::box<PointT> joint;
    bg::envelope(a, joint);
    bg::expand(joint, bg::return_envelope<bg::model::box<PointT>>(b));
    const double step = kUnionGrid * std::max(joint.max_corner().x() - joint.min_corner().x(),
                                              joint.max_corner().y() - joint.min_corner().y());
    const double slack = 1e-6 * (areaA + areaB) + step * (bg::perimeter(a) + bg::perimeter(b));
    if (united.empty() || areaUnited < std::max(areaA, areaB) - slack || areaUnited > areaA + areaB + slack)
    {
        return false;
    }
    // Most corners of the inputs are corners of the union, copied as they were: only the others
    // are tested.
    std::vector<PointT> kept;
    appendPoints(united, kept);
    std::sort(kept.begin(), kept.end(), lessXY);
    std::vector<PointT> corners;
    appendPoints(a, corners);
    appendPoints(b, corners);
    corners.erase(std::remove_if(corners.begin(), corners.end(),
                                 [&](const PointT& p) { return std::binary_search(kept.begin(), kept.end(), p, lessXY); }),
                  corners.end());
    const bool indexed = corners.size() * kept.size() > kDirectCornerTests;
    std::optional<PolygonCoverT> cover;
    return std::all_of(corners.begin(), corners.end(), [&](const PointT& corner) {
        if (!indexed && bg::covered_by(corner, united))
        {
            return true;
        }
        // Missed, or too many to test one by one: the index also forgives the union's rounding,
        // which is a double's: the union makes no float points.
        if (!cover)
        {
            std::vector<const PolygonT*> polygons;
            for (const PolygonT& polygon : united)
            {
                polygons.push_back(&polygon);
            }
            cover.emplace(polygons, false);
        }
        return cover->coversNear(corner);
    });
}

// Polygons united so far, and the smallest index among the polygons they came from.
struct PieceT
{
    MultiPolygonT shape;
    std::size_t first;
};

// A node of the union tree: the piece its members were united into, and the pieces whose union
// with it was no union. Those stay apart for good: tried again against each larger piece up the
// tree, a piece that Boost cannot unite with its neighbours (as where near-coincident edges fall
// on one step of its grid) would cost the size of the whole outline at every try.
struct NodeT
{
    PieceT main;
    std::vector<PieceT> apart;
};

std::size_t pointCount(const MultiPolygonT& shape) { return bg::num_points(shape); }

NodeT uniteNodes(NodeT x, NodeT y, const CancelFlagT* cancel)
{
    throwIfCancelled(cancel);
    std::move(y.apart.begin(), y.apart.end(), std::back_inserter(x.apart));
    MultiPolygonT united;
    bg::union_(x.main.shape, y.main.shape, united);
    if (isPlausibleUnion(x.main.shape, y.main.shape, united))
    {
        x.main.shape = std::move(united);
        x.main.first = std::min(x.main.first, y.main.first);
    }
    else
    {
        // The larger piece goes on up the tree.
        if (pointCount(y.main.shape) > pointCount(x.main.shape))
        {
            std::swap(x.main, y.main);
        }
        x.apart.push_back(std::move(y.main));
    }
    return x;
}

// Unites the polygons of one set as a balanced tree, neighbours in x first: every union then
// takes inputs of about the same size, and a long outline meets its many small pieces only once
// they have been united among themselves. Returns the united piece first, then the pieces kept
// apart.
std::vector<PieceT> uniteSet(std::vector<PolygonT>& polygons, std::vector<std::size_t> members,
                             const CancelFlagT* cancel)
{
    std::vector<double> centre(members.size());
    for (std::size_t k = 0; k < members.size(); ++k)
    {
        const BoxT box = ringEnvelope(polygons[members[k]].outer());
        centre[k] = box.m_MinX + box.m_MaxX;
    }
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return centre[a] < centre[b]; });

    std::vector<NodeT> level;
    level.reserve(members.size());
    for (std::size_t k : order)
    {
        NodeT node;
        node.main.shape.push_back(std::move(polygons[members[k]]));
        node.main.first = members[k];
        level.push_back(std::move(node));
    }
    while (level.size() > 1)
    {
        std::vector<NodeT> next;
        next.reserve(level.size() / 2 + 1);
        for (std::size_t k = 0; k < level.size(); k += 2)
        {
            next.push_back(k + 1 < level.size() ? uniteNodes(std::move(level[k]), std::move(level[k + 1]), cancel)
                                                 : std::move(level[k]));
        }
        level = std::move(next);
    }
    NodeT& root = level.front();
    std::vector<PieceT> pieces;
    pieces.reserve(root.apart.size() + 1);
    pieces.push_back(std::move(root.main));
    std::move(root.apart.begin(), root.apart.end(), std::back_inserter(pieces));
    return pieces;
}

// ---- Thin polygons

// Marks the live polygons whose area over the longer side of their envelope (about their width)
// is at most kThinShare of the extent of all live polygons.
std::vector<char> findThin(const std::vector<PolygonT>& polygons, const std::vector<char>& live)
{
    BoxT bounds = invertedBox();
    std::vector<double> sides(polygons.size(), 0.0);
    for (std::size_t i = 0; i < polygons.size(); ++i)
    {
        const BoxT box = ringEnvelope(polygons[i].outer());
        if (live[i] && !box.isEmpty())
        {
            bounds.expand(box);
            sides[i] = std::max(box.width(), box.height());
        }
    }
    std::vector<char> thin(polygons.size(), 0);
    if (bounds.isEmpty())
    {
        return thin;
    }
    const double limit = kThinShare * std::max(bounds.width(), bounds.height());
    for (std::size_t i = 0; i < polygons.size(); ++i)
    {
        thin[i] = live[i] && std::abs(bg::area(polygons[i])) <= limit * sides[i];
    }
    return thin;
}

// True when every corner and edge of the polygon's outer ring lies in the outline, up to the
// cover's distance from it: a sliver along the outline's edge or across its inside adds nothing.
bool heldBy(const PolygonT& polygon, const PolygonCoverT& outline)
{
    const RingT& ring = polygon.outer();
    for (std::size_t k = 0; k < ring.size(); ++k)
    {
        if (!outline.coversNear(ring[k]) || (k + 1 < ring.size() && !outline.coversSegment(ring[k], ring[k + 1])))
        {
            return false;
        }
    }
    return !ring.empty();
}

// Adds each thin polygon that the united pieces do not hold to them as a piece of its own.
void keepThinOutside(std::vector<PolygonT>& polygons, const std::vector<char>& thin, std::vector<PieceT>& pieces,
                     const CancelFlagT* cancel)
{
    if (std::none_of(thin.begin(), thin.end(), [](char flag) { return flag != 0; }))
    {
        return;
    }
    std::vector<const PolygonT*> outline;
    for (const PieceT& piece : pieces)
    {
        for (const PolygonT& polygon : piece.shape)
        {
            outline.push_back(&polygon);
        }
    }
    const PolygonCoverT cover(outline);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < polygons.size(); ++i)
    {
        if (!thin[i])
        {
            continue;
        }
        if (++checked % kThinPerPoll == 0)
        {
            throwIfCancelled(cancel);
        }
        if (outline.empty() || !heldBy(polygons[i], cover))
        {
            PieceT piece;
            piece.shape.push_back(std::move(polygons[i]));
            piece.first = i;
            pieces.push_back(std::move(piece));
        }
    }
}

} // namespace

void mergeOverlappingPolygons(PolygonArrayT& array, const CancelFlagT* cancel)
{
    std::vector<PolygonT>& polygons = array.polygons();
    const std::size_t n = polygons.size();
    if (n < 2)
    {
        return;
    }
    std::vector<char> live = findCopies(polygons);
    for (char& flag : live)
    {
        flag = !flag;
    }
    const std::vector<char> thin = findThin(polygons, live);
    std::vector<char> united(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        united[i] = live[i] && !thin[i];
    }
    DisjointSetsT sets(n);
    groupIntersecting(polygons, united, sets, cancel);

    std::vector<std::vector<std::size_t>> members(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        if (united[i])
        {
            members[sets.find(i)].push_back(i);
        }
    }
    // Every set's root is its smallest member: the pieces keep the order of their first polygons.
    std::vector<PieceT> pieces;
    for (std::size_t root = 0; root < n; ++root)
    {
        if (members[root].size() == 1)
        {
            PieceT piece;
            piece.shape.push_back(std::move(polygons[root]));
            piece.first = root;
            pieces.push_back(std::move(piece));
        }
        else if (members[root].size() > 1)
        {
            std::vector<PieceT> set = uniteSet(polygons, std::move(members[root]), cancel);
            std::move(set.begin(), set.end(), std::back_inserter(pieces));
        }
    }
    keepThinOutside(polygons, thin, pieces, cancel);
    std::stable_sort(pieces.begin(), pieces.end(), [](const PieceT& a, const PieceT& b) { return a.first < b.first; });

    std::vector<PolygonT> merged;
    merged.reserve(pieces.size());
    for (PieceT& piece : pieces)
    {
        std::move(piece.shape.begin(), piece.shape.end(), std::back_inserter(merged));
    }
    polygons = std::move(merged);
}

} // namespace nelcore
