// The CUDA device on fake GPUs: its placements against the CPU's row probes, its matrices, the
// resources it holds per batch, failures of every runtime call, and the real runtime without a
// driver.
#include "engine/devices/device_cpu.h"
#include "engine/devices/device_cuda.h"
#include "engine/devices/device_desc.h"
#include "engine/params/nel_params.h"
#include "tests/engine/core/capturing_handler.h"
#include "fake_cuda_runtime.h"
#include "tests/engine/pack/raster_builder.h"
#include "tests/engine/pack/task_packer_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <stdexcept>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// A task packer of three squares on a fake GPU; the runtime outlives it.
class CudaBench
{
public:
    // Members are built in declaration order, so the runtime exists before the GPU descriptor that
    // is given it. The default failAt of -1 never matches, because the fake compares it with the
    // zero-based index of each call.
    explicit CudaBench(int ordinal = 0, long long failAt = -1)
        : runtime(makeRuntime(failAt)), gpu(ordinal, "Fake GPU", runtime),
          fixture([](NelOperationInputT& in) { in.m_Margin = 0.01f; })
    {
        for (int i = 0; i < 3; ++i)
        {
            // The rectangles widen with i: i = 0 spans x 0 to 0.1, i = 1 spans 0.3 to 0.45 and i =
            // 2 spans 0.6 to 0.8, all 0.1 tall.
            fixture.pack.add(shape({rect(0.3 * i, 0.0, 0.3 * i + 0.1 + 0.05 * i, 0.1)}));
        }
    }

    static FakeCudaRuntimeT makeRuntime(long long failAt)
    {
        FakeCudaRuntimeT made;
        // Two GPUs, each given as name, major and minor, so ordinal 1 is valid for setDevice and
        // getDeviceProperties.
        made.gpus = {{"Fake GPU", 8, 6}, {"Second GPU", 8, 9}};
        made.failAt = failAt;
        return made;
    }

    void build() { fixture.build(&gpu); }
    TaskPackerT& packer() { return *fixture.packer; }
    // Throws std::bad_cast if the packer was built on a device other than the CUDA one.
    DeviceCudaT& device() { return dynamic_cast<DeviceCudaT&>(*packer().m_pDevice); }
    float step() { return packer().params().m_ScanStep; }

    // Puts a target raster in the others raster and on the GPU.
    void setTarget(ScanlinesContainerT target)
    {
        // The raster is replaced before the upload, so the GPU receives the new target and not the
        // one the packer held before.
        packer().m_OthersRaster = std::move(target);
        device().uploadTarget();
    }

    // An island of the task with the given variants and their GPU matrices; the batch is sized
    // for it.
    TaskIslandT& island(IslandVariantsT& variants)
    {
        // Replacing the pointer destroys the previous island, so a reference returned by an
        // earlier call must not be used after the next one.
        pIsland = std::make_unique<TaskIslandT>(fixture.pack.packInput().m_Islands[0]);
        pIsland->m_pVariants = &variants;
        pIsland->m_pDeviceData = device().createIslandData(variants);
        // The largest variant count is set before prepareBatch, because the batch's streams and
        // result records are sized from it.
        packer().m_LargestVariantCount = variants.m_Variants.size();
        device().prepareBatch();
        return *pIsland;
    }

    FakeCudaRuntimeT runtime;
    DeviceDescCudaT gpu;
    TaskPackerFixture fixture;
    std::unique_ptr<TaskIslandT> pIsland;
};

