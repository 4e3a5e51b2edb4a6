#include "engine/pack/pack_policy_no_fit.h"

#include "engine/pack/fit_bound.h"
#include "engine/pack/pack_task.h"
#include "engine/params/nel_params.h"

namespace nelcore
{

bool gapOverfillsTask(const NelParams& params, const PackTaskT& task, double gap)
{
    const double growth = 2.0 * largestWorkingGrowth(params);
    return gapsOverfill(static_cast<std::size_t>(task.m_IslandCount), gap, task.m_Width + growth,
                        task.m_Height + growth);
}

} // namespace nelcore
