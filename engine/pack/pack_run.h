// The pack run: the manager of one packing search. It chooses the packing devices and starts a
// packer thread on each, makes the pack tasks, and loops: it reports progress, lets the current
// pack policy judge every result that came back and hand out new work, switches policies, and
// stops when the operation's cancel flag is set, which is how both the user and the policies end
// a run.
#pragma once

#include "engine/pack/pack_solution.h"
#include "engine/pack/pack_task.h"
#include "engine/pack/packer_thread.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace nelcore
{

class NelParams;
class PackContextT;
class PackInputT;
class PackPolicyT;

// Whether a run of these parameters starts with the pixel-margin adjustment: a pixel margin,
// searched by adjustment within a time limit, neither with groups packed together nor at a fixed
// or searched scale. Its layout is divided into the box at the end and its margin is measured
// there, so the islands' own UV units change neither.
bool startsWithPixelMarginAdjustment(const NelParams& params);

// What a run takes from its surroundings; tests replace each part.
struct PackRunHooksT
{
    using ClockT = std::function<std::chrono::steady_clock::time_point()>;

    // The run's time: now and the policies' start and limits. Read on the run's thread only.
    // Default: std::chrono::steady_clock::now.
    ClockT m_Clock;
    // Makes the thread's stepper for a task. Default: the task packer on the thread's device.
    PackStepperFactoryT m_StepperFactory;
};

class PackRunT
{
public:
    using TimeT = std::chrono::steady_clock::time_point;

    // Chooses the devices and starts their threads, makes the tasks and the first policy.
    // Throws std::runtime_error "Device not found" when the device list is empty, when no
    // device has the requested id, or when multi-device packing finds no capable device;
    // OpFailedExceptionT (DEVICE_NOT_SUPPORTED, DEVICE_DOESNT_SUPPORT_GROUPS_TOGETHER) when the
    // requested device is refused; boost::thread_resource_error when a thread cannot start; what
    // the adaptive-scale start estimate throws. Threads already started are joined before it
    // throws. The pack input must be initialised with its island order.
    PackRunT(PackContextT& context, PackInputT& packInput, PackRunHooksT hooks = {});
    // Interrupts and joins every thread first.
    ~PackRunT();

    PackRunT(const PackRunT&) = delete;
    PackRunT& operator=(const PackRunT&) = delete;

    // Runs the search to its end and returns the final status: 0 every island placed, 2 not every
    // island placed, 1 failure. The combined best solution is then in m_Solution (sent through
    // PackContextT::applySolution). Throws OpCancelledExceptionT when the operation was
    // cancelled before every task had a result; InvalidIslandsErrorT (after reporting the
    // islands) when a thread could not build an island's variants; std::runtime_error "An error
    // encountered in a packer thread" for another failure of a thread, and whatever a policy
    // throws besides a failed pack. On every exit the operation's cancel flag is set.
    int run();

    // The front pending task, or null when none is pending; with requeue it moves to the back of
    // the list, else it leaves the list. Run's mutex held.
    PackTaskT* popPendingTask(bool requeue);
    // The first pending task that `eligible` accepts, moved to the back of the list; null when
    // none does. Run's mutex held.
    PackTaskT* takePendingTask(const std::function<bool(const PackTaskT&)>& eligible);
    // Gives an idle thread a task; the caller has set the thread's request. Resets the thread's
    // solution, counts the assignment, stamps the current policy's id and, with the heuristic
    // search, its heuristic switches. Run's mutex held.
    void assignTask(PackerThreadT& thread, PackTaskT& task);
    // Takes back the thread's assignment when the thread has not started on it; returns whether it
    // did. Run's mutex held.
    bool withdrawAssignment(PackerThreadT& thread);
    // Makes the solution the task's best (taking it over) and counts the task solved; once every
    // task is solved the final status is the policy's. Run's mutex held.
    void registerTaskResult(PackTaskT& task, PackSolutionT& solution);
    // Rebuilds m_Solution from the tasks' best solutions, in task order.
    void gatherSolution();
    // Once every task has a result: the area of a new result, then the solution (every new
    // result with intermediate solutions, else only the final one) and, during a heuristic
    // search with the result rendered, the "Heuristic search" window.
    void reportResult(bool final);
    // The thread's progress slot = placed / total * 100, truncated; 100 when total is 0. Called
    // by the thread's task packer without the lock (PackerThreadT::reportProgress).
    void setDeviceProgress(const PackerThreadT& thread, int placed, int total);
    // The progress slot of the thread with the index.
    int devicePercentage(std::size_t index) const { return m_DevicePercentages[index].load(); }
    // Packing mode 3: one task per group, each packed into the tile of its group id.
    void createGroupTileTasks();
    // Makes the policy current; the old one is destroyed.
    void changePolicy(std::shared_ptr<PackPolicyT> policy);

    PackContextT& context() const { return *m_pContext; }
    const NelParams& params() const { return *m_pParams; }
    PackInputT& packInput() const { return *m_pPackInput; }
    PackPolicyT& policy() const { return *m_Policy; }
    TimeT now() const { return m_Now; }
    const PackStepperFactoryT& stepperFactory() const { return m_Hooks.m_StepperFactory; }

    bool allSolved() const { return m_SolvedCount == static_cast<int>(m_Tasks.size()); }
    // Some thread was found packing or got work during this pass.
    bool busy() const { return m_Busy; }
    bool cancelled() const;
    void cancel();
    int finalStatus() const { return m_FinalStatus; }
    int iteration() const { return m_Iteration; }
    double totalPlacedArea() const { return m_TotalPlacedArea; }

    std::vector<std::unique_ptr<PackTaskT>>& tasks() { return m_Tasks; }
    std::list<PackTaskT*>& pendingTasks() { return m_PendingTasks; }
    std::vector<std::unique_ptr<PackerThreadT>>& threads() { return m_Threads; }
    // True when the thread has neither work nor a result waiting. Run's mutex held.
    static bool isIdle(const PackerThreadT& thread) { return thread.m_pCurrentTask == nullptr; }

    boost::mutex& mutex() { return m_Mutex; }
    boost::condition_variable& threadFinished() { return m_ThreadFinished; }
    boost::condition_variable& workAssigned() { return m_WorkAssigned; }

    PackSolutionT m_Solution;

private:
    void chooseDevices();
    bool multiDevice() const;
    void createTasks();
    std::shared_ptr<PackPolicyT> firstPolicy();
    // Step 1a and 1b of a pass: the policy's time, and a progress report at most every 10 ms.
    void updateTime();
    // One walk over the threads and the policy's end of pass, with the mutex held. Returns the
    // thread that failed, or null.
    PackerThreadT* walkThreads(bool& wait);
    // Reports the failure of a thread as the operation's failure (throws).
    [[noreturn]] void threadFailed(PackerThreadT& thread);

    PackContextT* m_pContext;
    const NelParams* m_pParams;
    PackInputT* m_pPackInput;
    PackRunHooksT m_Hooks;
    std::shared_ptr<PackPolicyT> m_Policy;
    // One slot per thread; written by the threads without the lock, read for progress.
    std::unique_ptr<std::atomic<int>[]> m_DevicePercentages;
    TimeT m_Now;
    TimeT m_LastProgress;
    int m_FinalStatus = -1;
    bool m_NewResult = false;
    boost::mutex m_Mutex;
    boost::condition_variable m_ThreadFinished;
    boost::condition_variable m_WorkAssigned;
    std::vector<std::unique_ptr<PackTaskT>> m_Tasks;
    std::list<PackTaskT*> m_PendingTasks;
    bool m_WorkAssignedFlag = false;
    bool m_Busy = false;
    int m_SolvedCount = 0;
    int m_Iteration = 0;
    double m_TotalPlacedArea = 0.0;
    // Held by pointer so that a running thread never moves; last, so they go first.
    std::vector<std::unique_ptr<PackerThreadT>> m_Threads;
};

} // namespace nelcore
