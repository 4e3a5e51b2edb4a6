#include "engine/pack/pack_solution.h"

#include <cmath>
#include <utility>

namespace nelcore
{

namespace
{

// The value narrowed to float; rest takes what the narrowing dropped. Kept out of line: g++ 12
// turns the x and y copies of this into one vector operation and then reads the narrowed values
// widened back as the unnarrowed ones, which loses the rest.
[[gnu::noinline]] float narrowKeepingRest(double value, double& rest)
{
    const float narrowed = static_cast<float>(value);
    rest = value - static_cast<double>(narrowed);
    return narrowed;
}

} // namespace

PointT IslandPlacementT::apply(const PointT& p) const
{
    const double c = std::cos(m_Angle);
    const double s = std::sin(m_Angle);
    const double x = p.x() * m_Scale - m_PivotX;
    const double y = p.y() * m_Scale - m_PivotY;
    const double rx = m_PivotX + c * x - s * y + (m_LocationX - m_RasterMinX);
    const double ry = m_PivotY + s * x + c * y + (m_LocationY - m_RasterMinY);
    return PointT(rx / m_Divisor + m_PostOffsetX, ry / m_Divisor + m_PostOffsetY);
}

void IslandPlacementT::apply(PolygonArrayT& polygons) const
{
    polygons.scale(m_Scale, m_Scale);
    polygons.rotate(PointT(m_PivotX, m_PivotY), m_Angle);
    polygons.translate(PointT(m_LocationX - m_RasterMinX, m_LocationY - m_RasterMinY));
    polygons.scale(1.0 / m_Divisor, 1.0 / m_Divisor);
    polygons.translate(PointT(m_PostOffsetX, m_PostOffsetY));
}

PackSolutionT::PackSolutionT() { reset(); }

PackSolutionT::PackSolutionT(PackSolutionT&& other) noexcept
    : m_Status(other.m_Status), m_PlacedArea(other.m_PlacedArea), m_UsedArea(other.m_UsedArea),
      m_Divisor(other.m_Divisor), m_Scale(other.m_Scale), m_Placements(std::move(other.m_Placements)),
      m_pExportedSolutions(std::move(other.m_pExportedSolutions)), m_Box(other.m_Box)
{
    other.m_Placements.clear();
}

PackSolutionT& PackSolutionT::operator=(PackSolutionT&& other) noexcept
{
    if (this == &other)
    {
        return *this;
    }
    m_Status = other.m_Status;
    m_PlacedArea = other.m_PlacedArea;
    m_UsedArea = other.m_UsedArea;
    m_Divisor = other.m_Divisor;
    m_Scale = other.m_Scale;
    m_Placements = std::move(other.m_Placements);
    other.m_Placements.clear();
    m_pExportedSolutions = std::move(other.m_pExportedSolutions);
    m_Box = other.m_Box;
    return *this;
}

void PackSolutionT::reset()
{
    m_Status = STATUS_NONE;
    m_PlacedArea = 0.0;
    m_UsedArea = 0.0;
    m_Divisor = 1.0;
    m_Scale = 1.0;
    m_Placements.clear();
    m_pExportedSolutions.reset();
    m_Box = invertedBox();
}

void PackSolutionT::merge(const PackSolutionT& other)
{
    if (m_Status == STATUS_NONE)
    {
        m_Status = other.m_Status;
    }
    else if (m_Status == STATUS_FAILED || other.m_Status == STATUS_FAILED)
    {
        m_Status = STATUS_FAILED;
    }
    else if (m_Status == STATUS_NO_SPACE || other.m_Status == STATUS_NO_SPACE)
    {
        m_Status = STATUS_NO_SPACE;
    }
    else if (m_Status != STATUS_DONE || other.m_Status != STATUS_DONE)
    {
        m_Status = STATUS_FAILED;
    }
    m_PlacedArea += other.m_PlacedArea;
    m_UsedArea += other.m_UsedArea;
    m_pExportedSolutions.reset();
    m_Placements.insert(m_Placements.end(), other.m_Placements.begin(), other.m_Placements.end());
    m_Box.expand(other.m_Box);
}

void PackSolutionT::resetToIdentity(std::size_t n)
{
    m_Placements.clear();
    m_Placements.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        IslandPlacementT placement;
        placement.m_IslandIndex = static_cast<std::int64_t>(i);
        placement.m_Box = unitBox();
        m_Placements.push_back(placement);
    }
}

