/*
 * Runs the packer thread's loop and the stepper that drives a task packer. Under the run's mutex
 * the thread waits for workAssigned until the run sets m_pCurrentTask. It then packs one step with
 * the lock released. Under the lock again, it moves the task to m_pFinishedTask and wakes the run
 * through threadFinished. Steppers are made lazily, one per task per thread, and live in
 * m_Steppers until stop or destruction.
 */
#include "engine/pack/packer_thread.h"

#include "engine/devices/device_desc.h"
#include "engine/pack/pack_context.h"
#include "engine/pack/pack_run.h"
#include "engine/pack/task_packer.h"

#include <nelcore/exceptions.h>

#include <boost/thread/locks.hpp>

#include <map>
#include <stdexcept>

namespace nelcore
{

TaskPackerStepperT::TaskPackerStepperT(PackerThreadT& thread, PackTaskT& task)
    : m_Packer(std::make_unique<TaskPackerT>(thread, task))
{
}

// Defaulted here, where TaskPackerT is a complete type, because the unique_ptr's deleter needs the
// full type.
TaskPackerStepperT::~TaskPackerStepperT() = default;

void TaskPackerStepperT::packStep(const PackRequestT& request, PackSolutionT& solution)
{
    m_Packer->packStep(request, solution);
}

PackerThreadT::PackerThreadT(PackRunT& run, const DeviceDescT& device, int index)
    : TaskPackerHostT(run.context(), device), m_pRun(&run), m_Index(index), m_Thread(&PackerThreadT::body, this)
{
}

PackerThreadT::~PackerThreadT() { join(); }

void PackerThreadT::join()
{
    if (!m_Thread.joinable())
    {
        return;
    }
    m_Thread.interrupt();
    // Blocks interruption of the calling thread, so its join, an interruption point, cannot throw
    // thread_interrupted and leave the worker still running.
    boost::this_thread::disable_interruption holdInterruption;
    m_Thread.join();
}

void PackerThreadT::stop()
{
    join();
    // Steppers are destroyed after the join, so no step is using them, and before the benchmark,
    // so the step totals they add on destruction are counted.
    m_Steppers.clear();
    m_Context.connection().sendBenchmark(m_Device.name(), static_cast<std::uint64_t>(m_StepCount),
                                         static_cast<std::uint64_t>(m_StepTimeMs));
}

void PackerThreadT::reportProgress(const TaskPackerT& packer)
{
    m_pRun->setDeviceProgress(*this, packer.m_PlacedIslandCount, packer.m_TaskIslandCount);
}

PackTaskT* PackerThreadT::takeWork(boost::unique_lock<boost::mutex>& lock)
{
    PackRunT& packRun = *m_pRun;
    for (;;)
    {
        // The run ends at the flag without waiting for work it handed out in the same pass, and
        // may already be gone with everything a step would write into.
        if (packRun.cancelled())
        {
            if (packRun.withdrawAssignment(*this))
            {
                packRun.threadFinished().notify_all();
            }
            return nullptr;
        }
        if (m_pCurrentTask)
        {
            m_Packing = true;
            return m_pCurrentTask;
        }
        packRun.workAssigned().wait(lock);
    }
}

void PackerThreadT::body()
{
    PackRunT& packRun = *m_pRun;
    std::map<const PackTaskT*, PackStepperT*> steppers;
    try
    {
        for (;;)
        {
            PackTaskT* task = nullptr;
            {
                boost::unique_lock<boost::mutex> lock(packRun.mutex());
                task = takeWork(lock);
            }
            if (!task)
            {
                return;
            }
            // The map slot is filled in place, so a task seen again reuses its stepper; the map
            // holds raw pointers, and m_Steppers owns the steppers.
            PackStepperT*& stepper = steppers[task];
            if (!stepper)
            {
                std::unique_ptr<PackStepperT> made = packRun.stepperFactory()(*this, *task);
                if (!made)
                {
                    throw std::runtime_error("Device creation failed");
                }
                m_Steppers.push_back(std::move(made));
                stepper = m_Steppers.back().get();
            }
            // The step runs with the run's mutex released, so other threads can take and return
            // work meanwhile.
            stepper->packStep(m_Request, m_Solution);
            {
                boost::lock_guard<boost::mutex> lock(packRun.mutex());
                m_pFinishedTask = m_pCurrentTask;
                m_pCurrentTask = nullptr;
                m_Packing = false;
                packRun.threadFinished().notify_all();
            }
        }
    }
    catch (const boost::thread_interrupted&)
    {
    }
    catch (const OpCancelledExceptionT&)
    {
    }
    catch (...)
    {
        // The run reads the flag under its mutex; wake it at once rather than at its next pass.
        boost::lock_guard<boost::mutex> lock(packRun.mutex());
        m_Error = true;
        packRun.threadFinished().notify_all();
    }
}

} // namespace nelcore
