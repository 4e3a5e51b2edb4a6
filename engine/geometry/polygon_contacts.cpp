#include "engine/geometry/polygon_contacts.h"

#include "engine/geometry/polygon_cover.h"
#include "engine/geometry/segment_index.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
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
        bool reversed;  // along an edge that runs the same two points the other way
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
            scratch.along.push_back({low, high, samePoint(c, b) && samePoint(d, a)});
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

} // namespace

ContactGroupsT groupInContact(const std::vector<PolygonT>& polygons, const std::vector<char>& taking,
                              const CancelFlagT* cancel)
{
    const std::size_t n = polygons.size();
    ContactGroupsT groups(n);
    std::vector<BoxT> envelopes(n, invertedBox());
    std::vector<std::pair<BoxT, std::size_t>> entries;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (taking[i])
        {
            envelopes[i] = ringEnvelope(polygons[i].outer());
            if (!envelopes[i].isEmpty())
            {
                entries.emplace_back(envelopes[i], i);
            }
        }
    }
    const bgi::rtree<std::pair<BoxT, std::size_t>, bgi::rstar<16>> tree(entries);
    std::vector<ContactShapeT> shapes;
    shapes.reserve(n);
    for (const PolygonT& polygon : polygons)
    {
        shapes.emplace_back(polygon);
    }
    ScratchT scratch;
    std::size_t pairs = 0;
    for (const auto& [box, i] : entries)
    {
        for (auto it = tree.qbegin(bgi::intersects(box)); it != tree.qend(); ++it)
        {
            const std::size_t j = it->second;
            if (j <= i)
            {
                continue;
            }
            if (++pairs % kPairsPerPoll == 0)
            {
                throwIfCancelled(cancel);
            }
            const std::size_t ri = groups.sets.find(i), rj = groups.sets.find(j);
            if (ri == rj && groups.overlapping[ri])
            {
                continue;
            }
            const BoxT& other = envelopes[j];
            const BoxT common{std::max(box.m_MinX, other.m_MinX), std::max(box.m_MinY, other.m_MinY),
                              std::min(box.m_MaxX, other.m_MaxX), std::min(box.m_MaxY, other.m_MaxY)};
            const ContactT contact = polygonContact(shapes[i], shapes[j], common, scratch);
            if (contact == ContactT::NONE)
            {
                continue;
            }
            const bool overlapping = groups.overlapping[ri] || groups.overlapping[rj] || contact == ContactT::OVERLAP;
            groups.overlapping[groups.sets.unite(ri, rj)] = overlapping;
        }
    }
    return groups;
}

} // namespace nelcore