// The cheapest placement the CPU's row probe finds over every row of every variant that is not
// excluded; the GPU evaluates every row, so no bound may stop the CPU early here.
PlacementResultT cpuCheapest(TaskPackerT& packer, const IslandVariantsT& variants)
{
    DeviceCpuT cpu(packer);
    cpu.uploadTarget();
    // The returned value is the last row index, so the row loop below includes it.
    const std::size_t last = cpu.prepareSearch();
    PlacementResultT best;
    for (std::size_t v = 0; v < variants.m_Variants.size(); ++v)
    {
        if (packer.isVariantExcluded(v))
        {
            continue;
        }
        for (std::size_t row = 0; row <= last; ++row)
        {
            RowSearchBestT probe;
            cpu.findLocation(variants.m_Variants[v], row, probe);
            // A strict comparison keeps the first variant and row on ties; if every variant is
            // excluded, the default result comes back unchanged.
            if (probe.m_Cost < best.m_Cost)
            {
                best = PlacementResultT{static_cast<std::int64_t>(v), probe.m_X, probe.m_Y, probe.m_Cost};
            }
        }
    }
    return best;
}

ScanlinesContainerT randomTarget(std::mt19937& rng, int rows, float step)
{
    std::vector<RowIntervalsT> lines;
    for (int k = 0; k < rows; ++k)
    {
        // Each row gets random runs with the same arguments, so only the seed changes the target.
        lines.push_back(randomRow(rng, 0.4, 4, 0.003));
    }
    return rasterOfRows(lines, step);
}

} // namespace

TEST(CudaDevice, PlacesAsTheCpuAndSkipsExcludedVariants)
{
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        SCOPED_TRACE(seed);
        CudaBench bench;
        bench.build();
        std::mt19937 rng(seed);
        bench.setTarget(randomTarget(rng, 70, bench.step()));
        IslandVariantsT variants;
        // Heights of 6, 40, 70 and 12 lines against a 70-line target, so one variant is as tall as
        // the target.
        for (const std::size_t lines : {6u, 40u, 70u, 12u})
        {
            variants.m_Variants.emplace_back(variants.m_Variants.size(),
                                             randomShape(rng, lines, 0.06, bench.step()));
        }
        TaskIslandT& island = bench.island(variants);
        TaskPackerT& packer = bench.packer();
        // Nonzero penalties make the cost depend on where a variant lands, not just on whether it
        // fits.
        packer.m_PenaltyWidth = 0.3;
        packer.m_PenaltyHeight = 0.2;

        for (int pass = 0; pass < 2; ++pass)
        {
            const PlacementResultT cpu = cpuCheapest(packer, variants);
            const PlacementResultT gpu = bench.device().findBestPlacement(island);
            ASSERT_GE(gpu.m_Variant, 0);
            // The tolerance scales with the cost: a CPU cost of 250 allows 0.025, and any cost
            // below 1 allows 1e-4.
            EXPECT_NEAR(gpu.m_Cost, cpu.m_Cost, 1e-4 * std::max(1.0, cpu.m_Cost));
            EXPECT_FALSE(packer.isVariantExcluded(static_cast<std::size_t>(gpu.m_Variant)));
            // The GPU's placement is a real fit of its variant at a row.
            const ScanlinesContainerT& raster = variants.m_Variants[static_cast<std::size_t>(gpu.m_Variant)].m_Raster;
            ScanlineFitContextT<1> context{{&packer.m_OthersRaster}, {}, 0};
            EXPECT_TRUE(fitAt<PlainFitT>(raster, context, gpu.m_X, gpu.m_Y));
            // Checks that Y lies on a multiple of the scan step.
            EXPECT_FLOAT_EQ(static_cast<float>(gpu.m_Y / bench.step()), std::round(gpu.m_Y / bench.step()));

            // Next pass without the variant the GPU chose.
            packer.m_ExcludedVariants.assign(variants.m_Variants.size(), 0);
            packer.m_ExcludedVariants[static_cast<std::size_t>(gpu.m_Variant)] = 1;
        }
    }
}

