/*
 * Builds the engine's device list: the CPU first, then each CUDA GPU the runtime reports whose
 * compute capability is high enough. The list can then be turned into the interface's descriptor
 * array. Each descriptor's createDevice makes a new device for one task packer, and the CUDA
 * descriptors pass on their ordinal and the runtime that listed them.
 */
#include "devices/device_desc.h"

#include "devices/device_cpu.h"
#include "devices/device_cuda.h"

namespace nelcore
{

DeviceDescCpuT::DeviceDescCpuT() : DeviceDescT("cpu", "Cpu", true, true) {}

std::unique_ptr<DeviceT> DeviceDescCpuT::createDevice(TaskPackerT& taskPacker) const
{
    return std::make_unique<DeviceCpuT>(taskPacker);
}

DeviceDescCudaT::DeviceDescCudaT(int ordinal, const std::string& gpuName, CudaRuntimeT& runtime)
    : DeviceDescT("cuda" + std::to_string(ordinal), "CUDA (" + gpuName + ")", true, false), m_Ordinal(ordinal),
      m_Runtime(runtime)
{
}

std::unique_ptr<DeviceT> DeviceDescCudaT::createDevice(TaskPackerT& taskPacker) const
{
    // The constructor selects the GPU and allocates on the calling thread, so this call can throw.
    return std::make_unique<DeviceCudaT>(taskPacker, m_Ordinal, m_Runtime);
}

namespace
{

bool meetsMinimumCapability(const CudaDevicePropertiesT& properties)
{
    // The constant holds major times ten plus minor: a value of 61 would mean 6.1, which 6.1, 6.5
    // and 7.0 meet and 5.2 does not.
    constexpr int minMajor = cudaMinComputeCapability / 10;
    constexpr int minMinor = cudaMinComputeCapability % 10;
    return properties.m_Major > minMajor || (properties.m_Major == minMajor && properties.m_Minor >= minMinor);
}

} // namespace

void addCpuDevice(DeviceListT& devices)
{
    devices.push_back(std::make_unique<DeviceDescCpuT>());
}

void addCudaDevices(DeviceListT& devices, CudaRuntimeT& runtime)
{
    int count = 0;
    // A nonzero result leaves the list holding only what it held before.
    if (runtime.getDeviceCount(count) != 0)
    {
        return;
    }
    for (int ordinal = 0; ordinal < count; ++ordinal)
    {
        CudaDevicePropertiesT properties;
        // One GPU that cannot be queried must not take the CPU and the other GPUs down with it.
        if (runtime.getDeviceProperties(ordinal, properties) != 0)
        {
            continue;
        }
        if (!meetsMinimumCapability(properties))
        {
            continue;
        }
        devices.push_back(std::make_unique<DeviceDescCudaT>(ordinal, properties.m_Name, runtime));
    }
}

DeviceListT enumerateDevices(CudaRuntimeT& runtime)
{
    DeviceListT devices;
    addCpuDevice(devices);
    addCudaDevices(devices, runtime);
    return devices;
}

ArrayT<NelDeviceDescT> toNelDeviceDescs(const DeviceListT& devices)
{
    ArrayT<NelDeviceDescT> descs;
    descs.reserve(devices.size());
    for (const std::unique_ptr<DeviceDescT>& device : devices)
    {
        descs.pushBack(NelDeviceDescT(device->id().c_str(), device->name().c_str(), device->supported(),
                                      device->supportsGroupsTogether()));
    }
    return descs;
}

} // namespace nelcore
