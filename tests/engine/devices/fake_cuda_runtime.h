// A CUDA runtime for tests: a table of fake GPUs for enumeration, and GPUs whose memory lives on
// the host, whose kernel launches run through the host emulator, which count every resource and
// whose every call can be made to fail.
//
// Work queued on streams (asynchronous copies, launches) runs at the next point where the real
// runtime would have waited for it: a synchronisation, a synchronous copy, a release. An
// asynchronous copy whose source the host changed before it ran is counted as a hazard.
#pragma once

#include "engine/devices/cuda_runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

    // What the GPUs were asked to do; *Live counts are what is held now.
    struct CountsT
    {
        std::size_t m_DeviceAllocs = 0;
        std::size_t m_DeviceLive = 0;
        std::size_t m_HostAllocs = 0;
        std::size_t m_HostLive = 0;
        std::size_t m_StreamsCreated = 0;
        std::size_t m_StreamsLive = 0;
        std::size_t m_Copies = 0;
        std::size_t m_AsyncCopies = 0;   // of one or two dimensions
        std::size_t m_BytesToDevice = 0;
        std::size_t m_Synchronizations = 0;
        std::size_t m_LocationLaunches = 0;
        std::size_t m_BestRowLaunches = 0;
        std::size_t m_Hazards = 0;   // asynchronous copies whose source changed before they ran
        std::size_t m_Misuses = 0;   // unknown pointers, streams or ranges outside an allocation
        std::size_t m_ErrorTexts = 0;  // errorString calls
    };

    struct LaunchT
    {
        bool m_BestRow;
        nelcore::KernelLaunchT m_Launch;
        nelcore::CudaStreamT m_Stream;
    };

    FakeCudaRuntimeT() = default;
    // Copies the GPU table and the failure settings only; for tables of enumeration cases.
    FakeCudaRuntimeT(const FakeCudaRuntimeT& other);
    ~FakeCudaRuntimeT() override;

    std::vector<GpuT> gpus;
    int countCode = 0;  // non-zero: the device count fails with it
    // The call with this index (counting the calls of a GPU, from 0: everything but enumeration
    // and errorString) fails with failCode; -1: none.
    long long failAt = -1;
    int failCode = memoryAllocationCode;

    int getDeviceCount(int& count) override;
    int getDeviceProperties(int ordinal, nelcore::CudaDevicePropertiesT& properties) override;
    std::string errorString(int code) override;

    int setDevice(int ordinal) override;
    int deviceAlloc(void** pointer, std::size_t bytes) override;
    int deviceFree(void* pointer) override;
    int hostAlloc(void** pointer, std::size_t bytes) override;
    int hostFree(void* pointer) override;
    int copy(void* destination, const void* source, std::size_t bytes, nelcore::CudaCopyT kind) override;
    int copyAsync(void* destination, const void* source, std::size_t bytes, nelcore::CudaCopyT kind,
                  nelcore::CudaStreamT stream) override;
    int copy2DAsync(void* destination, std::size_t destinationPitch, const void* source, std::size_t sourcePitch,
                    std::size_t width, std::size_t height, nelcore::CudaCopyT kind,
                    nelcore::CudaStreamT stream) override;
    int streamCreate(nelcore::CudaStreamT* stream) override;
    int streamDestroy(nelcore::CudaStreamT stream) override;
    int deviceSynchronize() override;
    int getLastError() override;
    void launchFindLocation(const nelcore::KernelLaunchT& launch, nelcore::CudaStreamT stream,
                            const nelcore::kernel::FindLocationArgsT& args) override;
    void launchFindBestRow(const nelcore::KernelLaunchT& launch, nelcore::CudaStreamT stream,
                           const nelcore::kernel::FindBestRowArgsT& args) override;

    CountsT counts() const;
    // The GPU calls made so far, by name, in order (index = call index of failAt).
    std::vector<std::string> calls() const;
    std::vector<LaunchT> launches() const;
    // The GPU current on the calling thread at each synchronisation.
    std::vector<int> synchronizedDevices() const;
    // Runs the queued work, as a synchronisation would.
    void drain();

    static constexpr int noDriverCode = 35;
    static constexpr int invalidDeviceCode = 101;
    static constexpr int invalidValueCode = 1;
    static constexpr int memoryAllocationCode = 2;
    static constexpr int invalidConfigurationCode = 9;
    static constexpr int invalidHandleCode = 400;

private:
    struct BlockT
    {
        std::unique_ptr<unsigned char[]> m_pBytes;
        std::size_t m_Size;
        bool m_Device;
    };

    // Counts the call; true when it is the one to fail.
    bool failing(const char* name);
    // The block that holds [pointer, pointer + bytes), or null.
    const BlockT* blockOf(const void* pointer, std::size_t bytes) const;
    bool isDevice(const void* pointer, std::size_t bytes) const;
    bool streamKnown(nelcore::CudaStreamT stream) const;
    // Counts and records a launch; false (with the last error set) when it fails, is refused or
    // names a stream or buffer the GPU does not have.
    bool admitLaunch(const char* name, const LaunchT& launch, const std::string& refusal, bool buffersOnGpu);
    int allocate(void** pointer, std::size_t bytes, bool device);
    int release(void* pointer, bool device);
    void runPending();
    int currentDevice() const;

    mutable std::recursive_mutex m_Mutex;
    std::map<const unsigned char*, BlockT> m_Blocks;
    std::vector<std::uintptr_t> m_Streams;
    std::uintptr_t m_NextStream = 0x1000;
    std::vector<std::function<void()>> m_Pending;
    std::map<std::thread::id, int> m_Current;
    std::vector<std::string> m_Calls;
    std::vector<LaunchT> m_Launches;
    std::vector<int> m_Synchronized;
    int m_LastError = 0;
    CountsT m_Counts;
};

// Nothing of the GPU is held, nothing was misused, and no copy read a source changed under it.
inline void expectCleanGpu(const FakeCudaRuntimeT::CountsT& counts)
{
    EXPECT_EQ(counts.m_DeviceLive, 0u);
    EXPECT_EQ(counts.m_HostLive, 0u);
    EXPECT_EQ(counts.m_StreamsLive, 0u);
    EXPECT_EQ(counts.m_Misuses, 0u);
    EXPECT_EQ(counts.m_Hazards, 0u);
}

// Puts a runtime in place of the process-wide one for a scope.
class ScopedCudaRuntimeT
{
public:
    explicit ScopedCudaRuntimeT(nelcore::CudaRuntimeT& runtime) : m_pPrevious(nelcore::replaceCudaRuntime(&runtime)) {}
    ~ScopedCudaRuntimeT() { nelcore::replaceCudaRuntime(m_pPrevious); }
    ScopedCudaRuntimeT(const ScopedCudaRuntimeT&) = delete;
    ScopedCudaRuntimeT& operator=(const ScopedCudaRuntimeT&) = delete;

private:
    nelcore::CudaRuntimeT* m_pPrevious;
};