TEST(CudaDevice, TaskPackersOfOneHostTakeTurnsWithItsGpuTarget)
{
    CudaBench bench;
    bench.build();
    std::mt19937 rng(7);
    // A block at the origin, which an empty target leaves free.
    bench.setTarget(rasterOfRows(std::vector<RowIntervalsT>(20, RowIntervalsT{{0.0, 0.2}}), bench.step()));
    IslandVariantsT variants;
    variants.m_Variants.emplace_back(0, randomShape(rng, 12, 0.06, bench.step()));
    TaskIslandT& island = bench.island(variants);
    const std::size_t pinnedBefore = bench.runtime.counts().m_HostAllocs;

    // A second task packer of the same host sends its own, empty, target over the shared one.
    TaskPackerT other(*bench.fixture.host, *bench.fixture.task);
    EXPECT_EQ(bench.runtime.counts().m_HostAllocs, pinnedBefore);
    TaskIslandT otherIsland(*island.m_pSource);
    otherIsland.m_pVariants = &variants;
    otherIsland.m_pDeviceData = other.m_pDevice->createIslandData(variants);
    other.m_LargestVariantCount = 1;
    other.m_pDevice->prepareBatch();
    const PlacementResultT onEmpty = other.m_pDevice->findBestPlacement(otherIsland);
    EXPECT_EQ(onEmpty.m_X, 0.0);
    // On its empty target the second packer finds the origin free, which shows its own upload
    // replaced the shared GPU target.
    EXPECT_EQ(onEmpty.m_Y, 0.0);

    // The first searches its own target again, not the one the second left on the GPU.
    const PlacementResultT cpu = cpuCheapest(bench.packer(), variants);
    const PlacementResultT gpu = bench.device().findBestPlacement(island);
    EXPECT_NEAR(gpu.m_Cost, cpu.m_Cost, 1e-4 * std::max(1.0, cpu.m_Cost));
    // A nonzero X or Y shows the first packer's blocked origin is back on the GPU.
    EXPECT_GT(gpu.m_X + gpu.m_Y, 0.0);
    EXPECT_EQ(bench.runtime.counts().m_HostAllocs, pinnedBefore);
}

TEST(CudaDevice, EmptyTargetPlacesEveryVariantAtTheOrigin)
{
    CudaBench bench;
    bench.build();
    bench.setTarget(ScanlinesContainerT(bench.step()));
    std::mt19937 rng(4);
    IslandVariantsT variants;
    variants.m_Variants.emplace_back(0, randomShape(rng, 9, 0.05, bench.step()));
    variants.m_Variants.emplace_back(1, randomShape(rng, 3, 0.08, bench.step()));
    TaskIslandT& island = bench.island(variants);
    bench.packer().m_PenaltyWidth = bench.packer().m_PenaltyHeight = 1.0;
    for (std::size_t v = 0; v < 2; ++v)
    {
        // For v = 0 the vector is {0, 1}, which excludes variant 1; for v = 1 it is {1, 0}, which
        // excludes variant 0.
        bench.packer().m_ExcludedVariants = {static_cast<std::uint8_t>(v == 1), static_cast<std::uint8_t>(v == 0)};
        const PlacementResultT found = bench.device().findBestPlacement(island);
        EXPECT_EQ(found.m_Variant, static_cast<std::int64_t>(v));
        EXPECT_EQ(found.m_X, 0.0);
        EXPECT_EQ(found.m_Y, 0.0);
    }
}

TEST(CudaDevice, BoxLimitWithNoRowInsideGivesDblMax)
{
    CudaBench bench;
    bench.build();
    // The limit is set in the params before the target is uploaded and the island built.
    bench.fixture.pack.context->params().m_LimitToBox = true;
    std::mt19937 rng(5);
    bench.setTarget(randomTarget(rng, 20, bench.step()));
    IslandVariantsT variants;
    variants.m_Variants.emplace_back(0, randomShape(rng, 4, 0.05, bench.step()));
    TaskIslandT& island = bench.island(variants);
    bench.packer().m_TargetWidth = 0.04;  // narrower than the variant
    const PlacementResultT found = bench.device().findBestPlacement(island);
    EXPECT_EQ(found.m_Variant, 0);
    // No row fits inside the 0.04 width, yet the unexcluded variant is still reported, with cost
    // DBL_MAX and Y of 0.
    EXPECT_EQ(found.m_Cost, DBL_MAX);
    EXPECT_EQ(found.m_Y, 0.0);
}

