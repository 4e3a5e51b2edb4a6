#include "engine/geometry/offset.h"

#include "engine/geometry/offset_pieces.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

constexpr double kInverseClipperScale = 5.960464477539063e-8;  // 2^-24
constexpr double kArcTolerance = 0.25;
// About one step of the integer grid, diagonals included: how far rounding to the grid may move a
// corner off the line it lay on.
constexpr double kGridStep = 1.5;
// Outlines of at least this many corners are grown piece by piece (offset_pieces.h): one call of
// the offsetter costs up to the square of the corners when the outline has many thin features.
constexpr std::size_t kPiecewiseCorners = 2048;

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

// Whether corner c lies within about one grid step of the segment from p to q.
bool nearSegment(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& c, const ClipperLib::IntPoint& q)
{
    constexpr double kNearSquared = kGridStep * kGridStep;
    const double dx = static_cast<double>(q.X - p.X), dy = static_cast<double>(q.Y - p.Y);
    const double cx = static_cast<double>(c.X - p.X), cy = static_cast<double>(c.Y - p.Y);
    const double length = dx * dx + dy * dy;
    const double t = length > 0.0 ? std::clamp((cx * dx + cy * dy) / length, 0.0, 1.0) : 0.0;
    const double ex = cx - t * dx, ey = cy - t * dy;
    return ex * ex + ey * ey <= kNearSquared;
}

// Removes every corner that lies within about one grid step of the segment between its
// neighbours, until none is left; the outline keeps its shape to that step. One pass with the
// kept corners as a stack, so that a long straight run of corners costs linear time.
void dropStraightThroughCorners(ClipperLib::Path& path)
{
    ClipperLib::Path kept;
    kept.reserve(path.size());
    for (const ClipperLib::IntPoint& c : path)
    {
        while (kept.size() >= 2 && nearSegment(kept[kept.size() - 2], kept.back(), c))
        {
            kept.pop_back();
        }
        kept.push_back(c);
    }
    // The ring closes: its last and first corners have each other as neighbours.
    std::size_t first = 0;
    while (kept.size() - first > 2)
    {
        if (nearSegment(kept[kept.size() - 2], kept.back(), kept[first]))
        {
            kept.pop_back();
        }
        else if (nearSegment(kept.back(), kept[first], kept[first + 1]))
        {
            ++first;
        }
        else
        {
            break;
        }
    }
    path.assign(kept.begin() + static_cast<std::ptrdiff_t>(first), kept.end());
}

// Clipper passes over a corner that turns by less than 1 / delta radians without taking its edge
// as the one before the next corner. When that next corner is the tip of a spike (a needle, a face
// of almost no area), the tip is then judged against an edge on the other side of the spike, turns
// the wrong way and grows nothing past it. Every convex tip that sharp gets a cap of its own: a
// short segment from inside the spike out to the tip, grown with square ends, is what the
// offsetter makes of such a tip when it turns the right way.
void addSpikeTipCaps(const ClipperLib::Path& path, double delta, ClipperLib::Paths& caps)
{
    const std::size_t n = path.size();
    if (n < 3)
    {
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        const ClipperLib::IntPoint& p = path[(i + n - 1) % n];
        const ClipperLib::IntPoint& t = path[i];
        const ClipperLib::IntPoint& q = path[(i + 1) % n];
        const __int128 inX = t.X - p.X, inY = t.Y - p.Y, outX = q.X - t.X, outY = q.Y - t.Y;
        const __int128 cross = inX * outY - inY * outX;
        const __int128 dot = inX * outX + inY * outY;
        if (dot >= 0)
        {
            continue;
        }
        const double inLength = std::hypot(static_cast<double>(inX), static_cast<double>(inY));
        const double outLength = std::hypot(static_cast<double>(outX), static_cast<double>(outY));
        const double sine = static_cast<double>(cross) / (inLength * outLength);
        // Paths run with the shape on their left: a convex corner turns left. Twice the
        // offsetter's own bound: a tip a little wider than that turns the right way.
        const bool sharpConvexTip = cross >= 0 && sine * delta < 2.0;
        // A spike less than a grid step wide (the far end of its shorter side lies within that
        // step of the longer side's line) may turn either way once rounded, and a ring of almost
        // no area may have turned over when its corners were dropped, so that the offsetter sees
        // it the other way round. Such a tip is capped whichever way it turns here: on the grid it
        // cannot be told from a crack running into the shape, whose cap grows hardly more than
        // the crack's own sides do.
        const bool flatOnGrid = std::abs(static_cast<double>(cross)) <= kGridStep * std::max(inLength, outLength);
        if (!sharpConvexTip && !flatOnGrid)
        {
            continue;
        }
        const double ux = static_cast<double>(inX) / inLength - static_cast<double>(outX) / outLength;
        const double uy = static_cast<double>(inY) / inLength - static_cast<double>(outY) / outLength;
        const double axis = std::hypot(ux, uy);
        const double back = std::min({delta, inLength, outLength}) / axis;
        caps.push_back({ClipperLib::IntPoint(t.X - static_cast<ClipperLib::cInt>(std::llround(ux * back)),
                                             t.Y - static_cast<ClipperLib::cInt>(std::llround(uy * back))),
                        t});
    }
}

