/*
 * Runs one packing search: it picks the devices, starts one packer thread per device, builds the
 * tasks and the first policy, then loops until the operation's cancel flag is set. Each pass of
 * the loop updates the policy's clock and progress, reports any complete result, and, with the
 * mutex held, walks the threads so the policy can judge returned work and assign new work. The
 * loop then sleeps on the finished-thread condition. The tasks are owned by m_Tasks, while
 * m_PendingTasks holds non-owning pointers that the policies rotate. A policy switches to another
 * by throwing ChangePolicyExceptionT out of the walk.
 */
#include "engine/pack/pack_run.h"

#include "engine/core/constants.h"
#include "engine/devices/device_desc.h"
#include "engine/devices/worker_pool.h"
#include "engine/params/nel_params.h"
#include "engine/pack/pack_context.h"
#include "engine/pack/pack_input.h"
#include "engine/pack/pack_policy.h"
#include "engine/pack/pack_policy_adaptive.h"
#include "engine/pack/pack_policy_no_fit.h"
#include "engine/pack/pack_policy_pixel_margin.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <boost/chrono/duration.hpp>
#include <boost/thread/locks.hpp>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace nelcore
{

namespace
{

// Progress messages at most this often.
constexpr auto progressInterval = std::chrono::milliseconds(10);
// The loop sleeps at most this long per pass; a finishing thread wakes it at once. The wait is
// relative and Boost times it on the monotonic clock, so a change of the wall clock cannot stall
// the run.
constexpr auto passWait = boost::chrono::milliseconds(50);

// Takes the hooks by value and fills each empty one with its default, so callers may pass a partly
// set or empty struct.
PackRunHooksT completeHooks(PackRunHooksT hooks)
{
    if (!hooks.m_Clock)
    {
        hooks.m_Clock = [] { return std::chrono::steady_clock::now(); };
    }
    if (!hooks.m_StepperFactory)
    {
        hooks.m_StepperFactory = [](PackerThreadT& thread, PackTaskT& task) -> std::unique_ptr<PackStepperT> {
            return std::make_unique<TaskPackerStepperT>(thread, task);
        };
    }
    return hooks;
}

} // namespace

// All five conditions must hold: for example, a zero margin, the groups-together mode, a fixed
// scale or an adaptive scale each rule the adjustment out.
bool startsWithPixelMarginAdjustment(const NelParams& params)
{
    return params.m_PixelMarginUv > 0.0f && params.m_PackingMode != PACKING_MODE_GROUPS_TOGETHER &&
           params.m_PixelMarginMethod == 0 && !params.m_FixedScale && !params.m_AdaptiveScale;
}

// The clock is read before anything else, and m_LastProgress equals m_Now, so the first progress
// report waits until more than 10 ms have passed.
PackRunT::PackRunT(PackContextT& context, PackInputT& packInput, PackRunHooksT hooks)
    : m_pContext(&context), m_pParams(&context.params()), m_pPackInput(&packInput),
      m_Hooks(completeHooks(std::move(hooks)))
{
    m_Now = m_Hooks.m_Clock();
    m_LastProgress = m_Now;
    chooseDevices();
    createTasks();
    m_Policy = firstPolicy();
}

// Clearing in the body destroys the threads while the mutex, tasks, policy and context pointer
// they use still exist.
PackRunT::~PackRunT() { m_Threads.clear(); }

bool PackRunT::multiDevice() const
{
    const NelParams& p = *m_pParams;
    // Any non-negative heuristic search time counts, so a time of 0 also enables several devices.
    return p.m_MultiDevice && (p.m_AdaptiveScale || startsWithPixelMarginAdjustment(p) ||
                               p.m_HeuristicSearchTime >= 0 || p.m_PackingMode == PACKING_MODE_GROUPS_TO_TILES);
}

void PackRunT::chooseDevices()
{
    const DeviceListT& devices = m_pContext->devices();
    std::vector<const DeviceDescT*> chosen;
    if (multiDevice())
    {
        for (const std::unique_ptr<DeviceDescT>& device : devices)
        {
            if (m_pParams->checkDevice(*device, false))
            {
                chosen.push_back(device.get());
            }
        }
    }
    else
    {
        // A null id matches no device, which leads to the "Device not found" error below.
        const char* id = m_pParams->m_pDeviceId;
        for (const std::unique_ptr<DeviceDescT>& device : devices)
        {
            if (id && device->id() == id)
            {
                chosen.push_back(device.get());
                break;
            }
        }
        if (!chosen.empty())
        {
            // Passing true here makes a refusal of the one requested device surface as an error;
            // the multi-device path passes false so it only skips incapable devices.
            m_pParams->checkDevice(*chosen.front(), true);
        }
    }
    // Without a device the loop would wait for ever.
    if (chosen.empty())
    {
        throw std::runtime_error("Device not found");
    }
    // Each thread's index i selects its progress slot, which setDeviceProgress and updateTime use.
    m_DevicePercentages = std::make_unique<std::atomic<int>[]>(chosen.size());
    m_Threads.reserve(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i)
    {
        m_DevicePercentages[i].store(0);
        m_Threads.push_back(std::make_unique<PackerThreadT>(*this, *chosen[i], static_cast<int>(i)));
    }
}

void PackRunT::createTasks()
{
    if (m_pParams->m_PackingMode == PACKING_MODE_GROUPS_TO_TILES)
    {
        createGroupTileTasks();
    }
    else
    {
        PackInputT& input = *m_pPackInput;
        // Groups go to the single task only in the groups-together mode; otherwise the task gets
        // null and packs the island order alone.
        std::vector<IslandGroupT>* groups =
            m_pParams->m_PackingMode == PACKING_MODE_GROUPS_TOGETHER ? &input.m_Groups : nullptr;
        m_Tasks.push_back(std::make_unique<PackTaskT>(*m_pParams, 0, input.m_InitialRequest, input.m_IslandOrder,
                                                      m_pParams->m_PackingBox, groups));
    }
    // Every task starts pending, in creation order.
    for (const std::unique_ptr<PackTaskT>& task : m_Tasks)
    {
        m_PendingTasks.push_back(task.get());
    }
}

void PackRunT::createGroupTileTasks()
{
    PackInputT& input = *m_pPackInput;
    m_Tasks.reserve(input.m_Groups.size());
    for (std::size_t i = 0; i < input.m_Groups.size(); ++i)
    {
        const IslandGroupT& group = input.m_Groups[i];
        // The tile comes from the group's own id, while the task id is the group's position in the
        // list.
        const BoxT box = m_pParams->m_PackingBox.tileBox(TileIndexT{group.m_GroupId, m_pParams->m_TilesInRow});
        m_Tasks.push_back(std::make_unique<PackTaskT>(*m_pParams, static_cast<int>(i), input.m_InitialRequest,
                                                      group.m_Islands, box, nullptr));
    }
}

// Order matters: a fixed scale wins over everything, then any policy noFitPolicy returns, then
// adaptive scale, then the pixel-margin adjustment, then the standard policy.
std::shared_ptr<PackPolicyT> PackRunT::firstPolicy()
{
    const NelParams& p = *m_pParams;
    if (p.m_FixedScale)
    {
        return std::make_shared<PackPolicyFixedScaleT>(*this);
    }
    if (std::shared_ptr<PackPolicyT> noFit = noFitPolicy(*this))
    {
        return noFit;
    }
    if (p.m_AdaptiveScale)
    {
        return std::make_shared<PackPolicyAdaptiveScaleT>(*this);
    }
    if (startsWithPixelMarginAdjustment(p))
    {
        return std::make_shared<PackPolicyPixelMarginT>(*this);
    }
    return std::make_shared<PackPolicyStdT>(*this, true);
}

bool PackRunT::cancelled() const { return m_pContext->isCancelled(); }

void PackRunT::cancel() { m_pContext->cancel(); }

// With the list [A, B, C], requeue returns A and leaves [B, C, A]; without requeue it leaves [B,
// C].
PackTaskT* PackRunT::popPendingTask(bool requeue)
{
    if (m_PendingTasks.empty())
    {
        return nullptr;
    }
    PackTaskT* task = m_PendingTasks.front();
    m_PendingTasks.pop_front();
    if (requeue)
    {
        m_PendingTasks.push_back(task);
    }
    return task;
}

PackTaskT* PackRunT::takePendingTask(const std::function<bool(const PackTaskT&)>& eligible)
{
    for (auto it = m_PendingTasks.begin(); it != m_PendingTasks.end(); ++it)
    {
        if (eligible(**it))
        {
            PackTaskT* task = *it;
            // Splice moves the node to the back without copying, so the task stays pending and its
            // pointer stays valid.
            m_PendingTasks.splice(m_PendingTasks.end(), m_PendingTasks, it);
            return task;
        }
    }
    return nullptr;
}

void PackRunT::assignTask(PackerThreadT& thread, PackTaskT& task)
{
    thread.m_Solution.reset();
    thread.m_pCurrentTask = &task;
    ++task.m_Assignments;
    thread.m_PolicyId = m_Policy->id();
    if (m_pParams->m_HeuristicSearchTime >= 0)
    {
        thread.m_HeuristicOptions.copySwitches(m_Policy->m_HeuristicOptions);
    }
    // Both flags are cleared at the start of each pass; the first makes run wake threads waiting
    // for work.
    m_WorkAssignedFlag = true;
    m_Busy = true;
}

bool PackRunT::withdrawAssignment(PackerThreadT& thread)
{
    // Only an assignment the thread has not started (m_Packing false) is taken back, and the
    // assignment count is undone.
    if (!thread.m_pCurrentTask || thread.m_Packing)
    {
        return false;
    }
    --thread.m_pCurrentTask->m_Assignments;
    thread.m_pCurrentTask = nullptr;
    return true;
}

void PackRunT::registerTaskResult(PackTaskT& task, PackSolutionT& solution)
{
    // No comparison happens here; the caller decides the solution is better. For example, with a
    // best of 10 and a new 12, the total rises by 2.
    double delta = solution.m_PlacedArea;
    if (!task.m_Solved)
    {
        task.m_Solved = true;
        ++m_SolvedCount;
    }
    else
    {
        delta -= task.m_BestSolution.m_PlacedArea;
    }
    m_NewResult = true;
    m_TotalPlacedArea += delta;
    // Guards the case where the caller passes the task's own best solution.
    if (&solution != &task.m_BestSolution)
    {
        task.m_BestSolution = std::move(solution);
    }
    // Once all tasks are solved, every later result refreshes the final status from the then
    // current policy.
    if (allSolved())
    {
        m_FinalStatus = m_Policy->finalStatus();
    }
}

void PackRunT::gatherSolution()
{
    m_Solution.reset();
    m_Solution.m_Placements.reserve(m_pPackInput->islandCount());
    for (const std::unique_ptr<PackTaskT>& task : m_Tasks)
    {
        m_Solution.merge(task->m_BestSolution);
    }
}

void PackRunT::reportResult(bool final)
{
    // Returning early keeps m_NewResult set, so a result that arrived before the last task was
    // solved is reported once all are.
    if (!allSolved())
    {
        return;
    }
    const OperationSettingsT& settings = m_pContext->settings();
    if (m_NewResult)
    {
        m_pContext->connection().sendArea(m_TotalPlacedArea);
    }
    // Without intermediate solutions, only the final call sends, whether or not anything changed.
    const bool send = settings.m_ReportIntermediateSolutions ? m_NewResult : final;
    const bool preview =
        !final && settings.m_RenderResult && m_NewResult && m_pParams->m_HeuristicSearchTime >= 0;
    if (send || preview)
    {
        gatherSolution();
        if (send)
        {
            m_pContext->applySolution(m_Solution);
        }
        if (preview)
        {
            m_pContext->renderSolution("Heuristic search", m_Solution, nullptr, false);
        }
    }
    m_NewResult = false;
}

void PackRunT::setDeviceProgress(const PackerThreadT& thread, int placed, int total)
{
    // For example, placed 1 of total 3 gives 33.33, truncated to 33.
    const int percentage =
        total > 0 ? static_cast<int>(static_cast<float>(placed) / static_cast<float>(total) * 100.0f) : 100;
    m_DevicePercentages[static_cast<std::size_t>(thread.index())].store(percentage, std::memory_order_relaxed);
}

void PackRunT::changePolicy(std::shared_ptr<PackPolicyT> policy) { m_Policy = std::move(policy); }

void PackRunT::updateTime()
{
    m_Now = m_Hooks.m_Clock();
    PackPolicyT& policy = *m_Policy;
    // Elapsed is in milliseconds, while the time limit is in seconds; a limit of 5 runs out after
    // 5000 ms, and the flag stays set once raised.
    policy.m_Elapsed = std::chrono::duration<double, std::milli>(m_Now - policy.m_Start).count();
    if (policy.m_TimeLimit > 0 && !policy.m_OutOfTime && policy.m_Elapsed > policy.m_TimeLimit * 1000.0)
    {
        policy.m_OutOfTime = true;
    }
    if (m_Now - m_LastProgress <= progressInterval)
    {
        return;
    }
    m_LastProgress = m_Now;
    // For example, a limit of 5 with 3400 ms elapsed leaves 5 - 3 = 2 seconds; a limit below 1
    // sends -1.
    const int secondsLeft =
        policy.m_TimeLimit >= 1
            ? std::max(0, policy.m_TimeLimit - static_cast<int>(policy.m_Elapsed / 1000.0))
            : -1;
    const int iterations = policy.m_ReportsIterations ? m_Iteration : -1;
    std::vector<int> percentages(m_Threads.size());
    for (std::size_t i = 0; i < percentages.size(); ++i)
    {
        percentages[i] = m_DevicePercentages[i].load(std::memory_order_relaxed);
    }
    m_pContext->connection().sendProgressReport(policy.m_ProgressCode, static_cast<int>(percentages.size()),
                                                percentages.data(), secondsLeft, iterations);
}

PackerThreadT* PackRunT::walkThreads(bool& wait)
{
    try
    {
        for (const std::unique_ptr<PackerThreadT>& thread : m_Threads)
        {
            // A failed thread ends the walk at once, before the threads after it are handled and
            // before endRound.
            if (thread->m_Error)
            {
                return thread.get();
            }
            if (thread->m_pCurrentTask)
            {
                m_Busy = true;
                continue;
            }
            // The finished task is taken and cleared so each result is counted once.
            PackTaskT* finished = thread->m_pFinishedTask;
            thread->m_pFinishedTask = nullptr;
            if (finished)
            {
                ++finished->m_FinishedAttempts;
                // The count wraps to 0 instead of overflowing.
                m_Iteration = m_Iteration == std::numeric_limits<int>::max() ? 0 : m_Iteration + 1;
                if (thread->m_PolicyId != m_Policy->id() && !m_Policy->m_AcceptsOtherResults)
                {
                    // A result made under another policy is dropped unless the current one accepts
                    // it, but the thread is still handed to the policy so it can get new work.
                    finished = nullptr;
                }
            }
            m_Policy->handleThread(*thread, finished);
        }
        m_Policy->endRound();
    }
    catch (const ChangePolicyExceptionT& change)
    {
        // The switch skips endRound for this pass, and clearing wait makes the new policy run at
        // once.
        changePolicy(change.policy());
        wait = false;
    }
    return nullptr;
}

void PackRunT::threadFailed(PackerThreadT& thread)
{
    if (thread.m_InvalidIslandIds.empty())
    {
        throw std::runtime_error("An error encountered in a packer thread");
    }
    m_pContext->reportInvalidIslands(INVALID_TOPOLOGY, 0, thread.m_InvalidIslandIds);
    // Reports the offending islands before throwing, so the caller learns which ones failed.
    throwInvalidIslands();
}

int PackRunT::run()
{
    // The operation's earlier steps leave this thread's OpenMP team spinning.
    releaseOpenMpTeam();
    try
    {
        // The lock lives for one pass only, so updateTime and reportResult run without it.
        for (;;)
        {
            updateTime();
            reportResult(false);
            m_WorkAssignedFlag = false;
            m_Busy = false;
            bool wait = true;
            boost::unique_lock<boost::mutex> lock(m_Mutex);
            if (PackerThreadT* failed = walkThreads(wait))
            {
                // Released before the failure is reported, so threads are not blocked while the
                // context reports.
                lock.unlock();
                threadFailed(*failed);
            }
            if (cancelled())
            {
                // Work handed out in this pass was never announced; a thread waking late would
                // start it after the run has ended.
                for (const std::unique_ptr<PackerThreadT>& thread : m_Threads)
                {
                    withdrawAssignment(*thread);
                }
                break;
            }
            if (m_WorkAssignedFlag)
            {
                m_WorkAssigned.notify_all();
            }
            if (allSolved() && m_NewResult)
            {
                // A new complete result is reported on the next pass without sleeping.
                wait = false;
            }
            if (wait)
            {
                // The mutex is released while waiting, so threads can post results.
                m_ThreadFinished.wait_for(lock, passWait);
            }
        }
    }
    catch (const PackFailedExceptionT& failure)
    {
        cancel();
        // A failed pack ends the run with the failure's status instead of an exception.
        m_FinalStatus = failure.status();
    }
    catch (...)
    {
        cancel();
        throw;
    }
    // The status is still -1 only when no final status was ever set, that is, when the run was
    // cancelled before every task had a result.
    if (m_FinalStatus == -1)
    {
        throw OpCancelledExceptionT();
    }
    reportResult(true);
    if ((m_FinalStatus == PackSolutionT::STATUS_DONE || m_FinalStatus == PackSolutionT::STATUS_NO_SPACE) &&
        m_pContext->settings().m_ReportBenchmark)
    {
        // With benchmark reporting on and a done or no-space status, each thread is stopped here
        // before the status is returned.
        for (const std::unique_ptr<PackerThreadT>& thread : m_Threads)
        {
            thread->stop();
        }
    }
    return m_FinalStatus;
}

} // namespace nelcore