TEST(ScanlineMatrix, PitchIsTheColumnsRoundedUpTo32)
{
    for (const auto& [columns, pitch] :
         std::vector<std::pair<std::size_t, std::size_t>>{{1, 32}, {31, 32}, {32, 32}, {33, 64}, {500, 512}, {1200, 1216}})
    {
        EXPECT_EQ(kernel::matrixPitch(columns), pitch) << columns;
        FakeCudaRuntimeT runtime;
        const HostScanlineMatrixT matrix(runtime, 3, columns, false);
        EXPECT_EQ(matrix.pitch(), pitch);
        // The size counts the padding: 3 rows times the pitch, not times the columns.
        EXPECT_EQ(matrix.size(), 3 * pitch);
    }
}

TEST(ScanlineMatrix, HostMatrixGrowsAndKeepsWhatItHolds)
{
    FakeCudaRuntimeT runtime;
    const float step = 0.01f;
    std::vector<RowIntervalsT> early(10, RowIntervalsT{{0.1, 0.2}, {0.3, 0.4}});
    const ScanlinesContainerT small = rasterOfRows(early, step);
    const HostScanlineMatrixT exact(runtime, small, false);
    EXPECT_EQ(exact.columns(), 10u);
    // Each line holds two runs, which are four values, plus its count in row 0, so five rows.
    EXPECT_EQ(exact.rows(), 5u);  // four values and the count
    EXPECT_EQ(exact.rowsInUse(), 5u);

    // The last argument asks for pinned host memory, which shows up as one live host allocation.
    HostScanlineMatrixT matrix(runtime, 64, 500, true);
    EXPECT_EQ(runtime.counts().m_HostLive, 1u);
    matrix.fill(small);
    // 600 lines; line 595 holds 40 runs (80 values), more than 63 rows can take.
    std::vector<RowIntervalsT> lines(600);
    lines[599] = {{0.0, 0.01}};
    for (int r = 0; r < 40; ++r)
    {
        lines[595].emplace_back(0.01 * r, 0.01 * r + 0.005);
    }
    const ScanlinesContainerT large = rasterOfRows(lines, step);
    matrix.fill(large, 590, 599);
    EXPECT_EQ(matrix.columns(), 1200u);
    EXPECT_EQ(matrix.pitch(), 1216u);
    EXPECT_EQ(matrix.rows(), 162u);
    EXPECT_EQ(matrix.rowsInUse(), 81u);
    EXPECT_EQ(runtime.counts().m_HostLive, 1u);  // the old pinned array went back
    for (std::size_t j = 0; j < 10; ++j)
    {
        ASSERT_EQ(matrix.at(0, j), 4.0f);
        EXPECT_NEAR(matrix.at(1, j), 0.1f, 1e-6);
        EXPECT_NEAR(matrix.at(4, j), 0.1f, 1e-6);
    }
    // The fake fills fresh memory with 0xff bytes, which read as NaN, so these zero counts show
    // the grown matrix set its counts rather than inheriting whatever the new memory held.
    for (std::size_t j = 10; j < 1200; ++j)
    {
        ASSERT_EQ(matrix.at(0, j), j == 595 ? 80.0f : j == 599 ? 2.0f : 0.0f) << j;
    }
    EXPECT_NEAR(matrix.at(80, 595), 0.005f, 1e-6);
    matrix.clearCounts();
    EXPECT_EQ(matrix.at(0, 595), 0.0f);
    // Clearing the counts leaves only row 0 in use.
    EXPECT_EQ(matrix.rowsInUse(), 1u);
}

