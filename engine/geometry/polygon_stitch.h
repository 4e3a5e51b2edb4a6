// Joining polygons that only share whole edges: the pieces an island's outline was built in meet
// along edges that one piece runs one way and its neighbour the other, and their union is what is
// left of their rings once those edges are dropped. That takes a sort of the edges, where Boost's
// union of pieces around many holes costs the holes times the pieces' crossings.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/geometry/polygon.h"

#include <vector>

namespace nelcore
{

// Appends the union of the pieces to `out`: every edge run both ways is dropped, the other edges
// are walked into rings (at a point where rings touch, each ring keeps its own side), clockwise
// rings become outer rings and every counter-clockwise ring a hole of the smallest outer ring
// around it. The pieces must have disjoint insides and share whole edges only, run both ways.
// False, with `out` as it was, when the edges do not close into such rings. Throws
// OpCancelledExceptionT when `cancel` is set on the way.
bool stitchPolygons(const std::vector<const PolygonT*>& pieces, std::vector<PolygonT>& out,
                    const CancelFlagT* cancel);

} // namespace nelcore
