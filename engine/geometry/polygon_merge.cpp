// Merging the overlapping polygons of an island. An island may bring thousands of faces that lie on
// top of each other (tiled faces whose UVs were welded into one set of vertices), thousands of
// slivers along one long outline, thousands of holes or of faces joined only at their corners, so
// the merge must not look at every pair of polygons, nor unite a long outline with its pieces one
// at a time: copies are dropped first, polygons that overlap or share edges are found from where
// their outlines meet (polygons that only touch at points stay apart), pieces that only share
// whole edges are stitched together, and any other set is united as a balanced tree of unions over
// a division of the plane, whose inputs stay about the same size and compact. Polygons too thin
// for Boost's union (the slivers that stand in for pieces without area) are not united at all: one
// that the united outline holds adds nothing and is dropped, any other stays a polygon of its own.
// An island far smaller than a unit is merged scaled up to about unit size (see unitScale).
#include "engine/geometry/polygon_array.h"
#include "engine/geometry/polygon_contacts.h"
#include "engine/geometry/polygon_cover.h"
#include "engine/geometry/polygon_stitch.h"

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

// The step of the grid that Boost's union rounds its inputs to, relative to their joint extent.
constexpr double kUnionGrid = 1e-7;
// A polygon thinner than this share of the array's extent is kept out of Boost's union. The union
// snaps its inputs to its grid; a polygon a few steps of that grid thick collapses on it, and the
// union then drops it, moves a corner of the other input or joins neighbours it only came near.
// Ten steps of the grid, as the outline building's splits.
constexpr double kThinShare = 10 * kUnionGrid;
// A union that fails is tried again polygon by polygon when the smaller side has at most this
// many polygons.
constexpr std::size_t kRetriedPolygons = 16;
// Thin polygons checked against the united outline between two polls of the cancel flag.
constexpr std::size_t kThinPerPoll = 1024;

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
// with it was no union. Those are not tried again up the tree: a piece that Boost cannot unite
// with its neighbours (as where near-coincident edges fall on one step of its grid) would cost the
// size of the whole outline at every try. Only a few of them get one more try at the root.
struct NodeT
{
    PieceT main;
    std::vector<PieceT> apart;
};

std::size_t pointCount(const MultiPolygonT& shape) { return bg::num_points(shape); }

// Unites the shape into the piece when Boost's union of the two is plausible.
bool uniteInto(PieceT& piece, const MultiPolygonT& shape, MergeWorkT& work)
{
    work.unitedPoints += pointCount(piece.shape) + pointCount(shape);
    MultiPolygonT united;
    bg::union_(piece.shape, shape, united);
    if (!isPlausibleUnion(piece.shape, shape, united))
    {
        return false;
    }
    piece.shape = std::move(united);
    return true;
}

NodeT uniteNodes(NodeT x, NodeT y, const CancelFlagT* cancel, MergeWorkT& work)
{
    throwIfCancelled(cancel);
    std::move(y.apart.begin(), y.apart.end(), std::back_inserter(x.apart));
    // The larger piece goes on up the tree.
    if (pointCount(y.main.shape) > pointCount(x.main.shape))
    {
        std::swap(x.main, y.main);
    }
    if (uniteInto(x.main, y.main.shape, work))
    {
        x.main.first = std::min(x.main.first, y.main.first);
        return x;
    }
    // Boost may fail on one polygon of the smaller piece (a ring that touches itself, as an
    // outline piece may): its polygons are then united one at a time, and only those that fail
    // stay apart, since a polygon left apart is grown on its own and its corners' mitres reach
    // past what the united outline would grow to.
    if (y.main.shape.size() > kRetriedPolygons)
    {
        x.apart.push_back(std::move(y.main));
        return x;
    }
    for (PolygonT& polygon : y.main.shape)
    {
        throwIfCancelled(cancel);
        PieceT single;
        single.shape.push_back(std::move(polygon));
        single.first = y.main.first;
        if (uniteInto(x.main, single.shape, work))
        {
            x.main.first = std::min(x.main.first, single.first);
        }
        else
        {
            x.apart.push_back(std::move(single));
        }
    }
    return x;
}

// Unites members [from, to) of the order as a balanced tree over a division of the plane: the
// members are split at the median of their centres along the wider side of their spread, and each
// half is united first. Every union then takes two compact parts of about the same size, which
// meet only along the line between them, and a long outline meets its many small pieces only once
// they have been united among themselves.
NodeT uniteRange(std::vector<PolygonT>& polygons, std::vector<std::size_t>& order, const std::vector<PointT>& centres,
                 std::size_t from, std::size_t to, const CancelFlagT* cancel, MergeWorkT& work)
{
    if (to - from == 1)
    {
        NodeT leaf;
        leaf.main.shape.push_back(std::move(polygons[order[from]]));
        leaf.main.first = order[from];
        return leaf;
    }
    BoxT spread = invertedBox();
    for (std::size_t k = from; k < to; ++k)
    {
        const PointT& c = centres[order[k]];
        spread.expand(BoxT{c.x(), c.y(), c.x(), c.y()});
    }
    const bool alongX = spread.width() >= spread.height();
    const std::size_t middle = from + (to - from) / 2;
    std::nth_element(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(middle),
                     order.begin() + static_cast<std::ptrdiff_t>(to), [&](std::size_t a, std::size_t b) {
                         const double ca = alongX ? centres[a].x() : centres[a].y();
                         const double cb = alongX ? centres[b].x() : centres[b].y();
                         return ca != cb ? ca < cb : a < b;
                     });
    NodeT low = uniteRange(polygons, order, centres, from, middle, cancel, work);
    NodeT high = uniteRange(polygons, order, centres, middle, to, cancel, work);
    return uniteNodes(std::move(low), std::move(high), cancel, work);
}

