/*
 * Supplies the process-wide CUDA backend. A build with NEL_WITH_CUDA forwards each call to the
 * CUDA runtime API and turns its error code into an int; any other build answers every call with
 * one failing code and ignores launches. cudaRuntime returns a replacement installed by
 * replaceCudaRuntime when one is set, else a single built-in instance created on first use, and
 * checkCuda turns a nonzero code into an exception.
 */
#include "devices/cuda_runtime.h"

#include <atomic>
#include <stdexcept>

#ifdef NEL_WITH_CUDA
#include <cuda_runtime_api.h>
#endif

namespace nelcore
{

namespace
{

#ifdef NEL_WITH_CUDA

cudaMemcpyKind copyKind(CudaCopyT kind)
{
    // Only the two directions the engine uses are mapped; anything but host-to-device becomes
    // device-to-host.
    return kind == CudaCopyT::HOST_TO_DEVICE ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost;
}

int code(cudaError_t error) { return static_cast<int>(error); }

class CudaRuntimeRealT : public CudaRuntimeT
{
public:
    int getDeviceCount(int& count) override
    {
        // count is zeroed first, so a failing call leaves it at zero instead of whatever the
        // caller passed.
        count = 0;
        return code(cudaGetDeviceCount(&count));
    }

    int getDeviceProperties(int ordinal, CudaDevicePropertiesT& properties) override
    {
        cudaDeviceProp raw{};
        const cudaError_t error = cudaGetDeviceProperties(&raw, ordinal);
        if (error == cudaSuccess)
        {
            // The name field need not be terminated when it fills the array.
            std::size_t length = 0;
            // The scan stops at the array's size, so a name that fills every character is taken
            // whole without reading past the field.
            while (length < sizeof(raw.name) && raw.name[length] != '\0')
            {
                ++length;
            }
            // properties are written only on success; after a failure they keep their previous
            // contents.
            properties.m_Name.assign(raw.name, length);
            properties.m_Major = raw.major;
            properties.m_Minor = raw.minor;
        }
        return code(error);
    }

    std::string errorString(int error) override
    {
        const char* text = cudaGetErrorString(static_cast<cudaError_t>(error));
        // A null text becomes an empty string, since building std::string from a null pointer is
        // undefined.
        return text == nullptr ? std::string() : std::string(text);
    }

