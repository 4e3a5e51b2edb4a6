// The GPU kernels, run lane by lane by the host emulator, against the CPU device's row probe; the
// choice of the best row and its tie rules; the launches the GPU would refuse.
#include "engine/devices/device_cpu.h"
#include "engine/devices/scanline_matrix.h"
#include "engine/kernels/kernel_emulator.h"
#include "engine/params/nel_params.h"
#include "tests/engine/devices/fake_cuda_runtime.h"
#include "tests/engine/pack/raster_builder.h"
#include "tests/engine/pack/task_packer_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// What the kernels found for one variant against one target.
struct KernelRowsT
{
    std::vector<float> m_X;
    std::vector<float> m_Gap;
    std::vector<float> m_Cost;  // per row, as cudaFindBestRow costs it
    RowCostInfoT m_Best;
};

// A target raster searched by the CPU device's row probe and by the emulated kernels.
class RowSearchBench
{
public:
    RowSearchBench()
    {
        fixture.pack.add(shape({rect(0, 0, 0.05, 0.05)}));
        fixture.build();
        step = packer().params().m_ScanStep;
        // A penalty box that never prunes: the cost is the gap and height terms alone.
        packer().m_PenaltyWidth = 10.0;
        packer().m_PenaltyHeight = 10.0;
    }

    TaskPackerT& packer() { return *fixture.packer; }
    DeviceCpuT& cpu() { return static_cast<DeviceCpuT&>(*packer().m_pDevice); }

    void setTarget(ScanlinesContainerT target)
    {
        packer().m_OthersRaster = std::move(target);
        cpu().uploadTarget();
    }

    // The box limit: placements must end inside width x height.
    void limitToBox(double width, double height)
    {
        fixture.pack.context->params().m_LimitToBox = true;
        packer().m_TargetWidth = width;
        packer().m_TargetHeight = height;
    }

    // The CPU's probe of every candidate row: x and cost of the row's leftmost fit.
    std::vector<RowSearchBestT> cpuRows(const ScanlinesContainerT& raster)
    {
        const IslandVariantT variant(0, raster);
        const std::size_t last = cpu().prepareSearch();
        std::vector<RowSearchBestT> rows(last + 1);
        for (std::size_t row = 0; row <= last; ++row)
        {
            cpu().findLocation(variant, row, rows[row]);
        }
        return rows;
    }

    // Both kernels over every candidate row; targetColumns 0: the target matrix has exactly one
    // column per target line, else that many columns (as on the device).
    KernelRowsT kernelRows(const ScanlinesContainerT& raster, std::size_t targetColumns = 0)
    {
        const ScanlinesContainerT& target = packer().m_OthersRaster;
        const HostScanlineMatrixT variant(runtime, raster, false);
        HostScanlineMatrixT matrix(runtime, target, false);
        HostScanlineMatrixT wide(runtime, 64, targetColumns, false);
        wide.fill(target);
        const HostScanlineMatrixT& t = targetColumns == 0 ? matrix : wide;

        const int rows = static_cast<int>(target.rowCount()) + 1;
        KernelRowsT out;
        out.m_X.assign(static_cast<std::size_t>(rows), std::numeric_limits<float>::quiet_NaN());
        out.m_Gap = out.m_X;
        const kernel::FindLocationArgsT location{rows,
                                                 variant.data(),
                                                 static_cast<int>(variant.columns()),
                                                 t.data(),
                                                 static_cast<int>(t.columns()),
                                                 out.m_X.data(),
                                                 out.m_Gap.data()};
        emulateFindLocation({static_cast<unsigned>((rows + 7) / 8), kernel::kLocationBlock,
                             kernel::findLocationSharedBytes(kernel::kLocationBlock)},
                            location);
        const ScanlineDimensionsT dims{raster.width(), raster.height(), static_cast<float>(packer().m_PenaltyWidth),
                                       static_cast<float>(packer().m_PenaltyHeight), step};
        const kernel::FindBestRowArgsT bestRow{rows,
                                               out.m_X.data(),
                                               out.m_Gap.data(),
                                               dims,
                                               packer().params().m_LimitToBox,
                                               static_cast<float>(packer().m_TargetWidth),
                                               static_cast<float>(packer().m_TargetHeight),
                                               &out.m_Best};
        const unsigned block = static_cast<unsigned>(std::min(rows, 1024));
        emulateFindBestRow({1, block, kernel::findBestRowSharedBytes(block)}, bestRow);
        for (int row = 0; row < rows; ++row)
        {
            out.m_Cost.push_back(kernel::rowCost(bestRow, row));
        }
        return out;
    }

