#include "engine/geometry/polygon_array.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

constexpr double kPi = 3.141592653589793;
// 0.2 degree: an outline that turns by no more than this does not turn.
constexpr double kSimplifyTolerance = 0.003490658503988659;

template <typename Fn> void forEachRing(std::vector<PolygonT>& polygons, Fn fn)
{
    for (PolygonT& polygon : polygons)
    {
        fn(polygon.outer());
        for (RingT& inner : polygon.inners())
        {
            fn(inner);
        }
    }
}

double turnBetween(double a, double d)
{
    const double diff = std::abs(a - d);
    return std::min(diff, 2.0 * kPi - diff);
}

double direction(const PointT& from, const PointT& to) { return std::atan2(to.y() - from.y(), to.x() - from.x()); }

// A hole runs counter-clockwise, so it is checked as the clockwise ring it would be reversed.
bool isValidRingOfKind(RingT& ring, bool hole)
{
    if (!hole)
    {
        return bg::is_valid(ring);
    }
    std::reverse(ring.begin(), ring.end());
    const bool valid = bg::is_valid(ring);
    std::reverse(ring.begin(), ring.end());
    return valid;
}

void simplifyRing(RingT& ring, bool hole)
{
    const std::size_t n = ring.size();
    if (n < 2)
    {
        return;
    }
    RingT simplified;
    simplified.reserve(n);
    simplified.push_back(ring[0]);
    double a = direction(ring[0], ring[1]);
    for (std::size_t i = 2; i < n; ++i)
    {
        const double d = direction(ring[i - 1], ring[i]);
        if (turnBetween(a, d) > kSimplifyTolerance)
        {
            simplified.push_back(ring[i - 1]);
            a = d;
        }
    }
    if (simplified.size() < 2)
    {
        return;
    }
    const double first = direction(simplified[0], simplified[1]);
    const double closing = direction(simplified.back(), simplified[0]);
    if (turnBetween(first, closing) < kSimplifyTolerance)
    {
        // The start point lies on a straight run: the ring starts and ends at the run's last corner.
        simplified[0] = simplified.back();
    }
    else
    {
        simplified.push_back(simplified[0]);
    }
    if (isValidRingOfKind(simplified, hole))
    {
        ring = std::move(simplified);
    }
}

} // namespace

double PolygonArrayT::getArea() const
{
    if (!m_AreaValid)
    {
        throw InvalidValueErrorT();
    }
    return m_Area;
}

double PolygonArrayT::getHullArea() const
{
    if (!m_HullAreaValid)
    {
        throw InvalidValueErrorT();
    }
    return m_HullArea;
}

const BoxT& PolygonArrayT::getEnvelope() const
{
    if (!m_EnvelopeValid)
    {
        throw InvalidValueErrorT();
    }
    return m_Envelope;
}

double PolygonArrayT::calcArea()
{
    if (!m_AreaValid)
    {
        mergeOverlappingPolygons(*this);
        m_Area = sumAreas();
        m_AreaValid = true;
    }
    return m_Area;
}

double PolygonArrayT::calcHullArea()
{
    if (!m_HullAreaValid)
    {
        const RingT hull = calcHull();
        m_HullArea = hull.size() < 4 ? 0.0 : signedRingArea(hull);
        m_HullAreaValid = true;
    }
    return m_HullArea;
}

const BoxT& PolygonArrayT::calcEnvelope()
{
    if (!m_EnvelopeValid)
    {
        BoxT box = invertedBox();
        if (m_Polygons.size() == 1)
        {
            const PolygonT& polygon = m_Polygons.front();
            if (!polygon.outer().empty())
            {
                expandToRing(box, polygon.outer());
            }
            else
            {
                for (const RingT& inner : polygon.inners())
                {
                    expandToRing(box, inner);
                }
            }
        }
        else
        {
            for (const PolygonT& polygon : m_Polygons)
            {
                expandToRing(box, polygon.outer());
            }
        }
        m_Envelope = box;
        m_EnvelopeValid = true;
    }
    return m_Envelope;
}

