// The policies of packs whose margin a bound shows no layout can keep between their islands.
#pragma once

#include "engine/pack/pack_policy.h"
#include "engine/pack/pack_solution.h"

#include <nelcore/codes.h>

#include <memory>

namespace nelcore
{

class PackRunT;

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

// The first policy of a run whose margin a bound shows no layout can keep: PackPolicyNoScaleFitsT
// for a scale search with some such task, PackPolicyNoFitT for a pixel-margin adjustment of one
// such task (with several, the others may keep the margin, and their search goes on); none
// otherwise. Asked after the fixed scale, whose steps place what fits.
std::shared_ptr<PackPolicyT> noFitPolicy(PackRunT& run);

} // namespace nelcore