    // The kernels find the CPU's leftmost fit and cost on every row, and a cheapest row.
    KernelRowsT expectKernelsMatchCpu(const ScanlinesContainerT& raster, std::size_t targetColumns = 0)
    {
        const std::vector<RowSearchBestT> cpu = cpuRows(raster);
        KernelRowsT gpu = kernelRows(raster, targetColumns);
        EXPECT_EQ(gpu.m_X.size(), cpu.size());
        double cheapest = std::numeric_limits<double>::infinity();
        for (std::size_t row = 0; row < cpu.size() && row < gpu.m_X.size(); ++row)
        {
            SCOPED_TRACE(row);
            EXPECT_NEAR(gpu.m_X[row], cpu[row].m_X, 1e-4);
            if (cpu[row].m_Cost == DBL_MAX)
            {
                EXPECT_EQ(gpu.m_Cost[row], FLT_MAX);
            }
            else
            {
                EXPECT_NEAR(gpu.m_Cost[row], cpu[row].m_Cost, 1e-4 * std::max(1.0, cpu[row].m_Cost));
            }
            cheapest = std::min(cheapest, cpu[row].m_Cost);
        }
        const RowCostInfoT& best = gpu.m_Best;
        EXPECT_GE(best.m_Row, 0);
        if (best.m_Row >= 0 && static_cast<std::size_t>(best.m_Row) < cpu.size())
        {
            const double tolerance = cheapest == DBL_MAX ? 0.0 : 1e-4 * std::max(1.0, cheapest);
            EXPECT_NEAR(cpu[static_cast<std::size_t>(best.m_Row)].m_Cost, cheapest, tolerance);
            EXPECT_EQ(best.m_X, gpu.m_X[static_cast<std::size_t>(best.m_Row)]);
            EXPECT_EQ(best.m_Cost, gpu.m_Cost[static_cast<std::size_t>(best.m_Row)]);
        }
        return gpu;
    }

    ScanlinesContainerT raster(const std::vector<RowIntervalsT>& rows) const { return rasterOfRows(rows, step); }

    TaskPackerFixture fixture;
    FakeCudaRuntimeT runtime;
    float step = 0.0f;
};

} // namespace

TEST(KernelEmulator, RandomTargetsAndTallVariantsMatchTheCpuOnEveryRow)
{
    RowSearchBench bench;
    for (unsigned seed = 1; seed <= 4; ++seed)
    {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::vector<RowIntervalsT> lines;
        for (int k = 0; k < 90; ++k)
        {
            lines.push_back(randomRow(rng, 0.4, 5, 0.003));
        }
        bench.setTarget(bench.raster(lines));
        // Fewer than one chunk of lanes, more than one, and more than two; one with empty lines.
        for (const std::size_t height : {5u, 40u, 70u})
        {
            SCOPED_TRACE(height);
            ScanlinesContainerT variant = randomShape(rng, height, 0.05, bench.step);
            bench.expectKernelsMatchCpu(variant);
            bench.expectKernelsMatchCpu(variant, 500);
        }
        std::vector<RowIntervalsT> holes(36);
        holes.front() = {{0.0, 0.02}};
        holes[20] = {{0.01, 0.03}, {0.035, 0.05}};
        holes.back() = {{0.0, 0.05}};
        bench.expectKernelsMatchCpu(bench.raster(holes));
    }
}

