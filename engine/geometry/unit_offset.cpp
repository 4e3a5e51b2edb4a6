/*
 * Grows polygons after moving their box centre to the origin and scaling by a power of two so the
 * larger side of the box falls in [0.5, 1), then undoes both steps on the result. Only the mitred
 * path receives `cancel`.
 */
#include "engine/geometry/unit_offset.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nelcore
{

namespace
{

void grow(const PolygonArrayT& polygons, PolygonArrayT& out, double distance, OffsetJoinT join,
          const CancelFlagT* cancel)
{
    if (join == OffsetJoinT::ROUND)
    {
        polygons.offsetRound(out, distance);
    }
    else
    {
        polygons.offset(out, distance, cancel);
    }
}

} // namespace

void offsetAtUnitSize(PolygonArrayT polygons, PolygonArrayT& out, double distance, OffsetJoinT join,
                      const CancelFlagT* cancel)
{
    const BoxT box = polygons.calcEnvelope();
    const double extent = std::max(box.width(), box.height());
    // The negated comparisons also send NaN distances or extents to the unscaled growth.
    if (!(distance > 0.0) || !(extent > 0.0) || !std::isfinite(extent))
    {
        grow(polygons, out, distance, join, cancel);
        return;
    }
    int exponent = 0;
    // Worked example: an extent of 12 gives exponent 4, so toUnit is 1/16 and the extent becomes
    // 0.75.
    std::frexp(extent, &exponent);
    const double toUnit = std::ldexp(1.0, -exponent);
    const PointT centre = box.center();
    polygons.translate(PointT(-centre.x(), -centre.y()));
    polygons.scale(toUnit, toUnit);
    PolygonArrayT grown;
    grow(polygons, grown, distance * toUnit, join, cancel);
    grown.scale(1.0 / toUnit, 1.0 / toUnit);
    grown.translate(centre);
    // `out` is written only once the scaled growth has returned, so a throw leaves it as it was.
    out = std::move(grown);
}

} // namespace nelcore
