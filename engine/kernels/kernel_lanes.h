// The steps of the two GPU kernels, as functions that compile for the GPU and for the host alike:
// the kernels in kernels.cu run them on warps and blocks, the host emulator (kernel_emulator.h)
// runs them lane by lane in the same order. Everything here reads and writes only the buffers it
// is given.
//
// Scanline matrices are row-major floats with one column per scanline: row 0 of a column holds the
// number of floats of its run list, rows 1.. the run list itself [offset, length, gap, length, ...].
// A row is padded to a multiple of 32 floats (128 bytes), so that the 32 lanes of a warp reading one
// row of 32 neighbouring columns make one memory access.
#pragma once

#include "engine/core/constants.h"

#include <cstddef>
#include <cstdint>

#ifdef __CUDACC__
#define NEL_HD __host__ __device__
#else
#define NEL_HD
#endif

namespace nelcore
{

// The row of a column's best placement, the x of that placement and its cost.
struct RowCostInfoT
{
    std::int32_t m_Row = -1;  // -1: none
    float m_X = 0.0f;
    float m_Cost = __builtin_inff();  // +infinity: none
};
static_assert(sizeof(RowCostInfoT) == 12, "the kernels write 12 bytes per variant");

// What cudaFindBestRow needs to know of the variant and the target; passed by value.
struct ScanlineDimensionsT
{
    float m_VariantWidth;
    float m_VariantHeight;
    float m_TargetWidth;   // the penalty box
    float m_TargetHeight;
    float m_ScanStep;
};
static_assert(sizeof(ScanlineDimensionsT) == 20, "passed to the kernel as five floats");

namespace kernel
{

constexpr int kWarpSize = 32;
// The block size the host launches cudaFindLocation with: 8 rows per block.
constexpr unsigned kLocationBlock = 256;
// The most threads one block of cudaFindBestRow has.
constexpr unsigned kBestRowMaxBlock = 1024;
// Dynamic shared memory a launch may ask for without opting in on any GPU.
constexpr std::size_t kSharedLimit = 48 * 1024;
constexpr float kFltMax = 3.402823466e+38f;

// Floats per matrix row for a matrix of the given column count: the columns rounded up to 32.
template <typename T> NEL_HD constexpr T matrixPitch(T columns)
{
    return (T(4) * columns + T(127)) / T(128) * T(128) / T(4);
}

// The count of a matrix column, truncated toward zero as the host stored it as a float.
NEL_HD inline int columnCount(const float* matrix, int column) { return static_cast<int>(matrix[column]); }

NEL_HD inline bool nearZero(float v) { return (v < 0.0f ? -v : v) <= kEps; }

NEL_HD constexpr std::size_t alignShared(std::size_t bytes) { return (bytes + 127) / 128 * 128; }

// Shared memory of cudaFindLocation: each thread's skip and gap, then one record per warp.
struct LocationWarpT
{
    float m_Scratch[64];  // the lanes' skips (or -infinity for a lane without a line) for lane 0
    float m_X;            // where the warp's row is being fitted
    unsigned char m_Repeat;  // lane 0 moved x: the pass starts again
};
static_assert(sizeof(LocationWarpT) == 264, "one 264-byte record per warp");

struct LocationSharedT
{
    float* m_Skips;
    float* m_Gaps;
    LocationWarpT* m_Warps;
};

NEL_HD constexpr std::size_t findLocationSharedBytes(unsigned blockThreads)
{
    return 2 * alignShared(4u * blockThreads) + blockThreads / kWarpSize * sizeof(LocationWarpT);
}
static_assert(findLocationSharedBytes(kLocationBlock) == 4160, "the layout of a 256-thread block");

NEL_HD inline LocationSharedT findLocationLayout(unsigned char* base, unsigned blockThreads)
{
    const std::size_t arrayBytes = alignShared(4u * blockThreads);
    return LocationSharedT{reinterpret_cast<float*>(base), reinterpret_cast<float*>(base + arrayBytes),
                           reinterpret_cast<LocationWarpT*>(base + 2 * arrayBytes)};
}

struct FindLocationArgsT
{
    int m_Rows;               // candidate rows of the target: one warp each
    const float* m_pVariant;  // the variant's matrix
    int m_VariantLines;       // its column count
    const float* m_pTarget;   // the target's matrix
    int m_TargetColumns;      // its column count
    float* m_pX;              // out: per row, the leftmost x at which every variant line fits
    float* m_pGap;            // out: per row, the left-gap sum there (not yet times the scan step)
};

// The row warp `warp` of block `block` fits; rows at or past args.m_Rows have no warp.
NEL_HD inline int locationRow(unsigned blockThreads, unsigned block, unsigned warp)
{
    return static_cast<int>(blockThreads / kWarpSize * block + warp);
}

// Lane 0, once per warp.
NEL_HD inline void locationBegin(LocationWarpT& warp) { warp.m_X = 0.0f; }

// Every lane, at the start of a pass over the variant lines.
NEL_HD inline void locationPassStart(const LocationSharedT& shared, unsigned thread)
{
    shared.m_Skips[thread] = 0.0f;
    shared.m_Gaps[thread] = 0.0f;
}

// Fits variant line j at x against target line t, the plain line fit of the CPU search: target
// runs that start below a variant run's end (not within 1e-5 of it) are passed; one that ends
// beyond the variant run's start (not within 1e-5) collides. The first run's distance to the last
// target run passed (to the left edge when none) is added to gap. On a collision skip is how far
// the variant run must move right to clear every target run whose gap is too narrow for it.
NEL_HD inline void fitVariantLine(const FindLocationArgsT& args, int j, int t, float x, float& skip, float& gap)
{
    const float* v = args.m_pVariant;
    const int vPitch = matrixPitch(args.m_VariantLines);
    const int n = columnCount(v, j);
    if (n < 1)
    {
        return;
    }
    float s = x + v[vPitch + j];
    if (t >= args.m_TargetColumns || columnCount(args.m_pTarget, t) < 1)
    {
        gap += s;
        return;
    }
    const float* target = args.m_pTarget;
    const int tPitch = matrixPitch(args.m_TargetColumns);
    const int m = columnCount(target, t);
    // Element i of target line t's run list.
    auto at = [&](int i) { return target[(i + 1) * tPitch + t]; };
    int element = 0;  // the element after the current run: the gap that follows it
    bool hasNext = 1 < m;
    float nextStart = at(0);
    float currentEnd = 0.0f;
    for (int i = 1; i < n; i += 2)
    {
        const float length = v[(i + 1) * vPitch + j];
        const float e = s + length;
        while (hasNext && nextStart < e && !nearZero(nextStart - e))
        {
            currentEnd = nextStart + at(element + 1);
            element += 2;
            hasNext = element + 1 < m;
            if (hasNext)
            {
                nextStart = currentEnd + at(element);
            }
            if (currentEnd > s && !nearZero(currentEnd - s))
            {
                while (hasNext)
                {
                    const float between = at(element);
                    if (!(between < length) || nearZero(between - length))
                    {
                        break;
                    }
                    currentEnd = nextStart + at(element + 1);
                    element += 2;
                    hasNext = element + 1 < m;
                    if (hasNext)
                    {
                        nextStart = currentEnd + at(element);
                    }
                }
                skip = currentEnd - s;
                return;
            }
        }
        if (i == 1)
        {
            gap += element != 0 ? s - currentEnd : s;
        }
        if (i + 1 < n)
        {
            s = e + v[(i + 2) * vPitch + j];
        }
    }
}

// Every lane, for the chunk of 32 variant lines starting at `chunk`: lane l fits line chunk + l
// and hands its skip (or -infinity without a line) to lane 0.
NEL_HD inline void locationLane(const FindLocationArgsT& args, const LocationSharedT& shared, LocationWarpT& warp,
                                int row, int chunk, unsigned lane, unsigned thread)
{
    const int j = chunk + static_cast<int>(lane);
    if (j < args.m_VariantLines)
    {
        fitVariantLine(args, j, row + j, warp.m_X, shared.m_Skips[thread], shared.m_Gaps[thread]);
        warp.m_Scratch[lane] = shared.m_Skips[thread];
    }
    else
    {
        warp.m_Scratch[lane] = -__builtin_inff();
    }
}

// Lane 0, after every chunk: moves x by the largest skip of the chunk. Moving by the largest skip
// of some lines never passes a fitting position, since no position short of it fits that line.
NEL_HD inline void locationLead(LocationWarpT& warp)
{
    float most = warp.m_Scratch[0];
    for (int lane = 1; lane < kWarpSize; ++lane)
    {
        most = warp.m_Scratch[lane] > most ? warp.m_Scratch[lane] : most;
    }
    if (most > 0.0f)
    {
        warp.m_X += most;
        warp.m_Repeat = 1;
    }
    else
    {
        warp.m_Repeat = 0;
    }
}

// Lane 0, after a pass without a collision: sums the lanes' gaps in lane order and writes the row.
NEL_HD inline void locationFinish(const FindLocationArgsT& args, const LocationSharedT& shared,
                                  const LocationWarpT& warp, int row, unsigned warpFirstThread)
{
    float gap = 0.0f;
    for (int lane = 0; lane < kWarpSize; ++lane)
    {
        gap += shared.m_Gaps[warpFirstThread + static_cast<unsigned>(lane)];
    }
    args.m_pX[row] = warp.m_X;
    args.m_pGap[row] = gap;
}

// Shared memory of cudaFindBestRow: the stride's row costs, then 32 lane minima and their rows.
struct BestRowSharedT
{
    float* m_Costs;
    float* m_LaneMin;
    std::int32_t* m_LaneRow;
};

NEL_HD constexpr std::size_t findBestRowSharedBytes(unsigned blockThreads)
{
    return alignShared(4u * blockThreads) + kWarpSize * (sizeof(float) + sizeof(std::int32_t));
}

NEL_HD inline BestRowSharedT findBestRowLayout(unsigned char* base, unsigned blockThreads)
{
    const std::size_t costBytes = alignShared(4u * blockThreads);
    return BestRowSharedT{reinterpret_cast<float*>(base), reinterpret_cast<float*>(base + costBytes),
                          reinterpret_cast<std::int32_t*>(base + costBytes + kWarpSize * sizeof(float))};
}

struct FindBestRowArgsT
{
    int m_Rows;
    const float* m_pX;
    const float* m_pGap;
    ScanlineDimensionsT m_Dims;
    bool m_LimitToBox;
    float m_BoxMaxX;  // the box limit
    float m_BoxMaxY;
    RowCostInfoT* m_pOut;
};

// The cost of placing the variant at x on a row: the overflow beyond the penalty box times
// 1000000, plus y * 100, plus the left gap (an area once times the step) * 10 over the variant's
// height; FLT_MAX beyond the box limit. A variant one flat line tall counts one step high, as on
// the CPU.
NEL_HD inline float rowCost(const FindBestRowArgsT& args, int row)
{
    const ScanlineDimensionsT& d = args.m_Dims;
    const float y = d.m_ScanStep * static_cast<float>(row);
    const float right = d.m_VariantWidth + args.m_pX[row];
    const float top = d.m_VariantHeight + y;
    const float overX = right - d.m_TargetWidth;
    const float overY = top - d.m_TargetHeight;
    const float over = overX > overY ? overX : overY;
    float penalty = static_cast<float>(static_cast<double>(over > 0.0f ? over : 0.0f) * 1000000.0);
    const float gapHeight = d.m_VariantHeight > 0.0f ? d.m_VariantHeight : d.m_ScanStep;
    float rest = static_cast<float>(static_cast<double>(y) * 100.0 + static_cast<double>(args.m_pGap[row]) * 10.0 *
                                                                      static_cast<double>(d.m_ScanStep) /
                                                                      static_cast<double>(gapHeight));
    if (args.m_LimitToBox && (right > args.m_BoxMaxX || top > args.m_BoxMaxY))
    {
        penalty = kFltMax;
        rest = 0.0f;
    }
    return penalty + rest;
}

// The rows of the stride that starts at base.
NEL_HD inline int strideRows(int rows, int base, unsigned blockThreads)
{
    const int left = rows - base;
    return left < static_cast<int>(blockThreads) ? left : static_cast<int>(blockThreads);
}

// The lanes that take part in the choice: the block's first warp, which a block of fewer than 32
// threads fills only partly.
NEL_HD inline unsigned choosingLanes(unsigned blockThreads)
{
    return blockThreads < static_cast<unsigned>(kWarpSize) ? blockThreads : static_cast<unsigned>(kWarpSize);
}

// Every thread: the cost of its row of the stride.
NEL_HD inline void bestRowCost(const FindBestRowArgsT& args, const BestRowSharedT& shared, int base, unsigned thread)
{
    const int row = base + static_cast<int>(thread);
    if (row < args.m_Rows)
    {
        shared.m_Costs[thread] = rowCost(args, row);
    }
}

// Lane l of the choosing lanes: the cheapest of rows l, l + 32, ... of the stride; the earlier row
// on equal costs; (+infinity, -1) when none of its rows costs less than +infinity.
NEL_HD inline void bestRowLane(const FindBestRowArgsT& args, const BestRowSharedT& shared, int base,
                               unsigned blockThreads, unsigned lane)
{
    const int count = strideRows(args.m_Rows, base, blockThreads);
    float best = __builtin_inff();
    std::int32_t bestRow = -1;
    for (int k = static_cast<int>(lane); k < count; k += kWarpSize)
    {
        if (shared.m_Costs[k] < best)
        {
            best = shared.m_Costs[k];
            bestRow = base + k;
        }
    }
    shared.m_LaneMin[lane] = best;
    shared.m_LaneRow[lane] = bestRow;
}

// Thread 0: the cheapest lane result in lane order, which replaces the best so far only when it
// is strictly cheaper (so the earlier stride wins a tie).
NEL_HD inline void bestRowMerge(const BestRowSharedT& shared, unsigned lanes, float& bestCost, std::int32_t& bestRow)
{
    float strideBest = __builtin_inff();
    std::int32_t strideRow = -1;
    for (unsigned lane = 0; lane < lanes; ++lane)
    {
        if (shared.m_LaneMin[lane] < strideBest)
        {
            strideBest = shared.m_LaneMin[lane];
            strideRow = shared.m_LaneRow[lane];
        }
    }
    if (strideBest < bestCost)
    {
        bestCost = strideBest;
        bestRow = strideRow;
    }
}

// Thread 0, at the end. A search in which no row had a cost below +infinity reports no row.
NEL_HD inline void bestRowWrite(const FindBestRowArgsT& args, float bestCost, std::int32_t bestRow)
{
    args.m_pOut->m_Row = bestRow;
    args.m_pOut->m_Cost = bestCost;
    args.m_pOut->m_X = bestRow >= 0 ? args.m_pX[bestRow] : 0.0f;
}

} // namespace kernel

} // namespace nelcore
