// What a task packer needs from the thread that drives it: the operation, the device to pack on,
// the heuristic switches and random generator of the current assignment, a list for islands whose
// variants cannot be built, and somewhere to report progress and timings. A packer thread of a
// pack run is one such host; a host can also drive a task packer directly on the calling thread.
#pragma once

#include "engine/devices/device.h"
#include "engine/devices/worker_pool.h"
#include "engine/pack/pack_task.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace nelcore
{

class DeviceDescT;
class PackContextT;
class PackRunT;
class TaskPackerT;

class TaskPackerHostT
{
public:
    // context and device outlive the host.
    TaskPackerHostT(PackContextT& context, const DeviceDescT& device);
    virtual ~TaskPackerHostT() = default;

    TaskPackerHostT(const TaskPackerHostT&) = delete;
    TaskPackerHostT& operator=(const TaskPackerHostT&) = delete;

    // The pack run the host works for; null when it drives a task packer on its own.
    virtual PackRunT* packRun() { return nullptr; }
    // Called after every island and at the start of every pack step.
    virtual void reportProgress(const TaskPackerT&) {}
    // Adds a task packer's totals; called when the task packer is destroyed.
    void addStats(int stepCount, int stepTimeMs)
    {
        m_StepCount += stepCount;
        m_StepTimeMs += stepTimeMs;
    }

    // The workers that the host's CPU devices share: a host runs one task packer at a time, and
    // a device per task each with its own threads would leave thousands of them idle in a run of
    // many small tasks. Started by the first call with workerCount threads; later calls get the
    // same pool. Throws boost::thread_resource_error when a thread cannot be started.
    WorkerPoolT& workerPool(std::size_t workerCount)
    {
        if (!m_pWorkerPool)
        {
            m_pWorkerPool = std::make_unique<WorkerPoolT>(workerCount);
        }
        return *m_pWorkerPool;
    }

    // What the host's devices share besides the workers (DeviceSharedStateT); a device makes it
    // and keeps it for its successors.
    std::unique_ptr<DeviceSharedStateT>& deviceState() { return m_pDeviceState; }

    PackContextT& m_Context;
    const DeviceDescT& m_Device;
    HeuristicOptionsT m_HeuristicOptions;
    RandomGeneratorT m_Generator;  // uniform on [0, 1)
    std::vector<int> m_InvalidIslandIds;
    int m_StepCount = 0;
    int m_StepTimeMs = 0;

private:
    // No job may be running when it goes: the host's task packers, and so their devices, are
    // destroyed before the host.
    std::unique_ptr<WorkerPoolT> m_pWorkerPool;
    std::unique_ptr<DeviceSharedStateT> m_pDeviceState;
};

} // namespace nelcore
