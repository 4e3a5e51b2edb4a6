#include "engine/geometry/offset.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>

#include <cmath>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

constexpr double kInverseClipperScale = 5.960464477539063e-8;  // 2^-24
constexpr double kArcTolerance = 0.25;

ClipperLib::cInt toClipper(double c)
{
    if (!std::isfinite(c))
    {
        throwInvalidIslands();
    }
    const double scaled = c * kClipperScale;
    // Checked before the conversion, which is undefined for values beyond the 64-bit range.
    if (std::abs(scaled) > static_cast<double>(0x3FFFFFFFFFFFFFFFLL))
    {
        throw ClipperLib::clipperException("Coordinate outside allowed range");
    }
    return static_cast<ClipperLib::cInt>(scaled);
}

void requireFinite(const PolygonT& polygon, double distance)
{
    if (!std::isfinite(distance) || !isFinitePolygon(polygon))
    {
        throwInvalidIslands();
    }
}

template <typename JoinStrategy>
void bufferPolygon(const PolygonT& polygon, PolygonArrayT& out, double distance, const JoinStrategy& join)
{
    requireFinite(polygon, distance);
    if (distance <= 0.0)
    {
        out.polygons().push_back(polygon);
        return;
    }
    bg::model::multi_polygon<PolygonT> result;
    bg::buffer(polygon, result, bg::strategy::buffer::distance_symmetric<double>(distance),
               bg::strategy::buffer::side_straight(), join, bg::strategy::buffer::end_flat(),
               bg::strategy::buffer::point_square());
    if (result.empty())
    {
        throwInvalidIslands();
    }
    for (PolygonT& grown : result)
    {
        out.polygons().push_back(std::move(grown));
    }
}

// The common start of both growths: a non-finite distance is an invalid island, and a distance
// <= 0 makes out a copy (true is returned then) unless some coordinate is not finite.
bool copyWhenNotGrowing(const PolygonArrayT& in, PolygonArrayT& out, double distance)
{
    if (!std::isfinite(distance))
    {
        throwInvalidIslands();
    }
    if (distance > 0.0)
    {
        return false;
    }
    for (const PolygonT& polygon : in.polygons())
    {
        requireFinite(polygon, distance);
    }
    out = in;
    return true;
}

} // namespace

void ringToClipperPath(const RingT& ring, ClipperLib::Path& path, bool orientation)
{
    path.clear();
    if (ring.empty())
    {
        return;
    }
    path.reserve(ring.size() - 1);
    for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    {
        path.emplace_back(toClipper(ring[i].x()), toClipper(ring[i].y()));
    }
    if (ClipperLib::Orientation(path) != orientation)
    {
        ClipperLib::ReversePath(path);
    }
}

void clipperPathToRing(const ClipperLib::Path& path, RingT& ring)
{
    ring.clear();
    ring.reserve(path.size() + 1);
    for (const ClipperLib::IntPoint& p : path)
    {
        ring.emplace_back(static_cast<double>(p.X) * kInverseClipperScale,
                          static_cast<double>(p.Y) * kInverseClipperScale);
    }
    if (!path.empty())
    {
        ring.push_back(ring.front());
    }
}

void offsetPolygon(const PolygonT& polygon, PolygonT& out, double distance)
{
    // Any growth counts, however small: it is half the margin that two islands must keep.
    if (distance == 0.0)
    {
        requireFinite(polygon, distance);
        out = polygon;
        return;
    }
    if (!std::isfinite(distance))
    {
        throwInvalidIslands();
    }
    ClipperLib::Paths paths(1 + polygon.inners().size());
    ringToClipperPath(polygon.outer(), paths[0], true);
    for (std::size_t i = 0; i < polygon.inners().size(); ++i)
    {
        ringToClipperPath(polygon.inners()[i], paths[i + 1], false);
    }

    // The library's default miter limit is 2.0; ours is set explicitly after construction.
    ClipperLib::ClipperOffset offsetter(2.0, kArcTolerance);
    offsetter.MiterLimit = kOffsetMiterLimit;
    offsetter.AddPaths(paths, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::Paths result;
    offsetter.Execute(result, distance * kClipperScale);

    out.clear();
    bool hasOuter = false;
    for (const ClipperLib::Path& path : result)
    {
        if (ClipperLib::Orientation(path))
        {
            if (hasOuter)
            {
                throwInvalidIslands();
            }
            clipperPathToRing(path, out.outer());
            hasOuter = true;
        }
        else
        {
            out.inners().emplace_back();
            clipperPathToRing(path, out.inners().back());
        }
    }
    if (!hasOuter)
    {
        throwInvalidIslands();
    }
    bg::correct(out);
}

void bufferPolygonMiter(const PolygonT& polygon, PolygonArrayT& out, double distance, double miterLimit)
{
    bufferPolygon(polygon, out, distance, bg::strategy::buffer::join_miter(miterLimit));
}

void bufferPolygonRound(const PolygonT& polygon, PolygonArrayT& out, double distance, int pointsPerCircle)
{
    bufferPolygon(polygon, out, distance, bg::strategy::buffer::join_round(pointsPerCircle));
}

void PolygonArrayT::offset(PolygonArrayT& out, double distance) const
{
    if (copyWhenNotGrowing(*this, out, distance))
    {
        return;
    }
    out.m_Polygons.reserve(out.m_Polygons.size() + m_Polygons.size());
    for (const PolygonT& polygon : m_Polygons)
    {
        PolygonT grown;
        try
        {
            offsetPolygon(polygon, grown, distance);
        }
        catch (const InvalidIslandsErrorT&)
        {
            bufferPolygonMiter(polygon, out, distance, kOffsetMiterLimit);
            continue;
        }
        catch (const ClipperLib::clipperException&)
        {
            // Coordinates beyond Clipper's integer range (UVs in the trillions) are still a shape
            // the double-precision buffer can grow; failing the whole pack over them loses the run.
            bufferPolygonMiter(polygon, out, distance, kOffsetMiterLimit);
            continue;
        }
        out.m_Polygons.push_back(std::move(grown));
    }
}

void PolygonArrayT::offsetRound(PolygonArrayT& out, double distance) const
{
    if (copyWhenNotGrowing(*this, out, distance))
    {
        return;
    }
    for (const PolygonT& polygon : m_Polygons)
    {
        bufferPolygonRound(polygon, out, distance, kRoundJoinPointsPerCircle);
    }
}

} // namespace nelcore
