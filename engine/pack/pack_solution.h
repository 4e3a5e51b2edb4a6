// The result of one pack attempt: its status, the measures solutions are compared by, and one
// placement per placed island.
#pragma once

#include "engine/geometry/polygon_array.h"

#include <nelcore/array.h>
#include <nelcore/records.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace nelcore
{

// Where one island went. A point of the island is moved by, in this order: scale by m_Scale,
// rotate by m_Angle about the pivot, translate by (location - raster min), scale by
// 1 / m_Divisor, translate by the post offset. The layout (sixteen 8-byte values) is shared with
// the transform block of a rotation variant, which is copied into it when an island is placed.
struct IslandPlacementT
{
    std::int64_t m_IslandIndex = 0;
    double m_Scale = 1.0;
    double m_Angle = 0.0;  // radians, counter-clockwise
    double m_PivotX = 0.0, m_PivotY = 0.0;
    double m_RasterMinX = 0.0, m_RasterMinY = 0.0;
    double m_LocationX = 0.0, m_LocationY = 0.0;  // relative to the working box's lower-left corner
    double m_PostOffsetX = 0.0, m_PostOffsetY = 0.0;  // the working box's lower-left corner
    double m_Divisor = 1.0;
    BoxT m_Box{0.0, 0.0, 0.0, 0.0};  // the tile box the island was placed in

    // Returns p moved by this placement, in double precision.
    PointT apply(const PointT& p) const;
    // Moves every point of the polygons by this placement; valid caches follow as far as each
    // step allows (the rotation drops the envelope).
    void apply(PolygonArrayT& polygons) const;
};

static_assert(sizeof(IslandPlacementT) == 16 * 8, "the placement is sixteen 8-byte values");

struct PackSolutionT
{
    // Every island placed.
    static constexpr int STATUS_DONE = 0;
    // The attempt failed.
    static constexpr int STATUS_FAILED = 1;
    // Not every island could be placed.
    static constexpr int STATUS_NO_SPACE = 2;
    // Nothing has been stored yet.
    static constexpr int STATUS_NONE = -1;

    // The state after reset.
    PackSolutionT();
    PackSolutionT(PackSolutionT&& other) noexcept;
    // Copies status, areas, divisor, scale and box; takes over the other's placements (leaving
    // its vector empty) and its exported solutions (releasing this one's).
    PackSolutionT& operator=(PackSolutionT&& other) noexcept;
    PackSolutionT(const PackSolutionT&) = delete;
    PackSolutionT& operator=(const PackSolutionT&) = delete;

    // Status -1, areas 0, divisor and scale 1, no placements (capacity kept), no exported
    // solutions, the inverted box.
    void reset();

    // Adds another solution's placements, areas and box to this one and combines the statuses:
    // this -1 takes the other's; else 1 when either is 1, 2 when either is 2, 1 when either is
    // not 0, else 0. Divisor and scale stay. Exported solutions are released. An empty
    // (inverted) box of the other leaves this box as it is.
    void merge(const PackSolutionT& other);

    // Replaces the placements by n identity placements for islands 0 .. n-1 (scale 1, divisor 1,
    // everything else 0, box (0, 0)-(1, 1)).
    void resetToIdentity(std::size_t n);

    // True when this placed less area than the other, or as much but used more.
    bool isWorseThan(const PackSolutionT& other) const;

    // area * scale^2 / divisor^2.
    double areaAtScale(double area) const;
    // length * scale / divisor.
    double toTargetUnits(double length) const;

    // The interface record of one placement of an island whose own polygons were measured from
    // the caller's point (originX, originY) and scaled by islandScale: the island index's low 32
    // bits, the scale times islandScale, the angle and divisor narrowed to float, the pivot the
    // caller's point of the placement's pivot scaled, narrowed to float, the offset location -
    // raster min and the post offset the working box's corner, each moved by what narrowing the
    // others left over at the island's pivot point, so that the record applied in double places
    // that point where the placement does (to a float step of the post offset).
    static NelIslandPackSolutionT toIslandPackSolution(const IslandPlacementT& placement,
                                                       double islandScale = 1.0, double originX = 0.0,
                                                       double originY = 0.0);

    int m_Status;
    double m_PlacedArea;  // in target units
    double m_UsedArea;    // in packing units
    double m_Divisor;     // packing units per target unit
    double m_Scale;       // the scale of the request the attempt was made for
    std::vector<IslandPlacementT> m_Placements;
    // Filled by the island set when the solution is reported; owned here.
    std::unique_ptr<ArrayT<NelIslandPackSolutionT>> m_pExportedSolutions;
    BoxT m_Box;  // union of the boxes the islands were packed into
};

} // namespace nelcore
