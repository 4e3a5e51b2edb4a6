// Whether points and segments lie in a set of polygons (their union, boundaries included),
// answered through an index of the polygons' ring edges: each question looks only at the edges
// near it, so checking the corners and edges of many faces against a long outline grows with
// n log n rather than with the product of both sizes.
#pragma once

#include "engine/geometry/polygon.h"
#include "engine/geometry/segment_index.h"

#include <boost/geometry/strategies/cartesian/point_in_poly_winding.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace nelcore
{

// Keeps scratch storage for its questions: one thread asks at a time.
class PolygonCoverT
{
public:
    // Indexes the rings of the polygons (copied: the polygons may change afterwards). With
    // `floatPoints`, some of their points were kept as floats (points made where an outline crosses
    // itself), and the distance the questions forgive includes a float's rounding.
    explicit PolygonCoverT(const std::vector<const PolygonT*>& polygons, bool floatPoints = true);

    // True when some polygon covers the point, its boundary included: the answer of
    // boost::geometry::covered_by for each polygon, by the same winding rule.
    bool covers(const PointT& point) const;

    // True when the point lies in the polygons or within coversSegment's distance of their outline.
    bool coversNear(const PointT& point) const;

    // True when the whole segment a-b lies in the polygons, up to a distance of 1e-6 of their
    // extent, plus a float's rounding of their coordinates with floatPoints (rounding along an
    // edge that runs on the outline must not count as leaving it).
    // The segment is cut where it meets a ring edge; each piece is judged by its middle, and a
    // piece along a ring edge lies on the boundary. Covered ends are not checked again: the caller
    // tests them with covers first.
    bool coversSegment(const PointT& a, const PointT& b) const;

    // True when the segment a-b has a common point with some ring edge, end points included.
    bool meetsSegment(const PointT& a, const PointT& b) const;

    // Calls visit(edge) for every ring edge whose envelope meets the box, in no set order, until
    // visit returns true. True when visit did.
    template <typename Visit> bool anyEdgeNear(const BoxT& box, Visit visit) const
    {
        return m_Index.anyNear(box, [&](std::size_t i) { return visit(m_Index.segment(i)); });
    }

private:
    using WindingT = boost::geometry::strategy::within::cartesian_winding<PointT, PointT>;

    // Within a tiny distance of some ring edge.
    bool nearOutline(const PointT& point) const;

    struct RingInfoT
    {
        std::size_t polygon;
        bool outer;
    };
    std::vector<RingInfoT> m_Rings;             // outer ring first, then its holes, per polygon
    std::vector<BoxT> m_PolygonBoxes;
    std::vector<std::size_t> m_SegmentRing;     // per indexed segment
    SegmentIndexT m_Index;
    BoxT m_Bounds;
    double m_Largest;    // the largest coordinate, in magnitude
    double m_Tolerance;
    // Reused storage of one question at a time.
    mutable std::vector<BoxT> m_Rays;
    mutable std::vector<std::size_t> m_Segments;
    mutable std::vector<std::pair<std::size_t, std::size_t>> m_Hits;  // (ring, segment)
    mutable std::vector<double> m_Cuts;
    mutable std::vector<std::pair<double, double>> m_Along;
    mutable std::vector<PointT> m_Points;
};

} // namespace nelcore
