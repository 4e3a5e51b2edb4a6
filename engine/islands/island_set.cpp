#include "island_set.h"

#include "engine/params/nel_params.h"
#include "engine/pack/pack_solution.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace nelcore
{

void IslandT::absorb(const IslandT& other)
{
    std::vector<PolygonT>& mine = m_Polygons.polygons();
    mine.insert(mine.end(), other.m_Polygons.polygons().begin(), other.m_Polygons.polygons().end());
    m_Metadata.mergeFrom(other.m_Metadata);
}

void IslandT::absorb(IslandT&& other)
{
    std::vector<PolygonT>& mine = m_Polygons.polygons();
    std::vector<PolygonT>& theirs = other.m_Polygons.polygons();
    mine.insert(mine.end(), std::make_move_iterator(theirs.begin()), std::make_move_iterator(theirs.end()));
    theirs.clear();
    m_Metadata.mergeFrom(other.m_Metadata);
}

IslandSetT::IslandSetT(const NelParams& params) : m_pParams(&params) {}

void IslandSetT::normalizeScales()
{
    const int n = m_MovableCount;
    if (n < 2)
    {
        return;
    }
    // Written as >= so that a NaN area is skipped like a missing one.
    auto measured = [](const IslandMetadataT& m) { return m.m_UvArea >= 1e-9 && m.m_Area3d >= 1e-9; };
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const IslandMetadataT& m = m_Islands[i].m_Metadata;
        if (measured(m))
        {
            // An area beyond the float range leaves no ratio to normalise by: the mean would become
            // 0 and every island's scale not a number.
            if (std::isinf(m.m_UvArea) || std::isinf(m.m_Area3d))
            {
                throw std::runtime_error("An island's 3D or UV area is beyond the range the engine holds: its scale "
                                         "cannot be normalised");
            }
            sum += static_cast<double>(m.m_UvArea) / m.m_Area3d;
        }
    }
    const double mean = sum / n;
    for (int i = 0; i < n; ++i)
    {
        IslandT& island = m_Islands[i];
        if (measured(island.m_Metadata))
        {
            rescale(island, std::sqrt(mean * island.m_Metadata.m_Area3d / island.m_Metadata.m_UvArea));
        }
    }
}

int IslandSetT::packedCount() const
{
    const int islandTotal = static_cast<int>(m_Islands.size());
    return params().m_PackToOthers ? std::clamp(m_MovableCount, 0, islandTotal) : islandTotal;
}

bool IslandSetT::measureRescalable(double& totalArea, double& longest)
{
    totalArea = 0.0;
    longest = 0.0;
    if (params().m_FixedScale)
    {
        return false;
    }
    const int packed = packedCount();
    for (int i = 0; i < packed; ++i)
    {
        PolygonArrayT& polygons = m_Islands[static_cast<std::size_t>(i)].m_Polygons;
        try
        {
            totalArea += polygons.calcArea();
            const BoxT& box = polygons.calcEnvelope();
            const double diagonal = std::hypot(box.width(), box.height());
            if (std::isfinite(diagonal))
            {
                longest = std::max(longest, diagonal);
            }
        }
        catch (...)
        {
            // The island fails again where it is prepared for packing, which reports it.
        }
    }
    return true;
}

void IslandSetT::scaleDownLargeUvUnits(double maxArea)
{
    double total = 0.0;
    double longest = 0.0;
    if (!measureRescalable(total, longest))
    {
        return;
    }
    // Islands of little or no area can still be long: a line 19 units long has no area, yet each
    // of its turns takes 9,500 rows at a precision of 500, and the row search between two such
    // lines grows with the cube of that. No island is longer than the side of a layout of the
    // largest area packed at its own size.
    const double longestKept = std::sqrt(maxArea);
    double factor = 1.0;
    if (total > maxArea)
    {
        factor = std::sqrt(maxArea / total);
    }
    if (longest * factor > longestKept)
    {
        factor = longestKept / longest;
    }
    if (!(factor < 1.0))
    {
        return;
    }
    rescalePacked(factor);
}

