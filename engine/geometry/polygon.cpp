/*
 * Routines that each work on a single ring or polygon: the signed area, rotation about a pivot,
 * point-to-segment distance, envelopes, intersection and finiteness tests, the area of a 3D face,
 * and finding the one outer ring among several. No state is kept between calls.
 */
#include "engine/geometry/polygon.h"

#include "engine/core/constants.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>

namespace bg = boost::geometry;

namespace nelcore
{

bool isWholeTurn(double angle)
{
    // The tolerance is in turns, not radians. For angle 2π, turns is 1 and the result is true; for
    // 2π + 1e-4, turns is about 1.0000159, which is off by more than 1e-5.
    const double turns = angle / kTwoPi;
    return std::abs(turns - std::round(turns)) <= 1e-5;
}

namespace
{

bool isFiniteRing(const RingT& ring)
{
    for (const PointT& p : ring)
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        {
            return false;
        }
    }
    return true;
}

// Strict: a point on the box's edge cannot lie strictly inside a ring that the box encloses.
bool strictlyInside(const PointT& p, const BoxT& box)
{
    return p.x() > box.m_MinX && p.x() < box.m_MaxX && p.y() > box.m_MinY && p.y() < box.m_MaxY;
}

} // namespace

double signedRingArea(const RingT& ring)
{
    // A closed ring needs three distinct points plus the repeated first point.
    if (ring.size() < 4)
    {
        return 0.0;
    }
    double sum = 0.0;
    for (std::size_t i = 1; i < ring.size(); ++i)
    {
        // No wrap-around term is needed because the last point repeats the first. For the
        // clockwise unit square (0,0),(0,1),(1,1),(1,0),(0,0), only i = 3 adds anything,
        // (1-0)*(1+0) = 1, so the sum is 1 and the area is 0.5.
        sum += (ring[i - 1].y() - ring[i].y()) * (ring[i].x() + ring[i - 1].x());
    }
    return sum * 0.5;
}

void rotateRingAboutPoint(RingT& ring, const PointT& pivot, double angle)
{
    if (isWholeTurn(angle))
    {
        return;
    }
    // translate(pivot) * R(angle) * translate(-pivot), formed once.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // p' = R(p - pivot) + pivot, so the translation is pivot - R*pivot, folded into tx and ty once
    // for all points.
    const double tx = pivot.x() - c * pivot.x() + s * pivot.y();
    const double ty = pivot.y() - s * pivot.x() - c * pivot.y();
    for (PointT& p : ring)
    {
        const double x = p.x();
        const double y = p.y();
        p.x(c * x - s * y + tx);
        p.y(s * x + c * y + ty);
    }
}

SegmentT ringSegmentAt(const RingT& ring, std::size_t i) { return SegmentT(ring[i], ring[i + 1]); }

double squaredDistanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length = dx * dx + dy * dy;
    // For a zero-length segment, t is 0 and the result is the squared distance to a.
    double t = length > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / length : 0.0;
    // Clamping to [0, 1] moves a foot that falls past either end onto the nearest endpoint.
    t = std::min(1.0, std::max(0.0, t));
    const double qx = ax + t * dx - px, qy = ay + t * dy - py;
    return qx * qx + qy * qy;
}

void expandToRing(BoxT& box, const RingT& ring)
{
    for (const PointT& p : ring)
    {
        box.m_MinX = std::min(box.m_MinX, p.x());
        box.m_MinY = std::min(box.m_MinY, p.y());
        box.m_MaxX = std::max(box.m_MaxX, p.x());
        box.m_MaxY = std::max(box.m_MaxY, p.y());
    }
}

BoxT ringEnvelope(const RingT& ring)
{
    // Starting from the inverted box lets the first point set all four bounds; an empty ring
    // leaves the box inverted.
    BoxT box = invertedBox();
    expandToRing(box, ring);
    return box;
}

bool polygonsIntersect(const PolygonT& a, const PolygonT& b) { return bg::intersects(a, b); }

int findOuterRing(const std::vector<RingT>& rings)
{
    std::vector<BoxT> envelopes;
    envelopes.reserve(rings.size());
    for (const RingT& ring : rings)
    {
        envelopes.push_back(ringEnvelope(ring));
    }

    int found = -1;
    // The result depends on how many rings are found free, so the loop does not stop at the first
    // free ring.
    int candidates = 0;
    for (std::size_t k = 0; k < rings.size(); ++k)
    {
        if (rings[k].empty())
        {
            continue;
        }
        const PointT& first = rings[k].front();
        bool inside = false;
        for (std::size_t i = 0; i < rings.size() && !inside; ++i)
        {
            // The strict envelope test cheaply rejects rings that cannot hold the point before
            // bg::within is called.
            if (i == k || rings[i].size() < 4 || !strictlyInside(first, envelopes[i]))
            {
                continue;
            }
            // within is false on the boundary, which is how boundary points are ignored.
            inside = bg::within(first, rings[i]);
        }
        if (!inside)
        {
            found = static_cast<int>(k);
            ++candidates;
        }
    }
    // With two free rings, for example two separate outlines, the outer ring is ambiguous and -1
    // is returned.
    return candidates == 1 ? found : -1;
}

float polygonArea3d(const std::vector<Point3fT>& points)
{
    const std::size_t n = points.size();
    if (n < 3)
    {
        return 0.0f;
    }
    // Coordinates of a real mesh reach far beyond where float squares overflow (about 1.8e19);
    // the cross products and their squares are summed in double.
    const Point3fT& p0 = points[0];
    double sx = 0.0, sy = 0.0, sz = 0.0;
    // The loop fans triangles from p0. Their cross products are signed, so they cancel correctly
    // on concave faces. With a closed ring, the last triangle uses p0 itself and adds nothing.
    for (std::size_t i = 1; i + 1 < n; ++i)
    {
        const double ax = double(points[i].x) - p0.x, ay = double(points[i].y) - p0.y, az = double(points[i].z) - p0.z;
        const double bx = double(points[i + 1].x) - p0.x, by = double(points[i + 1].y) - p0.y,
                     bz = double(points[i + 1].z) - p0.z;
        sx += ay * bz - az * by;
        sy += az * bx - ax * bz;
        sz += ax * by - ay * bx;
    }
    // The cross products are summed first and the length is taken once; per-triangle lengths would
    // not cancel on concave faces.
    const double length = std::sqrt(sx * sx + sy * sy + sz * sz);
    return static_cast<float>(length * 0.5);
}

bool isFinitePolygon(const PolygonT& polygon)
{
    if (!isFiniteRing(polygon.outer()))
    {
        return false;
    }
    for (const RingT& inner : polygon.inners())
    {
        if (!isFiniteRing(inner))
        {
            return false;
        }
    }
    return true;
}

} // namespace nelcore
