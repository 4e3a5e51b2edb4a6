// The policies of packs whose margin a bound shows no layout can keep between their islands.
#pragma once

#include "engine/pack/pack_policy.h"
#include "engine/pack/pack_solution.h"

#include <nelcore/codes.h>

namespace nelcore
{

class NelParams;
class PackTaskT;

// A pixel-margin adjustment that cannot succeed searches no margin: the search would step through
// ever larger margins, each a layout of larger rasters, and end with STATUS_NO_SPACE over a layout
// of every island. Each task is packed once at its request, every island placed, and the run's
// status is STATUS_NO_SPACE.
class PackPolicyNoFitT : public PackPolicyStdT
{
public:
    explicit PackPolicyNoFitT(PackRunT& run) : PackPolicyStdT(run, false) {}

    int finalStatus() const override { return PackSolutionT::STATUS_NO_SPACE; }

protected:
    bool servesAgain() const override { return false; }
};

// A scale search that cannot succeed: it would shrink the scale step by step, every step a failed
// layout, until the scale falls below its floor and the run ends with STATUS_NO_SPACE and no
// layout. This ends it so at its first pass, before any step.
class PackPolicyNoScaleFitsT : public PackPolicyT
{
public:
    explicit PackPolicyNoScaleFitsT(PackRunT& run) : PackPolicyT(run, PACKING, 0) {}

    void handleThread(PackerThreadT&, PackTaskT*) override {}
    void endRound() override { throw PackFailedExceptionT(PackSolutionT::STATUS_NO_SPACE); }
};

// True when the task's islands cannot keep `gap` between each two of them inside its working box,
// at any scale.
bool gapOverfillsTask(const NelParams& params, const PackTaskT& task, double gap);

} // namespace nelcore
