// The islands of one operation, movable islands first, and the locking of islands that must move
// together into composite islands.
#pragma once

#include "island.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace nelcore
{

// Islands, with the margin kept in their own units, smaller than this are packed scaled up.
constexpr double kSmallestPackedExtent = 1.0 / 64.0;

class CancelFlagT;
class NelParams;
struct PackSolutionT;

// How the islands of a set before locking (the source islands, numbered by their position then)
// map to the composite islands after it.
struct IslandLockMapT
{
    // The movable count before locking.
    int m_SourceMovableCount = 0;
    // Composite island index -> the source islands it holds.
    std::map<int, std::set<int>> m_Members;
    // Source island -> its index in the new island list; -1 for an island that was dropped.
    std::vector<int> m_CompositeOf;
};

class IslandSetT
{
public:
    // An empty set for the operation's parameters, which must outlive it.
    explicit IslandSetT(const NelParams& params);

    std::vector<IslandT>& islands() { return m_Islands; }
    const std::vector<IslandT>& islands() const { return m_Islands; }
    const NelParams& params() const { return *m_pParams; }
    int movableCount() const { return m_MovableCount; }
    // The islands a pack places, from the first: the movable ones when the others stay where they
    // are (m_PackToOthers), else all.
    int packedCount() const;
    void setMovableCount(int count) { m_MovableCount = count; }

    // Merges the movable islands that must move together into composite islands and records the
    // lock map (replacing an earlier one). Islands are linked when, by m_LockOverlappingMode,
    // 1: they lie within m_LockDistance of each other (their outlines come that close, or one lies
    // inside the other; with a distance of 0, their polygons overlap); 2: their envelopes are
    // equal within 1e-4 and their areas within 1e-5; and, with m_UseFaceLockGroup, when they
    // share a lock group id above 0. Each connected group becomes one island: merged pass by pass,
    // each live island absorbing its lowest live linked island, the last survivor holds its own
    // polygons and metadata followed by those it absorbed; survivors are listed in ascending
    // order, each with its m_IslandIndex set to its new position. Static islands follow the
    // composites when m_PackToOthers is on and are dropped otherwise. Throws InvalidIslandsErrorT
    // when an island measured by distance has a coordinate that is not finite or a polygon
    // without an outer ring, and OpCancelledExceptionT when *pCancelled (if given) is set while
    // the islands are measured or compared (the set is unchanged then), and passes on any other
    // failure of the geometry.
    void lockOverlapping(const CancelFlagT* pCancelled = nullptr);

    // Scales every movable island whose UV and 3D areas are both at least 1e-9 so that its ratio of
    // UV to 3D area becomes the mean ratio of the movable islands (islands skipped count in the
    // mean's divisor); m_Scale is multiplied by the same factor. Nothing for fewer than 2 islands.
    // Throws std::runtime_error for a measured area beyond the float range.
    void normalizeScales();

    // Scales the islands to be packed (the movable ones with m_PackToOthers, else all) down
    // together, m_Scale by the same factor, when their total area is above maxArea, to that area,
    // and further when an island's envelope has a diagonal longer than sqrt(maxArea), to that
    // length: islands of little or no area can be long all the same. The scan step is a fixed
    // length in UV units: islands thousands of units wide would be cut into millions of rows. Not
    // with a fixed scale, which keeps the islands' size. The factor stays in uvUnitScale (1 when
    // nothing was scaled).
    void scaleDownLargeUvUnits(double maxArea);
    // Scales the islands to be packed up together, m_Scale by the same factor, when the larger of
    // the square root of their total area and their longest envelope diagonal, plus the margin
    // kept in their own units, is below kSmallestPackedExtent: by the power of two that brings it
    // to at least half a unit. Not with a fixed scale. The factor stays in uvUnitScale.
    void scaleUpSmallUvUnits(double margin);
    double uvUnitScale() const { return m_UvUnitScale; }

    bool hasLockMap() const { return m_pLockMap != nullptr; }
    // Null without a lock map.
    const IslandLockMapT* lockMap() const { return m_pLockMap.get(); }

    // The source islands behind an island of the current list: with a lock map, the members of a
    // composite (empty when it has none) or, for a static island, its source index; without one,
    // the island itself.
    std::set<int> memberIslands(int islandIndex) const;

    // Turns per-island flags of the current (composite) islands into flags of the source islands:
    // each gets the flags of its composite; a dropped island, or one whose composite lies beyond
    // the vector, gets 0. Without a lock map the flags stay as they are.
    void splitFlags(std::vector<int>& flags) const;

    // Builds the solution's interface records when it has none yet: one per placement, or, with
    // a lock map, one per member of the placed composite (named by its source index), each scale
    // multiplied by the placed island's m_Scale. Throws std::out_of_range for a placement whose
    // island index is not in the set.
    void fillSolution(PackSolutionT& solution) const;

private:
    // Scales the island's polygons by the factor its float m_Scale takes on.
    static void rescale(IslandT& island, double factor);
    // The total area of the islands to be packed and their longest envelope diagonal; islands that
    // fail to measure are left out (they fail again where they are prepared for packing). False,
    // with both 0, when the islands keep their scale (a fixed scale).
    bool measureRescalable(double& totalArea, double& longest);
    // Rescales the islands to be packed by factor, which becomes uvUnitScale.
    void rescalePacked(double factor);

    std::vector<IslandT> m_Islands;
    const NelParams* m_pParams;
    int m_MovableCount = 0;
    double m_UvUnitScale = 1.0;
    std::unique_ptr<IslandLockMapT> m_pLockMap;
};

} // namespace nelcore
