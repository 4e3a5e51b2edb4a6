#include "engine/geometry/offset.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

constexpr double kInverseClipperScale = 5.960464477539063e-8;  // 2^-24
constexpr double kArcTolerance = 0.25;
constexpr double kPi = 3.141592653589793;
// The widest turn one segment of a grown corner's arc covers.
constexpr double kJoinSegmentAngle = 2.0 * kPi / 36.0;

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

// The outline of one closed path grown by delta (> 0, Clipper units) on its right-hand side,
// before overlaps are resolved: every edge moved out by delta; at a corner that turns away from
// the growth, the two moved edges joined through the corner itself (the union removes the loop);
// at one that turns towards it, an arc of segments that touch the circle of radius delta about the
// corner from outside, so no point of the grown outline comes closer than delta to the path. A
// corner of one segment is a plain miter. Returns false for a path of fewer than three points.
bool appendRawGrowth(const ClipperLib::Path& path, double delta, ClipperLib::Paths& out)
{
    ClipperLib::Path points;
    points.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path)
    {
        if (points.empty() || !(p == points.back()))
        {
            points.push_back(p);
        }
    }
    while (points.size() > 1 && points.front() == points.back())
    {
        points.pop_back();
    }
    const std::size_t n = points.size();
    if (n < 3)
    {
        return false;
    }
    std::vector<std::pair<double, double>> normals(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const ClipperLib::IntPoint& a = points[i];
        const ClipperLib::IntPoint& b = points[(i + 1) % n];
        const double dx = static_cast<double>(b.X - a.X);
        const double dy = static_cast<double>(b.Y - a.Y);
        const double length = std::hypot(dx, dy);
        normals[i] = {dy / length, -dx / length};
    }
    ClipperLib::Path& raw = out.emplace_back();
    raw.reserve(4 * n);
    auto add = [&](const ClipperLib::IntPoint& p, double ux, double uy, double radius) {
        // Rounded away from the corner, so rounding never brings the outline closer.
        const double x = static_cast<double>(p.X) + ux * radius;
        const double y = static_cast<double>(p.Y) + uy * radius;
        raw.emplace_back(static_cast<ClipperLib::cInt>(ux >= 0.0 ? std::ceil(x) : std::floor(x)),
                         static_cast<ClipperLib::cInt>(uy >= 0.0 ? std::ceil(y) : std::floor(y)));
    };
    for (std::size_t j = 0; j < n; ++j)
    {
        const ClipperLib::IntPoint& p = points[j];
        const auto [kx, ky] = normals[(j + n - 1) % n];
        const auto [jx, jy] = normals[j];
        const double sinA = kx * jy - jx * ky;
        const double cosA = kx * jx + ky * jy;
        add(p, kx, ky, delta);
        if (sinA < 0.0)
        {
            raw.push_back(p);
        }
        else
        {
            const double turn = std::atan2(sinA, cosA);
            const int segments = std::max(1, static_cast<int>(std::ceil(turn / kJoinSegmentAngle)));
            const double angle = turn / segments;
            const double radius = delta / std::cos(0.5 * angle);
            const double start = std::atan2(ky, kx);
            for (int s = 0; s < segments; ++s)
            {
                const double a = start + (s + 0.5) * angle;
                add(p, std::cos(a), std::sin(a), radius);
            }
        }
        add(p, jx, jy, delta);
    }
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

    ClipperLib::Paths result;
    if (distance > 0.0)
    {
        ClipperLib::Paths raw;
        raw.reserve(paths.size());
        for (const ClipperLib::Path& path : paths)
        {
            if (!appendRawGrowth(path, distance * kClipperScale, raw))
            {
                throwInvalidIslands();
            }
        }
        ClipperLib::Clipper clipper;
        clipper.AddPaths(raw, ClipperLib::ptSubject, true);
        clipper.Execute(ClipperLib::ctUnion, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
    }
    else
    {
        // The library's default miter limit is 2.0; ours is set explicitly after construction.
        ClipperLib::ClipperOffset offsetter(2.0, kArcTolerance);
        offsetter.MiterLimit = kOffsetMiterLimit;
        offsetter.AddPaths(paths, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        offsetter.Execute(result, distance * kClipperScale);
    }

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
