// Launches of the two GPU kernels, callable from code that the CUDA compiler does not build.
#pragma once

#include "engine/kernels/kernel_lanes.h"

#include <cstddef>

namespace nelcore
{

// The grid, the block and the dynamic shared memory of one launch.
struct KernelLaunchT
{
    unsigned m_Grid;
    unsigned m_Block;
    std::size_t m_SharedBytes;
};

// Queues cudaFindLocation / cudaFindBestRow on the stream (a cudaStream_t; null: the default
// stream). Whether the launch was accepted is what cudaGetLastError tells afterwards.
void launchFindLocationKernel(const KernelLaunchT& launch, void* stream, const kernel::FindLocationArgsT& args);
void launchFindBestRowKernel(const KernelLaunchT& launch, void* stream, const kernel::FindBestRowArgsT& args);

} // namespace nelcore
