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

// The margin a layout keeps in the box it is divided into: the margin is kept between the islands
// as packed, at whatever scale they were packed.
double marginInBox(const PackSolutionT& solution, double margin) { return margin / solution.m_Divisor; }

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
        if (m_Finishing)
        {
            // A searched layout that comes back now is one step too late to count.
            if (thread.m_Request.m_Scale == 1.0)
            {
                judgeFinal(thread, *finishedTask);
            }
        }
        else
        {
            judgeSearched(thread, *finishedTask);
        }
    }
    if (!m_Finishing && repacks() && searchEnded())
    {
        startFinishing();
    }
    if (m_Finishing)
    {
        assignFinal(thread);
        return;
    }
    if (PackTaskT* next = m_Run.popPendingTask(true))
    {
        thread.m_Request = next->m_Request;
        thread.m_Request.m_Margin = nextMargin(*next);
        m_Run.assignTask(thread, *next);
    }
}

void PackPolicyPixelMarginT::judgeSearched(PackerThreadT& thread, PackTaskT& task)
{
    PackSolutionT& solution = thread.m_Solution;
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    const double wanted = params().m_PixelMarginUv;
    const double margin = thread.m_Request.m_Margin;
    const double scale = thread.m_Request.m_Scale;
    const double achieved = marginInBox(solution, margin);
    if (task.m_FinishedAttempts == 1 && solution.m_PlacedArea > 0.0 && task.m_TotalIslandArea > 0.0)
    {
        // The margin that would have kept the wanted one in a layout as large as this one.
        data.m_FirstGuess = margin / std::sqrt(solution.m_PlacedArea / (scale * scale * task.m_TotalIslandArea));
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
        task.m_Request.m_Margin = margin;
        task.m_BestSolution = std::move(solution);
    }
    if (task.m_FinishedAttempts > 1 && !data.m_Counted)
    {
        data.m_Counted = true;
        ++m_CountedTasks;
    }
}

void PackPolicyPixelMarginT::judgeFinal(PackerThreadT& thread, PackTaskT& task)
{
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    data.m_FinalDone = true;
    PackSolutionT& solution = thread.m_Solution;
    const double achieved = marginInBox(solution, thread.m_Request.m_Margin);
    const double wanted = params().m_PixelMarginUv;
    if (achieved >= wanted && solution.m_PlacedArea > task.m_BestSolution.m_PlacedArea)
    {
        data.m_ResultError = achieved - wanted;
        task.m_Request = thread.m_Request;
        task.m_BestSolution = std::move(solution);
    }
}

void PackPolicyPixelMarginT::startFinishing()
{
    m_Finishing = true;
    for (PackPolicyPixelMarginDataT& data : m_Data)
    {
        // A task that was given up has no margin to pack at its own size.
        data.m_FinalAssigned = !data.m_Kept;
        data.m_FinalDone = !data.m_Kept;
    }
}

bool PackPolicyPixelMarginT::assignFinal(PackerThreadT& thread)
{
    for (const std::unique_ptr<PackTaskT>& task : m_Run.tasks())
    {
        PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task->m_Index));
        if (data.m_FinalAssigned)
        {
            continue;
        }
        data.m_FinalAssigned = true;
        // The layout is divided into the box, so a margin scaled with the islands keeps as much.
        thread.m_Request = PackRequestT{task->m_Request.m_Margin / task->m_Request.m_Scale, 1.0};
        m_Run.assignTask(thread, *task);
        return true;
    }
    return false;
}

bool PackPolicyPixelMarginT::repacks() const { return m_Run.packInput().m_RepackAtOwnSize; }

bool PackPolicyPixelMarginT::searchEnded() const
{
    return m_OutOfTime && m_CountedTasks >= static_cast<int>(m_Data.size()) &&
           std::all_of(m_Data.begin(), m_Data.end(),
                       [](const PackPolicyPixelMarginDataT& d) { return d.m_Kept || d.m_GaveUp; });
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
    if (!searchEnded())
    {
        return;
    }
    if (repacks())
    {
        if (!m_Finishing)
        {
            startFinishing();
            for (const std::unique_ptr<PackerThreadT>& thread : m_Run.threads())
            {
                if (PackRunT::isIdle(*thread) && !assignFinal(*thread))
                {
                    break;
                }
            }
        }
        if (!std::all_of(m_Data.begin(), m_Data.end(), [](const PackPolicyPixelMarginDataT& d) { return d.m_FinalDone; }))
        {
            return;
        }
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
