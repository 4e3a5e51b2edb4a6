#include "engine/pack/pack_policy_pixel_margin.h"

#include "engine/params/nel_params.h"
#include "engine/pack/pack_run.h"

#include <nelcore/codes.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nelcore
{

namespace
{

constexpr double marginStep = 1.2;
constexpr double bracketStepLow = 1.1;
constexpr double bracketStepHigh = 1.2;
// A margin this much above the closest from below that raised the achieved margin by less than
// this power of its own growth was a stall; after this many stalls in a row, or this many attempts
// past the time limit, a task without a layout that keeps the wanted margin is given up.
constexpr double kStallMarginStep = 1.05;
constexpr double kStallElasticity = 0.1;
constexpr int kStallsToGiveUp = 2;
constexpr int kAttemptsPastTimeLimit = 16;

} // namespace

PackPolicyPixelMarginT::PackPolicyPixelMarginT(PackRunT& run)
    : PackPolicyT(run, PIXEL_MARGIN_ADJUSTMENT, run.params().m_PixelMarginAdjustTime),
      m_Data(run.tasks().size()), m_Generator(0.5, 0.2)
{
    m_HeuristicOptions.update();
}

void PackPolicyPixelMarginT::handleThread(PackerThreadT& thread, PackTaskT* finishedTask)
{
    if (finishedTask)
    {
        PackSolutionT& solution = thread.m_Solution;
        if (solution.m_Status != PackSolutionT::STATUS_DONE)
        {
            throw std::runtime_error("Packing failed in a packer thread");
        }
        PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(finishedTask->m_Index));
        const double wanted = params().m_PixelMarginUv;
        const double margin = thread.m_Request.m_Margin;
        const double achieved = solution.toTargetUnits(margin);
        if (finishedTask->m_FinishedAttempts == 1 && solution.m_PlacedArea > 0.0 &&
            finishedTask->m_TotalIslandArea > 0.0)
        {
            data.m_FirstGuess = margin / std::sqrt(solution.m_PlacedArea / finishedTask->m_TotalIslandArea);
        }
        if (achieved < wanted && std::isfinite(data.m_ErrorBelow))
        {
            const double lowerAchieved = wanted - data.m_ErrorBelow;
            if (margin > data.m_Lower * kStallMarginStep && lowerAchieved > 0.0 && achieved > 0.0)
            {
                const double elasticity = std::log(achieved / lowerAchieved) / std::log(margin / data.m_Lower);
                data.m_Stalls = elasticity < kStallElasticity ? data.m_Stalls + 1 : 0;
            }
        }
        if (m_OutOfTime && !data.m_Kept && achieved < wanted)
        {
            ++data.m_AttemptsPastTimeLimit;
        }
        data.m_GaveUp = data.m_Stalls >= kStallsToGiveUp || data.m_AttemptsPastTimeLimit >= kAttemptsPastTimeLimit;
        double& bracket = achieved > wanted ? data.m_Upper : data.m_Lower;
        double& error = achieved > wanted ? data.m_ErrorAbove : data.m_ErrorBelow;
        const double distance = std::abs(achieved - wanted);
        if (error > distance)
        {
            bracket = margin;
            error = distance;
        }
        // A layout whose islands come closer than the wanted margin is kept only until one that
        // keeps it turns up, however close to the wanted margin it came.
        const bool keeps = achieved >= wanted;
        if (keeps ? !data.m_Kept || distance < data.m_ResultError : !data.m_Kept && distance < data.m_ResultError)
        {
            data.m_Kept = keeps;
            data.m_ResultError = distance;
            finishedTask->m_Request.m_Margin = margin;
            finishedTask->m_BestSolution = std::move(solution);
        }
        if (finishedTask->m_FinishedAttempts > 1 && !data.m_Counted)
        {
            data.m_Counted = true;
            ++m_CountedTasks;
        }
    }
    if (PackTaskT* next = m_Run.popPendingTask(true))
    {
        thread.m_Request = next->m_Request;
        thread.m_Request.m_Margin = nextMargin(*next);
        m_Run.assignTask(thread, *next);
    }
}

double PackPolicyPixelMarginT::nextMargin(PackTaskT& task)
{
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    const bool below = std::isfinite(data.m_ErrorBelow);
    const bool above = std::isfinite(data.m_ErrorAbove);
    if (!below && !above)
    {
        // 1, 1, 1.2, 1/1.2, 1.44, 1/1.44, ... for 0, 1, 2, 3, 4, 5 assignments.
        const int exponent = task.m_Assignments / 2;
        const double factor = std::pow(marginStep, exponent);
        return task.m_Assignments % 2 == 1 ? task.m_Request.m_Margin / factor : task.m_Request.m_Margin * factor;
    }
    if (std::isfinite(data.m_FirstGuess))
    {
        const double guess = data.m_FirstGuess;
        data.m_FirstGuess = std::numeric_limits<double>::infinity();
        return guess;
    }
    if (below && above)
    {
        return m_Generator.normalBetween(data.m_Lower, data.m_Upper, 0.0, 1.0);
    }
    const double step = m_Generator.normalBetween(bracketStepLow, bracketStepHigh, 0.0, 1.0);
    return below ? data.m_Lower * step : data.m_Upper / step;
}

int PackPolicyPixelMarginT::finalStatus() const
{
    const bool everyTaskKept = std::all_of(m_Data.begin(), m_Data.end(), [](const PackPolicyPixelMarginDataT& d) { return d.m_Kept; });
    return everyTaskKept ? PackSolutionT::STATUS_DONE : PackSolutionT::STATUS_NO_SPACE;
}

void PackPolicyPixelMarginT::endRound()
{
    if (!m_OutOfTime || m_CountedTasks < static_cast<int>(m_Data.size()))
    {
        return;
    }
    const bool searched = std::all_of(m_Data.begin(), m_Data.end(),
                                      [](const PackPolicyPixelMarginDataT& d) { return d.m_Kept || d.m_GaveUp; });
    if (!searched)
    {
        return;
    }
    for (const std::unique_ptr<PackTaskT>& task : m_Run.tasks())
    {
        m_Run.registerTaskResult(*task, task->m_BestSolution);
        onResultImproved();
    }
    if (params().m_HeuristicSearchTime >= 0 && finalStatus() == PackSolutionT::STATUS_DONE)
    {
        throw ChangePolicyExceptionT(std::make_shared<PackPolicyStdT>(m_Run, true));
    }
    m_Run.cancel();
}

} // namespace nelcore
