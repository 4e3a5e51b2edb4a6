#include "devices/cuda_runtime.h"

#ifdef NEL_WITH_CUDA
#include <cuda_runtime_api.h>
#endif

namespace nelcore
{

namespace
{

#ifdef NEL_WITH_CUDA

class CudaRuntimeRealT : public CudaRuntimeT
{
public:
    int getDeviceCount(int& count) override
    {
        count = 0;
        return static_cast<int>(cudaGetDeviceCount(&count));
    }

    int getDeviceProperties(int ordinal, CudaDevicePropertiesT& properties) override
    {
        cudaDeviceProp raw{};
        const cudaError_t code = cudaGetDeviceProperties(&raw, ordinal);
        if (code == cudaSuccess)
        {
            // The name field need not be terminated when it fills the array.
            std::size_t length = 0;
            while (length < sizeof(raw.name) && raw.name[length] != '\0')
            {
                ++length;
            }
            properties.m_Name.assign(raw.name, length);
            properties.m_Major = raw.major;
            properties.m_Minor = raw.minor;
        }
        return static_cast<int>(code);
    }

    std::string errorString(int code) override
    {
        const char* text = cudaGetErrorString(static_cast<cudaError_t>(code));
        return text == nullptr ? std::string() : std::string(text);
    }
};

using BackendT = CudaRuntimeRealT;

#else

// The code the runtime uses when no driver is present, so callers take the same path.
constexpr int noDriverCode = 35;

class CudaRuntimeAbsentT : public CudaRuntimeT
{
public:
    int getDeviceCount(int& count) override
    {
        count = 0;
        return noDriverCode;
    }
    int getDeviceProperties(int, CudaDevicePropertiesT&) override { return noDriverCode; }
    std::string errorString(int) override { return "CUDA support is not built"; }
};

using BackendT = CudaRuntimeAbsentT;

#endif

} // namespace

CudaRuntimeT& cudaRuntime()
{
    static BackendT backend;
    return backend;
}

} // namespace nelcore