TEST(KernelEmulator, EdgesOfTheLineFit)
{
    struct CaseT
    {
        const char* name;
        std::vector<RowIntervalsT> target;
        std::vector<RowIntervalsT> variant;
        float x0;  // the leftmost fit on row 0
    };
    const std::vector<CaseT> cases = {
        {"overlap within 1e-5 is touching", {{{0.1, 0.2}}}, {{{0.0, 0.100008}}}, 0.0f},
        {"overlap beyond 1e-5 collides", {{{0.1, 0.2}}}, {{{0.0, 0.10002}}}, 0.2f},
        {"a gap exactly the run's length takes it", {{{0.0, 0.1}, {0.2, 0.3}}}, {{{0.0, 0.1}}}, 0.1f},
        {"a gap within 1e-5 of the run's length takes it", {{{0.0, 0.1}, {0.2, 0.3}}}, {{{0.0, 0.100005}}}, 0.1f},
        {"a gap a little too narrow is jumped", {{{0.0, 0.1}, {0.2, 0.3}}}, {{{0.0, 0.10003}}}, 0.3f},
        {"second variant run collides after the first fits", {{{0.12, 0.2}}}, {{{0.0, 0.05}, {0.1, 0.15}}}, 0.2f},
        {"variant lines above the target's last line", {{{0.0, 0.1}}}, {{{0.0, 0.05}}, {{0.2, 0.3}}, {{0.0, 0.3}}},
         0.1f},
        {"empty variant and target lines", {{{0.0, 0.1}}, {}, {{0.0, 0.2}}}, {{{0.0, 0.05}}, {}, {{0.0, 0.05}}}, 0.2f},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        RowSearchBench bench;
        bench.setTarget(bench.raster(c.target));
        const KernelRowsT gpu = bench.expectKernelsMatchCpu(bench.raster(c.variant));
        EXPECT_NEAR(gpu.m_X[0], c.x0, 1e-6);
        // The last candidate row lies above the whole target: nothing is in the way there.
        EXPECT_EQ(gpu.m_X.back(), 0.0f);
    }
}

TEST(KernelEmulator, EmptyTargetFitsEveryRowAtZero)
{
    RowSearchBench bench;
    bench.setTarget(ScanlinesContainerT(bench.step));
    const ScanlinesContainerT variant = bench.raster({{{0.01, 0.03}}, {{0.0, 0.04}}, {{0.02, 0.05}}});
    const KernelRowsT gpu = bench.expectKernelsMatchCpu(variant);
    ASSERT_EQ(gpu.m_X.size(), 1u);
    EXPECT_EQ(gpu.m_X[0], 0.0f);
    // With nothing to the left, a line's gap is its first run's start.
    EXPECT_NEAR(gpu.m_Gap[0], 0.01f + 0.0f + 0.02f, 1e-7);
    EXPECT_EQ(gpu.m_Best.m_Row, 0);
}

TEST(KernelEmulator, RowsBeyondTheBoxLimitCostFltMax)
{
    RowSearchBench bench;
    const std::vector<RowIntervalsT> lines(30, RowIntervalsT{{0.0, 0.2}});
    bench.setTarget(bench.raster(lines));
    const ScanlinesContainerT variant = bench.raster({{{0.0, 0.05}}, {{0.0, 0.05}}});

    // Beside the full rows the variant ends past the box's right; only above them it fits.
    bench.limitToBox(0.24, 40.0 * bench.step);
    KernelRowsT gpu = bench.expectKernelsMatchCpu(variant);
    EXPECT_EQ(gpu.m_Cost[0], FLT_MAX);
    EXPECT_EQ(gpu.m_Cost[29], FLT_MAX);
    EXPECT_LT(gpu.m_Cost[30], FLT_MAX);
    EXPECT_EQ(gpu.m_Best.m_Row, 30);

    // No row inside the box: row 0 with FLT_MAX.
    bench.limitToBox(0.04, 1.0);
    gpu = bench.expectKernelsMatchCpu(variant);
    EXPECT_EQ(gpu.m_Best.m_Row, 0);
    EXPECT_EQ(gpu.m_Best.m_Cost, FLT_MAX);
}

namespace
{

// cudaFindBestRow over x only: with a scan step of 0 a row's cost is x * 1000000 (the variant
// overflows the penalty box by x), so x sets each row's cost exactly.
RowCostInfoT bestRowOf(const std::vector<float>& x)
{
    const int rows = static_cast<int>(x.size());
    const std::vector<float> gap(x.size(), 0.0f);
    const ScanlineDimensionsT dims{0.0f, 1.0f, 0.0f, 2.0f, 0.0f};
    RowCostInfoT out;
    const unsigned block = static_cast<unsigned>(std::min(rows, 1024));
    emulateFindBestRow({1, block, kernel::findBestRowSharedBytes(block)},
                       {rows, x.data(), gap.data(), dims, false, 0.0f, 0.0f, &out});
    return out;
}

// The row the tie rules choose, stated on its own: the cheapest cost; among equal costs the
// earliest stride of the block size, then the lowest row mod 32, then the earliest row.
std::int32_t expectedBestRow(const std::vector<float>& x)
{
    const std::size_t block = std::min<std::size_t>(x.size(), 1024);
    std::int32_t best = -1;
    auto key = [&](std::size_t row) { return std::make_tuple(x[row], row / block, row % 32, row); };
    for (std::size_t row = 0; row < x.size(); ++row)
    {
        if (best < 0 || key(row) < key(static_cast<std::size_t>(best)))
        {
            best = static_cast<std::int32_t>(row);
        }
    }
    return best;
}

} // namespace