TEST(CudaDevice, TargetOfMoreThan500LinesGrowsBothMatrices)
{
    CudaBench bench;
    bench.build();
    EXPECT_EQ(bench.device().hostTarget().columns(), DeviceCudaT::kTargetColumns);
    EXPECT_EQ(bench.device().deviceTarget().columns(), DeviceCudaT::kTargetColumns);
    std::mt19937 rng(6);
    bench.setTarget(randomTarget(rng, 640, bench.step()));
    // 640 lines grow both matrices to twice that, 1280 columns, and the device matrix follows the
    // host matrix's row count.
    EXPECT_EQ(bench.device().hostTarget().columns(), 1280u);
    EXPECT_EQ(bench.device().deviceTarget().columns(), 1280u);
    EXPECT_EQ(bench.device().deviceTarget().rows(), bench.device().hostTarget().rows());
    IslandVariantsT variants;
    variants.m_Variants.emplace_back(0, randomShape(rng, 20, 0.05, bench.step()));
    TaskIslandT& island = bench.island(variants);
    bench.packer().m_PenaltyWidth = bench.packer().m_PenaltyHeight = 2.0;
    const PlacementResultT gpu = bench.device().findBestPlacement(island);
    const PlacementResultT cpu = cpuCheapest(bench.packer(), variants);
    EXPECT_NEAR(gpu.m_Cost, cpu.m_Cost, 1e-4 * std::max(1.0, cpu.m_Cost));
}

TEST(CudaDevice, PlacementsCopyOnlyTheLinesTheyChange)
{
    CudaBench bench;
    bench.build();
    std::mt19937 rng(11);
    bench.setTarget(randomTarget(rng, 120, bench.step()));
    IslandVariantsT variants;
    variants.m_Variants.emplace_back(0, randomShape(rng, 6, 0.05, bench.step()));
    TaskIslandT& island = bench.island(variants);
    TaskPackerT& packer = bench.packer();
    packer.m_PenaltyWidth = packer.m_PenaltyHeight = 2.0;
    const DeviceCudaT& device = bench.device();
    for (int placement = 0; placement < 5; ++placement)
    {
        SCOPED_TRACE(placement);
        const PlacementResultT found = bench.device().findBestPlacement(island);
        ASSERT_EQ(found.m_Variant, 0);
        const std::size_t before = bench.runtime.counts().m_BytesToDevice;
        packer.placeIsland(island, found);
        const std::size_t copied = bench.runtime.counts().m_BytesToDevice - before;
        // The island's six lines in the rows in use, not the whole matrix.
        const HostScanlineMatrixT& host = device.hostTarget();
        EXPECT_EQ(copied, 6 * sizeof(float) * host.rowsInUse());
        // With 120 target lines the matrix keeps the default column count, so six columns come
        // well under a tenth of it.
        EXPECT_LT(copied, host.size() * sizeof(float) / 10);

        // What the GPU holds is the host's target: every line's count and runs.
        bench.runtime.drain();
        const DeviceScanlineMatrixT& gpu = device.deviceTarget();
        ASSERT_EQ(gpu.columns(), host.columns());
        ASSERT_EQ(gpu.rows(), host.rows());
        for (std::size_t line = 0; line < host.columns(); ++line)
        {
            const std::size_t count = static_cast<std::size_t>(host.at(0, line));
            // Only rows 0 to the count hold data; rows beyond it are not compared.
            for (std::size_t k = 0; k <= count; ++k)
            {
                ASSERT_EQ(gpu.data()[k * gpu.pitch() + line], host.at(k, line)) << "line " << line << " row " << k;
            }
        }
    }
    // No hazard means no placement rewrote pinned host memory while an earlier copy from it was
    // still queued.
    EXPECT_EQ(bench.runtime.counts().m_Hazards, 0u);
    EXPECT_EQ(bench.runtime.counts().m_Misuses, 0u);
}

