// Packing-device descriptors: one per device in the engine's device list, each with an id, a
// display name and two capability flags. A descriptor holds no device state; it makes a fresh
// device for every task packer.
#pragma once

#include "cuda_runtime.h"
#include "device.h"

#include <nelcore/array.h>
#include <nelcore/records.h>

#include <memory>
#include <string>
#include <vector>

namespace nelcore
{

class TaskPackerT;

class DeviceDescT
{
public:
    virtual ~DeviceDescT() = default;

    DeviceDescT(const DeviceDescT&) = delete;
    DeviceDescT& operator=(const DeviceDescT&) = delete;

    const std::string& id() const { return m_Id; }
    const std::string& name() const { return m_Name; }
    bool supported() const { return m_Supported; }
    bool supportsGroupsTogether() const { return m_SupportsGroupsTogether; }

    // Makes the device that searches placements for the given task packer; null when it cannot
    // (the task packer then fails with "Device creation failed").
    virtual std::unique_ptr<DeviceT> createDevice(TaskPackerT& taskPacker) const = 0;

protected:
    DeviceDescT(std::string id, std::string name, bool supported, bool supportsGroupsTogether)
        : m_Id(std::move(id)), m_Name(std::move(name)), m_Supported(supported),
          m_SupportsGroupsTogether(supportsGroupsTogether)
    {
    }

private:
    std::string m_Id;    // "cpu", or "cuda" followed by the CUDA device ordinal
    std::string m_Name;  // display name
    bool m_Supported;
    bool m_SupportsGroupsTogether;  // can pack in packing mode 2, groups together
};

using DeviceListT = std::vector<std::unique_ptr<DeviceDescT>>;

// The CPU: id "cpu", name "Cpu", supported, packs groups together.
class DeviceDescCpuT : public DeviceDescT
{
public:
    DeviceDescCpuT();
    std::unique_ptr<DeviceT> createDevice(TaskPackerT& taskPacker) const override;
};

// One CUDA GPU: id "cuda<ordinal>", name "CUDA (<GPU name>)", supported, cannot pack groups
// together. Its devices run on the runtime it was listed by, which outlives it.
class DeviceDescCudaT : public DeviceDescT
{
public:
    DeviceDescCudaT(int ordinal, const std::string& gpuName, CudaRuntimeT& runtime = cudaRuntime());
    // A DeviceCudaT on this GPU, made on the calling thread. Throws std::runtime_error "Cuda error"
    // when the GPU cannot be selected or its memory cannot be had.
    std::unique_ptr<DeviceT> createDevice(TaskPackerT& taskPacker) const override;

    int ordinal() const { return m_Ordinal; }

private:
    int m_Ordinal;  // the CUDA device ordinal
    CudaRuntimeT& m_Runtime;
};

// Appends the CPU descriptor.
void addCpuDevice(DeviceListT& devices);

// Appends one descriptor per CUDA device of compute capability cudaMinComputeCapability or
// higher, in ordinal order. A failing device count lists none (the usual case without a driver);
// a device whose properties cannot be read is left out. Throws nothing of its own.
void addCudaDevices(DeviceListT& devices, CudaRuntimeT& runtime);

// The device list of an operation: the CPU first, then the usable CUDA devices.
DeviceListT enumerateDevices(CudaRuntimeT& runtime);

// The descriptors as the interface reports them, in list order.
ArrayT<NelDeviceDescT> toNelDeviceDescs(const DeviceListT& devices);

} // namespace nelcore
