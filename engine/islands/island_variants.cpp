#include "island_variants.h"

#include "engine/core/constants.h"
#include "engine/params/nel_params.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace nelcore
{

namespace
{

constexpr double kDegree = 0.017453292519943295;
constexpr double kTolerance = 1e-5;
// Rasters this similar to an earlier variant's are the same orientation for the search.
constexpr float kDuplicateThreshold = 0.1f;
// Hulls of more corners than this find each edge's extreme corners by rotating calipers rather
// than by projecting every corner on every edge, which costs the square of the corners.
constexpr std::size_t kCaliperHullPoints = 1024;

// The projections of p on the edge from origin along (ux, uy): along the edge and to its left.
struct ProjectionT
{
    double along;
    double across;
};

ProjectionT project(const PointT& p, const PointT& origin, double ux, double uy)
{
    const double px = p.x() - origin.x();
    const double py = p.y() - origin.y();
    return {ux * px + uy * py, -uy * px + ux * py};
}

// The unit direction of hull edge i into (ux, uy); false for an edge without one (a repeated
// point, or a length that is not a number).
bool edgeDirection(const RingT& hull, std::size_t i, double& ux, double& uy)
{
    const double dx = hull[i + 1].x() - hull[i].x();
    const double dy = hull[i + 1].y() - hull[i].y();
    const double length = std::hypot(dx, dy);
    if (!(length > 0.0) || !std::isfinite(length))
    {
        return false;
    }
    ux = dx / length;
    uy = dy / length;
    return true;
}

// Rectangle areas, and edge lengths among equal rectangles, closer than this share count as equal.
constexpr double kNearlyEqual = 1e-6;

// The start edge from every hull edge's rectangle area (NaN for an edge without a direction). Every
// edge of a rectangle has the same rectangle, and several edges of a near-regular outline (the cap
// of a drum, a disc) have ones that differ only in the last bits of the grown outline, which the
// union and the integer grid round anew whenever anything upstream changes. Left to that rounding,
// the choice of the island's start turn, and with it the whole layout, would be chance, and a
// sliver's short side is too short to give a turn at all. So among rectangles within a millionth
// of the smallest the island lies along the longest edge, the first of equally long ones.
int chooseStartEdge(const RingT& hull, const std::vector<double>& areas)
{
    double smallest = std::numeric_limits<double>::infinity();
    for (const double area : areas)
    {
        smallest = area < smallest ? area : smallest;
    }
    if (!(smallest < std::numeric_limits<double>::infinity()))
    {
        return 0;
    }
    const double tied = smallest * (1.0 + kNearlyEqual);
    auto length = [&hull](std::size_t i) {
        return std::hypot(hull[i + 1].x() - hull[i].x(), hull[i + 1].y() - hull[i].y());
    };
    double longest = 0.0;
    for (std::size_t i = 0; i < areas.size(); ++i)
    {
        if (areas[i] <= tied)
        {
            longest = std::max(longest, length(i));
        }
    }
    for (std::size_t i = 0; i < areas.size(); ++i)
    {
        if (areas[i] <= tied && length(i) >= longest * (1.0 - kNearlyEqual))
        {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// minAreaBoundingRect for a long hull: the corners farthest along, back and across each edge
// only move forward round a convex ring as the edge does, so four calipers walk it once.
int minAreaByCalipers(const RingT& hull)
{
    const std::size_t n = hull.size() - 1;  // distinct corners; the ring is closed
    std::size_t far[4] = {0, 0, 0, 0};      // the largest along, -along, across, -across
    bool started = false;
    std::vector<double> areas(n, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < n; ++i)
    {
        const PointT& origin = hull[i];
        double ux = 0.0, uy = 0.0;
        if (!edgeDirection(hull, i, ux, uy))
        {
            continue;
        }
        auto measure = [&](int k, std::size_t corner) {
            const ProjectionT p = project(hull[corner], origin, ux, uy);
            const double values[4] = {p.along, -p.along, p.across, -p.across};
            return values[k];
        };
        for (int k = 0; k < 4; ++k)
        {
            if (!started)
            {
                for (std::size_t c = 1; c < n; ++c)
                {
                    if (measure(k, c) > measure(k, far[k]))
                    {
                        far[k] = c;
                    }
                }
                continue;
            }
            for (std::size_t steps = 0; steps < n && measure(k, (far[k] + 1) % n) > measure(k, far[k]); ++steps)
            {
                far[k] = (far[k] + 1) % n;
            }
        }
        started = true;
        areas[i] = (measure(2, far[2]) + measure(3, far[3])) * (measure(0, far[0]) + measure(1, far[1]));
    }
    return chooseStartEdge(hull, areas);
}

double startAngle(const PointT& p0, const PointT& p1)
{
    if (std::abs(p0.y() - p1.y()) <= kTolerance)
    {
        return 0.0;
    }
    if (std::abs(p0.x() - p1.x()) <= kTolerance)
    {
        return kHalfPi;
    }
    return -std::atan((p0.y() - p1.y()) / (p0.x() - p1.x()));
}

} // namespace

SegmentT orientationEdge(const RingT& hull, const NelParams& params)
{
    if (!params.m_PreRotationDisable && params.m_RotationStep >= 0)
    {
        const int edge = minAreaBoundingRect(hull);
        if (edge >= 0)
        {
            return ringSegmentAt(hull, static_cast<std::size_t>(edge));
        }
    }
    const BoxT box = ringEnvelope(hull);
    return SegmentT(PointT(box.m_MinX, box.m_MinY), PointT(box.m_MaxX, box.m_MinY));
}

int minAreaBoundingRect(const RingT& hull)
{
    const std::size_t n = hull.size();
    if (n < 2)
    {
        return -1;
    }
    if (n > kCaliperHullPoints)
    {
        return minAreaByCalipers(hull);
    }
    std::vector<double> areas(n - 1, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i + 1 < n; ++i)
    {
        const PointT& origin = hull[i];
        double ux = 0.0, uy = 0.0;
        if (!edgeDirection(hull, i, ux, uy))
        {
            continue;
        }
        double minA = std::numeric_limits<double>::infinity();
        double maxA = -minA;
        double minB = minA;
        double maxB = -minA;
        for (const PointT& p : hull)
        {
            const ProjectionT projection = project(p, origin, ux, uy);
            minA = std::min(minA, projection.along);
            maxA = std::max(maxA, projection.along);
            minB = std::min(minB, projection.across);
            maxB = std::max(maxB, projection.across);
        }
        areas[i] = (maxB - minB) * (maxA - minA);
    }
    return chooseStartEdge(hull, areas);
}

void addRotationVariant(std::vector<IslandVariantT>& variants, PolygonArrayT& rotated, double angle,
                        const PointT& pivot, const NelParams& params, std::int64_t islandIndex)
{
    ScanlinesContainerT raster(rotated, params.m_ScanStep);
    for (const IslandVariantT& existing : variants)
    {
        if (raster.isSimilar(existing.m_Raster, kDuplicateThreshold))
        {
            return;
        }
    }
    std::shared_ptr<ScanlinesContainerT> transposed;
    if (params.m_PackingMode == PACKING_MODE_GROUPS_TOGETHER)
    {
        PolygonArrayT swapped = rotated;
        swapped.swapXY();
        transposed = std::make_shared<ScanlinesContainerT>(swapped, params.m_ScanStep);
    }
    IslandVariantT& variant = variants.emplace_back(variants.size(), std::move(raster));
    IslandPlacementT& placement = variant.m_Placement;
    placement.m_IslandIndex = islandIndex;
    placement.m_Angle = angle;
    placement.m_PivotX = pivot.x();
    placement.m_PivotY = pivot.y();
    placement.m_RasterMinX = variant.m_Raster.box().m_MinX;
    placement.m_RasterMinY = variant.m_Raster.box().m_MinY;
    placement.m_LocationX = std::numeric_limits<double>::quiet_NaN();
    placement.m_LocationY = std::numeric_limits<double>::quiet_NaN();
    placement.m_Box = BoxT{0.0, 0.0, 0.0, 0.0};
    variant.m_pTransposed = std::move(transposed);
}

void rotationVariants(std::vector<IslandVariantT>& variants, const PolygonArrayT& polygons, const SegmentT& edge,
                      const NelParams& params, const IslandMetadataT& metadata, const CancelFlagT* pCancelled)
{
    const int step = (params.m_UseFaceRotationStep && metadata.m_RotationStep != -1) ? metadata.m_RotationStep
                                                                                     : params.m_RotationStep;
    const int count = (params.m_RotationStep == 0 || step == 0) ? 1 : 360 / step;
    variants.reserve(variants.size() + static_cast<std::size_t>(std::max(count, 1)));

    const PointT pivot = edge.second;
    double angle = startAngle(edge.first, edge.second);
    // The turn leaves out an angle a hair from a whole one: the variant reports the turn applied.
    if (isWholeTurn(angle))
    {
        angle = 0.0;
    }
    PolygonArrayT rotated = polygons;
    rotated.rotate(pivot, angle);
    addRotationVariant(variants, rotated, angle, pivot, params, metadata.m_IslandIndex);
    const double turn = step * kDegree;
    for (int i = 1; i < count; ++i)
    {
        // A fine step at a high precision makes one island's turns take seconds.
        if (pCancelled != nullptr && pCancelled->isCancelled())
        {
            throw OpCancelledExceptionT();
        }
        // One step at a time: the copy is turned on from where the previous variant left it.
        rotated.rotate(pivot, turn);
        angle = std::fmod(angle + turn, kTwoPi);
        addRotationVariant(variants, rotated, angle, pivot, params, metadata.m_IslandIndex);
    }
}

} // namespace nelcore
