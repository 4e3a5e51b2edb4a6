// The GPU device program: cudaFindLocation finds, for every candidate row of the target, the
// leftmost x at which a rotation variant fits and its left-gap sum there; cudaFindBestRow turns
// them into row costs and picks the cheapest row. The steps are in kernel_lanes.h, shared with the
// host emulator; this file only arranges them on warps and blocks with the barriers between.
#include "engine/kernels/kernel_launch.h"

#include <cuda_runtime.h>

namespace nelcore
{

extern __shared__ __align__(16) unsigned char sharedMemory[];

// One warp per candidate row; the lanes fit 32 variant lines at a time and lane 0 moves x by the
// largest skip of the chunk, starting the pass again, until a pass finds no collision.
__global__ void cudaFindLocation(int rows, const float* variant, int variantLines, const float* target,
                                 int targetColumns, float* xOut, float* gapOut)
{
    using namespace kernel;
    const FindLocationArgsT args{rows, variant, variantLines, target, targetColumns, xOut, gapOut};
    const LocationSharedT shared = findLocationLayout(sharedMemory, blockDim.x);
    const unsigned thread = threadIdx.x;
    const unsigned lane = thread % kWarpSize;
    const unsigned warpIndex = thread / kWarpSize;
    const int row = locationRow(blockDim.x, blockIdx.x, warpIndex);
    if (row >= rows)
    {
        return;  // the whole warp: its lanes share the row
    }
    LocationWarpT& warp = shared.m_Warps[warpIndex];
    if (lane == 0)
    {
        locationBegin(warp);
    }
    for (;;)
    {
        locationPassStart(shared, thread);
        __syncwarp();
        bool repeat = false;
        for (int chunk = 0; chunk < variantLines; chunk += kWarpSize)
        {
            locationLane(args, shared, warp, row, chunk, lane, thread);
            __syncwarp();
            if (lane == 0)
            {
                locationLead(warp);
            }
            __syncwarp();
            repeat = warp.m_Repeat != 0;
            if (repeat)
            {
                break;
            }
        }
        if (!repeat)
        {
            break;
        }
    }
    if (lane == 0)
    {
        locationFinish(args, shared, warp, row, warpIndex * kWarpSize);
    }
}

// One block: each stride of blockDim.x rows is costed by all threads, then the block's first warp
// picks the stride's cheapest row and thread 0 keeps the cheapest over the strides.
__global__ void cudaFindBestRow(int rows, const float* x, const float* gap, ScanlineDimensionsT dims,
                                bool limitToBox, float boxMaxX, float boxMaxY, RowCostInfoT* out)
{
    using namespace kernel;
    const FindBestRowArgsT args{rows, x, gap, dims, limitToBox, boxMaxX, boxMaxY, out};
    const BestRowSharedT shared = findBestRowLayout(sharedMemory, blockDim.x);
    const unsigned thread = threadIdx.x;
    const unsigned lanes = choosingLanes(blockDim.x);
    // A block of fewer than 32 threads has a partial first warp: only its lanes synchronise.
    const unsigned laneMask = lanes == 32u ? 0xffffffffu : (1u << lanes) - 1u;
    float bestCost = __builtin_inff();
    std::int32_t bestRow = -1;
    for (int base = 0; base < rows; base += static_cast<int>(blockDim.x))
    {
        bestRowCost(args, shared, base, thread);
        __syncthreads();
        if (thread < lanes)
        {
            bestRowLane(args, shared, base, blockDim.x, thread);
            __syncwarp(laneMask);
            if (thread == 0)
            {
                bestRowMerge(shared, lanes, bestCost, bestRow);
            }
        }
        __syncthreads();
    }
    if (thread == 0)
    {
        bestRowWrite(args, bestCost, bestRow);
    }
}

void launchFindLocationKernel(const KernelLaunchT& launch, void* stream, const kernel::FindLocationArgsT& args)
{
    cudaFindLocation<<<launch.m_Grid, launch.m_Block, launch.m_SharedBytes, static_cast<cudaStream_t>(stream)>>>(
        args.m_Rows, args.m_pVariant, args.m_VariantLines, args.m_pTarget, args.m_TargetColumns, args.m_pX,
        args.m_pGap);
}

void launchFindBestRowKernel(const KernelLaunchT& launch, void* stream, const kernel::FindBestRowArgsT& args)
{
    cudaFindBestRow<<<launch.m_Grid, launch.m_Block, launch.m_SharedBytes, static_cast<cudaStream_t>(stream)>>>(
        args.m_Rows, args.m_pX, args.m_pGap, args.m_Dims, args.m_LimitToBox, args.m_BoxMaxX, args.m_BoxMaxY,
        args.m_pOut);
}

} // namespace nelcore
