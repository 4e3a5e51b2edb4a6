/*
 * Emulates the CUDA runtime interface in memory so device code can run without a GPU. Every
 * runtime call records its name in order, and the call whose zero-based index equals failAt
 * returns failCode, which lets a test fail each call in turn. Allocations live in a map keyed by
 * start address and flagged as device or host, so copies and launches can check which side a
 * pointer lies on and count misuses. Asynchronous copies from pinned memory and kernel launches
 * are queued and run only at a sync point: a synchronous copy, a release, a stream destroy, a
 * device synchronize or drain. Queued copies compare their source with a snapshot taken at the
 * call and count a hazard when the host rewrote it before the copy ran.
 */
#include "fake_cuda_runtime.h"

#include "engine/kernels/kernel_emulator.h"

#include <algorithm>
#include <cstring>

using namespace nelcore;

// Copies only the configuration (GPU list, count code, failAt and failCode); blocks, streams,
// recorded calls and counts start empty in the copy, so no pointer belongs to two fakes.
FakeCudaRuntimeT::FakeCudaRuntimeT(const FakeCudaRuntimeT& other)
    : CudaRuntimeT(), gpus(other.gpus), countCode(other.countCode), failAt(other.failAt), failCode(other.failCode)
{
}

FakeCudaRuntimeT::~FakeCudaRuntimeT() = default;

int FakeCudaRuntimeT::getDeviceCount(int& count)
{
    // A failing count reports zero GPUs along with its code, so callers that ignore the code still
    // see no GPU.
    count = countCode == 0 ? static_cast<int>(gpus.size()) : 0;
    return countCode;
}

int FakeCudaRuntimeT::getDeviceProperties(int ordinal, CudaDevicePropertiesT& properties)
{
    // The ordinal is checked first, so an out-of-range ordinal gives invalidDeviceCode even before
    // a per-GPU failure code is considered.
    if (ordinal < 0 || ordinal >= static_cast<int>(gpus.size()))
    {
        return invalidDeviceCode;
    }
    const GpuT& gpu = gpus[static_cast<std::size_t>(ordinal)];
    // A nonzero per-GPU code fails the query and leaves properties untouched.
    if (gpu.propertiesCode != 0)
    {
        return gpu.propertiesCode;
    }
    properties.m_Name = gpu.name;
    properties.m_Major = gpu.major;
    properties.m_Minor = gpu.minor;
    return 0;
}

std::string FakeCudaRuntimeT::errorString(int code)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // The count lets tests check that a failure was turned into an error text.
    ++m_Counts.m_ErrorTexts;
    return "fake error " + std::to_string(code);
}

bool FakeCudaRuntimeT::failing(const char* name)
{
    // The name is recorded before the check, so the failing call itself appears in calls(); with
    // failAt 0 the very first call fails, and with -1 none does.
    m_Calls.emplace_back(name);
    return static_cast<long long>(m_Calls.size()) - 1 == failAt;
}

const FakeCudaRuntimeT::BlockT* FakeCudaRuntimeT::blockOf(const void* pointer, std::size_t bytes) const
{
    const auto* p = static_cast<const unsigned char*>(pointer);
    // upper_bound gives the first block starting after the pointer, so the block before it is the
    // only one that can contain it.
    auto it = m_Blocks.upper_bound(p);
    if (it == m_Blocks.begin())
    {
        return nullptr;
    }
    --it;
    const std::size_t offset = static_cast<std::size_t>(p - it->first);
    // Both the start and the end must lie in the block: for a 16-byte block at A, pointer A + 12
    // with 4 bytes matches, but 5 bytes returns null; the offset may equal the size only for a
    // zero-byte range.
    return offset <= it->second.m_Size && bytes <= it->second.m_Size - offset ? &it->second : nullptr;
}

bool FakeCudaRuntimeT::isDevice(const void* pointer, std::size_t bytes) const
{
    const BlockT* pBlock = blockOf(pointer, bytes);
    return pBlock != nullptr && pBlock->m_Device;
}

bool FakeCudaRuntimeT::streamKnown(CudaStreamT stream) const
{
    const auto id = reinterpret_cast<std::uintptr_t>(stream);
    // Stream 0 is the default stream and is always accepted; any other handle must come from
    // streamCreate and not yet be destroyed.
    return id == 0 || std::find(m_Streams.begin(), m_Streams.end(), id) != m_Streams.end();
}

