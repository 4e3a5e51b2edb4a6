// The policy of a pixel-margin pack whose margin a bound shows no layout can keep.
#pragma once

#include "engine/pack/pack_policy.h"
#include "engine/pack/pack_solution.h"

#include <memory>
#include <vector>

namespace nelcore
{

class NelParams;
class PackTaskT;

// Searches no margin: the search would step through ever larger margins, each a layout of larger
// rasters, to end where this ends at once. Each task is packed once at its request, every island
// placed, and the run's status is STATUS_NO_SPACE.
class PackPolicyNoFitT : public PackPolicyStdT
{
public:
    explicit PackPolicyNoFitT(PackRunT& run) : PackPolicyStdT(run, false) {}

    int finalStatus() const override { return PackSolutionT::STATUS_NO_SPACE; }

protected:
    bool servesAgain() const override { return false; }
};

// True when the islands of the single task cannot keep the wanted pixel margin between each two of
// them in the working box, at any scale; false for a run of several tasks, whose other tasks may
// keep it.
bool pixelMarginCannotBeKept(const NelParams& params, const std::vector<std::unique_ptr<PackTaskT>>& tasks);

} // namespace nelcore
