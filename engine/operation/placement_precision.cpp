#include "placement_precision.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace nelcore
{

namespace
{

// Two single-precision roundings: one of the record's values, one of the caller's arithmetic.
constexpr double kFloatRounding = 0x1p-23;

struct IslandPointsT
{
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    double largestCoordinate = 0.0;
    bool any = false;

    void add(double x, double y)
    {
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
        largestCoordinate = std::max({largestCoordinate, std::fabs(x), std::fabs(y)});
    }
    double extent() const { return std::max(maxX - minX, maxY - minY); }
};

} // namespace

PlacementPrecisionT largestIslandPrecision(const UvDataT& uv, float aspectRatio,
                                           const std::vector<std::set<int>>& islandFaces,
                                           const ArrayT<NelIslandPackSolutionT>& records)
{
    PlacementPrecisionT largest;
    for (const NelIslandPackSolutionT& r : records)
    {
        if (r.m_IslandIndex < 0 || static_cast<std::size_t>(r.m_IslandIndex) >= islandFaces.size())
        {
            continue;
        }
        IslandPointsT points;
        for (int face : islandFaces[static_cast<std::size_t>(r.m_IslandIndex)])
        {
            if (face < 0 || static_cast<std::size_t>(face) >= uv.m_FaceCount)
            {
                continue;
            }
            for (int v : uv.m_pFaceArray[face].m_VertIndices)
            {
                if (v >= 0 && static_cast<std::size_t>(v) < uv.m_VertCount)
                {
                    const auto& coords = uv.m_pVertArray[v].m_UvCoords;
                    points.add(static_cast<double>(coords[0] * aspectRatio), static_cast<double>(coords[1]));
                }
            }
        }
        const double scale = std::fabs(static_cast<double>(r.m_Scale));
        const double divisor = std::fabs(static_cast<double>(r.m_Divisor));
        const double placedExtent = points.extent() * scale / divisor;
        if (!points.any || !(placedExtent > largest.m_PlacedExtent) || !std::isfinite(placedExtent))
        {
            continue;
        }
        // Every step of the placement is rounded to a float step of the values it adds up: the
        // island's points scaled, the pivot and offset, then the placed point itself.
        const double turned = points.largestCoordinate * scale +
                              std::max(std::fabs(r.m_Pivot[0]), std::fabs(r.m_Pivot[1])) +
                              std::max(std::fabs(r.m_Offset[0]), std::fabs(r.m_Offset[1]));
        const double placed = turned / divisor + std::max(std::fabs(r.m_PostOffset[0]), std::fabs(r.m_PostOffset[1]));
        largest.m_PlacedExtent = placedExtent;
        largest.m_RelativeError = kFloatRounding * (turned / divisor + placed) / placedExtent;
        largest.m_InputError = 0.5 * kFloatRounding * points.largestCoordinate / points.extent();
    }
    return largest;
}

} // namespace nelcore
