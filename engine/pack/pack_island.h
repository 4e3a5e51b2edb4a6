// The islands of the pack input: islands to place, with their rotation variants cached per
// (margin, scale) request, and islands that stay where they are, with their rasters cached per box.
#pragma once

#include "engine/islands/island.h"
#include "engine/islands/island_variants.h"

#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace nelcore
{

class NelParams;

// The most rows a raster compared for similarity holds. Rows are one scan step apart in UV units,
// so without a bound one far-flung corner would make an island's rasters take gigabytes.
constexpr double kMaxSimilarityRows = 16384.0;

// The margin kept between islands and the scale applied before growing by half of it. Requests
// are compared exactly.
struct PackRequestT
{
    double m_Margin;
    double m_Scale;

    bool operator==(const PackRequestT& other) const { return m_Margin == other.m_Margin && m_Scale == other.m_Scale; }
    // By margin, then by scale.
    bool operator<(const PackRequestT& other) const
    {
        return m_Margin < other.m_Margin || (m_Margin == other.m_Margin && m_Scale < other.m_Scale);
    }
};

// One island to be placed.
class PackIslandT
{
public:
    // Copies the island's polygons (scale 1, not grown) and metadata; params must outlive it.
    PackIslandT(const NelParams& params, const IslandT& island);
    PackIslandT(PackIslandT&& other) noexcept;
    PackIslandT(const PackIslandT&) = delete;
    PackIslandT& operator=(const PackIslandT&) = delete;
    PackIslandT& operator=(PackIslandT&&) = delete;

    // The variants for the request, built on first use: the polygons scaled (unless the scale is
    // exactly 1), grown by half the margin, and turned into rotation variants from the orientation
    // edge of their hull. The last request is looked at before the cache. Throws
    // InvalidIslandsErrorT when growing or rasterising fails, OpCancelledExceptionT when the cancel
    // flag is seen; nothing is cached then.
    IslandVariantsT& getVariants(const PackRequestT& request);
    // The same; with computeArea the grown polygons' area is calculated before returning.
    IslandVariantsT& getVariantsWithArea(const PackRequestT& request, bool computeArea);

    // Drops the variants of every request not in `kept`. Each request's variants take an island's
    // rasters at every rotation, and a scale or margin search asks for a new request at every
    // step: kept for the whole run, they grew without bound.
    void keepVariantsOf(const std::vector<PackRequestT>& kept);
    // The requests whose variants are cached.
    std::size_t cachedRequestCount() const { return m_Variants.size(); }

    // What building the variants for the request costs, in the units of worthParallel; 0 when
    // they are built already.
    long long variantWork(const PackRequestT& request) const;

    // The area the island's rows take at its most compact turn for the request: the smallest
    // covered area of its variants. Read from the cache when they are built, else built for the
    // measure alone and not kept. Throws what building them throws.
    double rasterArea(const PackRequestT& request) const;

    // The cached area of the island's own polygons; throws InvalidValueErrorT before calcArea.
    double area() const { return m_Polygons.getArea(); }

    // True when some pair of variants of the two islands, built for similarityRequest(other), has
    // a similarity ratio below t. The indices of the best pair (the smallest ratio, the first on
    // ties; this island's variant first) are written to the out arguments that are given.
    // Throws InvalidIslandsErrorT when the variants of either island cannot be built.
    bool isSimilarTo(PackIslandT& other, float t, std::size_t* pFirst = nullptr, std::size_t* pSecond = nullptr);

    // The request whose variants this island and the other are compared by: margin 0 and scale 1,
    // or, when a variant of the larger of the two could take more than kMaxSimilarityRows rows at
    // the scan step, margin 0 and the largest power of two below 1 at which none can. Both
    // islands are compared at one scale, so that their rows stand for the same heights; a power
    // of two scales and unscales every coordinate exactly. The same for both orders.
    PackRequestT similarityRequest(PackIslandT& other);
    // The scale at which no variant of this island takes more than kMaxSimilarityRows rows at
    // the scan step: 1, or the largest power of two below 1 that bounds it.
    double similarityScale();

    const NelParams* m_pParams;
    IslandMetadataT m_Metadata;
    PolygonArrayT m_Polygons;
    // The operation's cancel flag, which building the variants polls; none when null.
    const CancelFlagT* m_pCancelled = nullptr;
    // The smallest width of the polygons' hull over every direction at scale 1; 0 where it was not
    // measured (it is measured for a fixed scale only), which bounds nothing.
    double m_SmallestWidth = 0.0;

private:
    using CacheT = std::map<PackRequestT, IslandVariantsT>;

    void buildVariants(const PackRequestT& request, IslandVariantsT& entry) const;

    CacheT m_Variants;
    CacheT::value_type* m_pLastUsed = nullptr;
};

// One static island clipped to one box.
struct StaticIslandRasterT
{
    explicit StaticIslandRasterT(float step) : m_Raster(step), m_Transposed(step) {}

    bool m_Usable = false;  // some part of the grown island lies in the box
    // The raster's lower-left corner relative to the box's, each at least 0.
    double m_OriginX = 0.0;
    double m_OriginY = 0.0;
    PolygonArrayT m_Pieces;  // the parts of the grown polygons inside the box
    ScanlinesContainerT m_Raster;
    ScanlinesContainerT m_Transposed;  // x and y exchanged; packing mode 2 only
};

// Orders boxes by min x, min y, max x, max y.
struct BoxLessT
{
    bool operator()(const BoxT& a, const BoxT& b) const;
};

// One island that stays in place ("Pack To Others"). Never copied: its copy constructor exists
// only so that a vector can hold it, and throws std::runtime_error "Unexpected constructor was
// called".
class StaticIslandT
{
public:
    StaticIslandT(const NelParams& params, const IslandT& island);
    StaticIslandT(const StaticIslandT& other);
    StaticIslandT& operator=(const StaticIslandT&) = delete;

    // The island clipped to the box and rasterised, computed once per box under the island's lock
    // (packer threads call this concurrently). An island with no part in the box, or whose part is
    // far too large for the scan step, is not usable. Throws what the clipping throws.
    const StaticIslandRasterT& rasterFor(const BoxT& box);

    const NelParams* m_pParams;
    PolygonArrayT m_Polygons;
    PolygonArrayT m_Grown;  // grown by half the initial margin; filled by PackInputT::initialize
    IslandMetadataT m_Metadata;

private:
    void computeRaster(const BoxT& box, StaticIslandRasterT& entry) const;

    boost::mutex m_Mutex;
    std::map<BoxT, StaticIslandRasterT, BoxLessT> m_Rasters;
};

} // namespace nelcore
