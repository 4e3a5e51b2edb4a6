/*
 * Implements the base policy and the standard and fixed-scale policies. Every policy, successors
 * included, takes a fresh id from one process-wide atomic counter. A successor copies its
 * predecessor's run, code, limit, flags, start and switches, so one time limit spans the chain.
 * The standard policy stores a finished task's result when the task had none or the new one is
 * better, then hands the thread the next pending task. It cancels the run when nothing is busy or
 * pending, or once every task has a result and the time or the maximum wait is used up.
 */
#include "engine/pack/pack_policy.h"

#include "engine/params/nel_params.h"
#include "engine/pack/pack_run.h"

#include <nelcore/codes.h>

#include <atomic>

namespace nelcore
{

namespace
{

// Policies are made on the operation thread, but several operations may run at once.
std::atomic<int> policyCounter{0};

int heuristicTimeLimit(const NelParams& params)
{
    // A search time of 0 or below means no time limit.
    return params.m_HeuristicSearchTime > 0 ? params.m_HeuristicSearchTime : 0;
}

} // namespace

PackPolicyT::PackPolicyT(PackRunT& run, int progressCode, int timeLimit)
    : m_ProgressCode(progressCode), m_TimeLimit(timeLimit), m_Start(run.now()),
      m_HeuristicOptions(&run.params()), m_Run(run), m_Id(policyCounter.fetch_add(1))
{
}

PackPolicyT::PackPolicyT(const PackPolicyT& predecessor)
    : m_ProgressCode(predecessor.m_ProgressCode), m_TimeLimit(predecessor.m_TimeLimit),
      m_ReportsIterations(predecessor.m_ReportsIterations), m_AcceptsOtherResults(predecessor.m_AcceptsOtherResults),
      m_Start(predecessor.m_Start), m_HeuristicOptions(predecessor.m_HeuristicOptions), m_Run(predecessor.m_Run),
      m_Id(policyCounter.fetch_add(1))
{
}

const NelParams& PackPolicyT::params() const { return m_Run.params(); }

PackPolicyStdT::PackPolicyStdT(PackRunT& run, bool heuristic)
    : PackPolicyT(run, PACKING, heuristicTimeLimit(run.params())), m_LastImprovement(m_Start)
{
    if (heuristic)
    {
        m_HeuristicOptions.update();
    }
}

PackPolicyStdT::PackPolicyStdT(PackPolicyStdT& predecessor, bool heuristic)
    : PackPolicyT(predecessor), m_LastImprovement(predecessor.m_LastImprovement)
{
    // The switches are rebuilt from the parameters, so the predecessor's update is not carried
    // over; only this constructor's heuristic flag decides whether update runs again.
    m_HeuristicOptions = HeuristicOptionsT(&params());
    if (heuristic)
    {
        m_HeuristicOptions.update();
    }
}

void PackPolicyStdT::onResultImproved() { m_LastImprovement = m_Run.now(); }

void PackPolicyStdT::handleThread(PackerThreadT& thread, PackTaskT* finishedTask)
{
    if (finishedTask)
    {
        const int status = thread.m_Solution.m_Status;
        if (status != PackSolutionT::STATUS_DONE && status != PackSolutionT::STATUS_NO_SPACE)
        {
            throw PackFailedExceptionT(PackSolutionT::STATUS_FAILED);
        }
        // A task with no result takes whatever came back; otherwise only a better result replaces
        // it. Each replacement restarts the wait that endRound measures.
        if (!finishedTask->m_Solved || finishedTask->m_BestSolution.isWorseThan(thread.m_Solution))
        {
            m_Run.registerTaskResult(*finishedTask, thread.m_Solution);
            onResultImproved();
        }
    }
    if (PackTaskT* next = m_Run.popPendingTask(servesAgain()))
    {
        // The thread takes the task's own request before the assignment, so the step packs at that
        // task's margin and scale.
        thread.m_Request = next->m_Request;
        m_Run.assignTask(thread, *next);
    }
}

bool PackPolicyStdT::servesAgain() const { return params().m_HeuristicSearchTime >= 0; }

void PackPolicyStdT::endRound()
{
    const NelParams& p = params();
    bool finished = !m_Run.busy() && m_Run.pendingTasks().empty();
    if (!finished && m_Run.allSolved())
    {
        // Counted from the policy start until the first improvement. For example, with a maximum
        // wait of 5 s and 6 s since the last improvement, the search ends.
        const auto sinceImprovement = m_Run.now() - m_LastImprovement;
        finished = m_OutOfTime || (p.m_HeuristicSearchTime >= 0 && p.m_HeuristicMaxWaitTime > 0 &&
                                   sinceImprovement > std::chrono::seconds(p.m_HeuristicMaxWaitTime));
    }
    if (finished)
    {
        m_Run.cancel();
    }
}

int PackPolicyFixedScaleT::finalStatus() const
{
    for (const std::unique_ptr<PackTaskT>& task : m_Run.tasks())
    {
        // Any single task without space makes the whole run's status 2.
        if (task->m_BestSolution.m_Status == PackSolutionT::STATUS_NO_SPACE)
        {
            return PackSolutionT::STATUS_NO_SPACE;
        }
    }
    return PackSolutionT::STATUS_DONE;
}

} // namespace nelcore
