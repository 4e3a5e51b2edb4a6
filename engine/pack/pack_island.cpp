#include "engine/pack/pack_island.h"

#include "engine/core/constants.h"
#include "engine/params/nel_params.h"
#include "engine/core/parallel_work.h"
#include "engine/geometry/unit_offset.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>
#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

// Clipping seldom cuts an island into more pieces than this.
constexpr std::size_t kExpectedPieces = 20;

} // namespace

PackIslandT::PackIslandT(const NelParams& params, const IslandT& island)
    : m_pParams(&params), m_Metadata(island.m_Metadata), m_Polygons(island.m_Polygons)
{
}

PackIslandT::PackIslandT(PackIslandT&& other) noexcept
    : m_pParams(other.m_pParams), m_Metadata(other.m_Metadata), m_Polygons(std::move(other.m_Polygons)),
      m_pCancelled(other.m_pCancelled), m_SmallestWidth(other.m_SmallestWidth), m_Variants(std::move(other.m_Variants)), m_pLastUsed(other.m_pLastUsed)
{
    // Map nodes move with the map, so the last used entry stays valid here.
    other.m_pLastUsed = nullptr;
}

IslandVariantsT& PackIslandT::getVariants(const PackRequestT& request)
{
    if (m_pLastUsed != nullptr && m_pLastUsed->first == request)
    {
        return m_pLastUsed->second;
    }
    auto found = m_Variants.find(request);
    if (found != m_Variants.end())
    {
        m_pLastUsed = &*found;
        return found->second;
    }
    // Built apart and moved in, so that a failure leaves no half-built entry behind.
    IslandVariantsT entry;
    buildVariants(request, entry);
    auto inserted = m_Variants.emplace(request, std::move(entry)).first;
    m_pLastUsed = &*inserted;
    return inserted->second;
}

void PackIslandT::keepVariantsOf(const std::vector<PackRequestT>& kept)
{
    for (auto entry = m_Variants.begin(); entry != m_Variants.end();)
    {
        if (std::find(kept.begin(), kept.end(), entry->first) != kept.end())
        {
            ++entry;
            continue;
        }
        if (m_pLastUsed == &*entry)
        {
            m_pLastUsed = nullptr;
        }
        entry = m_Variants.erase(entry);
    }
}

long long PackIslandT::variantWork(const PackRequestT& request) const
{
    if (m_Variants.count(request) != 0)
    {
        return 0;
    }
    // The island is grown, then turned and rasterised once per rotation.
    const int step = m_pParams->m_RotationStep;
    const long long rotations = step > 0 ? 360 / step : 1;
    return kHeavyPointWork * rotations * static_cast<long long>(m_Polygons.pointCount());
}

double PackIslandT::rasterArea(const PackRequestT& request) const
{
    const auto smallest = [](const IslandVariantsT& entry) {
        double area = std::numeric_limits<double>::infinity();
        for (const IslandVariantT& variant : entry.m_Variants)
        {
            area = std::min(area, variant.m_Raster.coveredArea());
        }
        return entry.m_Variants.empty() ? 0.0 : area;
    };
    const auto found = m_Variants.find(request);
    if (found != m_Variants.end())
    {
        return smallest(found->second);
    }
    IslandVariantsT entry;
    buildVariants(request, entry);
    return smallest(entry);
}

IslandVariantsT& PackIslandT::getVariantsWithArea(const PackRequestT& request, bool computeArea)
{
    IslandVariantsT& entry = getVariants(request);
    if (computeArea)
    {
        entry.m_Grown.calcArea();
    }
    return entry;
}

void PackIslandT::buildVariants(const PackRequestT& request, IslandVariantsT& entry) const
{
    // Grown at unit size: a layout divided into its box afterwards magnifies whatever the growing
    // rounds off as much as the layout is small (a lone island a hundred thousand times smaller
    // than its tile was put partly outside it).
    PolygonArrayT polygons = m_Polygons;
    if (request.m_Scale != 1.0)
    {
        polygons.scale(request.m_Scale, request.m_Scale);
    }
    offsetAtUnitSize(std::move(polygons), entry.m_Grown, 0.5 * request.m_Margin, OffsetJoinT::MITER, m_pCancelled);
    const RingT hull = entry.m_Grown.calcHull();
    rotationVariants(entry.m_Variants, entry.m_Grown, orientationEdge(hull, *m_pParams), *m_pParams, m_Metadata,
                     m_pCancelled);
}

double PackIslandT::similarityScale()
{
    const BoxT& box = m_Polygons.calcEnvelope();
    // A variant is the island turned about a point: none is taller than the envelope's diagonal.
    // One row less than the bound keeps the rounding of the turn from adding a row.
    const double extent = std::hypot(box.width(), box.height());
    const double limit = (kMaxSimilarityRows - 1.0) * static_cast<double>(m_pParams->m_ScanStep);
    double scale = 1.0;
    if (!std::isfinite(extent) || !(limit > 0.0))
    {
        // Rasterising refuses such an island, whatever its scale.
        return scale;
    }
    // Not so far down that unscaling overflows.
    while (extent * scale > limit && scale > 0x1p-1000)
    {
        scale *= 0.5;
    }
    return scale;
}

