// Packer threads: one worker thread per packing device of a pack run. A thread waits until the
// run gives it a task and a request, runs one pack step of its task packer for that task, hands
// the result back and waits again.
#pragma once

#include "engine/pack/pack_input.h"
#include "engine/pack/pack_solution.h"
#include "engine/pack/pack_task.h"
#include "engine/pack/task_packer_host.h"

#include <boost/thread/thread.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace nelcore
{

class DeviceDescT;
class PackRunT;
class PackerThreadT;
class TaskPackerT;

// What a packer thread keeps for one task: the task packer, which places the task's islands
// on the thread's device (TaskPackerStepperT). Tests put scripted steppers in its place.
class PackStepperT
{
public:
    virtual ~PackStepperT() = default;

    // One pack attempt of the task at the request; writes the outcome into solution. Throws
    // OpCancelledExceptionT when the operation was cancelled meanwhile, and whatever the packing
    // throws.
    virtual void packStep(const PackRequestT& request, PackSolutionT& solution) = 0;
};

// Makes the stepper of a thread for a task, on the packer thread, the first time the thread gets
// the task.
using PackStepperFactoryT = std::function<std::unique_ptr<PackStepperT>(PackerThreadT&, PackTaskT&)>;

// The stepper of the real run: a task packer driven by the packer thread.
class TaskPackerStepperT : public PackStepperT
{
public:
    // Throws what the TaskPackerT constructor throws ("Device creation failed").
    TaskPackerStepperT(PackerThreadT& thread, PackTaskT& task);
    ~TaskPackerStepperT() override;

    void packStep(const PackRequestT& request, PackSolutionT& solution) override;

private:
    std::unique_ptr<TaskPackerT> m_Packer;
};

// A packer thread is the host of its task packers: they read its device, heuristic switches,
// generator and invalid-island list, report progress to it and leave their step totals with it.
class PackerThreadT : public TaskPackerHostT
{
public:
    // Binds the thread to the run and the device (both outlive it) and starts it; it waits for
    // work at once. index is the thread's position in the run and its progress slot. Throws
    // boost::thread_resource_error when no thread can be started.
    PackerThreadT(PackRunT& run, const DeviceDescT& device, int index);
    // Interrupts and joins the thread, then destroys its steppers.
    ~PackerThreadT() override;

    PackerThreadT(const PackerThreadT&) = delete;
    PackerThreadT& operator=(const PackerThreadT&) = delete;

    // Interrupts and joins the thread, destroys its steppers (their step totals are added), then
    // sends a benchmark message with the device name, the step count and the step time. The
    // run's pack steps must have ended (the operation is cancelled) or the join waits for them.
    void stop();

    PackRunT* packRun() override { return m_pRun; }
    // The task packer's share of placed islands goes to the thread's progress slot in the run.
    void reportProgress(const TaskPackerT& packer) override;

    PackRunT& run() const { return *m_pRun; }
    const DeviceDescT& deviceDesc() const { return m_Device; }
    int index() const { return m_Index; }

    // Guarded by the run's mutex: the run and its policy touch these only while the thread is
    // not packing (no current task), the thread only to take work and hand a result back.
    PackTaskT* m_pCurrentTask = nullptr;
    PackTaskT* m_pFinishedTask = nullptr;
    // The thread has taken its current task and is packing it; an assignment the thread has not
    // taken yet may still be withdrawn.
    bool m_Packing = false;
    PackRequestT m_Request{-1.0, -1.0};
    bool m_Error = false;  // the thread ended with an exception
    int m_PolicyId = -1;   // the policy that made the current assignment
    PackSolutionT m_Solution;
    // The host's heuristic switches are set by the run with each assignment; its generator is
    // used by the thread's steppers, and by the policies while the thread is idle; its invalid
    // islands are filled on the thread before it reports its error.

private:
    // The thread body: take work, pack one step, hand it back, until interrupted or cancelled.
    void body();
    // Waits for an assignment and takes it; null once the operation is cancelled, with an
    // assignment not yet taken withdrawn. Run's mutex held.
    PackTaskT* takeWork(boost::unique_lock<boost::mutex>& lock);
    // Interrupts the thread and waits for it to end; does nothing when it already has.
    void join();

    PackRunT* m_pRun;
    int m_Index;
    std::list<std::unique_ptr<PackStepperT>> m_Steppers;
    boost::thread m_Thread;  // last, so it starts after every member it reads
};

} // namespace nelcore