int FakeCudaRuntimeT::currentDevice() const
{
    // The current device is kept per thread, as in the runtime, so one thread's setDevice does not
    // move another thread.
    const auto it = m_Current.find(std::this_thread::get_id());
    return it == m_Current.end() ? 0 : it->second;  // the runtime's default
}

void FakeCudaRuntimeT::runPending()
{
    std::vector<std::function<void()>> pending;
    // Swapping first empties the queue before any work runs, and the work then runs in the order
    // it was queued.
    pending.swap(m_Pending);
    for (const std::function<void()>& work : pending)
    {
        work();
    }
}

void FakeCudaRuntimeT::drain()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    runPending();
}

int FakeCudaRuntimeT::setDevice(int ordinal)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (failing("setDevice"))
    {
        return failCode;
    }
    if (ordinal < 0 || ordinal >= static_cast<int>(gpus.size()))
    {
        return invalidDeviceCode;
    }
    // Recorded for the calling thread only; deviceSynchronize reads it to report which GPU was
    // waited on.
    m_Current[std::this_thread::get_id()] = ordinal;
    return 0;
}

int FakeCudaRuntimeT::allocate(void** pointer, std::size_t bytes, bool device)
{
    *pointer = nullptr;
    if (failing(device ? "deviceAlloc" : "hostAlloc"))
    {
        return failCode;
    }
    // Fresh memory reads as NaN, not as zeros a careless reader might rely on.
    BlockT block{std::make_unique<unsigned char[]>(bytes > 0 ? bytes : 1), bytes, device};
    std::memset(block.m_pBytes.get(), 0xff, bytes);
    *pointer = block.m_pBytes.get();
    m_Blocks.emplace(block.m_pBytes.get(), std::move(block));
    ++(device ? m_Counts.m_DeviceAllocs : m_Counts.m_HostAllocs);
    ++(device ? m_Counts.m_DeviceLive : m_Counts.m_HostLive);
    return 0;
}

int FakeCudaRuntimeT::release(void* pointer, bool device)
{
    // The failure check comes before the null test, so freeing null still counts as a call and can
    // fail.
    const bool fails = failing(device ? "deviceFree" : "hostFree");
    if (pointer == nullptr)
    {
        return fails ? failCode : 0;
    }
    // Releasing waits for the work that may still use the memory.
    runPending();
    const auto it = m_Blocks.find(static_cast<const unsigned char*>(pointer));
    // Only an exact block start of the matching kind is accepted; freeing device memory as host
    // memory, or freeing twice, counts as a misuse.
    if (it == m_Blocks.end() || it->second.m_Device != device)
    {
        ++m_Counts.m_Misuses;
        return invalidValueCode;
    }
    // A failing release still lets the memory go: the failure is what the caller must survive.
    m_Blocks.erase(it);
    --(device ? m_Counts.m_DeviceLive : m_Counts.m_HostLive);
    return fails ? failCode : 0;
}

int FakeCudaRuntimeT::deviceAlloc(void** pointer, std::size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return allocate(pointer, bytes, true);
}

int FakeCudaRuntimeT::deviceFree(void* pointer)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return release(pointer, true);
}

int FakeCudaRuntimeT::hostAlloc(void** pointer, std::size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return allocate(pointer, bytes, false);
}

int FakeCudaRuntimeT::hostFree(void* pointer)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return release(pointer, false);
}

int FakeCudaRuntimeT::copy(void* destination, const void* source, std::size_t bytes, CudaCopyT kind)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (failing("copy"))
    {
        return failCode;
    }
    const bool toDevice = kind == CudaCopyT::HOST_TO_DEVICE;
    // The device side must cover all bytes; the host side must not start in device memory, so only
    // one byte of it is checked.
    if (!isDevice(toDevice ? destination : source, bytes) || isDevice(toDevice ? source : destination, 1))
    {
        ++m_Counts.m_Misuses;
        return invalidValueCode;
    }
    // Queued work runs first, so a synchronous copy sees every earlier asynchronous copy and
    // launch finished.
    runPending();
    std::memcpy(destination, source, bytes);
    ++m_Counts.m_Copies;
    // Only host-to-device bytes are counted, so reading results back does not show up as upload
    // traffic.
    m_Counts.m_BytesToDevice += toDevice ? bytes : 0;
    return 0;
}

