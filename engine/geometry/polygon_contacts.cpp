#include "engine/geometry/polygon_contacts.h"

#include "engine/core/constants.h"
#include "engine/geometry/contact_sweep.h"
#include "engine/geometry/polygon_cover.h"
#include "engine/geometry/ring_validity.h"
#include "engine/geometry/segment_index.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace nelcore
{

namespace
{

// Polygons of more points than this answer through an index of their edges.
constexpr std::size_t kIndexedPoints = 64;
// Envelope pairs looked at between two polls of the cancel flag.
constexpr std::size_t kPairsPerPoll = 1 << 14;

// Relative to the coordinates, the rounding of a point where two edges meet.
constexpr double kRoundingShare = 1e-12;

enum class ContactT
{
    NONE,     // apart, or touching at points
    STITCH,   // sharing whole edges, run both ways
    OVERLAP,  // anything more
};

bool samePoint(const PointT& p, const PointT& q) { return p.x() == q.x() && p.y() == q.y(); }
bool lessXY(const PointT& p, const PointT& q) { return p.x() != q.x() ? p.x() < q.x() : p.y() < q.y(); }

bool boxesMeet(const BoxT& a, const BoxT& b)
{
    return a.m_MinX <= b.m_MaxX && b.m_MinX <= a.m_MaxX && a.m_MinY <= b.m_MaxY && b.m_MinY <= a.m_MaxY;
}

// A polygon as the contact test reads it: its edges near a box, and whether it covers a point. A
// polygon of many points answers through an index of its edges, built on first use.
class ContactShapeT
{
public:
    explicit ContactShapeT(const PolygonT& polygon) : m_pPolygon(&polygon) {}

    // Calls visit(a, b) for every ring edge a-b whose envelope meets the box, until visit returns
    // true. True when visit did.
    template <typename Visit> bool anyEdgeNear(const BoxT& box, Visit visit)
    {
        if (const PolygonCoverT* cover = indexed())
        {
            return cover->anyEdgeNear(box, [&](const SegmentT& edge) { return visit(edge.first, edge.second); });
        }
        auto ringNear = [&](const RingT& ring) {
            for (std::size_t k = 0; k + 1 < ring.size(); ++k)
            {
                if (boxesMeet(box, segmentEnvelope(SegmentT(ring[k], ring[k + 1]))) && visit(ring[k], ring[k + 1]))
                {
                    return true;
                }
            }
            return false;
        };
        return ringNear(m_pPolygon->outer()) ||
               std::any_of(m_pPolygon->inners().begin(), m_pPolygon->inners().end(), ringNear);
    }

    bool covers(const PointT& point)
    {
        const PolygonCoverT* cover = indexed();
        return cover != nullptr ? cover->covers(point) : bg::covered_by(point, *m_pPolygon);
    }

private:
    const PolygonCoverT* indexed()
    {
        if (!m_Cover && bg::num_points(*m_pPolygon) > kIndexedPoints)
        {
            m_Cover.emplace(std::vector<const PolygonT*>{m_pPolygon}, false);
        }
        return m_Cover ? &*m_Cover : nullptr;
    }

    const PolygonT* m_pPolygon;
    std::optional<PolygonCoverT> m_Cover;
};

// Reused storage of the contact tests of one thread.
struct ScratchT
{
    std::vector<double> cuts;
    struct RunT
    {
        double from, to;
        bool reversed;  // along an edge that runs the other way
    };
    std::vector<RunT> along;
    std::vector<PointT> points;
};

// How the edge a-b lies against the shape: cut where it meets the shape's edges, each piece runs
// along an edge of the shape, lies inside it (judged by its middle) or outside.
ContactT edgeContact(const PointT& a, const PointT& b, ContactShapeT& into, ScratchT& scratch)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length = dx * dx + dy * dy;
    if (!(length > 0.0))
    {
        return ContactT::NONE;
    }
    const SegmentT edge(a, b);
    scratch.cuts.assign({0.0, 1.0});
    scratch.along.clear();
    into.anyEdgeNear(segmentEnvelope(edge), [&](const PointT& c, const PointT& d) {
        scratch.points.clear();
        bg::intersection(edge, SegmentT(c, d), scratch.points);
        double low = 1.0, high = 0.0;
        for (const PointT& p : scratch.points)
        {
            const double t = std::min(1.0, std::max(0.0, ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length));
            scratch.cuts.push_back(t);
            low = std::min(low, t);
            high = std::max(high, t);
        }
        if (scratch.points.size() == 2)
        {
            const bool opposite = dx * (d.x() - c.x()) + dy * (d.y() - c.y()) < 0.0;
            scratch.along.push_back({low, high, opposite});
        }
        return false;
    });
    std::sort(scratch.cuts.begin(), scratch.cuts.end());
    // A piece no longer than the rounding of a crossing point (as where the edge leaves a corner
    // that the other polygon shares) is no piece: its middle lies on the other's outline.
    const double shortest = kRoundingShare *
                            (std::sqrt(length) + std::abs(a.x()) + std::abs(a.y()) + std::abs(b.x()) + std::abs(b.y()));
    const double shortestT = shortest / std::sqrt(length);
    ContactT contact = ContactT::NONE;
    for (std::size_t k = 0; k + 1 < scratch.cuts.size(); ++k)
    {
        const double t0 = scratch.cuts[k], t1 = scratch.cuts[k + 1];
        if (!(t1 - t0 > shortestT))
        {
            continue;
        }
        const auto run = std::find_if(scratch.along.begin(), scratch.along.end(),
                                      [&](const ScratchT::RunT& r) { return r.from <= t0 && t1 <= r.to; });
        if (run != scratch.along.end())
        {
            if (!run->reversed)
            {
                return ContactT::OVERLAP;
            }
            contact = ContactT::STITCH;
            continue;
        }
        const double t = 0.5 * (t0 + t1);
        if (into.covers(PointT(a.x() + t * dx, a.y() + t * dy)))
        {
            return ContactT::OVERLAP;
        }
    }
    return contact;
}

// The insides of two polygons overlap exactly when an edge of one runs through the inside of the
// other (one polygon within the other included), so the edges of each near the other are cut at
// the other's edges and their pieces judged.
ContactT polygonContact(ContactShapeT& p, ContactShapeT& q, const BoxT& common, ScratchT& scratch)
{
    ContactT contact = ContactT::NONE;
    for (int side = 0; side < 2; ++side)
    {
        ContactShapeT& from = side == 0 ? p : q;
        ContactShapeT& into = side == 0 ? q : p;
        const bool overlap = from.anyEdgeNear(common, [&](const PointT& a, const PointT& b) {
            const ContactT edge = edgeContact(a, b, into, scratch);
            contact = std::max(contact, edge);
            return edge == ContactT::OVERLAP;
        });
        if (overlap)
        {
            return ContactT::OVERLAP;
        }
    }
    return contact;
}

// ---- Hubs: points where many polygons meet

// A point that this many polygons or more have as a corner is a hub.
constexpr std::size_t kHubPolygons = 16;
// Polygons of up to this many points are checked for lying in their corner's cone at a hub.
constexpr std::size_t kConePoints = 64;
// Angles of cone sides this close are taken for one side.
constexpr double kSameSide = 1e-12;

// A polygon that lies in the cone of its convex corner at a hub, by the angles of the cone's sides
// seen from the hub, counter-clockwise from `from` to `to` (less than a half turn apart).
struct ConeT
{
    double from, to;
    std::size_t polygon;
};

struct HubT
{
    std::vector<ConeT> cones;
};

// The cone of the polygon's corner at ring point k when the corner is convex and every point of
// the ring lies in it (so the polygon meets the rest of the plane round the hub only at the hub).
std::optional<ConeT> coneAt(const RingT& ring, std::size_t k, std::size_t polygon)
{
    const std::size_t n = ring.size() - 1;
    const PointT& v = ring[k];
    const PointT& p = ring[(k + n - 1) % n];
    const PointT& q = ring[(k + 1) % n];
    const int side = orientation(v, p, q);
    if (side == 0)
    {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i == k)
        {
            continue;
        }
        const PointT& w = ring[i];
        if (samePoint(w, v) || orientation(v, p, w) == -side || orientation(v, w, q) == -side)
        {
            return std::nullopt;
        }
    }
    // The side first met counter-clockwise is `from`.
    const PointT& first = side > 0 ? p : q;
    const PointT& second = side > 0 ? q : p;
    double from = std::atan2(first.y() - v.y(), first.x() - v.x());
    double to = std::atan2(second.y() - v.y(), second.x() - v.x());
    if (from < 0.0)
    {
        from += 2.0 * kPi;
    }
    while (to < from)
    {
        to += 2.0 * kPi;
    }
    return ConeT{from, to, polygon};
}

