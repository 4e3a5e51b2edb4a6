// Islands of the same shape up to rotation, found by comparing the rasters of their rotation
// variants: grouping by similarity, selecting the unselected islands that resemble a selected one,
// and aligning every island of a group onto the group's first island.
#pragma once

#include "engine/pack/pack_input.h"
#include "engine/pack/pack_solution.h"

#include <vector>

namespace nelcore
{

class CancelFlagT;
class NelParams;

class IslandSimilarityT
{
public:
    // Compares the island entries of the pack input (movable islands first) with the parameters'
    // similarity threshold, stopping when the cancel flag is set. All three must outlive this object.
    IslandSimilarityT(const NelParams& params, const CancelFlagT& cancelFlag, PackInputT& packInput);

    // Puts every island entry, in order, into the first group (ascending id) whose representative
    // (its first island) is similar to it, or into a new group with the next id; writes the group
    // id into the entry's metadata and, when pairs is given, the best variant pair of every island
    // that joined an existing group. Throws InvalidIslandsErrorT when variants cannot be built,
    // OpCancelledExceptionT when the operation is cancelled meanwhile.
    void groupSimilar(IslandGroupMapT& groups, VariantPairMapT* pairs);

    // Groups the islands; every island of a group of two or more gets ISLAND_FLAG_SIMILAR in
    // flags[its island index], and every one but the representative a placement in the solution
    // that turns it into the representative's orientation and moves its centre onto the
    // representative's. Throws std::out_of_range for an island index outside flags.
    void alignSimilar(std::vector<int>& flags);

    // Appends to out the island index of every unselected island that is similar to some
    // selected island, grouped by the first selected island each matched, in island order. Throws
    // OpCancelledExceptionT when the operation is cancelled meanwhile.
    void selectSimilar(std::vector<int>& out);

    // The placements alignSimilar made (status -1 until then).
    PackSolutionT& solution() { return m_Solution; }

private:
    void throwIfCancelled() const;

    const NelParams* m_pParams;
    const CancelFlagT* m_pCancelFlag;
    PackInputT* m_pPackInput;
    PackSolutionT m_Solution;
};

// Rotates the point counter-clockwise by angle radians about pivot, in place; nothing happens when
// angle / (2*pi) lies within 1e-5 of a whole number.
void rotatePointAboutPivot(PointT& point, const PointT& pivot, double angle);

// The box of a variant's raster: its rotated shape's envelope.
const BoxT& variantBox(const IslandVariantT& variant);

} // namespace nelcore
