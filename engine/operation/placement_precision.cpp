/*
 * Measures, island by island, how far rounding a packed layout back into float UVs moves each
 * point from where the layout puts it, and returns the island that fares worst. Each record's
 * faces are walked once, and their points give the island's extent, largest coordinate and polygon
 * area in the engine frame. PlacedIslandT maps each point both to its exact place and to the float
 * UV the caller keeps. Islands too flat to hold a shape are dropped before any comparison.
 */
#include "placement_precision.h"

#include <nelcore/placed_uv.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace nelcore
{

namespace
{

// Half a float step relative to a value's size.
constexpr double kHalfFloatStep = 0x1p-24;

// Bounding box of the points added so far; any stays false until the first point, so an island
// with no valid vertices has no extent.
struct ExtentT
{
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool any = false;

    void add(double x, double y)
    {
        // The first point seeds all four bounds, so the zero defaults never widen the box; the min
        // and max calls below then leave it unchanged.
        if (!any)
        {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    double extent() const { return std::max(maxX - minX, maxY - minY); }
};

} // namespace

PlacementPrecisionT worstIslandPrecision(const UvDataT& uv, float aspectRatio,
                                         const std::vector<std::set<int>>& islandFaces,
                                         const ArrayT<NelIslandPackSolutionT>& records)
{
    PlacementPrecisionT worst;
    for (const NelIslandPackSolutionT& r : records)
    {
        if (r.m_IslandIndex < 0 || static_cast<std::size_t>(r.m_IslandIndex) >= islandFaces.size())
        {
            continue;
        }
        const PlacedIslandT placed(r);
        ExtentT points;
        double largestCoordinate = 0.0;
        double largestMove = 0.0;
        double area = 0.0;
        for (int face : islandFaces[static_cast<std::size_t>(r.m_IslandIndex)])
        {
            if (face < 0 || static_cast<std::size_t>(face) >= uv.m_FaceCount)
            {
                continue;
            }
            double faceArea = 0.0;
            bool first = true;
            double firstX = 0.0, firstY = 0.0, lastX = 0.0, lastY = 0.0;
            for (int v : uv.m_pFaceArray[face].m_VertIndices)
            {
                if (v < 0 || static_cast<std::size_t>(v) >= uv.m_VertCount)
                {
                    continue;
                }
                const auto& coords = uv.m_pVertArray[v].m_UvCoords;
                // u is scaled by the aspect ratio first, so extents, areas and moves are all
                // measured in the engine frame.
                const double x = static_cast<double>(coords[0] * aspectRatio), y = coords[1];
                points.add(x, y);
                largestCoordinate = std::max({largestCoordinate, std::fabs(x), std::fabs(y)});
                if (first)
                {
                    firstX = x;
                    firstY = y;
                    first = false;
                }
                else
                {
                    // Fan from the first vertex: the shoelace term of each later vertex with the
                    // one before it. For (0,0),(1,0),(0,1) the second vertex adds 0 and the third
                    // adds 1, so the area gains 0.5.
                    faceArea += (lastX - firstX) * (y - firstY) - (x - firstX) * (lastY - firstY);
                }
                lastX = x;
                lastY = y;
                // Where the layout puts the point, and where the caller's float UV keeps it.
                const std::array<double, 2> exact = placed.point(x, y);
                const std::array<float, 2> kept = PlacedIslandT::keptUv(exact, aspectRatio);
                // Compares the kept float UV, scaled back into the engine frame, with the exact
                // placement in doubles.
                largestMove =
                    std::max(largestMove, std::hypot(static_cast<double>(kept[0]) * aspectRatio - exact[0],
                                                     static_cast<double>(kept[1]) - exact[1]));
            }
            area += 0.5 * std::fabs(faceArea);
        }
        const double extent = points.extent();
        const double placedExtent = extent * std::fabs(static_cast<double>(r.m_Scale) / r.m_Divisor);
        if (!points.any || !(extent > 0.0) || !(placedExtent > 0.0) || !std::isfinite(placedExtent))
        {
            continue;
        }
        // Input rounding as a share of the extent: a largest coordinate of 1 and an extent of
        // 2^-10 give 2^-24 * 2^10 = 2^-14.
        const double inputError = kHalfFloatStep * largestCoordinate / extent;
        // An island no wider than its own UVs' rounding is a line or a point as far as they tell:
        // it has no shape to keep.
        if (!(area > inputError * extent * extent))
        {
            continue;
        }
        PlacementPrecisionT island;
        island.m_Island = r.m_IslandIndex;
        island.m_PlacedExtent = placedExtent;
        island.m_RelativeError = largestMove / placedExtent;
        island.m_InputError = inputError;
        const double excess = island.excess();
        // An island that loses its shape by more than any before it, or while none loses it the
        // largest one placed.
        const bool worse = worst.m_Island < 0 ||
                           (excess > 1.0 ? excess > worst.excess()
                                         : worst.excess() <= 1.0 && placedExtent > worst.m_PlacedExtent);
        // The first island measured always replaces the starting index of -1. Once the worst
        // island exceeds its allowance, an island within its allowance never replaces it.
        if (worse)
        {
            worst = island;
        }
    }
    return worst;
}

} // namespace nelcore