void offsetWhole(const ClipperLib::Paths& paths, double distance, ClipperLib::Paths& result)
{
    // The library's default miter limit is 2.0; ours is set explicitly after construction.
    ClipperLib::ClipperOffset offsetter(2.0, kArcTolerance);
    offsetter.MiterLimit = kOffsetMiterLimit;
    if (paths[0].size() < 3)
    {
        // An outline that is a segment or a point (a needle, a face of no area): the offsetter
        // drops closed outlines of fewer than three corners, and Boost's buffer shrinks such a
        // ring to a square around one end, so it is grown here as a line with square ends.
        offsetter.AddPath(paths[0], ClipperLib::jtMiter, ClipperLib::etOpenSquare);
    }
    else
    {
        offsetter.AddPaths(paths, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        if (distance > 0.0)
        {
            ClipperLib::Paths caps;
            for (const ClipperLib::Path& path : paths)
            {
                addSpikeTipCaps(path, distance * kClipperScale, caps);
            }
            offsetter.AddPaths(caps, ClipperLib::jtMiter, ClipperLib::etOpenSquare);
        }
    }
    offsetter.Execute(result, distance * kClipperScale);
}

void readGrown(const ClipperLib::Paths& result, PolygonT& out)
{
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

void offsetPolygon(const PolygonT& polygon, PolygonT& out, double distance, const CancelFlagT* cancel)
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
    // A corner a hair off the straight way between its neighbours (a face of no area) can turn the
    // wrong way on the integer grid; the offsetter then takes the tip beyond it for an inner
    // corner and grows nothing past the tip. Without such corners the tip is a plain reversal.
    for (ClipperLib::Path& path : paths)
    {
        dropStraightThroughCorners(path);
    }
    std::size_t corners = 0;
    for (const ClipperLib::Path& path : paths)
    {
        corners += path.size();
    }
    ClipperLib::Paths result;
    if (distance > 0.0 && corners >= kPiecewiseCorners)
    {
        offsetPathsInPieces(paths, distance * kClipperScale, result, cancel);
    }
    else
    {
        offsetWhole(paths, distance, result);
    }
    readGrown(result, out);
}

void bufferPolygonMiter(const PolygonT& polygon, PolygonArrayT& out, double distance, double miterLimit)
{
    bufferPolygon(polygon, out, distance, bg::strategy::buffer::join_miter(miterLimit));
}

void bufferPolygonRound(const PolygonT& polygon, PolygonArrayT& out, double distance, int pointsPerCircle)
{
    bufferPolygon(polygon, out, distance, bg::strategy::buffer::join_round(pointsPerCircle));
}

void PolygonArrayT::offset(PolygonArrayT& out, double distance, const CancelFlagT* cancel) const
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
            offsetPolygon(polygon, grown, distance, cancel);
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