bool PackSolutionT::isWorseThan(const PackSolutionT& other) const
{
    return m_PlacedArea < other.m_PlacedArea || (m_PlacedArea == other.m_PlacedArea && m_UsedArea > other.m_UsedArea);
}

double PackSolutionT::areaAtScale(double area) const { return area * m_Scale * m_Scale / (m_Divisor * m_Divisor); }

double PackSolutionT::toTargetUnits(double length) const { return length * m_Scale / m_Divisor; }

NelIslandPackSolutionT PackSolutionT::toIslandPackSolution(const IslandPlacementT& placement,
                                                           double islandScale, double originX, double originY)
{
    const int island = static_cast<int>(static_cast<std::uint32_t>(placement.m_IslandIndex & 0xFFFFFFFF));
    const double scale = placement.m_Scale * islandScale;
    // The caller's point that the placement turns the island about.
    const double pivotX = placement.m_PivotX / scale + originX;
    const double pivotY = placement.m_PivotY / scale + originY;
    NelIslandPackSolutionT record(
        island, static_cast<float>(scale), static_cast<float>(placement.m_Angle),
        {{static_cast<float>(pivotX * scale), static_cast<float>(pivotY * scale)}},
        {{static_cast<float>(placement.m_LocationX - placement.m_RasterMinX),
          static_cast<float>(placement.m_LocationY - placement.m_RasterMinY)}},
        static_cast<float>(placement.m_Divisor),
        {{static_cast<float>(placement.m_PostOffsetX), static_cast<float>(placement.m_PostOffsetY)}});
    if (!(scale > 0.0) || !std::isfinite(scale) || !(record.m_Divisor > 0.0f))
    {
        return record;
    }
    // Tiny islands far from the origin at a large scale have a pivot and an offset in the
    // thousands, where floats lie a thousandth apart: each narrowed on its own, they move the
    // island by more than a pixel margin. The record therefore places the island's pivot point
    // where the placement does: the offset takes up what the narrowed scale, angle and pivot
    // leave over, and the post offset, a value near the box, what the narrowed offset leaves
    // over. Other points differ only by the narrowing times their distance from the pivot.
    const double offsetX = placement.m_LocationX - placement.m_RasterMinX;
    const double offsetY = placement.m_LocationY - placement.m_RasterMinY;
    const double placedX = (placement.m_PivotX + offsetX) / placement.m_Divisor;
    const double placedY = (placement.m_PivotY + offsetY) / placement.m_Divisor;

    const double recordScale = record.m_Scale;
    const double ex = pivotX * recordScale - record.m_Pivot[0];
    const double ey = pivotY * recordScale - record.m_Pivot[1];
    const double c = std::cos(static_cast<double>(record.m_Angle));
    const double s = std::sin(static_cast<double>(record.m_Angle));
    const double turnedX = record.m_Pivot[0] + (c * ex - s * ey);
    const double turnedY = record.m_Pivot[1] + (s * ex + c * ey);
    const double divisor = record.m_Divisor;
    double restX = 0.0, restY = 0.0;
    record.m_Offset = {{narrowKeepingRest(placedX * divisor - turnedX, restX),
                        narrowKeepingRest(placedY * divisor - turnedY, restY)}};
    record.m_PostOffset = {{static_cast<float>(placement.m_PostOffsetX + restX / divisor),
                            static_cast<float>(placement.m_PostOffsetY + restY / divisor)}};
    return record;
}

} // namespace nelcore
