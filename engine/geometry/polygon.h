// Rings and polygons of island outlines, and the routines that work on single rings.
#pragma once

#include "engine/geometry/box.h"

#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/ring.hpp>
#include <boost/geometry/geometries/segment.hpp>

#include <vector>

namespace nelcore
{

// A closed, clockwise ring (the last point repeats the first); its signed area is positive.
using RingT = boost::geometry::model::ring<PointT, true, true>;
// One outer ring followed by its holes (holes run counter-clockwise).
using PolygonT = boost::geometry::model::polygon<PointT, true, true>;
using SegmentT = boost::geometry::model::segment<PointT>;

// Exact equality of two points, and the order sweeps visit points in: by x, then by y.
inline bool samePoint(const PointT& a, const PointT& b)
{
    return a.x() == b.x() && a.y() == b.y();
}
inline bool lexLess(const PointT& a, const PointT& b)
{
    return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
}

// A 3D point of a face, as the caller's mesh gives it.
struct Point3fT
{
    float x, y, z;
};

// The signed area of a closed ring: 0.5 * sum over consecutive points of
// (y[i-1] - y[i]) * (x[i] + x[i-1]). Positive for a clockwise ring; 0 for fewer than four points.
double signedRingArea(const RingT& ring);

// Rotates every point counter-clockwise by angle radians about pivot. Does nothing when
// angle / (2*pi) lies within 1e-5 of a whole number.
void rotateRingAboutPoint(RingT& ring, const PointT& pivot, double angle);

// The segment from point i to point i + 1. i + 1 must be a valid index (not checked).
SegmentT ringSegmentAt(const RingT& ring, std::size_t i);

// The square of the distance from point (px, py) to the segment (ax, ay)-(bx, by).
double squaredDistanceToSegment(double px, double py, double ax, double ay, double bx, double by);

// Enlarges box to contain every point of the ring.
void expandToRing(BoxT& box, const RingT& ring);
// The envelope of the points of one ring; the inverted box for an empty ring.
BoxT ringEnvelope(const RingT& ring);

// True when the two polygons share a point: their outlines meet or cross, or one lies within the
// other. A polygon lying in the other's hole does not count.
bool polygonsIntersect(const PolygonT& a, const PolygonT& b);

// True when the angle (radians) lies within 1e-5 of a turn of a whole number of turns: turning
// by it is left out.
bool isWholeTurn(double angle);

// The index of the one ring of the list that lies inside no other ring; -1 when no ring or more
// than one ring qualifies. Rings are compared by their first point, located in every other ring
// of at least four points by the winding rule (a point on the other ring's boundary is ignored).
// An empty ring has no point to locate and never qualifies.
int findOuterRing(const std::vector<RingT>& rings);

// The area of a planar 3D polygon given by its n points (a closed ring or not): half the length
// of the sum of the cross products (p[i] - p[0]) x (p[i+1] - p[0]) for i = 1 .. n-2, summed in
// double and narrowed at the end. 0 for fewer than three points.
float polygonArea3d(const std::vector<Point3fT>& points);

// True when every coordinate of every ring of the polygon is finite.
bool isFinitePolygon(const PolygonT& polygon);

} // namespace nelcore
