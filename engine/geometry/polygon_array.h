// The shape of one island: its polygons with cached area, convex-hull area and envelope.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/geometry/polygon.h"

#include <cstddef>
#include <vector>

namespace nelcore
{

struct MergeWorkT;

class PolygonArrayT
{
public:
    PolygonArrayT() = default;
    explicit PolygonArrayT(std::vector<PolygonT> polygons) : m_Polygons(std::move(polygons)) {}

    std::vector<PolygonT>& polygons() { return m_Polygons; }
    const std::vector<PolygonT>& polygons() const { return m_Polygons; }

    // Cached values; each throws InvalidValueErrorT when its cache has not been filled.
    double getArea() const;
    double getHullArea() const;
    const BoxT& getEnvelope() const;

    // Merges the overlapping polygons in place (mergeOverlappingPolygons), then returns the summed
    // area of the remaining polygons (outer ring minus holes). Cached.
    double calcArea();
    // The signed area of calcHull's ring, 0 when it has fewer than four points. Cached.
    double calcHullArea();
    // With one polygon: the envelope of its outer ring, or of its holes when the outer ring is
    // empty. Otherwise: the envelope of the points of all outer rings (the inverted box for none).
    // Cached.
    const BoxT& calcEnvelope();
    // Marks all three caches invalid and zeroes the cached areas.
    void invalidateCaches();
    // Caches the summed area of the polygons as they are: the caller has just merged them, and
    // calcArea then does not merge them again.
    void cacheMergedArea();

    // The closed, clockwise convex hull of: with one polygon, its outer ring (an empty ring when
    // that is empty); otherwise every point of every outer ring.
    RingT calcHull() const;
    // The summed area of the polygons as they are (no merge).
    double sumAreas() const;
    // The points of every ring, the closing point counted.
    std::size_t pointCount() const;

    // Rotates every ring counter-clockwise by angle radians about pivot (rotateRingAboutPoint).
    // The envelope cache becomes invalid; the areas are kept.
    void rotate(const PointT& pivot, double angle);
    // Multiplies x by sx and y by sy; valid caches are scaled along.
    void scale(double sx, double sy);
    // Adds offset to every point; a valid envelope is shifted along.
    void translate(const PointT& offset);
    // Exchanges x and y of every point (rings keep their point order); a valid envelope is swapped.
    void swapXY();

    // True when some polygon of this array intersects some polygon of the other (outlines meet or
    // cross, or one lies within the other).
    bool overlaps(const PolygonArrayT& other) const;

    // Drops the points at which an outline turns by no more than 0.2 degrees, on every outer and
    // inner ring. A ring whose simplified form would not be a valid ring of its kind (outer:
    // clockwise; hole: counter-clockwise) is kept as it was. Caches are not touched.
    void simplify();

    // Fills out with this array's polygons grown by distance. distance <= 0 copies this array
    // (polygons and caches). Each polygon is grown by offsetPolygon; when that fails with
    // InvalidIslandsErrorT or Clipper's range error, by bufferPolygonMiter with a miter limit of
    // 1.5. Throws InvalidIslandsErrorT when the distance or a coordinate is not finite or the
    // fallback gives nothing, and OpCancelledExceptionT when `cancel` is set while an outline of
    // many corners grows. out's caches are not touched.
    void offset(PolygonArrayT& out, double distance, const CancelFlagT* cancel = nullptr) const;
    // Fills out with this array's polygons grown by distance with a round join of 36 points per
    // circle. distance <= 0 copies this array. Throws InvalidIslandsErrorT when the distance or a
    // coordinate is not finite or a buffer gives nothing.
    void offsetRound(PolygonArrayT& out, double distance) const;

private:
    std::vector<PolygonT> m_Polygons;
    bool m_AreaValid = false;
    double m_Area = 0.0;
    bool m_HullAreaValid = false;
    double m_HullArea = 0.0;
    bool m_EnvelopeValid = false;
    BoxT m_Envelope = invertedBox();
};

// Replaces every group of polygons of the array that overlap or share stretches of edges by their
// union, in place, and drops polygons that repeat another point for point; see polygon_merge.cpp.
// Polygons that only touch at points stay as they are, and so do two polygons whose union would
// lose a corner of either. A polygon thinner than a millionth of the array's
// extent is united with nothing: it is dropped where the other polygons hold it, else kept as it
// is. The pieces keep the order of the first polygon each came from. Arrays of fewer than two
// polygons are left alone; caches are not touched. Throws OpCancelledExceptionT when `cancel` is
// set on the way. Counts its work into `work` when given.
void mergeOverlappingPolygons(PolygonArrayT& array, const CancelFlagT* cancel = nullptr, MergeWorkT* work = nullptr);

} // namespace nelcore
