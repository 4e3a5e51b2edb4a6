// Packer threads: one worker thread per packing device of a pack run. A thread waits until the
// run gives it a task and a request, runs one pack step of its task packer for that task, hands
// the result back and waits again.
#pragma once

#include "engine/pack/pack_input.h"
#include "engine/pack/pack_solution.h"
#include "engine/pack/pack_task.h"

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

// What a packer thread keeps for one task: the task packer, which places the task's islands
// on the thread's device. Tests put scripted steppers in its place.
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

class PackerThreadT
{
public:
    // Binds the thread to the run and the device (both outlive it) and starts it; it waits for
    // work at once. index is the thread's position in the run and its progress slot; seed seeds
    // its uniform generator. Throws boost::thread_resource_error when no thread can be started.
    PackerThreadT(PackRunT& run, const DeviceDescT& device, int index, std::uint32_t seed);
    // Interrupts and joins the thread, then destroys its steppers.
    ~PackerThreadT();

    PackerThreadT(const PackerThreadT&) = delete;
    PackerThreadT& operator=(const PackerThreadT&) = delete;

    // Interrupts and joins the thread, destroys its steppers (their step totals are added), then
    // sends a benchmark message with the device name, the step count and the step time. The
    // run's pack steps must have ended (the operation is cancelled) or the join waits for them.
    void stop();

    // Adds a stepper's totals; steppers call this when they are destroyed.
    void addStats(std::uint64_t stepCount, std::uint64_t stepTime);

    PackRunT& packRun() const { return *m_pRun; }
    const DeviceDescT& deviceDesc() const { return *m_pDevice; }
    int index() const { return m_Index; }
    std::uint64_t stepCount() const { return m_StepCount; }
    std::uint64_t stepTime() const { return m_StepTime; }

    // Guarded by the run's mutex: the run and its policy touch these only while the thread is
    // not packing (no current task), the thread only to take work and hand a result back.
    PackTaskT* m_pCurrentTask = nullptr;
    PackTaskT* m_pFinishedTask = nullptr;
    PackRequestT m_Request{-1.0, -1.0};
    bool m_Error = false;  // the thread ended with an exception
    int m_PolicyId = -1;   // the policy that made the current assignment
    PackSolutionT m_Solution;
    HeuristicOptionsT m_HeuristicOptions;

    // Used only on the packer thread (and by its steppers) while it runs.
    RandomGeneratorT m_Generator;
    // Islands whose variants could not be built for a request; filled on the packer thread
    // before it reports its error.
    std::vector<int> m_InvalidIslandIds;

private:
    // The thread body: take work, pack one step, hand it back, until interrupted or cancelled.
    void run();
    // Interrupts the thread and waits for it to end; does nothing when it already has.
    void join();

    PackRunT* m_pRun;
    const DeviceDescT* m_pDevice;
    int m_Index;
    std::list<std::unique_ptr<PackStepperT>> m_Steppers;
    std::uint64_t m_StepCount = 0;
    std::uint64_t m_StepTime = 0;  // milliseconds
    boost::thread m_Thread;        // last, so it starts after every member it reads
};

} // namespace nelcore
