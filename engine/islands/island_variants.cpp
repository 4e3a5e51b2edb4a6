#include "island_variants.h"

#include "engine/core/constants.h"
#include "engine/params/nel_params.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nelcore
{

namespace
{

constexpr double kDegree = 0.017453292519943295;
constexpr double kTolerance = 1e-5;
// Rasters this similar to an earlier variant's are the same orientation for the search.
constexpr float kDuplicateThreshold = 0.1f;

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
    int best = -1;
    double bestArea = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < n; ++i)
    {
        const PointT& origin = hull[i];
        const double dx = hull[i + 1].x() - origin.x();
        const double dy = hull[i + 1].y() - origin.y();
        const double length = std::hypot(dx, dy);
        // A repeated hull point gives an edge without a direction.
        if (!(length > 0.0) || !std::isfinite(length))
        {
            continue;
        }
        const double ux = dx / length;
        const double uy = dy / length;
        double minA = std::numeric_limits<double>::infinity();
        double maxA = -minA;
        double minB = minA;
        double maxB = -minA;
        for (const PointT& p : hull)
        {
            const double px = p.x() - origin.x();
            const double py = p.y() - origin.y();
            const double a = ux * px + uy * py;
            const double b = -uy * px + ux * py;
            minA = std::min(minA, a);
            maxA = std::max(maxA, a);
            minB = std::min(minB, b);
            maxB = std::max(maxB, b);
        }
        const double area = (maxB - minB) * (maxA - minA);
        if (area < bestArea)
        {
            bestArea = area;
            best = static_cast<int>(i);
        }
    }
    return best < 0 ? 0 : best;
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
