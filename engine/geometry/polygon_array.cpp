#include "engine/geometry/polygon_array.h"

#include "engine/core/constants.h"
#include "engine/geometry/ring_validity.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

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
        return ringFault(ring) == RingFaultT::NONE;
    }
    std::reverse(ring.begin(), ring.end());
    const bool valid = ringFault(ring) == RingFaultT::NONE;
    std::reverse(ring.begin(), ring.end());
    return valid;
}

double cross(const PointT& origin, const PointT& u, const PointT& v)
{
    return (u.x() - origin.x()) * (v.y() - origin.y()) - (u.y() - origin.y()) * (v.x() - origin.x());
}

// +1 when the ring's material (inside an outer ring, outside a hole) lies right of its way, -1
// when it lies left.
double materialSide(const RingT& ring, bool hole)
{
    double twiceArea = 0.0;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    {
        twiceArea += ring[i].x() * ring[i + 1].y() - ring[i + 1].x() * ring[i].y();
    }
    return (twiceArea < 0.0) != hole ? 1.0 : -1.0;
}

// True when p lies on the free side of the chord from a to b, beyond rounding: dropping p for
// that chord would cut a sliver off the shape.
bool outsideChord(const PointT& a, const PointT& b, const PointT& p, double side)
{
    const double scale = std::hypot(b.x() - a.x(), b.y() - a.y()) * std::hypot(p.x() - a.x(), p.y() - a.y());
    return side * cross(a, b, p) > 1e-12 * scale;
}

// Drops the points where the ring turns no more than the tolerance, except a point whose chord
// would leave part of the shape outside the ring: the outline packs the island, so it must hold
// every face.
void simplifyRing(RingT& ring, bool hole)
{
    const std::size_t n = ring.size();
    if (n < 2)
    {
        return;
    }
    const double side = materialSide(ring, hole);
    std::vector<std::size_t> kept{0};
    kept.reserve(n);
    double a = direction(ring[0], ring[1]);
    // Of the points dropped since the last kept one, the one farthest on the free side.
    std::size_t extreme = n;
    for (std::size_t i = 2; i < n; ++i)
    {
        const double d = direction(ring[i - 1], ring[i]);
        bool keep = turnBetween(a, d) > kSimplifyTolerance;
        if (!keep)
        {
            const PointT& from = ring[kept.back()];
            std::size_t candidate = i - 1;
            if (extreme < n && side * cross(from, ring[extreme], ring[candidate]) <= 0.0)
            {
                candidate = extreme;
            }
            keep = outsideChord(from, ring[i], ring[candidate], side);
            extreme = candidate;
        }
        if (keep)
        {
            kept.push_back(i - 1);
            a = d;
            extreme = n;
        }
    }
    if (kept.size() < 2)
    {
        return;
    }
    const bool droppedNone = kept.size() + 1 == n;
    RingT simplified;
    simplified.reserve(kept.size() + 1);
    for (std::size_t k : kept)
    {
        simplified.push_back(ring[k]);
    }
    const double first = direction(simplified[0], simplified[1]);
    const double closing = direction(simplified.back(), simplified[0]);
    bool dropStart = turnBetween(first, closing) < kSimplifyTolerance;
    if (dropStart)
    {
        // Every point between the last kept point and the second, the start among them, must stay
        // inside the chord that replaces them.
        const PointT& from = simplified.back();
        const PointT& to = simplified[1];
        for (std::size_t k = kept.back() + 1; k < n && dropStart; ++k)
        {
            dropStart = !outsideChord(from, to, ring[k], side);
        }
        for (std::size_t k = 0; k < kept[1] && dropStart; ++k)
        {
            dropStart = !outsideChord(from, to, ring[k], side);
        }
    }
    if (dropStart)
    {
        // The start point lies on a straight run: the ring starts and ends at the run's last corner.
        simplified[0] = simplified.back();
    }
    else if (droppedNone)
    {
        // Nothing to drop: the ring stays as it is, without a check of a ring it already was.
        return;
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

void PolygonArrayT::cacheMergedArea()
{
    m_Area = sumAreas();
    m_AreaValid = true;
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