void PolygonArrayT::invalidateCaches()
{
    m_AreaValid = false;
    m_Area = 0.0;
    m_HullAreaValid = false;
    m_HullArea = 0.0;
    m_EnvelopeValid = false;
}

RingT PolygonArrayT::calcHull() const
{
    bg::model::multi_point<PointT> points;
    if (m_Polygons.size() == 1)
    {
        points.assign(m_Polygons.front().outer().begin(), m_Polygons.front().outer().end());
    }
    else
    {
        for (const PolygonT& polygon : m_Polygons)
        {
            points.insert(points.end(), polygon.outer().begin(), polygon.outer().end());
        }
    }
    RingT hull;
    if (!points.empty())
    {
        bg::convex_hull(points, hull);
    }
    return hull;
}

double PolygonArrayT::sumAreas() const
{
    double sum = 0.0;
    for (const PolygonT& polygon : m_Polygons)
    {
        sum += bg::area(polygon);
    }
    return sum;
}

std::size_t PolygonArrayT::pointCount() const
{
    std::size_t points = 0;
    for (const PolygonT& polygon : m_Polygons)
    {
        points += bg::num_points(polygon);
    }
    return points;
}

void PolygonArrayT::rotate(const PointT& pivot, double angle)
{
    forEachRing(m_Polygons, [&](RingT& ring) { rotateRingAboutPoint(ring, pivot, angle); });
    m_EnvelopeValid = false;
}

void PolygonArrayT::scale(double sx, double sy)
{
    forEachRing(m_Polygons, [&](RingT& ring) {
        for (PointT& p : ring)
        {
            p.x(p.x() * sx);
            p.y(p.y() * sy);
        }
    });
    if (m_EnvelopeValid)
    {
        m_Envelope = BoxT{m_Envelope.m_MinX * sx, m_Envelope.m_MinY * sy, m_Envelope.m_MaxX * sx,
                          m_Envelope.m_MaxY * sy};
    }
    if (m_AreaValid)
    {
        m_Area *= sx * sy;
    }
    if (m_HullAreaValid)
    {
        m_HullArea *= sx * sy;
    }
}

void PolygonArrayT::translate(const PointT& offset)
{
    forEachRing(m_Polygons, [&](RingT& ring) {
        for (PointT& p : ring)
        {
            p.x(p.x() + offset.x());
            p.y(p.y() + offset.y());
        }
    });
    if (m_EnvelopeValid)
    {
        m_Envelope = BoxT{m_Envelope.m_MinX + offset.x(), m_Envelope.m_MinY + offset.y(),
                          m_Envelope.m_MaxX + offset.x(), m_Envelope.m_MaxY + offset.y()};
    }
}

void PolygonArrayT::swapXY()
{
    forEachRing(m_Polygons, [](RingT& ring) {
        for (PointT& p : ring)
        {
            const double x = p.x();
            p.x(p.y());
            p.y(x);
        }
    });
    if (m_EnvelopeValid)
    {
        m_Envelope = BoxT{m_Envelope.m_MinY, m_Envelope.m_MinX, m_Envelope.m_MaxY, m_Envelope.m_MaxX};
    }
}

bool PolygonArrayT::overlaps(const PolygonArrayT& other) const
{
    for (const PolygonT& p : m_Polygons)
    {
        for (const PolygonT& q : other.m_Polygons)
        {
            if (polygonsIntersect(p, q))
            {
                return true;
            }
        }
    }
    return false;
}

void PolygonArrayT::simplify()
{
    for (PolygonT& polygon : m_Polygons)
    {
        simplifyRing(polygon.outer(), false);
        for (RingT& inner : polygon.inners())
        {
            simplifyRing(inner, true);
        }
    }
}

} // namespace nelcore