int FakeCudaRuntimeT::copyAsync(void* destination, const void* source, std::size_t bytes, CudaCopyT kind,
                                CudaStreamT stream)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (failing("copyAsync"))
    {
        return failCode;
    }
    const bool toDevice = kind == CudaCopyT::HOST_TO_DEVICE;
    if (!isDevice(toDevice ? destination : source, bytes) || isDevice(toDevice ? source : destination, 1) ||
        !streamKnown(stream))
    {
        ++m_Counts.m_Misuses;
        return invalidValueCode;
    }
    ++m_Counts.m_AsyncCopies;
    m_Counts.m_BytesToDevice += toDevice ? bytes : 0;
    const BlockT* pSourceBlock = blockOf(source, bytes);
    // Device-to-host copies and copies from memory not allocated by hostAlloc finish before
    // returning; only pinned uploads are deferred.
    if (!toDevice || pSourceBlock == nullptr)
    {
        // From pageable memory the runtime copies before it returns.
        runPending();
        std::memcpy(destination, source, bytes);
        return 0;
    }
    auto snapshot = std::make_shared<std::vector<unsigned char>>(static_cast<const unsigned char*>(source),
                                                                 static_cast<const unsigned char*>(source) + bytes);
    m_Pending.emplace_back([this, destination, source, bytes, snapshot] {
        // A mismatch means the host changed the pinned source between the call and the copy; the
        // copy still takes the current bytes, so the hazard is counted rather than hidden.
        if (std::memcmp(source, snapshot->data(), bytes) != 0)
        {
            ++m_Counts.m_Hazards;
        }
        std::memcpy(destination, source, bytes);
    });
    return 0;
}

int FakeCudaRuntimeT::copy2DAsync(void* destination, std::size_t destinationPitch, const void* source,
                                  std::size_t sourcePitch, std::size_t width, std::size_t height, CudaCopyT kind,
                                  CudaStreamT stream)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (failing("copy2DAsync"))
    {
        return failCode;
    }
    // A row wider than either pitch would overlap the next row, so it is refused before any other
    // check.
    if (width > destinationPitch || width > sourcePitch)
    {
        ++m_Counts.m_Misuses;
        return invalidValueCode;
    }
    // An empty copy succeeds without being queued, but it has already been recorded as a call and
    // can fail.
    if (width == 0 || height == 0)
    {
        return 0;
    }
    // The span covers every row but the last in full and only the width of the last: height 3,
    // pitch 64 and width 24 give 2 * 64 + 24 = 152 bytes.
    const std::size_t destinationSpan = (height - 1) * destinationPitch + width;
    const std::size_t sourceSpan = (height - 1) * sourcePitch + width;
    const bool toDevice = kind == CudaCopyT::HOST_TO_DEVICE;
    const BlockT* pSourceBlock = blockOf(source, sourceSpan);
    // Only pinned memory to the GPU: what the device does.
    if (!toDevice || !isDevice(destination, destinationSpan) || pSourceBlock == nullptr || pSourceBlock->m_Device ||
        !streamKnown(stream))
    {
        ++m_Counts.m_Misuses;
        return invalidValueCode;
    }
    ++m_Counts.m_AsyncCopies;
    // Counts the payload only, not the pitch padding, so a copy of some columns over the rows in
    // use counts width times height.
    m_Counts.m_BytesToDevice += width * height;
    auto* pSource = static_cast<const unsigned char*>(source);
    auto snapshot = std::make_shared<std::vector<unsigned char>>(pSource, pSource + sourceSpan);
    m_Pending.emplace_back([this, destination, destinationPitch, pSource, sourcePitch, width, height, snapshot] {
        for (std::size_t row = 0; row < height; ++row)
        {
            const unsigned char* pRow = pSource + row * sourcePitch;
            if (std::memcmp(pRow, snapshot->data() + row * sourcePitch, width) != 0)
            {
                ++m_Counts.m_Hazards;
            }
            std::memcpy(static_cast<unsigned char*>(destination) + row * destinationPitch, pRow, width);
        }
    });
    return 0;
}

int FakeCudaRuntimeT::streamCreate(CudaStreamT* stream)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    *stream = nullptr;
    if (failing("streamCreate"))
    {
        return failCode;
    }
    // Handles are counters starting at m_NextStream and stepping by 16, never reused, so a
    // destroyed handle stays unknown afterwards.
    m_Streams.push_back(m_NextStream);
    *stream = reinterpret_cast<CudaStreamT>(m_NextStream);
    m_NextStream += 16;
    ++m_Counts.m_StreamsCreated;
    ++m_Counts.m_StreamsLive;
    return 0;
}

