// A CUDA runtime for tests: a table of fake GPUs and injectable failures.
#pragma once

#include "engine/devices/cuda_runtime.h"

#include <string>
#include <vector>

class FakeCudaRuntimeT : public nelcore::CudaRuntimeT
{
public:
    struct GpuT
    {
        std::string name;
        int major;
        int minor;
        int propertiesCode = 0;  // non-zero: the property query of this GPU fails with it
    };

    std::vector<GpuT> gpus;
    int countCode = 0;  // non-zero: the device count fails with it

    int getDeviceCount(int& count) override
    {
        count = countCode == 0 ? static_cast<int>(gpus.size()) : 0;
        return countCode;
    }

    int getDeviceProperties(int ordinal, nelcore::CudaDevicePropertiesT& properties) override
    {
        if (ordinal < 0 || ordinal >= static_cast<int>(gpus.size()))
        {
            return invalidDeviceCode;
        }
        const GpuT& gpu = gpus[static_cast<std::size_t>(ordinal)];
        if (gpu.propertiesCode != 0)
        {
            return gpu.propertiesCode;
        }
        properties.m_Name = gpu.name;
        properties.m_Major = gpu.major;
        properties.m_Minor = gpu.minor;
        return 0;
    }

    std::string errorString(int code) override { return "fake error " + std::to_string(code); }

    static constexpr int noDriverCode = 35;
    static constexpr int invalidDeviceCode = 101;
};
