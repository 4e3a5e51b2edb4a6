/*
 * Implements the GPU packing device: one search state per task-packer host holds a pinned host
 * target, its GPU copy, the search buffers, the result records and the streams, and each device of
 * that host borrows it. The state's m_pUser records whose target the matrices hold, so a device
 * claims the target, resending it whole, before it searches or patches lines. m_TargetCopyPending
 * marks an asynchronous copy still reading the host target. Every rewrite of the host target waits
 * for that copy first, and the search's device-wide synchronize clears the flag.
 */
#include "engine/devices/device_cuda.h"

#include "engine/params/nel_params.h"
#include "engine/pack/fit_search.h"
#include "engine/pack/task_packer.h"
#include "engine/pack/task_packer_host.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <stdexcept>

namespace nelcore
{

namespace
{

// The runtime, once the GPU is current on the calling thread; every later call goes to that GPU.
CudaRuntimeT& selectDevice(CudaRuntimeT& runtime, int ordinal)
{
    checkCuda(runtime, runtime.setDevice(ordinal));
    return runtime;
}

// Kernel arguments are int, so a size above INT_MAX throws std::length_error with the given
// message rather than being narrowed.
int asInt(std::size_t value, const char* what)
{
    if (value > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    {
        throw std::length_error(what);
    }
    return static_cast<int>(value);
}

} // namespace

// Every member starts at the DeviceCudaT defaults and grows later as tasks need it. The host
// target is allocated pinned (the true argument), which lets its copies run asynchronously.
CudaSearchStateT::CudaSearchStateT(CudaRuntimeT& runtime, int ordinal)
    : m_Runtime(runtime), m_Ordinal(ordinal),
      m_HostTarget(runtime, DeviceCudaT::kTargetRows, DeviceCudaT::kTargetColumns, true),
      m_DeviceTarget(runtime, DeviceCudaT::kTargetRows, DeviceCudaT::kTargetColumns),
      m_X(runtime, DeviceCudaT::kSearchFloats), m_Cost(runtime, DeviceCudaT::kSearchFloats),
      m_RowCosts(runtime, DeviceCudaT::kRowCostRecords), m_HostRowCosts(DeviceCudaT::kRowCostRecords),
      m_Streams(runtime)
{
}

CudaSearchStateT::~CudaSearchStateT()
{
    // The GPU may run kernels and copies that read what the members are about to release; the
    // thread destroying the state need not have its GPU current. Failures have nowhere to go.
    m_Runtime.setDevice(m_Ordinal);
    m_Runtime.deviceSynchronize();
}

CudaSearchStateT& DeviceCudaT::hostState(TaskPackerT& taskPacker, int ordinal, CudaRuntimeT& runtime)
{
    // The state lives with the host, not the device, so every device of that host on the same
    // runtime and ordinal finds and shares it.
    std::unique_ptr<DeviceSharedStateT>& held = taskPacker.host().deviceState();
    auto* pState = dynamic_cast<CudaSearchStateT*>(held.get());
    if (pState == nullptr || &pState->m_Runtime != &runtime || pState->m_Ordinal != ordinal)
    {
        // A host packs on one device; a state of another GPU or runtime is not reused.
        held.reset();
        auto made = std::make_unique<CudaSearchStateT>(runtime, ordinal);
        pState = made.get();
        held = std::move(made);
    }
    return *pState;
}

// Members are initialised in declaration order, so selectDevice makes the GPU current before
// hostState allocates the state's memory and streams on it.
DeviceCudaT::DeviceCudaT(TaskPackerT& taskPacker, int ordinal, CudaRuntimeT& runtime)
    : DeviceT(taskPacker.packRun(), taskPacker), m_Runtime(selectDevice(runtime, ordinal)), m_Ordinal(ordinal),
      m_State(hostState(taskPacker, ordinal, runtime))
{
}

DeviceCudaT::~DeviceCudaT()
{
    // The GPU may run kernels and copies that read the islands' matrices, which go with the task
    // packer; the thread destroying the device need not have its GPU current. Failures have
    // nowhere to go.
    m_Runtime.setDevice(m_Ordinal);
    m_Runtime.deviceSynchronize();
    // A device made later at the same address would otherwise take itself for the user and skip
    // sending its target.
    if (m_State.m_pUser == this)
    {
        m_State.m_pUser = nullptr;
    }
}

void DeviceCudaT::waitForTargetCopy()
{
    // Asynchronous target copies go on the null stream and read the pinned host target, so
    // rewriting it first could send half-written lines. deviceSynchronize waits for all of the
    // GPU's work, not only that copy.
    if (m_State.m_TargetCopyPending)
    {
        checkCuda(m_Runtime, m_Runtime.deviceSynchronize());
        m_State.m_TargetCopyPending = false;
    }
}

void DeviceCudaT::sendTarget(bool async)
{
    // The uploads require equal shapes. Resizing reallocates without keeping the contents, which
    // is harmless because the whole target follows.
    m_State.m_DeviceTarget.resizeLike(m_State.m_HostTarget);
    if (async)
    {
        m_State.m_DeviceTarget.uploadAsync(m_State.m_HostTarget, nullptr);
        m_State.m_TargetCopyPending = true;
    }
    else
    {
        m_State.m_DeviceTarget.upload(m_State.m_HostTarget);
    }
}

void DeviceCudaT::sendTargetLines(std::size_t first, std::size_t last)
{
    const HostScanlineMatrixT& host = m_State.m_HostTarget;
    DeviceScanlineMatrixT& device = m_State.m_DeviceTarget;
    // fill grows the host matrix when the placed lines need more rows or lines. The GPU matrix
    // then differs in shape, and only a reallocation followed by a whole copy can follow.
    if (device.rows() != host.rows() || device.columns() != host.columns())
    {
        sendTarget(true);
        return;
    }
    // A placement changes the few lines it covers; the rest of the GPU's copy is still current.
    device.uploadColumnsAsync(host, first, last, nullptr);
    m_State.m_TargetCopyPending = true;
}

void DeviceCudaT::sendWholeTarget(bool async)
{
    waitForTargetCopy();
    // Counts are zeroed first, so lines the others raster does not reach read as empty.
    m_State.m_HostTarget.clearCounts();
    m_State.m_HostTarget.fill(m_TaskPacker.m_OthersRaster);
    // Claimed before the copy: should it fail, the next search sends everything again.
    m_State.m_pUser = nullptr;
    sendTarget(async);
    m_State.m_pUser = this;
}

void DeviceCudaT::claimTarget()
{
    // A null user, left by a failed send or by a destroyed device, also makes this device resend
    // the whole target.
    if (m_State.m_pUser != this)
    {
        sendWholeTarget(true);
    }
}

void DeviceCudaT::uploadTarget()
{
    // Only static islands are in the others raster at this point, and only with "Pack To Others";
    // filling whatever it holds keeps the GPU's target equal to the CPU's in every case.
    sendWholeTarget(false);
}

void DeviceCudaT::updateTargetRows(const PlacementResultT& placement, TaskIslandT& island)
{
    // The others raster already holds this placement, so the whole send covers it.
    if (m_State.m_pUser != this)
    {
        sendWholeTarget(true);
        return;
    }
    waitForTargetCopy();
    const ScanlinesContainerT& others = m_TaskPacker.m_OthersRaster;
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    // An index outside the island's variants gives no lines to patch, so the whole host target is
    // refilled and sent after the branch.
    if (placement.m_Variant < 0 || static_cast<std::size_t>(placement.m_Variant) >= variants.size())
    {
        m_State.m_HostTarget.fill(others);
    }
    else
    {
        const std::size_t first = fit::locationRow(placement.m_X, placement.m_Y, m_TaskPacker.params().m_ScanStep);
        const std::size_t lines = variants[static_cast<std::size_t>(placement.m_Variant)].m_Raster.rowCount();
        const std::size_t end = std::min(first + lines, others.rowCount());
        if (first < end)
        {
            m_State.m_HostTarget.fill(others, first, end - 1);
            sendTargetLines(first, end - 1);
        }
        return;
    }
    sendTarget(true);
}

void DeviceCudaT::sizeBatch(std::size_t n)
{
    if (m_State.m_Streams.size() < n)
    {
        // These buffers only grow; a later, smaller batch reuses the larger set.
        m_State.m_Streams.recreate(n);
    }
    if (m_State.m_RowCosts.size() < n)
    {
        // The host mirror keeps the same length because the result copy reads the whole device
        // buffer into it.
        m_State.m_RowCosts.allocate(n);
        m_State.m_HostRowCosts.resize(n);
    }
}

// Sizing for the largest count up front means the per-island sizeBatch calls find everything
// already large enough.
void DeviceCudaT::prepareBatch() { sizeBatch(m_TaskPacker.m_LargestVariantCount); }

std::unique_ptr<DeviceIslandDataT> DeviceCudaT::createIslandData(const IslandVariantsT& variants)
{
    auto pData = std::make_unique<DeviceIslandDataCudaT>();
    pData->m_Matrices.reserve(variants.m_Variants.size());
    for (const IslandVariantT& variant : variants.m_Variants)
    {
        // Released right after its upload, so it need not be pinned.
        const HostScanlineMatrixT host(m_Runtime, variant.m_Raster, false);
        pData->m_Matrices.emplace_back(m_Runtime, host);
    }
    return pData;
}

PlacementResultT DeviceCudaT::findBestPlacement(TaskIslandT& island)
{
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    const auto* pData = dynamic_cast<const DeviceIslandDataCudaT*>(island.m_pDeviceData.get());
    if (pData == nullptr || pData->m_Matrices.size() != variants.size())
    {
        throw std::logic_error("The island's GPU matrices do not match its variants");
    }
    const std::size_t count = variants.size();
    sizeBatch(count);
    // The kernels below read m_DeviceTarget, which must hold this device's target.
    claimTarget();

    // There is one more candidate row than the target has lines. Each variant's x and gap results
    // fill its own pitch-wide slice of m_X and m_Cost.
    const std::size_t rows = m_TaskPacker.m_OthersRaster.rowCount() + 1;
    const std::size_t pitch = kernel::matrixPitch(rows);
    const std::size_t needed = count * pitch;
    if (m_State.m_X.size() < needed)
    {
        // The size doubles: 3 variants at pitch p need 3p floats and get 6p, so a slightly larger
        // target later does not reallocate again.
        m_State.m_X.allocate(2 * needed);
    }
    if (m_State.m_Cost.size() < needed)
    {
        m_State.m_Cost.allocate(2 * needed);
    }

    const NelParams& params = m_TaskPacker.params();
    const int rowCount = asInt(rows, "Too many target rows for the GPU");
    // The grid has one block per 8 candidate rows, rounded up, so 100 rows give 13 blocks.
    const KernelLaunchT locationLaunch{static_cast<unsigned>((rows + 7) / 8), kernel::kLocationBlock,
                                       kernel::findLocationSharedBytes(kernel::kLocationBlock)};
    // There is one best-row block, no wider than the row count or kBestRowMaxBlock.
    const unsigned bestRowBlock = static_cast<unsigned>(std::min<std::size_t>(rows, kernel::kBestRowMaxBlock));
    const KernelLaunchT bestRowLaunch{1, bestRowBlock, kernel::findBestRowSharedBytes(bestRowBlock)};
    bool launched = false;
    for (std::size_t j = 0; j < count; ++j)
    {
        // Excluded variants launch nothing. Their slices and records keep stale values, which the
        // selection below skips.
        if (m_TaskPacker.isVariantExcluded(j))
        {
            continue;
        }
        const ScanlinesContainerT& raster = variants[j].m_Raster;
        const DeviceScanlineMatrixT& matrix = pData->m_Matrices[j];
        float* pX = m_State.m_X.data() + j * pitch;
        float* pGap = m_State.m_Cost.data() + j * pitch;
        const kernel::FindLocationArgsT location{rowCount,
                                                 matrix.data(),
                                                 asInt(matrix.columns(), "Too many variant lines for the GPU"),
                                                 m_State.m_DeviceTarget.data(),
                                                 asInt(m_State.m_DeviceTarget.columns(), "Too many target lines for the GPU"),
                                                 pX,
                                                 pGap};
        // Both kernels of a variant share its stream, so the best-row kernel runs after the
        // location kernel has filled pX and pGap, while different variants may overlap.
        m_Runtime.launchFindLocation(locationLaunch, m_State.m_Streams[j], location);
        // getLastError reports a failed launch at once; faults inside a kernel surface at the
        // synchronize.
        checkCuda(m_Runtime, m_Runtime.getLastError());
        const ScanlineDimensionsT dims{raster.width(), raster.height(), static_cast<float>(m_TaskPacker.m_PenaltyWidth),
                                       static_cast<float>(m_TaskPacker.m_PenaltyHeight), params.m_ScanStep};
        const kernel::FindBestRowArgsT bestRow{rowCount,
                                               pX,
                                               pGap,
                                               dims,
                                               params.m_LimitToBox,
                                               static_cast<float>(m_TaskPacker.m_TargetWidth),
                                               static_cast<float>(m_TaskPacker.m_TargetHeight),
                                               m_State.m_RowCosts.data() + j};
        m_Runtime.launchFindBestRow(bestRowLaunch, m_State.m_Streams[j], bestRow);
        checkCuda(m_Runtime, m_Runtime.getLastError());
        launched = true;
    }
    if (!launched)
    {
        // No kernel ran, so no wait or copy is needed and the default result stands for no
        // placement.
        return PlacementResultT{};
    }
    // This waits for every stream and for any pending target copy, which is why the pending flag
    // can be cleared.
    checkCuda(m_Runtime, m_Runtime.deviceSynchronize());
    m_State.m_TargetCopyPending = false;
    // This is a blocking copy of the whole record buffer, which can be longer than count.
    checkCuda(m_Runtime, m_Runtime.copy(m_State.m_HostRowCosts.data(), m_State.m_RowCosts.data(),
                                        m_State.m_RowCosts.size() * sizeof(RowCostInfoT), CudaCopyT::DEVICE_TO_HOST));

    PlacementResultT result;
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < count; ++j)
    {
        const RowCostInfoT& record = m_State.m_HostRowCosts[j];
        // Strict less-than keeps the lowest variant index on a tie, and a record whose cost is
        // infinity never wins.
        if (!m_TaskPacker.isVariantExcluded(j) && record.m_Cost < best)
        {
            best = record.m_Cost;
            result.m_Variant = static_cast<std::int64_t>(j);
            result.m_X = record.m_X;
            // Y is the row times the scan step, so row 7 at step 0.5 gives 3.5.
            result.m_Y = static_cast<double>(static_cast<float>(record.m_Row) * params.m_ScanStep);
            // FLT_MAX from the kernel is widened to DBL_MAX, so it stays the largest cost in
            // double.
            result.m_Cost = record.m_Cost == FLT_MAX ? DBL_MAX : static_cast<double>(record.m_Cost);
        }
    }
    return result;
}

} // namespace nelcore