TEST(KernelEmulator, BestRowTiesAndStrides)
{
    for (const int rows : {1, 5, 31, 32, 33, 1024, 1025, 3000})
    {
        SCOPED_TRACE(rows);
        const std::size_t n = static_cast<std::size_t>(rows);
        std::vector<std::vector<float>> tables;
        tables.emplace_back(n, 2.0f);  // all equal
        std::vector<float> lastCheapest(n, 2.0f);
        lastCheapest.back() = 1.0f;
        tables.push_back(lastCheapest);
        for (unsigned seed = 1; seed <= 5; ++seed)
        {
            std::mt19937 rng(seed * 977u + n);
            std::uniform_int_distribution<int> cost(1, 3);
            std::vector<float> random(n);
            for (float& value : random)
            {
                value = static_cast<float>(cost(rng));
            }
            tables.push_back(random);
        }
        for (const std::vector<float>& x : tables)
        {
            const RowCostInfoT best = bestRowOf(x);
            const std::int32_t expected = expectedBestRow(x);
            EXPECT_EQ(best.m_Row, expected);
            EXPECT_EQ(best.m_X, x[static_cast<std::size_t>(expected)]);
            EXPECT_EQ(best.m_Cost, x[static_cast<std::size_t>(expected)] * 1000000.0f);
        }
    }

    // Row 33 beats row 2 in the first stride (lane 1 before lane 2); across strides the earlier
    // stride wins even from a higher lane.
    std::vector<float> x(1100, 3.0f);
    x[2] = x[33] = 1.0f;
    EXPECT_EQ(bestRowOf(x).m_Row, 33);
    x[2] = x[33] = 3.0f;
    x[1000] = x[1024] = 1.0f;
    EXPECT_EQ(bestRowOf(x).m_Row, 1000);
}

TEST(KernelEmulator, NoRowBelowInfinityReportsNoRow)
{
    const float infinity = std::numeric_limits<float>::infinity();
    for (const int rows : {1, 5, 40})
    {
        const RowCostInfoT best = bestRowOf(std::vector<float>(static_cast<std::size_t>(rows), infinity));
        EXPECT_EQ(best.m_Row, -1);
        EXPECT_EQ(best.m_X, 0.0f);
        EXPECT_EQ(best.m_Cost, infinity);
    }
}

TEST(KernelEmulator, LaunchesTheGpuWouldRefuse)
{
    using kernel::findBestRowSharedBytes;
    using kernel::findLocationSharedBytes;
    EXPECT_EQ(findLocationLaunchError({4, 256, findLocationSharedBytes(256)}), "");
    EXPECT_EQ(findBestRowLaunchError({1, 1024, findBestRowSharedBytes(1024)}), "");
    EXPECT_EQ(findBestRowLaunchError({1, 5, findBestRowSharedBytes(5)}), "");
    // What a request sized by the row count instead of the block would ask at high precision.
    const std::size_t byRows = 4 * 16416 + 264;
    EXPECT_NE(findBestRowLaunchError({1, 1024, byRows}), "");
    EXPECT_NE(findLocationLaunchError({4, 256, findLocationSharedBytes(256) - 4}), "");
    EXPECT_NE(findLocationLaunchError({4, 100, findLocationSharedBytes(100)}), "");
    EXPECT_NE(findBestRowLaunchError({2, 64, findBestRowSharedBytes(64)}), "");
    EXPECT_NE(findBestRowLaunchError({1, 2048, 16384}), "");
    const std::vector<float> x(40, 1.0f);
    const std::vector<float> gap(40, 0.0f);
    RowCostInfoT out;
    EXPECT_THROW(emulateFindBestRow({1, 40, byRows}, {40, x.data(), gap.data(), {}, false, 0, 0, &out}),
                 std::invalid_argument);
}
