#include "engine/islands/island_reach.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>

namespace nelcore
{

namespace
{

// Below this many pieces a plain loop beats building and asking a tree.
constexpr std::size_t kIndexedPieces = 32;

double orientation(const PointT& a, const PointT& b, const PointT& c)
{
    return (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
}

double squaredDistance(const PointT& p, const SegmentT& s)
{
    return squaredDistanceToSegment(p.x(), p.y(), s.first.x(), s.first.y(), s.second.x(), s.second.y());
}

// The square of the distance between two segments: 0 when they cross, else the nearest of their
// ends to the other segment. Segments that only touch are met by the ends' distances.
double squaredDistance(const SegmentT& s, const SegmentT& t)
{
    const double o1 = orientation(s.first, s.second, t.first), o2 = orientation(s.first, s.second, t.second);
    const double o3 = orientation(t.first, t.second, s.first), o4 = orientation(t.first, t.second, s.second);
    if (((o1 < 0.0 && o2 > 0.0) || (o1 > 0.0 && o2 < 0.0)) && ((o3 < 0.0 && o4 > 0.0) || (o3 > 0.0 && o4 < 0.0)))
    {
        return 0.0;
    }
    return std::min({squaredDistance(s.first, t), squaredDistance(s.second, t), squaredDistance(t.first, s),
                     squaredDistance(t.second, s)});
}

bool contains(const BoxT& outer, const BoxT& inner)
{
    return inner.m_MinX >= outer.m_MinX && inner.m_MaxX <= outer.m_MaxX && inner.m_MinY >= outer.m_MinY &&
           inner.m_MaxY <= outer.m_MaxY;
}

void requireFinite(const RingT& ring)
{
    for (const PointT& p : ring)
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        {
            throwInvalidIslands();
        }
    }
}

// A ray from a point along one axis direction, and whether a piece crosses it. The half-open rule
// on the coordinate across the ray counts a ray through a shared end once.
enum class RayT
{
    DOWN,
    UP,
    LEFT,
    RIGHT,
};

bool crosses(const SegmentT& piece, const PointT& from, RayT ray)
{
    const bool vertical = ray == RayT::DOWN || ray == RayT::UP;
    // Across: the coordinate the ray keeps; along: the one it runs on.
    const double acrossA = vertical ? piece.first.x() : piece.first.y();
    const double acrossB = vertical ? piece.second.x() : piece.second.y();
    const double acrossP = vertical ? from.x() : from.y();
    if ((acrossA > acrossP) == (acrossB > acrossP))
    {
        return false;
    }
    const double alongA = vertical ? piece.first.y() : piece.first.x();
    const double alongB = vertical ? piece.second.y() : piece.second.x();
    const double alongP = vertical ? from.y() : from.x();
    const double at = alongA + (acrossP - acrossA) * (alongB - alongA) / (acrossB - acrossA);
    return ray == RayT::DOWN || ray == RayT::LEFT ? at < alongP : at > alongP;
}

} // namespace

IslandReachT::IslandReachT(const PolygonArrayT& polygons, double distance) : m_Envelope(invertedBox())
{
    double length = 0.0;
    std::size_t edges = 0;
    for (const PolygonT& polygon : polygons.polygons())
    {
        if (polygon.outer().empty())
        {
            throwInvalidIslands();
        }
        requireFinite(polygon.outer());
        const BoxT box = ringEnvelope(polygon.outer());
        m_Polygons.push_back({box, polygon.outer().front()});
        m_Envelope.expand(box);
        for (const RingT& inner : polygon.inners())
        {
            requireFinite(inner);
        }
        auto measure = [&](const RingT& ring) {
            for (std::size_t i = 0; i + 1 < ring.size(); ++i)
            {
                length += std::hypot(ring[i + 1].x() - ring[i].x(), ring[i + 1].y() - ring[i].y());
                ++edges;
            }
        };
        measure(polygon.outer());
        std::for_each(polygon.inners().begin(), polygon.inners().end(), measure);
    }
    const double pieceLength = std::max(distance, edges > 0 ? length / static_cast<double>(edges) : 0.0);

    std::vector<SegmentT> pieces;
    pieces.reserve(2 * edges + m_Polygons.size());
    auto cut = [&](const RingT& ring, std::uint32_t polygon) {
        if (ring.size() == 1)
        {
            // A ring of one point: the point itself is its outline.
            pieces.emplace_back(ring.front(), ring.front());
            m_PiecePolygon.push_back(polygon);
            return;
        }
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        {
            const PointT& a = ring[i];
            const PointT& b = ring[i + 1];
            const double edge = std::hypot(b.x() - a.x(), b.y() - a.y());
            // Mean length or more: the cuts add no more pieces than there are edges.
            const auto count = pieceLength > 0.0 ? static_cast<std::size_t>(std::max(1.0, std::ceil(edge / pieceLength)))
                                                 : std::size_t{1};
            PointT from = a;
            for (std::size_t k = 1; k <= count; ++k)
            {
                const double t = static_cast<double>(k) / static_cast<double>(count);
                const PointT to = k == count ? b : PointT(a.x() + t * (b.x() - a.x()), a.y() + t * (b.y() - a.y()));
                pieces.emplace_back(from, to);
                m_PiecePolygon.push_back(polygon);
                from = to;
            }
        }
    };
    for (std::size_t k = 0; k < polygons.polygons().size(); ++k)
    {
        const PolygonT& polygon = polygons.polygons()[k];
        const auto index = static_cast<std::uint32_t>(k);
        cut(polygon.outer(), index);
        for (const RingT& inner : polygon.inners())
        {
            cut(inner, index);
        }
    }
    if (pieces.size() > kIndexedPieces)
    {
        m_pIndex = std::make_unique<SegmentIndexT>(std::move(pieces));
    }
    else
    {
        m_Pieces = std::move(pieces);
    }
}

const SegmentT& IslandReachT::piece(std::size_t i) const { return m_pIndex ? m_pIndex->segment(i) : m_Pieces[i]; }

template <typename Visit> bool IslandReachT::anyNear(const BoxT& box, Visit visit) const
{
    if (m_pIndex)
    {
        return m_pIndex->anyNear(box, visit);
    }
    for (std::size_t i = 0; i < m_Pieces.size(); ++i)
    {
        const BoxT near = segmentEnvelope(m_Pieces[i]);
        const bool meets = near.m_MinX <= box.m_MaxX && box.m_MinX <= near.m_MaxX && near.m_MinY <= box.m_MaxY &&
                           box.m_MinY <= near.m_MaxY;
        if (meets && visit(i))
        {
            return true;
        }
    }
    return false;
}

bool IslandReachT::holds(const PointT& point) const
{
    const double px = point.x(), py = point.y();
    const BoxT& e = m_Envelope;
    std::vector<std::size_t> hits;
    RayT ray = RayT::RIGHT;
    if (m_pIndex)
    {
        // The ray that meets the fewest pieces: along a comb one way crosses every tooth.
        const std::vector<BoxT> rays{BoxT{px, e.m_MinY, px, py}, BoxT{px, py, px, e.m_MaxY},
                                     BoxT{e.m_MinX, py, px, py}, BoxT{px, py, e.m_MaxX, py}};
        ray = static_cast<RayT>(m_pIndex->leastCrowded(rays, hits));
    }
    else
    {
        for (std::size_t i = 0; i < m_Pieces.size(); ++i)
        {
            hits.push_back(i);
        }
    }
    std::vector<std::uint32_t> crossed;
    for (std::size_t i : hits)
    {
        if (crosses(piece(i), point, ray))
        {
            crossed.push_back(m_PiecePolygon[i]);
        }
    }
    // Inside a polygon (its outer ring, and none of its holes) is an odd count of its own pieces.
    std::sort(crossed.begin(), crossed.end());
    for (std::size_t k = 0; k < crossed.size();)
    {
        std::size_t end = k;
        while (end < crossed.size() && crossed[end] == crossed[k])
        {
            ++end;
        }
        if ((end - k) % 2 == 1)
        {
            return true;
        }
        k = end;
    }
    return false;
}

bool IslandReachT::holdsSomePolygonOf(const IslandReachT& outer, const IslandReachT& inner)
{
    for (const PolygonInfoT& polygon : inner.m_Polygons)
    {
        if (contains(outer.m_Envelope, polygon.box) && outer.holds(polygon.first))
        {
            return true;
        }
    }
    return false;
}

bool IslandReachT::withinDistance(const IslandReachT& a, const IslandReachT& b, double distance,
                                  CancelStrideT& cancel, std::size_t& tally)
{
    const bool aSmaller = a.pieceCount() <= b.pieceCount();
    const IslandReachT& small = aSmaller ? a : b;
    const IslandReachT& large = aSmaller ? b : a;
    const double limit = distance * distance;
    for (std::size_t i = 0; i < small.pieceCount(); ++i)
    {
        const SegmentT& s = small.piece(i);
        BoxT box = segmentEnvelope(s);
        box.inflate(distance);
        std::size_t looked = 1;
        const bool near = large.anyNear(box, [&](std::size_t j) {
            ++looked;
            return squaredDistance(s, large.piece(j)) <= limit;
        });
        cancel.step(tally, looked);
        if (near)
        {
            return true;
        }
    }
    // The outlines keep farther apart than the distance, so a polygon lies wholly inside or
    // wholly outside each polygon of the other island, and one point of it tells which.
    return holdsSomePolygonOf(large, small) || holdsSomePolygonOf(small, large);
}

} // namespace nelcore
