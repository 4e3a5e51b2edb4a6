// Rotation variants: the orientations an island is tried in, each with the raster of its rotated
// shape and the part of the placement record the orientation fixes. Orientations whose rasters are
// nearly identical to an earlier one's are dropped, so symmetric islands are searched fewer times.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/pack/pack_solution.h"
#include "engine/pack/scanlines.h"

#include <nelcore/records.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace nelcore
{

class NelParams;

// One orientation of one island.
struct IslandVariantT
{
    IslandVariantT(std::uint64_t variantIndex, ScanlinesContainerT raster)
        : m_VariantIndex(variantIndex), m_Raster(std::move(raster))
    {
    }

    std::uint64_t m_VariantIndex;  // position in its island's variant list
    ScanlinesContainerT m_Raster;  // the rotated, grown shape; its box is the rotated envelope
    // Island index, angle, pivot and raster min are set here; the location starts as NaN and the
    // box as all zero until the island is placed.
    IslandPlacementT m_Placement;
    // The rotated shape with x and y exchanged; only in packing mode 2 (groups together).
    std::shared_ptr<ScanlinesContainerT> m_pTransposed;
};

// The variants of one island for one (margin, scale) request, with the polygons they were built
// from: the island scaled by the request's scale and grown by half its margin.
struct IslandVariantsT
{
    std::vector<IslandVariantT> m_Variants;
    PolygonArrayT m_Grown;
};

// The orientation edge of an island: the hull edge of the minimum-area enclosing rectangle, or
// the bottom edge of the hull's bounding box when pre-rotation is off, the rotation step is
// negative or the hull has no edge at all.
SegmentT orientationEdge(const RingT& hull, const NelParams& params);

// Appends the variants of one island to variants: the polygons turned so that edge (p0 -> p1)
// lies horizontal (start angle 0 for an edge within 1e-5 of horizontal, pi/2 for one within 1e-5
// of vertical, else -atan of its slope; pivot p1), then 360 / s - 1 further turns by s degrees,
// s being the island's own rotation step (metadata) when per-island steps are on and it is not -1,
// else the operation's; none when the operation's step or s is 0. polygons is not changed.
// Throws InvalidIslandsErrorT when a rotated shape cannot be rasterised, and OpCancelledExceptionT
// when *pCancelled (if given) is set before a turn; the variants appended so far stay.
void rotationVariants(std::vector<IslandVariantT>& variants, const PolygonArrayT& polygons, const SegmentT& edge,
                      const NelParams& params, const IslandMetadataT& metadata,
                      const CancelFlagT* pCancelled = nullptr);

// Rasterises the rotated polygons at the operation's scan step and appends them as a new variant
// (with its transposed raster in packing mode 2) unless the raster is similar (threshold 0.1) to
// an existing variant's. Throws InvalidIslandsErrorT when the shape cannot be rasterised.
void addRotationVariant(std::vector<IslandVariantT>& variants, PolygonArrayT& rotated, double angle,
                        const PointT& pivot, const NelParams& params, std::int64_t islandIndex);

// The index i of the hull edge (point i to point i + 1) along which the enclosing rectangle of the
// closed hull ring has the smallest area. Rectangles within a millionth of the smallest count as
// equal, so that rounding does not choose among them: of those the longest edge is taken (the
// first of edges equally long to a millionth). Edges of zero length, and edges whose area is not
// a number, are skipped; when every edge is skipped the result is 0. -1 for a ring of fewer than
// two points.
int minAreaBoundingRect(const RingT& hull);

} // namespace nelcore
