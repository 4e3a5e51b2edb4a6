// The pack input: what the packing search works on, built from the operation's island set. One
// lives in the operation context for the whole operation; the pack run, its tasks, the task
// packer and the policies read it.
#pragma once

#include "engine/pack/pack_island.h"
#include "engine/core/parallel_work.h"

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace nelcore
{

class IslandSetT;
class NelParams;
class PackContextT;

// Island entries by group id, ascending.
using IslandGroupMapT = std::map<int, std::vector<PackIslandT*>>;
// The (representative's variant, island's variant) pair of every island that joined a group of
// similar islands.
using VariantPairMapT = std::map<const PackIslandT*, std::pair<std::size_t, std::size_t>>;

struct IslandGroupT
{
    int m_GroupId;
    std::vector<PackIslandT*> m_Islands;  // by descending hull area
};

// The position of one group in the packing order.
struct GroupOrderT
{
    double m_GroupArea;        // the summed area of its islands
    double m_LargestHullArea;  // the hull area of its first island
    bool m_Dominant;           // largest hull area > 0.1 * group area
    int m_Index;               // position in the groups vector

    // Dominant groups first; dominant groups by ascending largest hull area, the others by
    // ascending group area; then by index.
    bool operator<(const GroupOrderT& other) const;
};

// Total area of the islands to pack (UV units squared) above which they are packed scaled down
// to it: the scan rows then follow the layout, not the UV units.
constexpr double kLargestPackedUvArea = 16.0;
// The pixel-margin adjustment packs the whole set once for every margin it tries, and a pass costs
// about the islands times the layout's rows, which grow with the square root of the area. What one
// second of its time limit affords per pass, in islands times rows:
constexpr double kPixelMarginPassWorkPerSecond = 1.0e6;
// the least area a pass is counted to afford, where a layout's rows still show its margin.
constexpr double kSmallestPixelMarginSearchArea = 4.0;
// A set that cannot afford its own rows in every pass is measured before it is packed: one pass at
// coarse rows shows how large its layout comes out against the area its rows take, and its layout
// is packed at finer rows with the margin that this predicts, in about the time of the passes the
// search took before. The layout's area against what a pass affords: beyond a few square units a
// pass costs about as much more as its area grows (more rows, and more rows to each island).
constexpr double kPixelMarginLayoutAreaFactor = 2.0;
// The measuring pass's area against the layout's, and the least it takes: a third of the rows,
// which fill a layout as densely as the finer ones to a percent or two.
constexpr double kPixelMarginMeasureAreaShare = 0.125;
constexpr double kSmallestPixelMarginMeasureArea = 1.0;

// The total area at which a pass of the pixel-margin adjustment stays within what its time limit
// affords: the largest up to kLargestPackedUvArea, and at least kSmallestPixelMarginSearchArea.
double pixelMarginSearchArea(const NelParams& params, int islands);

class PackInputT
{
public:
    // An empty input bound to the context, whose parameters it reads; the initial request's
    // margin is the pixel margin in UV units when it is above 0, else the margin; its scale 1.
    explicit PackInputT(PackContextT& context);

    // Whether the request's margin is a length in the islands' own UV units, which scales with
    // them when large or small UV units are packed rescaled; not a margin kept in the box or a
    // pixel margin.
    static bool marginInIslandUnits(const NelParams& p);

    PackInputT(const PackInputT&) = delete;
    PackInputT& operator=(const PackInputT&) = delete;

    // Rebuilds the entries from the set: one PackIslandT per island (per movable island with
    // "Pack To Others", whose other islands become StaticIslandT entries), each with its area,
    // hull area and variants for the initial request. Islands that cannot be prepared are appended
    // to invalidIds (ascending) and the call returns early; the caller reports them. With
    // buildOrder the island order is built: packing modes 0 and 1 by descending hull area (stable),
    // modes 2 and 3 in set order with the groups built by groupIslands. Throws std::runtime_error
    // "An error occured during pack input initialization" for any other failure of an island, and
    // OpFailedExceptionT NO_VALID_STATIC_ISLAND when "Pack To Others" leaves no static island with
    // a usable part in the packing box (checked in modes 0 and 2, and in mode 1 with one tile),
    // and OpCancelledExceptionT when the operation is cancelled while the variants are built.
    void initialize(IslandSetT& set, std::vector<int>& invalidIds, bool buildOrder);

    // Fills the groups and the group order: by the islands' group ids (grouping method 1) or by
    // similarity (method 2, which also writes the found ids into the metadata of the island
    // entries and of the topology). Throws std::runtime_error "Unexpected grouping method
    // encountered" for another method and OpFailedExceptionT MAX_GROUP_COUNT_EXCEEDED for more
    // groups than an int counts.
    void groupIslands();
    // Moves each group's list, sorted by descending hull area, into the groups and inserts its
    // place in the group order.
    void buildGroups(IslandGroupMapT& groups);

    // The island entries, plus the static entries with "Pack To Others".
    std::size_t islandCount() const;
    // The area the static islands cover inside the box (overlapping pieces counted once).
    double occupiedArea(const BoxT& box);

    PackContextT& context() const { return *m_pContext; }
    const NelParams& params() const;
    int movableCount() const { return m_MovableCount; }

    PackContextT* m_pContext;
    PackRequestT m_InitialRequest;
    std::vector<PackIslandT> m_Islands;
    std::vector<StaticIslandT> m_StaticIslands;
    std::vector<PackIslandT*> m_IslandOrder;
    double m_TotalIslandArea = -1.0;
    std::vector<IslandGroupT> m_Groups;
    std::set<GroupOrderT> m_GroupOrder;
    // For a pixel-margin adjustment that measures its islands before it packs them: the scale of
    // their layouts, above the initial request's (the measuring pass's) and at most 1; 0 when every
    // pass is packed at the initial request's scale.
    double m_PixelMarginLayoutScale = 0.0;

private:
    // The request islands are first prepared for: the margin (the pixel margin when one is set)
    // at scale 1.
    static PackRequestT unscaledRequest(const NelParams& p);
    // When the islands' total area exceeds what a pass of the pixel-margin adjustment affords
    // (pixelMarginSearchArea), scales the initial request to the measuring pass's area and sets
    // the layout scale; else both stay as they are. Only a run that packs every island anew:
    // islands that stay in place keep their size.
    void choosePixelMarginScale(double totalArea);
    void clear();
    void buildOrder();

    int m_MovableCount = 0;  // the set's movable islands: the selected ones
};

// The points of the static islands' outlines, for the estimates of loops over them.
inline long long staticPointWork(const std::vector<StaticIslandT>& islands)
{
    return pointWork(islands, [](const StaticIslandT& island) -> const PolygonArrayT& { return island.m_Polygons; });
}

} // namespace nelcore