    int setDevice(int ordinal) override { return code(cudaSetDevice(ordinal)); }
    int deviceAlloc(void** pointer, std::size_t bytes) override
    {
        *pointer = nullptr;
        // The pointer is nulled before and again after a failure, so the caller never keeps a
        // stale value.
        const cudaError_t error = cudaMalloc(pointer, bytes);
        if (error != cudaSuccess)
        {
            *pointer = nullptr;
        }
        return code(error);
    }
    int deviceFree(void* pointer) override { return code(cudaFree(pointer)); }
    int hostAlloc(void** pointer, std::size_t bytes) override
    {
        *pointer = nullptr;
        const cudaError_t error = cudaMallocHost(pointer, bytes);
        if (error != cudaSuccess)
        {
            *pointer = nullptr;
        }
        return code(error);
    }
    int hostFree(void* pointer) override { return code(cudaFreeHost(pointer)); }
    int copy(void* destination, const void* source, std::size_t bytes, CudaCopyT kind) override
    {
        return code(cudaMemcpy(destination, source, bytes, copyKind(kind)));
    }
    int copyAsync(void* destination, const void* source, std::size_t bytes, CudaCopyT kind,
                  CudaStreamT stream) override
    {
        return code(cudaMemcpyAsync(destination, source, bytes, copyKind(kind), static_cast<cudaStream_t>(stream)));
    }
    int copy2DAsync(void* destination, std::size_t destinationPitch, const void* source, std::size_t sourcePitch,
                    std::size_t width, std::size_t height, CudaCopyT kind, CudaStreamT stream) override
    {
        return code(cudaMemcpy2DAsync(destination, destinationPitch, source, sourcePitch, width, height,
                                      copyKind(kind), static_cast<cudaStream_t>(stream)));
    }
    int streamCreate(CudaStreamT* stream) override
    {
        cudaStream_t created = nullptr;
        const cudaError_t error = cudaStreamCreate(&created);
        *stream = error == cudaSuccess ? created : nullptr;
        return code(error);
    }
    int streamDestroy(CudaStreamT stream) override { return code(cudaStreamDestroy(static_cast<cudaStream_t>(stream))); }
    int deviceSynchronize() override { return code(cudaDeviceSynchronize()); }
    int getLastError() override { return code(cudaGetLastError()); }
    void launchFindLocation(const KernelLaunchT& launch, CudaStreamT stream,
                            const kernel::FindLocationArgsT& args) override
    {
        launchFindLocationKernel(launch, stream, args);
    }
    void launchFindBestRow(const KernelLaunchT& launch, CudaStreamT stream,
                           const kernel::FindBestRowArgsT& args) override
    {
        launchFindBestRowKernel(launch, stream, args);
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
        // Zero devices together with a failing code: enumeration finds nothing, as on a machine
        // without a driver.
        count = 0;
        return noDriverCode;
    }
    int getDeviceProperties(int, CudaDevicePropertiesT&) override { return noDriverCode; }
    std::string errorString(int) override { return "CUDA support is not built"; }
    int setDevice(int) override { return noDriverCode; }
    int deviceAlloc(void** pointer, std::size_t) override
    {
        *pointer = nullptr;
        return noDriverCode;
    }
    int deviceFree(void*) override { return noDriverCode; }
    int hostAlloc(void** pointer, std::size_t) override
    {
        *pointer = nullptr;
        return noDriverCode;
    }
    int hostFree(void*) override { return noDriverCode; }
    int copy(void*, const void*, std::size_t, CudaCopyT) override { return noDriverCode; }
    int copyAsync(void*, const void*, std::size_t, CudaCopyT, CudaStreamT) override { return noDriverCode; }
    int copy2DAsync(void*, std::size_t, const void*, std::size_t, std::size_t, std::size_t, CudaCopyT,
                    CudaStreamT) override
    {
        return noDriverCode;
    }
    int streamCreate(CudaStreamT* stream) override
    {
        *stream = nullptr;
        return noDriverCode;
    }
    int streamDestroy(CudaStreamT) override { return noDriverCode; }
    int deviceSynchronize() override { return noDriverCode; }
    int getLastError() override { return noDriverCode; }
    // Launches do nothing here; getLastError then still reports the failing code to any caller
    // that checks the launch.
    void launchFindLocation(const KernelLaunchT&, CudaStreamT, const kernel::FindLocationArgsT&) override {}
    void launchFindBestRow(const KernelLaunchT&, CudaStreamT, const kernel::FindBestRowArgsT&) override {}
};

using BackendT = CudaRuntimeAbsentT;

#endif

CudaRuntimeT& builtInRuntime()
{
    // A function-local static is built on first use, and C++11 guarantees that construction
    // happens once even with concurrent callers.
    static BackendT backend;
    return backend;
}

// Null means no replacement is set; the atomic keeps concurrent reads and swaps of the pointer
// from racing.
std::atomic<CudaRuntimeT*> replacement{nullptr};

} // namespace

void checkCuda(CudaRuntimeT& runtime, int code)
{
    if (code != 0)
    {
        // The text is requested and discarded: the call is made for its effect on the runtime's
        // error state, and the exception always carries the same message, without the code.
        runtime.errorString(code);
        throw std::runtime_error("Cuda error");
    }
}

CudaRuntimeT& cudaRuntime()
{
    // Each call rereads the replacement, so a swap takes effect on the next lookup, while
    // references returned earlier still point at the old backend.
    CudaRuntimeT* pRuntime = replacement.load();
    return pRuntime != nullptr ? *pRuntime : builtInRuntime();
}

// Passing null clears the replacement and brings back the built-in backend; nothing here deletes
// the backend passed in or the one returned.
CudaRuntimeT* replaceCudaRuntime(CudaRuntimeT* runtime) { return replacement.exchange(runtime); }

} // namespace nelcore
