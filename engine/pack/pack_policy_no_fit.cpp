#include "engine/pack/pack_policy_no_fit.h"

#include "engine/pack/fit_bound.h"
#include "engine/pack/pack_run.h"
#include "engine/pack/pack_task.h"
#include "engine/params/nel_params.h"

#include <algorithm>

namespace nelcore
{

namespace
{

// The task's islands cannot keep `gap` between each two of them inside its working box, at any
// scale.
bool gapOverfillsTask(const NelParams& params, const PackTaskT& task, double gap)
{
    const double growth = 2.0 * largestWorkingGrowth(params);
    return gapsOverfill(static_cast<std::size_t>(task.m_IslandCount), gap, task.m_Width + growth,
                        task.m_Height + growth);
}

} // namespace

std::shared_ptr<PackPolicyT> noFitPolicy(PackRunT& run)
{
    const NelParams& p = run.params();
    const auto& tasks = run.tasks();
    if (p.m_AdaptiveScale)
    {
        // One task whose margin no scale keeps takes the whole search to its scale floor.
        const bool noScaleFits = std::any_of(tasks.begin(), tasks.end(),
                                             [&p](const std::unique_ptr<PackTaskT>& task) {
                                                 return gapOverfillsTask(p, *task, task->m_Request.m_Margin);
                                             });
        return noScaleFits ? std::make_shared<PackPolicyNoScaleFitsT>(run) : nullptr;
    }
    if (startsWithPixelMarginAdjustment(p) && tasks.size() == 1 &&
        gapOverfillsTask(p, *tasks.front(), p.m_PixelMarginUv))
    {
        return std::make_shared<PackPolicyNoFitT>(run);
    }
    return nullptr;
}

} // namespace nelcore