void IslandSetT::scaleUpSmallUvUnits(double margin)
{
    double total = 0.0;
    double longest = 0.0;
    if (!measureRescalable(total, longest))
    {
        return;
    }
    // The engine's tolerances and its scan step are fixed lengths: a map smaller than them is
    // packed as specks on a raster coarser than the islands, and placed too small for float UVs
    // to keep their shapes. Scaled by a power of two, the islands and the placement record's
    // scale stay exact.
    const double extent = std::max(std::sqrt(total), longest) + margin;
    if (!(extent > 0.0) || !(extent < kSmallestPackedExtent))
    {
        return;
    }
    int exponent = 0;
    std::frexp(extent, &exponent);
    rescalePacked(std::ldexp(1.0, -exponent));
}

void IslandSetT::rescalePacked(double factor)
{
    m_UvUnitScale = factor;
    const int packed = packedCount();
    for (int i = 0; i < packed; ++i)
    {
        rescale(m_Islands[static_cast<std::size_t>(i)], factor);
    }
}

void IslandSetT::rescale(IslandT& island, double factor)
{
    // The polygons take the factor the float scale records, so that the placement record moves
    // the caller's points exactly as the packed polygons moved.
    const float scale = static_cast<float>(island.m_Metadata.m_Scale * factor);
    const double exact = static_cast<double>(scale) / static_cast<double>(island.m_Metadata.m_Scale);
    // Taken off its own corner first: the island is scaled in its own frame.
    const BoxT box = island.m_Polygons.calcEnvelope();
    if (box.m_MinX <= box.m_MaxX && box.m_MinY <= box.m_MaxY && (box.m_MinX != 0.0 || box.m_MinY != 0.0))
    {
        const double current = island.m_Metadata.m_Scale;
        island.m_OriginX += box.m_MinX / current;
        island.m_OriginY += box.m_MinY / current;
        island.m_Polygons.translate(PointT(-box.m_MinX, -box.m_MinY));
    }
    island.m_Polygons.scale(exact, exact);
    island.m_Metadata.m_Scale = scale;
}

std::set<int> IslandSetT::memberIslands(int islandIndex) const
{
    if (!m_pLockMap)
    {
        return {islandIndex};
    }
    if (islandIndex < m_MovableCount)
    {
        const auto found = m_pLockMap->m_Members.find(islandIndex);
        return found == m_pLockMap->m_Members.end() ? std::set<int>() : found->second;
    }
    return {islandIndex - m_MovableCount + m_pLockMap->m_SourceMovableCount};
}

void IslandSetT::splitFlags(std::vector<int>& flags) const
{
    if (!m_pLockMap)
    {
        return;
    }
    std::vector<int> split;
    split.reserve(m_pLockMap->m_CompositeOf.size());
    for (int composite : m_pLockMap->m_CompositeOf)
    {
        const bool known = composite >= 0 && static_cast<std::size_t>(composite) < flags.size();
        split.push_back(known ? flags[composite] : 0);
    }
    flags = std::move(split);
}

void IslandSetT::fillSolution(PackSolutionT& solution) const
{
    if (solution.m_pExportedSolutions)
    {
        return;
    }
    auto records = std::make_unique<ArrayT<NelIslandPackSolutionT>>();
    records->reserve(static_cast<std::size_t>(m_pLockMap ? m_pLockMap->m_SourceMovableCount : m_MovableCount));
    for (const IslandPlacementT& placement : solution.m_Placements)
    {
        const IslandT& island = m_Islands.at(static_cast<std::size_t>(placement.m_IslandIndex));
        NelIslandPackSolutionT record = PackSolutionT::toIslandPackSolution(
            placement, static_cast<double>(island.m_Metadata.m_Scale), island.m_OriginX, island.m_OriginY);
        if (!m_pLockMap)
        {
            records->pushBack(record);
            continue;
        }
        const auto members = m_pLockMap->m_Members.find(static_cast<int>(placement.m_IslandIndex));
        if (members == m_pLockMap->m_Members.end())
        {
            continue;
        }
        for (int member : members->second)
        {
            record.m_IslandIndex = member;
            records->pushBack(record);
        }
    }
    solution.m_pExportedSolutions = std::move(records);
}

} // namespace nelcore