TEST(CudaDevice, ResourcesPerBatchAndPerSearch)
{
    CudaBench bench;
    bench.build();
    DeviceCudaT& device = bench.device();
    TaskPackerT& packer = bench.packer();
    FakeCudaRuntimeT& runtime = bench.runtime;
    std::mt19937 rng(7);
    bench.setTarget(randomTarget(rng, 60, bench.step()));

    // Batches: 12 variants take 12 streams and fit the 50 result records; 60 take 60 of both; a
    // smaller batch changes nothing.
    const FakeCudaRuntimeT::CountsT start = runtime.counts();
    packer.m_LargestVariantCount = 12;
    device.prepareBatch();
    EXPECT_EQ(device.streamCount(), 12u);
    // Twelve variants still get 50 result records, so 50 is the least the batch holds.
    EXPECT_EQ(device.rowCostRecords(), 50u);
    EXPECT_EQ(runtime.counts().m_DeviceAllocs, start.m_DeviceAllocs);
    packer.m_LargestVariantCount = 60;
    device.prepareBatch();
    EXPECT_EQ(device.streamCount(), 60u);
    EXPECT_EQ(device.rowCostRecords(), 60u);
    // 72 streams created but 60 live: growing to 60 made 60 new streams after destroying the 12
    // old ones.
    EXPECT_EQ(runtime.counts().m_StreamsCreated, 72u);
    EXPECT_EQ(runtime.counts().m_StreamsLive, 60u);
    // Growing the records from 50 to 60 takes exactly one device allocation.
    EXPECT_EQ(runtime.counts().m_DeviceAllocs, start.m_DeviceAllocs + 1);
    packer.m_LargestVariantCount = 30;
    device.prepareBatch();
    // A smaller batch of 30 keeps the 60 streams and 60 records.
    EXPECT_EQ(runtime.counts().m_StreamsCreated, 72u);
    EXPECT_EQ(device.rowCostRecords(), 60u);

    // One search of three variants, one excluded: two launches of each kernel on two streams, one
    // wait, one copy back, nothing allocated.
    IslandVariantsT variants;
    for (std::size_t v = 0; v < 3; ++v)
    {
        variants.m_Variants.emplace_back(v, randomShape(rng, 5 + v, 0.05, bench.step()));
    }
    TaskIslandT& island = bench.island(variants);
    packer.m_ExcludedVariants = {0, 1, 0};
    const FakeCudaRuntimeT::CountsT before = runtime.counts();
    const std::size_t launchesBefore = runtime.launches().size();
    device.findBestPlacement(island);
    const FakeCudaRuntimeT::CountsT after = runtime.counts();
    // Variant 1 is excluded, so only two variants launch, each one location kernel and one
    // best-row kernel.
    EXPECT_EQ(after.m_LocationLaunches - before.m_LocationLaunches, 2u);
    EXPECT_EQ(after.m_BestRowLaunches - before.m_BestRowLaunches, 2u);
    EXPECT_EQ(after.m_Synchronizations - before.m_Synchronizations, 1u);
    EXPECT_EQ(after.m_Copies - before.m_Copies, 1u);
    EXPECT_EQ(after.m_DeviceAllocs, before.m_DeviceAllocs);
    const std::vector<FakeCudaRuntimeT::LaunchT> launches = runtime.launches();
    ASSERT_EQ(launches.size() - launchesBefore, 4u);
    // The 60-line target gives 61 rows to search.
    const unsigned rows = 61;
    for (std::size_t i = launchesBefore; i < launches.size(); i += 2)
    {
        const KernelLaunchT& location = launches[i].m_Launch;
        const KernelLaunchT& bestRow = launches[i + 1].m_Launch;
        EXPECT_FALSE(launches[i].m_BestRow);
        // Eight rows per block: (61 + 7) / 8 = 8 blocks.
        EXPECT_EQ(location.m_Grid, (rows + 7) / 8);
        EXPECT_EQ(location.m_Block, 256u);
        EXPECT_EQ(location.m_SharedBytes, 4160u);
        EXPECT_TRUE(launches[i + 1].m_BestRow);
        EXPECT_EQ(bestRow.m_Grid, 1u);
        EXPECT_EQ(bestRow.m_Block, rows);
        EXPECT_EQ(bestRow.m_SharedBytes, kernel::findBestRowSharedBytes(rows));
        // Each variant's pair of launches shares a stream, so the best-row kernel runs after its
        // location kernel.
        EXPECT_EQ(launches[i].m_Stream, launches[i + 1].m_Stream);
    }
    // Different variants run on different streams.
    EXPECT_NE(launches[launchesBefore].m_Stream, launches[launchesBefore + 2].m_Stream);

    // A target of 3000 lines: the search buffers grow to twice what three variants need, and one
    // block of 1024 threads asks for no more shared memory than its layout.
    bench.setTarget(randomTarget(rng, 3000, bench.step()));
    const FakeCudaRuntimeT::CountsT tall = runtime.counts();
    const PlacementResultT found = device.findBestPlacement(island);
    EXPECT_GE(found.m_Variant, 0);
    EXPECT_EQ(runtime.counts().m_DeviceAllocs, tall.m_DeviceAllocs + 2);
    // Two buffers of twice what three variants need: 2 * 3 * 3008 = 18048 floats, allocated with
    // the two new device allocations counted above.
    EXPECT_EQ(device.searchBufferFloats(), 2u * 3u * 3008u);
    const FakeCudaRuntimeT::LaunchT last = runtime.launches().back();
    EXPECT_EQ(last.m_Launch.m_Block, 1024u);
    // The 48 KiB bound is the default limit of shared memory per block.
    EXPECT_LE(last.m_Launch.m_SharedBytes, 48u * 1024u);
    EXPECT_EQ(runtime.counts().m_Misuses, 0u);
}