int FakeCudaRuntimeT::streamDestroy(CudaStreamT stream)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // A scheduled failure still runs the queue and destroys the stream, so callers must survive
    // the error without leaking the stream.
    const bool fails = failing("streamDestroy");
    runPending();
    const auto it = std::find(m_Streams.begin(), m_Streams.end(), reinterpret_cast<std::uintptr_t>(stream));
    if (stream == nullptr || it == m_Streams.end())
    {
        ++m_Counts.m_Misuses;
        return invalidHandleCode;
    }
    m_Streams.erase(it);
    --m_Counts.m_StreamsLive;
    return fails ? failCode : 0;
}

int FakeCudaRuntimeT::deviceSynchronize()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // A failing synchronize neither records the device nor runs the queued work.
    if (failing("deviceSynchronize"))
    {
        return failCode;
    }
    // Records the calling thread's current GPU, which lets tests check that destruction waited on
    // the right device.
    m_Synchronized.push_back(currentDevice());
    ++m_Counts.m_Synchronizations;
    runPending();
    return 0;
}

int FakeCudaRuntimeT::getLastError()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (failing("getLastError"))
    {
        return failCode;
    }
    // The launch error is sticky until read: the first read returns it and clears it, the next
    // returns 0.
    const int error = m_LastError;
    m_LastError = 0;
    return error;
}

bool FakeCudaRuntimeT::admitLaunch(const char* name, const LaunchT& launch, const std::string& refusal,
                                   bool buffersOnGpu)
{
    // A scheduled failure is not recorded as a launch, while a refused configuration is recorded
    // so tests can inspect it; either way the error waits in m_LastError for getLastError.
    if (failing(name))
    {
        m_LastError = failCode;
        return false;
    }
    m_Launches.push_back(launch);
    if (!refusal.empty())
    {
        m_LastError = invalidConfigurationCode;
        return false;
    }
    // Only launches that pass every check are queued; unknown streams and buffers not in device
    // memory count as misuses.
    if (!streamKnown(launch.m_Stream) || !buffersOnGpu)
    {
        ++m_Counts.m_Misuses;
        m_LastError = invalidValueCode;
        return false;
    }
    return true;
}

void FakeCudaRuntimeT::launchFindLocation(const KernelLaunchT& launch, CudaStreamT stream,
                                          const kernel::FindLocationArgsT& args)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // A nonpositive row count sizes the range as zero, so a negative count cannot wrap into a huge
    // size.
    const std::size_t rowBytes = (args.m_Rows > 0 ? static_cast<std::size_t>(args.m_Rows) : 0) * sizeof(float);
    const bool onGpu = isDevice(args.m_pVariant, sizeof(float)) && isDevice(args.m_pTarget, sizeof(float)) &&
                       isDevice(args.m_pX, rowBytes) && isDevice(args.m_pGap, rowBytes);
    if (admitLaunch("launchFindLocation", LaunchT{false, launch, stream}, findLocationLaunchError(launch), onGpu))
    {
        ++m_Counts.m_LocationLaunches;
        // The arguments are captured by value and the kernel runs at the next sync point, reading
        // device memory as it stands then.
        m_Pending.emplace_back([launch, args] { emulateFindLocation(launch, args); });
    }
}

void FakeCudaRuntimeT::launchFindBestRow(const KernelLaunchT& launch, CudaStreamT stream,
                                         const kernel::FindBestRowArgsT& args)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const std::size_t rowBytes = (args.m_Rows > 0 ? static_cast<std::size_t>(args.m_Rows) : 0) * sizeof(float);
    const bool onGpu = isDevice(args.m_pX, rowBytes) && isDevice(args.m_pGap, rowBytes) &&
                       isDevice(args.m_pOut, sizeof(RowCostInfoT));
    if (admitLaunch("launchFindBestRow", LaunchT{true, launch, stream}, findBestRowLaunchError(launch), onGpu))
    {
        ++m_Counts.m_BestRowLaunches;
        m_Pending.emplace_back([launch, args] { emulateFindBestRow(launch, args); });
    }
}

FakeCudaRuntimeT::CountsT FakeCudaRuntimeT::counts() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Returns a copy taken under the lock, so tests can hold it as a before-and-after snapshot.
    return m_Counts;
}

std::vector<std::string> FakeCudaRuntimeT::calls() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Calls;
}

std::vector<FakeCudaRuntimeT::LaunchT> FakeCudaRuntimeT::launches() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Launches;
}

std::vector<int> FakeCudaRuntimeT::synchronizedDevices() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Synchronized;
}
