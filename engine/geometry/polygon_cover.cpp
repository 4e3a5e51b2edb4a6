#include "engine/geometry/polygon_cover.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

// Below Boost's own four points a closed ring holds nothing (covered_by answers outside).
constexpr std::size_t kSmallestRing = 4;

// The tolerance of coversSegment, relative to the polygons' extent: outlines merged by Boost are
// rounded to a grid of about 1e-7 of their extent.
constexpr double kNearOutline = 1e-6;

} // namespace

PolygonCoverT::PolygonCoverT(const std::vector<const PolygonT*>& polygons, bool floatPoints)
    : m_Index(std::vector<SegmentT>()), m_Bounds(invertedBox()), m_Largest(0.0), m_Tolerance(0.0)
{
    std::vector<SegmentT> segments;
    auto addRing = [&](const RingT& ring, std::size_t polygon, bool outer) {
        m_Rings.push_back({polygon, outer});
        if (ring.size() < kSmallestRing)
        {
            return;
        }
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
        {
            segments.push_back(ringSegmentAt(ring, i));
            m_SegmentRing.push_back(m_Rings.size() - 1);
        }
    };
    for (std::size_t k = 0; k < polygons.size(); ++k)
    {
        const PolygonT& polygon = *polygons[k];
        const BoxT box = ringEnvelope(polygon.outer());
        m_PolygonBoxes.push_back(box);
        m_Bounds.expand(box);
        m_Largest = std::max({m_Largest, std::abs(box.m_MinX), std::abs(box.m_MaxX), std::abs(box.m_MinY),
                            std::abs(box.m_MaxY)});
        addRing(polygon.outer(), k, true);
        for (const RingT& inner : polygon.inners())
        {
            addRing(inner, k, false);
        }
    }
    m_Index = SegmentIndexT(std::move(segments));
    if (!m_Bounds.isEmpty())
    {
        m_Tolerance = kNearOutline * std::max(m_Bounds.width(), m_Bounds.height());
        if (floatPoints)
        {
            m_Tolerance += 4.0 * std::numeric_limits<float>::epsilon() * m_Largest;
        }
    }
}

bool PolygonCoverT::covers(const PointT& point) const
{
    // The winding rule counts the edges that cross a ray from the point and notices an edge
    // through the point. Boost casts the ray downward; any of the four axis directions gives the
    // same answer (turned so that it points down, each side test only changes sign), so the
    // ray that meets the fewest edges is taken. Its box reaches a little past the point so that
    // the edges Boost counts as touching within its epsilon are seen too.
    const double px = point.x(), py = point.y();
    const double slack = 8.0 * std::numeric_limits<double>::epsilon() *
                         std::max({1.0, std::abs(px), std::abs(py), m_Largest});
    m_Rays.assign({BoxT{px - slack, m_Bounds.m_MinY, px + slack, py + slack},
                   BoxT{px - slack, py - slack, px + slack, m_Bounds.m_MaxY},
                   BoxT{m_Bounds.m_MinX, py - slack, px + slack, py + slack},
                   BoxT{px - slack, py - slack, m_Bounds.m_MaxX, py + slack}});
    const std::size_t ray = m_Index.leastCrowded(m_Rays, m_Segments);
    // Down: as it is; up: y mirrored; left: x and y exchanged; right: exchanged, then mirrored.
    auto turned = [ray](const PointT& p) {
        switch (ray)
        {
        case 0:
            return p;
        case 1:
            return PointT(p.x(), -p.y());
        case 2:
            return PointT(p.y(), p.x());
        default:
            return PointT(p.y(), -p.x());
        }
    };
    m_Hits.clear();
    for (std::size_t i : m_Segments)
    {
        m_Hits.emplace_back(m_SegmentRing[i], i);
    }
    std::sort(m_Hits.begin(), m_Hits.end());
    const PointT from = turned(point);
    // The code of the ring whose hits start at h (Boost's: 1 inside, 0 on it, -1 outside); h moves
    // past them.
    auto ringCode = [&](std::size_t& h) {
        const std::size_t ring = m_Hits[h].first;
        WindingT::state_type state;
        bool going = true;
        for (; h < m_Hits.size() && m_Hits[h].first == ring; ++h)
        {
            const SegmentT& segment = m_Index.segment(m_Hits[h].second);
            going = going && WindingT::apply(from, turned(segment.first), turned(segment.second), state);
        }
        return WindingT::result(state);
    };

    // Per polygon, as Boost decides one: outside its outer ring is outside, on a boundary is
    // covered, and inside the outer ring the first hole that holds or touches the point decides.
    std::size_t h = 0;
    while (h < m_Hits.size())
    {
        const RingInfoT& info = m_Rings[m_Hits[h].first];
        const int code = ringCode(h);
        const BoxT& box = m_PolygonBoxes[info.polygon];
        const bool inBox = px >= box.m_MinX && px <= box.m_MaxX && py >= box.m_MinY && py <= box.m_MaxY;
        if (!info.outer || code < 0 || !inBox)
        {
            continue;
        }
        int holeCode = -1;
        while (holeCode == -1 && h < m_Hits.size() && !m_Rings[m_Hits[h].first].outer &&
               m_Rings[m_Hits[h].first].polygon == info.polygon)
        {
            holeCode = ringCode(h);
        }
        if (code == 0 || holeCode != 1)
        {
            return true;
        }
    }
    return false;
}

