// The CUDA runtime calls the engine makes, behind an interface so that tests can stand in fake
// GPUs and failures. Codes are the runtime's error codes: 0 is success.
#pragma once

#include <string>

namespace nelcore
{

// The lowest compute capability (major * 10 + minor) the device program is built for. A GPU below
// it cannot run the kernels, so enumeration leaves it out.
constexpr int cudaMinComputeCapability = NEL_CUDA_MIN_ARCH;

// What enumeration reads of a GPU's properties.
struct CudaDevicePropertiesT
{
    std::string m_Name;
    int m_Major = 0;  // compute capability
    int m_Minor = 0;
};

class CudaRuntimeT
{
public:
    virtual ~CudaRuntimeT() = default;

    // Stores the number of CUDA devices in count; returns the runtime's code.
    virtual int getDeviceCount(int& count) = 0;
    // Fills properties for the device with the given ordinal; returns the runtime's code.
    virtual int getDeviceProperties(int ordinal, CudaDevicePropertiesT& properties) = 0;
    // The runtime's text for a code.
    virtual std::string errorString(int code) = 0;
};

// The process-wide backend: the CUDA runtime itself, or, in a build without CUDA, a backend whose
// device count always fails.
CudaRuntimeT& cudaRuntime();

} // namespace nelcore