namespace
{

struct ScenarioT
{
    bool m_Threw = false;
    std::string m_What;
    // The number of runtime calls made before the packer and host are destroyed, which splits the
    // failure test into calls that must throw and calls that must be swallowed.
    std::size_t m_CallsBeforeDestruction = 0;
};

// Two pack steps on a fake GPU whose call failAt fails, then the end of the task packer and of
// its host, which keeps the search state for its next task packer.
ScenarioT runScenario(CudaBench& bench)
{
    ScenarioT outcome;
    try
    {
        // The build is inside the try, so a failure while making the packer is caught like one
        // during a step.
        bench.build();
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(bench.fixture.step().m_Status, PackSolutionT::STATUS_DONE);
        }
    }
    catch (const std::runtime_error& error)
    {
        outcome.m_Threw = true;
        outcome.m_What = error.what();
    }
    // Read before the resets, so calls made during destruction fall after it.
    outcome.m_CallsBeforeDestruction = bench.runtime.calls().size();
    // The packer goes before its host, matching the order in which the host's shared state must
    // outlive the packer.
    bench.fixture.packer.reset();
    bench.fixture.host.reset();
    return outcome;
}

} // namespace

TEST(CudaDevice, PackStepsOnAFakeGpuHoldNothingAfterwards)
{
    CudaBench bench;
    const ScenarioT clean = runScenario(bench);
    ASSERT_FALSE(clean.m_Threw) << clean.m_What;
    const FakeCudaRuntimeT::CountsT counts = bench.runtime.counts();
    EXPECT_GT(counts.m_LocationLaunches, 0u);
    EXPECT_GT(counts.m_AsyncCopies, 0u);
    // No hazard: the second step rewrote the pinned target only after the last copy from it ran.
    expectCleanGpu(counts);
}

TEST(CudaDevice, EveryFailingCallGivesCudaErrorAndLeaksNothing)
{
    CudaBench clean;
    const ScenarioT reference = runScenario(clean);
    ASSERT_FALSE(reference.m_Threw);
    // The clean run's list of calls fixes how many indices to fail; each index gets a fresh bench
    // with that failAt.
    const std::vector<std::string> calls = clean.runtime.calls();
    ASSERT_GT(calls.size(), reference.m_CallsBeforeDestruction);
    for (std::size_t k = 0; k < calls.size(); ++k)
    {
        SCOPED_TRACE(std::to_string(k) + ": " + calls[k]);
        CudaBench bench(0, static_cast<long long>(k));
        const ScenarioT outcome = runScenario(bench);
        const FakeCudaRuntimeT::CountsT counts = bench.runtime.counts();
        // Calls before the packer and host are destroyed must surface as the exception, and the
        // error text must have been asked for.
        if (k < reference.m_CallsBeforeDestruction)
        {
            EXPECT_TRUE(outcome.m_Threw);
            EXPECT_EQ(outcome.m_What, "Cuda error");
            EXPECT_GE(counts.m_ErrorTexts, 1u);
        }
        else
        {
            // Failures while the device is destroyed are swallowed.
            EXPECT_FALSE(outcome.m_Threw) << outcome.m_What;
        }
        // Whether it threw or not, the run must end with nothing left allocated or live.
        expectCleanGpu(counts);
    }
}