bool PolygonCoverT::nearOutline(const PointT& point) const
{
    const double t = m_Tolerance;
    const BoxT around{point.x() - t, point.y() - t, point.x() + t, point.y() + t};
    return m_Index.anyNear(around, [&](std::size_t i) {
        const SegmentT& segment = m_Index.segment(i);
        return squaredDistanceToSegment(point.x(), point.y(), segment.first.x(), segment.first.y(), segment.second.x(),
                                        segment.second.y()) <= t * t;
    });
}

bool PolygonCoverT::coversNear(const PointT& point) const
{
    return covers(point) || nearOutline(point);
}

bool PolygonCoverT::meetsSegment(const PointT& a, const PointT& b) const
{
    const SegmentT edge(a, b);
    return m_Index.anyNear(segmentEnvelope(edge), [&](std::size_t i) { return bg::intersects(edge, m_Index.segment(i)); });
}

bool PolygonCoverT::coversSegment(const PointT& a, const PointT& b) const
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length = dx * dx + dy * dy;
    if (!(length > 0.0))
    {
        return true;
    }
    const SegmentT edge(a, b);
    m_Cuts.assign({0.0, 1.0});
    m_Along.clear();
    m_Index.anyNear(segmentEnvelope(edge), [&](std::size_t i) {
        m_Points.clear();
        bg::intersection(edge, m_Index.segment(i), m_Points);
        double low = 1.0, high = 0.0;
        for (const PointT& p : m_Points)
        {
            const double t = std::min(1.0, std::max(0.0, ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length));
            m_Cuts.push_back(t);
            low = std::min(low, t);
            high = std::max(high, t);
        }
        if (m_Points.size() == 2)
        {
            m_Along.emplace_back(low, high);
        }
        return false;
    });
    std::sort(m_Cuts.begin(), m_Cuts.end());
    for (std::size_t k = 0; k + 1 < m_Cuts.size(); ++k)
    {
        const double t0 = m_Cuts[k], t1 = m_Cuts[k + 1];
        if (!(t1 > t0))
        {
            continue;
        }
        const bool alongEdge = std::any_of(m_Along.begin(), m_Along.end(),
                                           [&](const std::pair<double, double>& run) { return run.first <= t0 && t1 <= run.second; });
        if (alongEdge)
        {
            continue;
        }
        const double t = 0.5 * (t0 + t1);
        const PointT middle(a.x() + t * dx, a.y() + t * dy);
        if (!coversNear(middle))
        {
            return false;
        }
    }
    return true;
}

} // namespace nelcore
