// Growing island outlines by a distance: Clipper on integer coordinates, with Boost.Geometry's
// buffer as the fallback and for the rounded growth that island locking uses.
#pragma once

#include "engine/geometry/polygon_array.h"

#include <clipper.hpp>

namespace nelcore
{

// Coordinates go through Clipper as integers: c * 2^24, truncated toward zero.
constexpr double kClipperScale = 16777216.0;
constexpr double kOffsetMiterLimit = 1.5;
constexpr int kRoundJoinPointsPerCircle = 36;

// Grows one polygon with Clipper (miter join, limit 1.5) into exactly one polygon in out. With a
// distance of 0 out becomes a copy. An outline of many corners is grown piece by piece
// (offsetPathsInPieces), reading `cancel` between pieces. Throws InvalidIslandsErrorT when the
// distance or a coordinate is not finite, or when Clipper's result is empty or holds more than
// one outer path, and OpCancelledExceptionT when `cancel` is set on the way; Clipper's own
// exceptions (a coordinate outside its range) pass through.
void offsetPolygon(const PolygonT& polygon, PolygonT& out, double distance, const CancelFlagT* cancel = nullptr);

// Appends Boost.Geometry's buffer of one polygon (miter join with the given limit) to out;
// distance <= 0 appends the polygon unchanged. Throws InvalidIslandsErrorT when the distance or a
// coordinate is not finite or the buffer is empty.
void bufferPolygonMiter(const PolygonT& polygon, PolygonArrayT& out, double distance, double miterLimit);

// As bufferPolygonMiter with a round join of pointsPerCircle points per full circle.
void bufferPolygonRound(const PolygonT& polygon, PolygonArrayT& out, double distance, int pointsPerCircle);

// Converts a closed ring into a Clipper path without its closing point, reversed when Clipper's
// orientation of it differs from orientation. Throws InvalidIslandsErrorT for a non-finite
// coordinate and ClipperLib::clipperException for one outside Clipper's range.
void ringToClipperPath(const RingT& ring, ClipperLib::Path& path, bool orientation);

// Converts a Clipper path back to doubles into ring (cleared first), closing it.
void clipperPathToRing(const ClipperLib::Path& path, RingT& ring);

} // namespace nelcore
