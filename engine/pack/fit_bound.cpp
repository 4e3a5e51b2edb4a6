#include "engine/pack/fit_bound.h"

#include "engine/core/constants.h"
#include "engine/geometry/polygon_array.h"
#include "engine/pack/pack_island.h"
#include "engine/params/nel_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nelcore
{

namespace
{

// A width this much above the box's side is no rounding of the raster's envelope.
constexpr double kWidthSlack = 1e-6;
// Rasters keep the margin between rows only: a layout may come this much closer than its margin
// and still count as keeping it.
constexpr double kGapSlack = 0.05;

double cross(const PointT& o, const PointT& a, const PointT& b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

} // namespace

double workingBoxInflation(const NelParams& p)
{
    if (!(p.m_PixelMarginUv > 0.0f) || !(p.m_PixelPaddingUv > 0.0f))
    {
        return 0.0;
    }
    return static_cast<double>(p.m_PixelMarginUv) * 0.5 - static_cast<double>(p.m_PixelPaddingUv);
}

double largestWorkingGrowth(const NelParams& p) { return std::max(0.0, workingBoxInflation(p)); }

double smallestHullWidth(const PolygonArrayT& polygons)
{
    const RingT hull = polygons.calcHull();
    // Closed: the last point repeats the first.
    if (hull.size() < 4)
    {
        return 0.0;
    }
    const std::size_t n = hull.size() - 1;
    double smallest = std::numeric_limits<double>::infinity();
    // Rotating calipers: the corner farthest from an edge moves forward with the edge. A hull
    // with collinear corners may stop the walk early, which only makes the width smaller.
    std::size_t far = 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        const PointT& a = hull[i];
        const PointT& b = hull[i + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (!(length > 0.0))
        {
            continue;
        }
        for (std::size_t steps = 0; steps < n; ++steps)
        {
            const std::size_t next = (far + 1) % n;
            if (std::abs(cross(a, b, hull[next])) < std::abs(cross(a, b, hull[far])))
            {
                break;
            }
            far = next;
        }
        smallest = std::min(smallest, std::abs(cross(a, b, hull[far])) / length);
    }
    return std::isfinite(smallest) ? smallest : 0.0;
}

bool fitsNoTurn(const NelParams& params, const PackIslandT& island, const PackRequestT& request)
{
    if (!params.m_FixedScale || params.m_PackingMode == PACKING_MODE_GROUPS_TOGETHER)
    {
        return false;
    }
    const BoxT& box = params.m_PackingBox;
    const double side = std::min(box.width(), box.height()) + 2.0 * largestWorkingGrowth(params);
    return island.m_SmallestWidth * request.m_Scale > side * (1.0 + kWidthSlack);
}

bool gapsOverfill(std::size_t count, double gap, double width, double height)
{
    const double radius = 0.5 * gap * (1.0 - kGapSlack);
    if (count < 2 || !(radius > 0.0) || !std::isfinite(radius))
    {
        return false;
    }
    const double discs = static_cast<double>(count) * kPi * radius * radius;
    return discs > (width + 2.0 * radius) * (height + 2.0 * radius);
}

} // namespace nelcore
