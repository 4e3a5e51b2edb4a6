#include "engine/pack/pack_solution.h"

#include <cmath>
#include <utility>

namespace nelcore
{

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

NelIslandPackSolutionT PackSolutionT::toIslandPackSolution(const IslandPlacementT& placement, double islandScale)
{
    const int island = static_cast<int>(static_cast<std::uint32_t>(placement.m_IslandIndex & 0xFFFFFFFF));
    const double scale = placement.m_Scale * islandScale;
    NelIslandPackSolutionT record(
        island, static_cast<float>(scale), static_cast<float>(placement.m_Angle),
        {{static_cast<float>(placement.m_PivotX), static_cast<float>(placement.m_PivotY)}},
        {{static_cast<float>(placement.m_LocationX - placement.m_RasterMinX),
          static_cast<float>(placement.m_LocationY - placement.m_RasterMinY)}},
        static_cast<float>(placement.m_Divisor),
        {{static_cast<float>(placement.m_PostOffsetX), static_cast<float>(placement.m_PostOffsetY)}});
    if (!(scale > 0.0) || !(record.m_Scale > 0.0f) || !(record.m_Divisor > 0.0f))
    {
        return record;
    }

    // The record is single precision. Far from the origin the rounding of its scale, angle and
    // pivot alone moves an island by several float steps, more than a small margin; so the offset
    // is fitted to bring the point the pivot stands for to where the placement puts it, which
    // leaves the rounding of the offset itself.
    const double refX = placement.m_PivotX / scale;
    const double refY = placement.m_PivotY / scale;
    IslandPlacementT exact = placement;
    exact.m_Scale = scale;
    const PointT target = exact.apply(PointT(refX, refY));

    const double c = std::cos(static_cast<double>(record.m_Angle));
    const double s = std::sin(static_cast<double>(record.m_Angle));
    const double x = refX * static_cast<double>(record.m_Scale) - static_cast<double>(record.m_Pivot[0]);
    const double y = refY * static_cast<double>(record.m_Scale) - static_cast<double>(record.m_Pivot[1]);
    const double turnedX = static_cast<double>(record.m_Pivot[0]) + c * x - s * y;
    const double turnedY = static_cast<double>(record.m_Pivot[1]) + s * x + c * y;
    const double divisor = static_cast<double>(record.m_Divisor);
    const double offsetX = (target.x() - static_cast<double>(record.m_PostOffset[0])) * divisor - turnedX;
    const double offsetY = (target.y() - static_cast<double>(record.m_PostOffset[1])) * divisor - turnedY;
    if (std::isfinite(offsetX) && std::isfinite(offsetY))
    {
        record.m_Offset = {{static_cast<float>(offsetX), static_cast<float>(offsetY)}};
    }
    return record;
}

} // namespace nelcore