PackRequestT PackIslandT::similarityRequest(PackIslandT& other)
{
    return PackRequestT{0.0, std::min(similarityScale(), other.similarityScale())};
}

bool PackIslandT::isSimilarTo(PackIslandT& other, float t, std::size_t* pFirst, std::size_t* pSecond)
{
    const PackRequestT request = similarityRequest(other);
    const std::vector<IslandVariantT>& mine = getVariants(request).m_Variants;
    const std::vector<IslandVariantT>& theirs = other.getVariants(request).m_Variants;
    double best = std::numeric_limits<double>::infinity();
    std::size_t bestFirst = 0;
    std::size_t bestSecond = 0;
    // Only a pair better than the best so far matters, so each comparison stops once it cannot be.
    for (std::size_t i = 0; i < mine.size() && best > 0.0; ++i)
    {
        for (std::size_t j = 0; j < theirs.size() && best > 0.0; ++j)
        {
            const double ratio = mine[i].m_Raster.similarityRatio(theirs[j].m_Raster, t, best);
            if (ratio < best)
            {
                best = ratio;
                bestFirst = i;
                bestSecond = j;
            }
        }
    }
    if (pFirst != nullptr)
    {
        *pFirst = bestFirst;
    }
    if (pSecond != nullptr)
    {
        *pSecond = bestSecond;
    }
    return static_cast<double>(t) > best;
}

bool BoxLessT::operator()(const BoxT& a, const BoxT& b) const
{
    return std::tie(a.m_MinX, a.m_MinY, a.m_MaxX, a.m_MaxY) < std::tie(b.m_MinX, b.m_MinY, b.m_MaxX, b.m_MaxY);
}

StaticIslandT::StaticIslandT(const NelParams& params, const IslandT& island)
    : m_pParams(&params), m_Polygons(island.m_Polygons), m_Metadata(island.m_Metadata)
{
}

StaticIslandT::StaticIslandT(const StaticIslandT&) : m_pParams(nullptr)
{
    throw std::runtime_error("Unexpected constructor was called");
}

const StaticIslandRasterT& StaticIslandT::rasterFor(const BoxT& box)
{
    boost::lock_guard<boost::mutex> lock(m_Mutex);
    auto found = m_Rasters.find(box);
    if (found != m_Rasters.end())
    {
        return found->second;
    }
    StaticIslandRasterT entry(m_pParams->m_ScanStep);
    computeRaster(box, entry);
    return m_Rasters.emplace(box, std::move(entry)).first->second;
}

void StaticIslandT::computeRaster(const BoxT& box, StaticIslandRasterT& entry) const
{
    std::vector<PolygonT>& pieces = entry.m_Pieces.polygons();
    pieces.reserve(kExpectedPieces);
    for (const PolygonT& polygon : m_Grown.polygons())
    {
        std::vector<PolygonT> clipped;
        bg::intersection(polygon, box, clipped);
        for (PolygonT& piece : clipped)
        {
            pieces.push_back(std::move(piece));
        }
    }
    if (pieces.empty())
    {
        return;
    }
    const float step = m_pParams->m_ScanStep;
    try
    {
        // The raster's rows lie on the box's row grid, where islands are placed, so that they
        // cover the island exactly where the placed islands' rows do. Rasterising fills the
        // pieces' envelope, which later copies of them keep.
        const double stepD = static_cast<double>(step);
        const double rowsBelow = std::floor((entry.m_Pieces.calcEnvelope().m_MinY - box.m_MinY) / stepD);
        entry.m_Raster = ScanlinesContainerT(entry.m_Pieces, step, box.m_MinY + std::max(0.0, rowsBelow) * stepD);
        if (m_pParams->m_PackingMode == PACKING_MODE_GROUPS_TOGETHER)
        {
            PolygonArrayT swapped = entry.m_Pieces;
            swapped.swapXY();
            entry.m_Transposed = ScanlinesContainerT(swapped, step);
        }
    }
    catch (const InvalidIslandsErrorT&)
    {
        // Pieces that hold no row: nothing to pack around. Pieces far too large for the scan step
        // are refused as they are (RasterTooLargeErrorT): packing as if they were not there would
        // put islands over them.
        entry.m_Raster.clear();
        entry.m_Transposed.clear();
        return;
    }
    entry.m_OriginX = std::max(0.0, entry.m_Raster.box().m_MinX - box.m_MinX);
    entry.m_OriginY = std::max(0.0, entry.m_Raster.box().m_MinY - box.m_MinY);
    entry.m_Usable = true;
}

} // namespace nelcore