// Unites the polygons of one set. Returns the united piece first, then the pieces kept apart.
std::vector<PieceT> uniteSet(std::vector<PolygonT>& polygons, std::vector<std::size_t> members,
                             const CancelFlagT* cancel, MergeWorkT& work)
{
    std::vector<PointT> centres(polygons.size());
    for (std::size_t i : members)
    {
        centres[i] = ringEnvelope(polygons[i].outer()).center();
    }
    NodeT root = uniteRange(polygons, members, centres, 0, members.size(), cancel, work);
    std::vector<PieceT> pieces;
    pieces.reserve(root.apart.size() + 1);
    pieces.push_back(std::move(root.main));
    // A few pieces left apart get one more try against the whole outline, which now holds more
    // of the ground around them than their neighbour did.
    const bool retry = root.apart.size() <= kRetriedPolygons;
    for (PieceT& piece : root.apart)
    {
        throwIfCancelled(cancel);
        if (retry && uniteInto(pieces.front(), piece.shape, work))
        {
            pieces.front().first = std::min(pieces.front().first, piece.first);
        }
        else
        {
            pieces.push_back(std::move(piece));
        }
    }
    return pieces;
}

// Joins a set of pieces that only share whole edges; false when their edges do not close into
// rings, and the set is then united.
bool stitchSet(std::vector<PolygonT>& polygons, const std::vector<std::size_t>& members, std::vector<PieceT>& pieces,
               const CancelFlagT* cancel)
{
    std::vector<const PolygonT*> set;
    set.reserve(members.size());
    for (std::size_t i : members)
    {
        set.push_back(&polygons[i]);
    }
    std::vector<PolygonT> stitched;
    if (!stitchPolygons(set, stitched, cancel))
    {
        return false;
    }
    PieceT piece;
    piece.shape.assign(std::make_move_iterator(stitched.begin()), std::make_move_iterator(stitched.end()));
    piece.first = members.front();
    pieces.push_back(std::move(piece));
    return true;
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

// The power of two that brings the polygons' extent to about a unit when it is smaller; 1 when it
// is not. Boost's side tests take a value within a double's epsilon of 0 for 0, an absolute
// epsilon for values below 1: the cross products of the edges of an island a few millionths of a
// unit across fall below it, and its faces seem to lie along one another or to cross. Faces that
// share edges then seem to overlap, and Boost's union, at a vertex that hundreds of them share,
// traverses them for seconds per union and loses ground. Scaled by a power of two, every
// coordinate stays exact both ways, and each test weighs alike at every size.
double unitScale(const std::vector<PolygonT>& polygons)
{
    BoxT box = invertedBox();
    for (const PolygonT& polygon : polygons)
    {
        if (!polygon.outer().empty())
        {
            expandToRing(box, polygon.outer());
        }
    }
    const double extent = std::max(box.width(), box.height());
    if (!(extent > 0.0) || !(extent < 0.5))
    {
        return 1.0;
    }
    int exponent = 0;
    std::frexp(extent, &exponent);
    const double toUnit = std::ldexp(1.0, -exponent);
    const double largest = std::max({std::abs(box.m_MinX), std::abs(box.m_MaxX), std::abs(box.m_MinY),
                                     std::abs(box.m_MaxY)});
    return std::isfinite(largest * toUnit) ? toUnit : 1.0;
}

void mergeAtUnitSize(std::vector<PolygonT>& polygons, const CancelFlagT* cancel, MergeWorkT& work)
{
    const std::size_t n = polygons.size();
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
    ContactGroupsT groups = groupInContact(polygons, united, cancel, &work);

    std::vector<std::vector<std::size_t>> members(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        if (united[i])
        {
            members[groups.sets.find(i)].push_back(i);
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
        else if (members[root].size() > 1 &&
                 (groups.overlapping[root] || !stitchSet(polygons, members[root], pieces, cancel)))
        {
            std::vector<PieceT> set = uniteSet(polygons, std::move(members[root]), cancel, work);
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

} // namespace

void mergeOverlappingPolygons(PolygonArrayT& array, const CancelFlagT* cancel, MergeWorkT* work)
{
    MergeWorkT unused;
    MergeWorkT& counts = work != nullptr ? *work : unused;
    if (array.polygons().size() < 2)
    {
        return;
    }
    const double toUnit = unitScale(array.polygons());
    if (toUnit == 1.0)
    {
        mergeAtUnitSize(array.polygons(), cancel, counts);
        return;
    }
    // Scaled without its caches: the merge leaves them as they were.
    PolygonArrayT scaled(std::move(array.polygons()));
    scaled.scale(toUnit, toUnit);
    mergeAtUnitSize(scaled.polygons(), cancel, counts);
    scaled.scale(1.0 / toUnit, 1.0 / toUnit);
    array.polygons() = std::move(scaled.polygons());
}

} // namespace nelcore
