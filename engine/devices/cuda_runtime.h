// The CUDA runtime calls the engine makes, behind an interface so that tests can stand in fake
// GPUs, keep GPU memory on the host and inject failures. Codes are the runtime's error codes: 0 is
// success.
#pragma once

#include "engine/kernels/kernel_launch.h"

#include <cstddef>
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

// A cudaStream_t; null is the default stream.
using CudaStreamT = void*;

enum class CudaCopyT
{
    HOST_TO_DEVICE,
    DEVICE_TO_HOST,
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

    // Makes the GPU of the ordinal current for the calling thread (cudaSetDevice).
    virtual int setDevice(int ordinal) = 0;
    // GPU memory (cudaMalloc, cudaFree); *pointer is null after a failure.
    virtual int deviceAlloc(void** pointer, std::size_t bytes) = 0;
    virtual int deviceFree(void* pointer) = 0;
    // Page-locked host memory (cudaMallocHost, cudaFreeHost); *pointer is null after a failure.
    virtual int hostAlloc(void** pointer, std::size_t bytes) = 0;
    virtual int hostFree(void* pointer) = 0;
    // cudaMemcpy: returns when the copy is done.
    virtual int copy(void* destination, const void* source, std::size_t bytes, CudaCopyT kind) = 0;
    // cudaMemcpyAsync on a stream: the source must stay unchanged until the copy has run.
    virtual int copyAsync(void* destination, const void* source, std::size_t bytes, CudaCopyT kind,
                          CudaStreamT stream) = 0;
    // cudaMemcpy2DAsync: height rows of width bytes, each pitch bytes after the one before; the
    // source must stay unchanged until the copy has run.
    virtual int copy2DAsync(void* destination, std::size_t destinationPitch, const void* source,
                            std::size_t sourcePitch, std::size_t width, std::size_t height, CudaCopyT kind,
                            CudaStreamT stream) = 0;
    virtual int streamCreate(CudaStreamT* stream) = 0;
    virtual int streamDestroy(CudaStreamT stream) = 0;
    // Waits for all work on the current GPU (cudaDeviceSynchronize).
    virtual int deviceSynchronize() = 0;
    // The error of the last launch or call, cleared by asking (cudaGetLastError).
    virtual int getLastError() = 0;
    // Queue a kernel on a stream; getLastError tells whether the launch was accepted.
    virtual void launchFindLocation(const KernelLaunchT& launch, CudaStreamT stream,
                                    const kernel::FindLocationArgsT& args) = 0;
    virtual void launchFindBestRow(const KernelLaunchT& launch, CudaStreamT stream,
                                   const kernel::FindBestRowArgsT& args) = 0;
};

// Throws std::runtime_error "Cuda error" for a failing code, after asking the runtime for its text
// (the runtime clears some error states only when asked).
void checkCuda(CudaRuntimeT& runtime, int code);

// The process-wide backend: the CUDA runtime itself, or, in a build without CUDA, a backend whose
// every call fails as the runtime does without a driver. Tests may put another one in place.
CudaRuntimeT& cudaRuntime();

// Makes runtime (null: the built-in backend) the process-wide backend and returns the previous
// one; for tests that run whole operations on fake GPUs. Not to be called while an operation runs.
CudaRuntimeT* replaceCudaRuntime(CudaRuntimeT* runtime);

} // namespace nelcore