// The hubs of the polygons marked in `taking`, and per polygon the hub it lies in a cone of (or
// none): pairs of polygons in cones of one hub are decided by the cones' angles alone.
std::vector<HubT> findHubs(const std::vector<PolygonT>& polygons, const std::vector<char>& taking,
                           std::vector<std::size_t>& hubOf)
{
    std::vector<std::pair<PointT, std::pair<std::size_t, std::size_t>>> corners;  // point, (polygon, index)
    for (std::size_t i = 0; i < polygons.size(); ++i)
    {
        const RingT& ring = polygons[i].outer();
        if (taking[i] && ring.size() >= 4 && ring.size() <= kConePoints + 1)
        {
            for (std::size_t k = 0; k + 1 < ring.size(); ++k)
            {
                corners.push_back({ring[k], {i, k}});
            }
        }
    }
    std::sort(corners.begin(), corners.end(), [](const auto& a, const auto& b) {
        return !samePoint(a.first, b.first) ? lessXY(a.first, b.first) : a.second < b.second;
    });
    std::vector<HubT> hubs;
    hubOf.assign(polygons.size(), SIZE_MAX);
    for (std::size_t run = 0; run < corners.size();)
    {
        std::size_t end = run + 1;
        while (end < corners.size() && samePoint(corners[end].first, corners[run].first))
        {
            ++end;
        }
        if (end - run >= kHubPolygons)
        {
            HubT hub;
            for (std::size_t c = run; c < end; ++c)
            {
                const std::size_t polygon = corners[c].second.first;
                const bool once = (c == run || corners[c - 1].second.first != polygon) &&
                                  (c + 1 == end || corners[c + 1].second.first != polygon);
                if (!once || hubOf[polygon] != SIZE_MAX)
                {
                    continue;
                }
                if (const auto cone = coneAt(polygons[polygon].outer(), corners[c].second.second, polygon))
                {
                    hub.cones.push_back(*cone);
                }
            }
            if (hub.cones.size() >= kHubPolygons)
            {
                for (const ConeT& cone : hub.cones)
                {
                    hubOf[cone.polygon] = hubs.size();
                }
                hubs.push_back(std::move(hub));
            }
        }
        run = end;
    }
    return hubs;
}

} // namespace

