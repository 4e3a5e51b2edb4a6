/*
 * Checks a kernel launch the way the GPU would, then runs the steps of either kernel one after
 * another on the host. blockError holds the checks both kernels share, poison prepares shared
 * memory, and requireLaunch turns a refusal into an exception. The location emulator loops over
 * blocks, warps, restarted passes and chunks of 32 lines. The best-row emulator runs its single
 * block in strides of the block size, carrying the best cost and row from one stride to the next.
 */
#include "engine/kernels/kernel_emulator.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace nelcore
{

using namespace kernel;

namespace
{

// Checks run in this order and the first failure is the message returned. For example, block 256
// with 4096 bytes against the 4160 needed gives "shared memory below the layout: 4096 < 4160".
std::string blockError(const KernelLaunchT& launch, std::size_t needed)
{
    if (launch.m_Block == 0 || launch.m_Block > kBestRowMaxBlock || launch.m_Grid == 0)
    {
        return "invalid configuration: grid " + std::to_string(launch.m_Grid) + ", block " +
               std::to_string(launch.m_Block);
    }
    if (launch.m_SharedBytes > kSharedLimit)
    {
        return "too much shared memory: " + std::to_string(launch.m_SharedBytes);
    }
    if (launch.m_SharedBytes < needed)
    {
        return "shared memory below the layout: " + std::to_string(launch.m_SharedBytes) + " < " +
               std::to_string(needed);
    }
    return {};
}

// A fresh block's shared memory: every float reads as -infinity, which wins any choice a step made
// from values no thread wrote, and every int32 as a negative row far outside any buffer.
void poison(std::vector<unsigned char>& shared, std::size_t bytes)
{
    // Refilled for every block, so no block reads values an earlier block wrote.
    shared.resize(bytes);
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    for (std::size_t at = 0; at + sizeof(float) <= bytes; at += sizeof(float))
    {
        std::memcpy(shared.data() + at, &minusInfinity, sizeof(float));
    }
}

void requireLaunch(const std::string& error)
{
    if (!error.empty())
    {
        throw std::invalid_argument(error);
    }
}

} // namespace

std::string findLocationLaunchError(const KernelLaunchT& launch)
{
    // Checked first, so a block that is not whole warps reports this message even when another
    // check would also fail.
    if (launch.m_Block % kWarpSize != 0)
    {
        return "a block of cudaFindLocation is whole warps";
    }
    return blockError(launch, findLocationSharedBytes(launch.m_Block));
}

std::string findBestRowLaunchError(const KernelLaunchT& launch)
{
    // The grid must be exactly one block; the shared checks follow.
    if (launch.m_Grid != 1)
    {
        return "cudaFindBestRow runs as one block";
    }
    return blockError(launch, findBestRowSharedBytes(launch.m_Block));
}

void emulateFindLocation(const KernelLaunchT& launch, const FindLocationArgsT& args)
{
    requireLaunch(findLocationLaunchError(launch));
    std::vector<unsigned char> memory;
    // Exact, because the check above requires whole warps.
    const unsigned warps = launch.m_Block / kWarpSize;
    for (unsigned block = 0; block < launch.m_Grid; ++block)
    {
        poison(memory, launch.m_SharedBytes);
        const LocationSharedT shared = findLocationLayout(memory.data(), launch.m_Block);
        // Warps share nothing, so running them one after another is one order the GPU may take.
        for (unsigned w = 0; w < warps; ++w)
        {
            // Warps past the last row do nothing. With 10 rows and a block of 256 (8 warps), block
            // 1's warps 2 to 7 map to rows 10 to 15 and are skipped.
            const int row = locationRow(launch.m_Block, block, w);
            if (row >= args.m_Rows)
            {
                continue;
            }
            const unsigned first = w * kWarpSize;
            LocationWarpT& warp = shared.m_Warps[w];
            locationBegin(warp);
            // Each pass clears the skips and gaps and walks the chunks at the current x. When
            // locationLead moves x, the pass starts again from the first chunk; a pass with no
            // move ends the loop.
            for (;;)
            {
                for (unsigned lane = 0; lane < kWarpSize; ++lane)
                {
                    locationPassStart(shared, first + lane);
                }
                bool repeat = false;
                for (int chunk = 0; chunk < args.m_VariantLines; chunk += kWarpSize)
                {
                    // Every lane of the chunk finishes before locationLead reads their skips, the
                    // order a barrier gives on the GPU.
                    for (unsigned lane = 0; lane < kWarpSize; ++lane)
                    {
                        locationLane(args, shared, warp, row, chunk, lane, first + lane);
                    }
                    locationLead(warp);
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
            locationFinish(args, shared, warp, row, first);
        }
    }
}

void emulateFindBestRow(const KernelLaunchT& launch, const FindBestRowArgsT& args)
{
    requireLaunch(findBestRowLaunchError(launch));
    std::vector<unsigned char> memory;
    poison(memory, launch.m_SharedBytes);
    const BestRowSharedT shared = findBestRowLayout(memory.data(), launch.m_Block);
    const unsigned lanes = choosingLanes(launch.m_Block);
    // These start at (+infinity, -1), so a search in which no row costs less than +infinity
    // reports no row.
    float bestCost = std::numeric_limits<float>::infinity();
    std::int32_t bestRow = -1;
    // Strides of the block size: 2500 rows with 1024 threads gives bases 0, 1024 and 2048, and the
    // last stride has 452 rows.
    for (int base = 0; base < args.m_Rows; base += static_cast<int>(launch.m_Block))
    {
        // Every cost of the stride is written before any lane reads it.
        for (unsigned thread = 0; thread < launch.m_Block; ++thread)
        {
            bestRowCost(args, shared, base, thread);
        }
        // Only threads of the block take part, as on the GPU.
        for (unsigned thread = 0; thread < launch.m_Block && thread < static_cast<unsigned>(kWarpSize); ++thread)
        {
            if (thread < lanes)
            {
                bestRowLane(args, shared, base, launch.m_Block, thread);
            }
        }
        // Runs after each stride; a later stride replaces the best only when it is strictly
        // cheaper.
        bestRowMerge(shared, lanes, bestCost, bestRow);
    }
    bestRowWrite(args, bestCost, bestRow);
}

} // namespace nelcore
