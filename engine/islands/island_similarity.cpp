/*
 * Detects islands of the same shape up to rotation through PackIslandT::isSimilarTo and builds
 * three results on that one test. groupSimilar is the core: a single pass over the pack input's
 * islands that puts each island into the first group whose first member matches it. alignSimilar
 * runs that pass with a pair map and turns every non-first member into a placement in m_Solution.
 * selectSimilar compares only selected islands against unselected ones. Each pass checks the
 * shared cancel flag once per outer step, so cancellation is seen between islands, not inside a
 * comparison.
 */
#include "island_similarity.h"

#include "engine/core/cancel_flag.h"
#include "engine/core/constants.h"
#include "engine/params/nel_params.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>
#include <list>

namespace nelcore
{

namespace
{

// Measured in whole turns, not radians: 2*pi*(1 + 5e-6) counts as a whole turn and leaves the
// point where it is.
constexpr double kWholeTurnTolerance = 1e-5;

} // namespace

void rotatePointAboutPivot(PointT& point, const PointT& pivot, double angle)
{
    // Dividing by 2*pi makes the tolerance the same for any count of turns and for either sign:
    // 4*pi gives 2 and -2*pi gives -1 (both skipped), while pi gives 0.5 and is rotated.
    const double turns = angle / kTwoPi;
    if (std::abs(turns - std::round(turns)) <= kWholeTurnTolerance)
    {
        return;
    }
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double x = point.x() - pivot.x();
    const double y = point.y() - pivot.y();
    // The counter-clockwise rotation matrix applied to the offset from the pivot; for example (1,
    // 0) about (0, 0) by pi/2 lands at about (0, 1).
    point = PointT(pivot.x() + c * x - s * y, pivot.y() + s * x + c * y);
}

const BoxT& variantBox(const IslandVariantT& variant) { return variant.m_Raster.box(); }

IslandSimilarityT::IslandSimilarityT(const NelParams& params, const CancelFlagT& cancelFlag,
                                     PackInputT& packInput)
    : m_pParams(&params), m_pCancelFlag(&cancelFlag), m_pPackInput(&packInput)
{
}

void IslandSimilarityT::throwIfCancelled() const
{
    if (m_pCancelFlag->isCancelled())
    {
        throw OpCancelledExceptionT();
    }
}

void IslandSimilarityT::groupSimilar(IslandGroupMapT& groups, VariantPairMapT* pairs)
{
    const float threshold = m_pParams->m_SimilarityThreshold;
    // New group ids count up from 0 in the order groups are created.
    int groupCount = 0;
    for (PackIslandT& island : m_pPackInput->m_Islands)
    {
        // Every pair of variants of the island and of each representative is compared: with fine
        // rotation steps that takes long.
        throwIfCancelled();
        bool joined = false;
        // The first matching group wins, and only its first member is compared. An island that
        // resembles several representatives joins the earliest one, and it is never tested against
        // later members of any group.
        for (auto& [groupId, members] : groups)
        {
            std::size_t representativeVariant = 0;
            std::size_t islandVariant = 0;
            if (members.front()->isSimilarTo(island, threshold, &representativeVariant, &islandVariant))
            {
                members.push_back(&island);
                island.m_Metadata.m_GroupId = groupId;
                if (pairs != nullptr)
                {
                    (*pairs)[&island] = {representativeVariant, islandVariant};
                }
                joined = true;
                break;
            }
        }
        // A new group's first island gets no pair entry; alignSimilar looks up pairs only for the
        // members after the first.
        if (!joined)
        {
            const int groupId = groupCount++;
            groups[groupId].push_back(&island);
            island.m_Metadata.m_GroupId = groupId;
        }
    }
}

void IslandSimilarityT::alignSimilar(std::vector<int>& flags)
{
    IslandGroupMapT groups;
    VariantPairMapT pairs;
    groupSimilar(groups, &pairs);
    for (const auto& [groupId, members] : groups)
    {
        // Islands left alone in their group get neither the flag nor a placement.
        if (members.size() < 2)
        {
            continue;
        }
        PackIslandT& representative = *members.front();
        flags.at(static_cast<std::size_t>(representative.m_Metadata.m_IslandIndex)) |= ISLAND_FLAG_SIMILAR;
        for (std::size_t k = 1; k < members.size(); ++k)
        {
            PackIslandT& island = *members[k];
            flags.at(static_cast<std::size_t>(island.m_Metadata.m_IslandIndex)) |= ISLAND_FLAG_SIMILAR;
            // The variants were compared at this request's scale; their pivots and boxes are
            // scaled back (by a power of two, exactly), their angles hold at any scale.
            const PackRequestT request = representative.similarityRequest(island);
            // The request scale is a power of two, so this is exact; a scale of 4 gives 0.25.
            const double unscale = 1.0 / request.m_Scale;
            // g indexes the representative's variants and h the island's, both as found by
            // isSimilarTo in groupSimilar.
            const auto& [g, h] = pairs.at(&island);
            const IslandVariantT& r = representative.getVariants(request).m_Variants.at(g);
            const IslandVariantT& c = island.getVariants(request).m_Variants.at(h);
            const double repAngle = r.m_Placement.m_Angle;

            IslandPlacementT placement;
            placement.m_IslandIndex = island.m_Metadata.m_IslandIndex;
            // The relative turn: a variant angle of 90 degrees against the representative's 30
            // gives 60.
            placement.m_Angle = c.m_Placement.m_Angle - repAngle;
            placement.m_PivotX = c.m_Placement.m_PivotX * unscale;
            placement.m_PivotY = c.m_Placement.m_PivotY * unscale;
            // Turning the island by (C - R) instead of C leaves its variant box's centre here...
            PointT from = variantBox(c).center();
            rotatePointAboutPivot(from, PointT(c.m_Placement.m_PivotX, c.m_Placement.m_PivotY), -repAngle);
            // ...and the representative's variant box centre, turned back by R, is where it lies now.
            PointT to = variantBox(r).center();
            rotatePointAboutPivot(to, PointT(r.m_Placement.m_PivotX, r.m_Placement.m_PivotY), -repAngle);
            // The two centres, scaled back, are stored in the raster-min and location fields; a
            // centre of (10, 6) at scale 2 becomes (5, 3).
            placement.m_RasterMinX = from.x() * unscale;
            placement.m_RasterMinY = from.y() * unscale;
            placement.m_LocationX = to.x() * unscale;
            placement.m_LocationY = to.y() * unscale;
            placement.m_Box = unitBox();
            m_Solution.m_Placements.push_back(placement);
        }
    }
}

void IslandSimilarityT::selectSimilar(std::vector<int>& out)
{
    const float threshold = m_pParams->m_SimilarityThreshold;
    std::vector<PackIslandT>& islands = m_pPackInput->m_Islands;
    // The first movable entries are the selected islands and the rest are candidates; the clamp
    // keeps the split inside the vector.
    const std::size_t movable = std::min(static_cast<std::size_t>(m_pPackInput->movableCount()), islands.size());
    // A list, so that a matched candidate can be erased mid-walk without invalidating the other
    // iterators.
    std::list<PackIslandT*> candidates;
    for (std::size_t i = movable; i < islands.size(); ++i)
    {
        candidates.push_back(&islands[i]);
    }
    // Stops early once every candidate has matched.
    for (std::size_t j = 0; j < movable && !candidates.empty(); ++j)
    {
        throwIfCancelled();
        for (auto it = candidates.begin(); it != candidates.end();)
        {
            if (islands[j].isSimilarTo(**it, threshold))
            {
                out.push_back((*it)->m_Metadata.m_IslandIndex);
                // Erasing reports each candidate at most once, under the first selected island it
                // matched. With candidates A and B, where island 0 matches B and island 1 matches
                // both, the output is B, then A.
                it = candidates.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
}

} // namespace nelcore
