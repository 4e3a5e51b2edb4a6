// Growing island outlines at about unit size, so that the fixed tolerances of the growing weigh
// alike on small and large islands.
#pragma once

#include "engine/geometry/polygon_array.h"

namespace nelcore
{

enum class OffsetJoinT
{
    MITER,  // PolygonArrayT::offset
    ROUND,  // PolygonArrayT::offsetRound
};

// Grows the polygons by distance into out (empty), moved to the origin and scaled by a power of
// two to about unit size (exactly, both ways), the result moved back. Clipper grows on an integer
// grid of fixed step (2^-24) and Boost's buffer decides against fixed tolerances: at their own
// size a small island loses a share of its growth to them that grows as it shrinks (and a layout
// divided into its box afterwards magnifies it), and a small detailed island may come back empty.
// Polygons without extent, and a distance that grows nothing, are grown as they are. Throws what
// the growth throws; `cancel` is read while a mitred outline of many corners grows.
void offsetAtUnitSize(PolygonArrayT polygons, PolygonArrayT& out, double distance, OffsetJoinT join,
                      const CancelFlagT* cancel = nullptr);

} // namespace nelcore
