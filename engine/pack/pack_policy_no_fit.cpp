#include "engine/pack/pack_policy_no_fit.h"

#include "engine/pack/fit_bound.h"
#include "engine/pack/pack_task.h"
#include "engine/params/nel_params.h"

namespace nelcore
{

bool pixelMarginCannotBeKept(const NelParams& params, const std::vector<std::unique_ptr<PackTaskT>>& tasks)
{
    if (tasks.size() != 1)
    {
        return false;
    }
    return gapsOverfill(static_cast<std::size_t>(tasks.front()->m_IslandCount), params.m_PixelMarginUv,
                        largestWorkingWidth(params), largestWorkingHeight(params));
}

} // namespace nelcore