ContactGroupsT groupInContact(const std::vector<PolygonT>& polygons, const std::vector<char>& taking,
                              const CancelFlagT* cancel, MergeWorkT* work)
{
    MergeWorkT unused;
    MergeWorkT& counts = work != nullptr ? *work : unused;
    const std::size_t n = polygons.size();
    ContactGroupsT groups(n);
    std::vector<BoxT> envelopes(n, invertedBox());
    for (std::size_t i = 0; i < n; ++i)
    {
        if (taking[i])
        {
            envelopes[i] = ringEnvelope(polygons[i].outer());
        }
    }
    std::vector<ContactShapeT> shapes;
    shapes.reserve(n);
    for (const PolygonT& polygon : polygons)
    {
        shapes.emplace_back(polygon);
    }
    ScratchT scratch;
    std::size_t pairs = 0;
    auto test = [&](std::size_t i, std::size_t j) {
        if (++pairs % kPairsPerPoll == 0)
        {
            throwIfCancelled(cancel);
        }
        ++counts.pairsLooked;
        const std::size_t ri = groups.sets.find(i), rj = groups.sets.find(j);
        if (ri == rj && groups.overlapping[ri])
        {
            return;
        }
        ++counts.contactTests;
        const BoxT& a = envelopes[i];
        const BoxT& b = envelopes[j];
        const BoxT common{std::max(a.m_MinX, b.m_MinX), std::max(a.m_MinY, b.m_MinY), std::min(a.m_MaxX, b.m_MaxX),
                          std::min(a.m_MaxY, b.m_MaxY)};
        const ContactT contact = polygonContact(shapes[i], shapes[j], common, scratch);
        if (contact != ContactT::NONE)
        {
            const bool overlapping = groups.overlapping[ri] || groups.overlapping[rj] || contact == ContactT::OVERLAP;
            groups.overlapping[groups.sets.unite(ri, rj)] = overlapping;
        }
    };

    // Polygons in the cones of one hub meet beyond it only where their cones overlap: sorted by
    // angle, each cone is compared with the one reaching farthest before it (once round and on).
    std::vector<std::size_t> hubOf;
    const std::vector<HubT> hubs = findHubs(polygons, taking, hubOf);
    for (const HubT& hub : hubs)
    {
        throwIfCancelled(cancel);
        std::vector<ConeT> cones = hub.cones;
        for (const ConeT& cone : hub.cones)
        {
            cones.push_back({cone.from + 2.0 * kPi, cone.to + 2.0 * kPi, cone.polygon});
        }
        std::sort(cones.begin(), cones.end(),
                  [](const ConeT& a, const ConeT& b) { return a.from != b.from ? a.from < b.from : a.polygon < b.polygon; });
        const ConeT* reach = &cones.front();
        for (std::size_t k = 1; k < cones.size(); ++k)
        {
            const ConeT& cone = cones[k];
            if (cone.polygon != reach->polygon && cone.from <= reach->to + kSameSide)
            {
                if (cone.from < reach->to - kSameSide)
                {
                    const std::size_t ri = groups.sets.find(cone.polygon), rj = groups.sets.find(reach->polygon);
                    groups.overlapping[groups.sets.unite(ri, rj)] = 1;
                }
                else
                {
                    // Along one side: they may share an edge there.
                    test(cone.polygon, reach->polygon);
                }
            }
            if (cone.to > reach->to)
            {
                reach = &cone;
            }
        }
    }

    // Polygons in no cone: pairs from where their outlines meet. One that an edge of another
    // crosses has left the sweep and looks for all others whose envelopes meet its own.
    std::vector<char> swept(n, 0);
    for (std::size_t i = 0; i < n; ++i)
    {
        swept[i] = taking[i] && !envelopes[i].isEmpty() && hubOf[i] == SIZE_MAX;
    }
    const SweptContactsT sweep = sweepContacts(polygons, swept, cancel);
    for (const auto& [i, j] : sweep.pairs)
    {
        test(i, j);
    }

    // Pairs with polygons in the cones of a hub: a polygon in no cone looks for those, a polygon
    // in the cones of a hub for those in the cones of other hubs.
    using EntryT = std::pair<BoxT, std::size_t>;
    using TreeT = bgi::rtree<EntryT, bgi::rstar<16>>;
    std::vector<EntryT> all;
    std::vector<std::vector<EntryT>> perHub(hubs.size());
    std::vector<BoxT> hubBoxes(hubs.size(), invertedBox());
    for (std::size_t i = 0; i < n; ++i)
    {
        if (taking[i] && !envelopes[i].isEmpty())
        {
            all.emplace_back(envelopes[i], i);
            if (hubOf[i] != SIZE_MAX)
            {
                perHub[hubOf[i]].emplace_back(envelopes[i], i);
                hubBoxes[hubOf[i]].expand(envelopes[i]);
            }
        }
    }
    std::vector<EntryT> leftSweep;
    for (const EntryT& entry : all)
    {
        if (sweep.left[entry.second])
        {
            leftSweep.push_back(entry);
        }
    }
    const TreeT tree(all);
    std::vector<TreeT> hubTrees;
    std::vector<EntryT> hubEntries;
    for (std::size_t h = 0; h < hubs.size(); ++h)
    {
        hubTrees.emplace_back(perHub[h]);
        hubEntries.emplace_back(hubBoxes[h], h);
    }
    const TreeT hubTree(hubEntries);
    auto inHubsAfter = [&](const BoxT& box, std::size_t i, std::size_t after) {
        for (auto other = hubTree.qbegin(bgi::intersects(box)); other != hubTree.qend(); ++other)
        {
            if (after != SIZE_MAX && other->second <= after)
            {
                continue;
            }
            for (auto it = hubTrees[other->second].qbegin(bgi::intersects(box)); it != hubTrees[other->second].qend(); ++it)
            {
                test(i, it->second);
            }
        }
    };
    for (const auto& [box, i] : leftSweep)
    {
        for (auto it = tree.qbegin(bgi::intersects(box)); it != tree.qend(); ++it)
        {
            const std::size_t j = it->second;
            if (j != i && hubOf[j] == SIZE_MAX && (j > i || !sweep.left[j]))
            {
                test(i, j);
            }
        }
    }
    for (const auto& [box, i] : all)
    {
        inHubsAfter(box, i, hubOf[i]);
    }
    return groups;
}

} // namespace nelcore
