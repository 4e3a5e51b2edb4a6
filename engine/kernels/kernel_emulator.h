// Runs a launch of either GPU kernel on the host, thread by thread, with the steps the kernels run
// (kernel_lanes.h) in the same order of warps, chunks, restarts and barriers. Shared memory is a
// buffer of the launch's size, filled with values no kernel writes before every block, so that a
// step reading what no thread wrote shows in its result.
#pragma once

#include "engine/kernels/kernel_launch.h"

#include <string>

namespace nelcore
{

// Why the GPU would refuse the launch; empty when it would run it. A block of cudaFindLocation is
// whole warps; a block has 1 to 1024 threads; the dynamic shared memory is at most 48 KiB and at
// least what the kernel's layout needs for the block.
std::string findLocationLaunchError(const KernelLaunchT& launch);
std::string findBestRowLaunchError(const KernelLaunchT& launch);

// Runs the launch; throws std::invalid_argument with the text above for a launch the GPU refuses.
void emulateFindLocation(const KernelLaunchT& launch, const kernel::FindLocationArgsT& args);
void emulateFindBestRow(const KernelLaunchT& launch, const kernel::FindBestRowArgsT& args);

} // namespace nelcore