TEST(CudaDevice, DestructionSelectsTheDevicesGpuBeforeWaiting)
{
    // Built on ordinal 1, so destruction must wait on GPU 1.
    CudaBench bench(1);
    bench.build();
    ASSERT_EQ(bench.runtime.setDevice(0), 0);  // the thread went on with another GPU
    bench.fixture.packer.reset();
    ASSERT_FALSE(bench.runtime.synchronizedDevices().empty());
    // The fake records the thread's current GPU at each synchronize, so the last entry shows
    // destruction set GPU 1 again after the test moved the thread to GPU 0.
    EXPECT_EQ(bench.runtime.synchronizedDevices().back(), 1);
}

TEST(CudaDevice, WithoutADriverTheRealRuntimeFailsWithCudaError)
{
    CudaRuntimeT& real = cudaRuntime();
    int count = 0;
    if (real.getDeviceCount(count) == 0 && count > 0)
    {
        GTEST_SKIP() << "this machine has a CUDA device";
    }
    int dummy = 0;
    // The pointer starts non-null so the check below shows a failed allocation writes null rather
    // than leaving the old value.
    void* pointer = &dummy;
    EXPECT_NE(real.deviceAlloc(&pointer, 64), 0);
    EXPECT_EQ(pointer, nullptr);
    pointer = &dummy;
    EXPECT_NE(real.hostAlloc(&pointer, 64), 0);
    EXPECT_EQ(pointer, nullptr);
    CudaStreamT stream = &dummy;
    EXPECT_NE(real.streamCreate(&stream), 0);
    EXPECT_EQ(stream, nullptr);
    const int code = real.setDevice(0);
    EXPECT_NE(code, 0);
    // Even a failure code must come with a non-empty error text.
    EXPECT_FALSE(real.errorString(code).empty());

    TaskPackerFixture fixture;
    fixture.pack.add(shape({rect(0, 0, 0.1, 0.1)}));
    const DeviceDescCudaT gpu(0, "Absent GPU");
    try
    {
        fixture.build(&gpu);
        // Reaching this line means the build succeeded without a GPU, which the test treats as
        // failure.
        FAIL() << "a task packer was made on a GPU that is not there";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Cuda error");
    }
}

TEST(CudaDevice, OperationsListTheGpusOfTheProcessWideRuntime)
{
    FakeCudaRuntimeT runtime;
    runtime.gpus = {{"Fake GPU", 8, 6}};
    // Installs the fake as the process-wide runtime for this scope, so the operation enumerates
    // its GPU.
    const ScopedCudaRuntimeT scoped(runtime);
    CapturingHandler handler;
    NelOperationInputT input;
    input.m_Opcode = OP_REPORT_VERSION;
    input.m_pMessageHandler = CapturingHandler::handle;
    input.m_pMessageHandlerData = &handler;
    NelOperationT operation(input);
    ASSERT_EQ(operation.entry(), SUCCESS);
    // Message 1 is taken to be the version message; its device list holds the CPU at index 0 and
    // the fake GPU at index 1.
    const auto& version = handler.at<NelVersionMessageT>(1);
    ASSERT_EQ(version.m_Devices.size(), 2u);
    EXPECT_STREQ(version.m_Devices[1].m_Id.c_str(), "cuda0");
    EXPECT_STREQ(version.m_Devices[1].m_Name.c_str(), "CUDA (Fake GPU)");
}
