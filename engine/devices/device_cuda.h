// The packing device on one NVIDIA GPU. It keeps the task's target raster and every island
// variant's raster on the GPU as scanline matrices and, for each island to place, launches two
// kernels per rotation variant, each variant on its own stream: cudaFindLocation finds the
// leftmost fitting x and the left-gap sum on every candidate row, cudaFindBestRow turns them into
// row costs and picks the cheapest row. The host then picks the cheapest variant. It places as
// the plain CPU search does, in every packing mode but groups together.
#pragma once

#include "engine/devices/cuda_memory.h"
#include "engine/devices/device.h"
#include "engine/devices/scanline_matrix.h"

#include <vector>

namespace nelcore
{

// The GPU matrices of one island's rotation variants, in variant order.
class DeviceIslandDataCudaT : public DeviceIslandDataT
{
public:
    std::vector<DeviceScanlineMatrixT> m_Matrices;
};

// What a GPU device searches with besides the islands' matrices: the target on both sides, the
// search buffers, the result records and the streams. The devices of one packer thread take turns
// with one set, since a run of many small tasks would otherwise hold pinned memory and streams for
// every task until it ends.
class CudaSearchStateT : public DeviceSharedStateT
{
public:
    // Throws std::runtime_error "Cuda error"; what was allocated until then is released.
    CudaSearchStateT(CudaRuntimeT& runtime, int ordinal);
    // Selects the GPU and waits for its work before the members go; failures are ignored.
    ~CudaSearchStateT() override;

    CudaRuntimeT& m_Runtime;
    const int m_Ordinal;
    // The device whose target the matrices hold; another must send its own first.
    const void* m_pUser = nullptr;
    // Released in the reverse order: streams, result records, search buffers, targets.
    HostScanlineMatrixT m_HostTarget;
    DeviceScanlineMatrixT m_DeviceTarget;
    DeviceBufferT<float> m_X;
    DeviceBufferT<float> m_Cost;
    DeviceBufferT<RowCostInfoT> m_RowCosts;
    std::vector<RowCostInfoT> m_HostRowCosts;
    CudaStreamsT m_Streams;
    bool m_TargetCopyPending = false;
};

class DeviceCudaT : public DeviceT
{
public:
    using RowCostInfoT = nelcore::RowCostInfoT;

    // Sizes the target matrices starts with, and the buffers.
    static constexpr std::size_t kTargetRows = 64;
    static constexpr std::size_t kTargetColumns = 500;
    static constexpr std::size_t kSearchFloats = 1024;
    static constexpr std::size_t kRowCostRecords = 50;

    // Makes the GPU of the ordinal current on the calling thread (the packer thread, which keeps
    // using the device), then takes the search state of the task packer's host, set up by the
    // host's first GPU device. Throws std::runtime_error "Cuda error"; what was allocated until
    // then is released.
    DeviceCudaT(TaskPackerT& taskPacker, int ordinal, CudaRuntimeT& runtime);
    // Selects the GPU, waits for its work and releases everything; failures are ignored.
    ~DeviceCudaT() override;

    // The cheapest placement over every candidate row of every variant that is not excluded;
    // {-1, 0, 0, +infinity} when none was evaluated, cost DBL_MAX when only placements beyond the
    // box limit exist. Throws std::runtime_error "Cuda error", std::logic_error when the island's
    // device data does not match its variants.
    PlacementResultT findBestPlacement(TaskIslandT& island) override;
    // The variants' matrices on the GPU. Throws "Cuda error"; nothing stays allocated then.
    std::unique_ptr<DeviceIslandDataT> createIslandData(const IslandVariantsT& variants) override;
    // Writes the lines the placement covers into the host target and queues its copy to the GPU.
    void updateTargetRows(const PlacementResultT& placement, TaskIslandT& island) override;
    // Writes the whole target (its static islands) and copies it to the GPU.
    void uploadTarget() override;
    // Streams and result records for the task packer's largest variant count.
    void prepareBatch() override;

    const HostScanlineMatrixT& hostTarget() const { return m_State.m_HostTarget; }
    const DeviceScanlineMatrixT& deviceTarget() const { return m_State.m_DeviceTarget; }
    std::size_t streamCount() const { return m_State.m_Streams.size(); }
    std::size_t searchBufferFloats() const { return m_State.m_X.size(); }
    std::size_t rowCostRecords() const { return m_State.m_RowCosts.size(); }

private:
    // The host's search state for this GPU, made when the host has none for it.
    static CudaSearchStateT& hostState(TaskPackerT& taskPacker, int ordinal, CudaRuntimeT& runtime);
    // Makes the matrices hold this device's target when another device of the host used them last.
    void claimTarget();
    // Writes the whole target (the task packer's others raster) and copies it to the GPU.
    void sendWholeTarget(bool async);
    // Streams and result records for n variants.
    void sizeBatch(std::size_t n);
    // Waits until the GPU has read the host target of the last asynchronous copy.
    void waitForTargetCopy();
    // Copies the host target to the GPU, resizing the GPU matrix first when needed.
    void sendTarget(bool async);
    // Copies the host target's lines first .. last to the GPU; the whole target when the GPU
    // matrix had to be resized.
    void sendTargetLines(std::size_t first, std::size_t last);

    CudaRuntimeT& m_Runtime;
    int m_Ordinal;
    CudaSearchStateT& m_State;  // the host's; outlives the device
};

} // namespace nelcore
