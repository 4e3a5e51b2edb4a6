/*
 * Searches each task for the largest island scale at which it packs, using three policies that
 * hand over to each other and pass the per-task data along. The search draws scales between a
 * task's largest feasible scale and smallest failing scale until their area gap is tiny. The
 * verifier then packs each converged task at a scale slightly above the failing one. After two
 * failures there it registers the search's best layout; a fit there sends the task back to
 * searching. When nothing is converged or searching, the heuristic phase keeps trying scales just
 * above each task's best, if enabled and time remains.
 */
#include "engine/pack/pack_policy_adaptive.h"

#include "engine/core/constants.h"
#include "engine/core/loop_errors.h"
#include "engine/params/nel_params.h"
#include "engine/core/parallel_work.h"
#include "engine/pack/pack_input.h"
#include "engine/pack/pack_run.h"

#include <nelcore/codes.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nelcore
{

namespace
{

using DataT = PackPolicyAdaptiveScaleDataT;

// A task has converged when the island area at the failing scale exceeds the area at the feasible
// scale by less than this.
constexpr double convergenceArea = 0.01;
// The search gives up below this scale: the islands cannot fit at any useful size.
constexpr double minimumScale = 0.001;
// The verification scale covers this much more island area than the failing scale.
constexpr double verificationArea = 0.05;
// The heuristic phase tries scales covering one of these more island area than the best.
constexpr double heuristicAreaSteps[2] = {0.005, 0.01};
// A converged task is accepted only after this many no-space steps at its verification scale, not
// after one.
constexpr int verificationFailuresNeeded = 2;
// Floor for the free area, so a box that static islands fill still gives a finite, positive
// starting scale.
constexpr double minimumFreeArea = 0.01;

[[noreturn]] void stepFailed() { throw std::runtime_error("Packing failed in a packer thread"); }

// The scale at which the islands of total area `area` cover `extra` more area than at `scale`.
double scaleForExtraArea(double scale, double area, double extra)
{
    // Island area grows with the square of the scale. For example, scale 0.5, area 4 and extra
    // 0.05 give sqrt((1 + 0.05) / 4), about 0.512.
    return std::sqrt((scale * scale * area + extra) / area);
}

// The free area of the box (of every tile in mode 1), less what static islands occupy.
double freeArea(PackInputT& input, const NelParams& params)
{
    // Only tiles mode multiplies the box area by the tile count.
    const int tiles = params.m_PackingMode == PACKING_MODE_TILES ? params.m_TileCount : 1;
    double free = params.m_PackingBox.width() * params.m_PackingBox.height() * tiles;
    if (params.m_PackToOthers)
    {
        double occupied = 0.0;
        LoopErrorsT errors;
        // Every tile clips, rasterises and merges every static island.
        const long long work = tiles * kHeavyPointWork * staticPointWork(input.m_StaticIslands);
#pragma omp parallel for reduction(+ : occupied) if (worthParallel(work))
        // Exceptions must not leave an OpenMP loop, so each is captured, and the first is rethrown
        // after the loop.
        for (int i = 0; i < tiles; ++i)
        {
            try
            {
                occupied += input.occupiedArea(params.m_PackingBox.tileBox(TileIndexT{i, params.m_TilesInRow}));
            }
            catch (...)
            {
                errors.capture();
            }
        }
        errors.rethrowFirst();
        free -= occupied;
    }
    return free;
}

} // namespace

PackPolicyAdaptiveScaleGenericT::PackPolicyAdaptiveScaleGenericT(PackRunT& run)
    : PackPolicyStdT(run, false), m_Data(run.tasks().size())
{
}

PackPolicyAdaptiveScaleGenericT::PackPolicyAdaptiveScaleGenericT(PackPolicyAdaptiveScaleGenericT& predecessor,
                                                                 bool heuristic)
    : PackPolicyStdT(predecessor, heuristic), m_Data(std::move(predecessor.m_Data))
{
}

void PackPolicyAdaptiveScaleGenericT::updateData(DataT& data, PackerThreadT& thread)
{
    data.m_Feasible = thread.m_Request.m_Scale;
    data.m_Best = std::move(thread.m_Solution);
    // A bracket needs failing above feasible, so a failing bound that the new feasible scale
    // reached is dropped.
    if (data.failingKnown() && data.m_Failing <= data.m_Feasible)
    {
        data.m_Failing = DataT::UNKNOWN_FAILING;
    }
}

DataT& PackPolicyAdaptiveScaleGenericT::dataOf(const PackTaskT& task)
{
    // at throws when the task index lies outside the data sized for the run's tasks.
    return m_Data.at(static_cast<std::size_t>(task.m_Index));
}

bool PackPolicyAdaptiveScaleGenericT::anyTaskIn(int state) const
{
    return std::any_of(m_Data.begin(), m_Data.end(), [state](const DataT& data) { return data.m_State == state; });
}

PackTaskT* PackPolicyAdaptiveScaleGenericT::takePendingTaskIn(int state)
{
    return m_Run.takePendingTask([this, state](const PackTaskT& task) { return dataOf(task).m_State == state; });
}

PackPolicyAdaptiveScaleT::PackPolicyAdaptiveScaleT(PackRunT& run)
    : PackPolicyAdaptiveScaleGenericT(run), m_Generator(0.5, 0.2, kPolicyDrawSeed)
{
    m_ReportsIterations = true;
    m_AcceptsOtherResults = true;

    // Each task's search starts where its own islands fit: the largest of them fits the box's
    // shorter side, and all of them together no more than the free area. In groups to tiles the
    // tasks differ a thousandfold; started from the first task's scale, a group of large islands
    // once took gigabytes of rasters before its first step ended.
    const NelParams& p = params();
    // In tiles mode with a tile count below 1, the area bound is skipped and only the extent bound
    // applies.
    const bool boundByArea = p.m_PackingMode != PACKING_MODE_TILES || p.m_TileCount >= 1;
    const double free = boundByArea ? std::max(freeArea(run.packInput(), p), minimumFreeArea) : 0.0;
    for (const std::unique_ptr<PackTaskT>& task : run.tasks())
    {
        // For example, a 1×1 box and a largest extent of 4 give 0.25. Free area 1 with total
        // island area 2 gives sqrt(0.5), about 0.707, so the start is 0.25.
        double start = std::min(p.m_PackingBox.width(), p.m_PackingBox.height()) / task->largestExtent();
        if (boundByArea)
        {
            start = std::min(start, std::sqrt(free / task->m_TotalIslandArea));
        }
        dataOf(*task).m_Start = start;
    }
    const PackTaskT& first = *run.tasks().at(0);
    for (const std::unique_ptr<PackerThreadT>& thread : run.threads())
    {
        thread->m_Request = first.m_Request;
        // Each thread takes its own draw from the seeded generator, so the threads start at
        // different scales around the first task's start.
        thread->m_Request.m_Scale = dataOf(first).m_Start * m_Generator.normalBetween(0.9, 1.1, 0.1, 0.9);
    }
}

PackPolicyAdaptiveScaleT::PackPolicyAdaptiveScaleT(PackPolicyAdaptiveScaleVerifierT& verifier)
    : PackPolicyAdaptiveScaleGenericT(verifier, false), m_Generator(0.5, 0.2, kPolicyDrawSeed)
{
}

void PackPolicyAdaptiveScaleT::handleThread(PackerThreadT& thread, PackTaskT* finishedTask)
{
    // Only tasks still searching move their bounds; steps of tasks in other states are ignored.
    if (!finishedTask)
    {
        return;
    }
    DataT& data = dataOf(*finishedTask);
    if (data.m_State != DataT::STATE_SEARCHING)
    {
        return;
    }
    const double scale = thread.m_Request.m_Scale;
    switch (thread.m_Solution.m_Status)
    {
    case PackSolutionT::STATUS_DONE:
        // Only a scale above the best feasible one counts; updateData also keeps that step's
        // solution.
        if (scale > data.m_Feasible)
        {
            updateData(data, thread);
        }
        break;
    case PackSolutionT::STATUS_NO_SPACE:
        // A failure narrows the bracket only from above and only above the feasible scale, so
        // feasible stays below failing.
        if (scale < data.m_Failing && scale > data.m_Feasible)
        {
            data.m_Failing = scale;
        }
        break;
    default:
        stepFailed();
    }
    // For example, failing 0.51, feasible 0.5 and area 4 give 0.0404, which is not converged.
    // Failing 0.501 gives 0.004, which is below 0.01, so the task is converged.
    if (data.feasibleKnown() && data.failingKnown() &&
        (data.m_Failing * data.m_Failing - data.m_Feasible * data.m_Feasible) * finishedTask->m_TotalIslandArea <
            convergenceArea)
    {
        data.m_State = DataT::STATE_CONVERGED;
    }
}

void PackPolicyAdaptiveScaleT::nextScale(PackerThreadT& thread)
{
    if (m_Run.allSolved() || m_Run.pendingTasks().empty())
    {
        return;
    }
    PackTaskT* task = takePendingTaskIn(DataT::STATE_SEARCHING);
    if (!task)
    {
        return;
    }
    const DataT& data = dataOf(*task);
    double scale;
    if (data.feasibleKnown() && data.failingKnown())
    {
        // Both bounds known: the draw lies between them.
        scale = m_Generator.normalBetween(data.m_Failing, data.m_Feasible, 0.1, 0.9);
    }
    else if (data.feasibleKnown())
    {
        // Only feasible known: try 1.1 to 1.4 times higher. Only failing known: try that much
        // lower.
        scale = data.m_Feasible * m_Generator.normalBetween(1.1, 1.4, 0.1, 0.9);
    }
    else if (data.failingKnown())
    {
        scale = data.m_Failing / m_Generator.normalBetween(1.1, 1.4, 0.1, 0.9);
    }
    else
    {
        // Nothing known yet: the thread's own scale may be another task's.
        scale = data.m_Start * m_Generator.normalBetween(0.9, 1.1, 0.1, 0.9);
    }
    // A task that keeps failing while shrinking ends the run with status 2 once a draw falls below
    // 0.001.
    if (scale < minimumScale)
    {
        throw PackFailedExceptionT(PackSolutionT::STATUS_NO_SPACE);
    }
    thread.m_Request.m_Scale = scale;
    m_Run.assignTask(thread, *task);
}

void PackPolicyAdaptiveScaleT::endRound()
{
    // Idle threads are fed here, not in handleThread. Once no task searches, the data goes to the
    // verifier.
    if (!anyTaskIn(DataT::STATE_SEARCHING))
    {
        throw ChangePolicyExceptionT(std::make_shared<PackPolicyAdaptiveScaleVerifierT>(*this));
    }
    for (const std::unique_ptr<PackerThreadT>& thread : m_Run.threads())
    {
        if (PackRunT::isIdle(*thread))
        {
            nextScale(*thread);
        }
    }
}

PackPolicyAdaptiveScaleVerifierT::PackPolicyAdaptiveScaleVerifierT(PackPolicyAdaptiveScaleT& search)
    : PackPolicyAdaptiveScaleGenericT(search, false)
{
    for (const std::unique_ptr<PackTaskT>& task : m_Run.tasks())
    {
        DataT& data = dataOf(*task);
        // The failing bound is cleared so that a fit at the verification scale returns the task to
        // searching with no upper bound.
        if (data.m_State == DataT::STATE_CONVERGED)
        {
            data.m_VerifyFailures = 0;
            // For example, failing 0.5 and area 4 give a verification scale of about 0.512.
            data.m_VerifyScale = scaleForExtraArea(data.m_Failing, task->m_TotalIslandArea, verificationArea);
            data.m_Failing = DataT::UNKNOWN_FAILING;
        }
    }
}

void PackPolicyAdaptiveScaleVerifierT::handleThread(PackerThreadT& thread, PackTaskT* finishedTask)
{
    if (!finishedTask)
    {
        return;
    }
    DataT& data = dataOf(*finishedTask);
    if (data.m_State != DataT::STATE_CONVERGED)
    {
        return;
    }
    const double scale = thread.m_Request.m_Scale;
    switch (thread.m_Solution.m_Status)
    {
    case PackSolutionT::STATUS_NO_SPACE:
        // Only failures at the verification scale itself count; the exact comparison holds because
        // nextTask sets the scale from m_VerifyScale. The layout registered is the search's best,
        // not this step's.
        if (scale == data.m_VerifyScale && ++data.m_VerifyFailures == verificationFailuresNeeded)
        {
            m_Run.registerTaskResult(*finishedTask, data.m_Best);
            onResultImproved();
            data.m_State = DataT::STATE_VERIFIED;
        }
        break;
    case PackSolutionT::STATUS_DONE:
        if (scale > data.m_Feasible)
        {
            updateData(data, thread);
            // The task fit at or above the verification scale, so the search stopped too low and
            // must search again.
            if (scale >= data.m_VerifyScale)
            {
                data.m_State = DataT::STATE_SEARCHING;
            }
        }
        break;
    default:
        stepFailed();
    }
}

void PackPolicyAdaptiveScaleVerifierT::nextTask(PackerThreadT& thread)
{
    if (PackTaskT* task = takePendingTaskIn(DataT::STATE_CONVERGED))
    {
        thread.m_Request.m_Scale = dataOf(*task).m_VerifyScale;
        m_Run.assignTask(thread, *task);
    }
}

void PackPolicyAdaptiveScaleVerifierT::endRound()
{
    // While any task awaits verification, idle threads are fed and no hand-over happens.
    if (anyTaskIn(DataT::STATE_CONVERGED))
    {
        for (const std::unique_ptr<PackerThreadT>& thread : m_Run.threads())
        {
            if (PackRunT::isIdle(*thread))
            {
                nextTask(*thread);
            }
        }
        return;
    }
    if (anyTaskIn(DataT::STATE_SEARCHING))
    {
        throw ChangePolicyExceptionT(std::make_shared<PackPolicyAdaptiveScaleT>(*this));
    }
    // With the heuristic search off (negative time) or the time used up, the run ends here.
    if (params().m_HeuristicSearchTime < 0 || m_OutOfTime)
    {
        m_Run.cancel();
        return;
    }
    throw ChangePolicyExceptionT(std::make_shared<PackPolicyAdaptiveScaleHeuristicT>(*this));
}

PackPolicyAdaptiveScaleHeuristicT::PackPolicyAdaptiveScaleHeuristicT(PackPolicyAdaptiveScaleVerifierT& verifier)
    : PackPolicyAdaptiveScaleGenericT(verifier, true)
{
}

void PackPolicyAdaptiveScaleHeuristicT::handleThread(PackerThreadT& thread, PackTaskT* finishedTask)
{
    if (finishedTask)
    {
        DataT& data = dataOf(*finishedTask);
        const double scale = thread.m_Request.m_Scale;
        switch (thread.m_Solution.m_Status)
        {
        case PackSolutionT::STATUS_DONE:
            if (scale > data.m_Feasible)
            {
                // Every fit above the best scale is registered at once and raises that best.
                data.m_Feasible = scale;
                m_Run.registerTaskResult(*finishedTask, thread.m_Solution);
                onResultImproved();
            }
            break;
        case PackSolutionT::STATUS_NO_SPACE:
            break;
        default:
            stepFailed();
        }
    }
    // Tasks are served again and again, each at a scale just above its best registered one.
    PackTaskT* next = m_Run.popPendingTask(true);
    if (!next)
    {
        return;
    }
    const DataT& data = dataOf(*next);
    // Truncating a draw from 0 to 2 and capping it at 1 picks step 0 or 1, that is 0.005 or 0.01
    // extra area.
    const int k = std::min(1, static_cast<int>(thread.m_Generator.uniformBetween(0.0, 2.0)));
    // For example, feasible 0.5, area 4 and step 0.01 give sqrt(1.01 / 4), about 0.5025.
    thread.m_Request.m_Scale = scaleForExtraArea(data.m_Feasible, next->m_TotalIslandArea, heuristicAreaSteps[k]);
    m_Run.assignTask(thread, *next);
}

} // namespace nelcore
