// Whether a ring is simple, for rings of any length: Boost.Geometry's validity check of a ring
// tests its edges through sections that grow with the square of the edges on a ring of long
// spikes (every spike's box holds many others), so long rings are checked here by a sweep over
// their edges with exact orientation tests, in n log n.
#pragma once

#include "engine/geometry/polygon.h"

namespace nelcore
{

// The exact sign of the turn from a to b to c: 1 to the left (counter-clockwise), -1 to the
// right, 0 when the three points lie on one line.
int orientation(const PointT& a, const PointT& b, const PointT& c);

// True when no two edges of the closed ring (its last point repeats the first) share a point,
// but for the corner each edge shares with the next, and no corner turns straight back along
// the edge before it (a spike). With `repeatsAllowed` a point repeated right after itself counts
// once; otherwise it makes the ring not simple. A ring of fewer than three distinct corners is
// not simple.
bool ringIsSimple(const RingT& ring, bool repeatsAllowed);

enum class RingFaultT
{
    NONE,
    WRONG_ORIENTATION,  // valid once reversed
    OTHER
};

// Boost.Geometry's validity of a closed clockwise ring that may repeat points: finite
// coordinates, at least three distinct corners, closed, simple, clockwise. Long rings are
// checked with ringIsSimple, short ones by Boost.Geometry itself.
RingFaultT ringFault(const RingT& ring);

} // namespace nelcore
