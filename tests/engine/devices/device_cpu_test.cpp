#include "engine/devices/device_cpu.h"
#include "engine/params/nel_params.h"
#include "tests/engine/pack/raster_builder.h"
#include "tests/engine/pack/task_packer_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// A CPU device over a task packer whose target rasters and penalty box the test sets, searching
// one island with random variants of equal width and height.
class SearchSetup
{
public:
    SearchSetup(int threads, int packingMode, std::size_t variantCount, unsigned seed)
        : fixture([&](NelOperationInputT& in) {
              in.m_ThreadCount = threads;
              in.m_PackingMode = packingMode;
              in.m_GroupingMethod = 1;
          }),
          rng(seed)
    {
        fixture.pack.add(shape({rect(0, 0, 0.05, 0.05)}));
        fixture.build();
        TaskPackerT& packer = *fixture.packer;
        step = packer.params().m_ScanStep;
        packer.m_OthersRaster = randomRaster(25, 5);
        if (packingMode == 2)
        {
            std::vector<RowIntervalsT> cluster(10);
            for (int k = 0; k < 10; ++k)
            {
                cluster.push_back(randomRow(rng, 0.4, 3, 0.003));
            }
            cluster.back().emplace_back(0.35, 0.38);  // never an empty last line
            packer.m_ClusterRaster = rasterOfRows(cluster, step);
            packer.m_EarlierClusters = randomRaster(30, 1);
            packer.m_TransposedOthers = randomRaster(30, 3);
            packer.m_TransposedCluster = randomRaster(30, 3);
        }
        std::uniform_int_distribution<int> rows(3, 8);
        const std::size_t lines = static_cast<std::size_t>(rows(rng));
        for (std::size_t v = 0; v < variantCount; ++v)
        {
            IslandVariantT& variant = variants.m_Variants.emplace_back(v, randomShape(rng, lines, 0.03, step));
            if (packingMode == 2)
            {
                variant.m_pTransposed = std::make_shared<ScanlinesContainerT>(randomShape(rng, 12, 0.01, step));
            }
        }
        device().uploadTarget();
        island = std::make_unique<TaskIslandT>(fixture.pack.packInput().m_Islands[0]);
        island->m_pVariants = &variants;
        packer.m_LargestVariantCount = variantCount;
        device().prepareBatch();
    }

    ScanlinesContainerT randomRaster(int rows, int runs)
    {
        std::vector<RowIntervalsT> lines;
        for (int k = 0; k < rows; ++k)
        {
            lines.push_back(randomRow(rng, 0.4, runs, 0.003));
        }
        return rasterOfRows(lines, step);
    }

    DeviceCpuT& device() { return static_cast<DeviceCpuT&>(*fixture.packer->m_pDevice); }

    // Every non-excluded variant searched one after another; the first strictly cheapest wins.
    PlacementResultT serial()
    {
        PlacementResultT best;
        const std::size_t last = device().prepareSearch();
        for (std::size_t v = 0; v < variants.m_Variants.size(); ++v)
        {
            const std::vector<std::uint8_t>& excluded = fixture.packer->m_ExcludedVariants;
            if (v < excluded.size() && excluded[v])
            {
                continue;
            }
            const PlacementResultT found = device().findBestRow(variants.m_Variants[v], static_cast<std::int64_t>(v), last);
            if (found.m_Cost < best.m_Cost)
            {
                best = found;
            }
        }
        return best;
    }

    // The placement is real: the variant fits there, and probing its row again finds it.
    void recheck(const PlacementResultT& result, int packingMode)
    {
        ASSERT_GE(result.m_Variant, 0);
        ASSERT_LT(static_cast<std::size_t>(result.m_Variant), variants.m_Variants.size());
        const IslandVariantT& variant = variants.m_Variants[static_cast<std::size_t>(result.m_Variant)];
        EXPECT_LT(result.m_Cost, std::numeric_limits<double>::infinity());
        if (packingMode == 2)
        {
            ScanlineFitTallyT tally;
            EXPECT_TRUE(device().fitGroupAt(variant.m_Raster, result.m_X, result.m_Y, tally));
            return;
        }
        ScanlineFitContextT<1> context{{&fixture.packer->m_OthersRaster}, {}, 0};
        EXPECT_TRUE(fitAt<PlainFitT>(variant.m_Raster, context, result.m_X, result.m_Y));
        RowSearchBestT again;
        device().findLocation(variant, static_cast<std::size_t>(std::lround(result.m_Y / step)), again);
        EXPECT_EQ(again.m_X, result.m_X);
        EXPECT_EQ(again.m_Cost, result.m_Cost);
    }

    TaskPackerFixture fixture;
    std::mt19937 rng;
    float step = 0.0f;
    IslandVariantsT variants;
    std::unique_ptr<TaskIslandT> island;
};

struct StrategyCaseT
{
    int m_Threads;
    std::size_t m_Variants;
    int m_Mode;
};

class CpuStrategies : public ::testing::TestWithParam<StrategyCaseT>
{
};

} // namespace

TEST_P(CpuStrategies, MatchTheSerialSearchAndFindRealPlacements)
{
    const StrategyCaseT c = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        SCOPED_TRACE(seed);
        SearchSetup setup(c.m_Threads, c.m_Mode, c.m_Variants, seed);
        TaskPackerT& packer = *setup.fixture.packer;
        DeviceCpuT& device = setup.device();
        const std::size_t last = device.prepareSearch();
        if (c.m_Variants > 1 && seed == 2)
        {
            packer.m_ExcludedVariants.assign(c.m_Variants, 0);
            packer.m_ExcludedVariants[0] = 1;
        }

        // A penalty that never prunes and is never zero: every row of every variant is searched
        // by every strategy, so all find the same cheapest placement.
        packer.m_PenaltyWidth = 0.0;
        packer.m_PenaltyHeight = 1e9;
        const PlacementResultT serial = setup.serial();
        for (const PlacementResultT& found :
             {device.searchPerVariant(*setup.island, last), device.searchByJobs(*setup.island, last),
              device.findBestPlacement(*setup.island)})
        {
            EXPECT_EQ(found.m_Cost, serial.m_Cost);
            if (seed == 2 && c.m_Variants > 1)
            {
                EXPECT_NE(found.m_Variant, 0);
            }
            setup.recheck(found, c.m_Mode);
        }

        // A real penalty box: rows are pruned and variants stop early, so strategies may differ;
        // each still returns a placement that is there.
        packer.m_PenaltyWidth = 0.2;
        packer.m_PenaltyHeight = 0.04;
        setup.recheck(device.searchPerVariant(*setup.island, last), c.m_Mode);
        setup.recheck(device.searchByJobs(*setup.island, last), c.m_Mode);
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadsVariantsModes, CpuStrategies,
                         ::testing::Values(StrategyCaseT{1, 1, 0}, StrategyCaseT{1, 3, 0}, StrategyCaseT{2, 1, 0},
                                           StrategyCaseT{2, 2, 0}, StrategyCaseT{2, 3, 0}, StrategyCaseT{8, 1, 0},
                                           StrategyCaseT{8, 2, 0}, StrategyCaseT{8, 3, 0}, StrategyCaseT{8, 16, 0},
                                           StrategyCaseT{2, 16, 0}, StrategyCaseT{1, 2, 2}, StrategyCaseT{2, 1, 2},
                                           StrategyCaseT{2, 3, 2}, StrategyCaseT{8, 2, 2}, StrategyCaseT{8, 16, 2}),
                         [](const ::testing::TestParamInfo<StrategyCaseT>& info) {
                             return "threads" + std::to_string(info.param.m_Threads) + "_variants" +
                                    std::to_string(info.param.m_Variants) + "_mode" + std::to_string(info.param.m_Mode);
                         });

TEST(CpuSearch, EveryStrategyChoosesTheSerialPlaceWhateverOrderItsJobsEndIn)
{
    // A real penalty box: a variant's search ends at its first row inside it, rows are ruled out
    // by the cheapest place any search found, and the jobs end in any order. Copies of one variant
    // cost the same at every place. Each strategy, run again and again, chooses the serial one's.
    struct CaseT
    {
        int threads;
        std::size_t variants;
        bool copies;
    };
    const CaseT cases[] = {{2, 1, false}, {8, 1, false}, {2, 3, false}, {8, 3, false},
                           {8, 16, false}, {2, 4, true}, {8, 4, true}};
    for (const CaseT& c : cases)
    {
        for (unsigned seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.variants) +
                         (c.copies ? " copies" : " variants") + ", seed " + std::to_string(seed));
            SearchSetup setup(c.threads, 0, c.variants, seed);
            if (c.copies)
            {
                for (IslandVariantT& variant : setup.variants.m_Variants)
                {
                    variant.m_Raster = setup.variants.m_Variants[0].m_Raster;
                }
            }
            TaskPackerT& packer = *setup.fixture.packer;
            packer.m_PenaltyWidth = 0.2;
            packer.m_PenaltyHeight = 0.04;
            DeviceCpuT& device = setup.device();
            const std::size_t last = device.prepareSearch();
            const PlacementResultT serial = device.searchSerial(*setup.island, last);
            setup.recheck(serial, 0);
            for (int repeat = 0; repeat < 8; ++repeat)
            {
                for (const PlacementResultT& found :
                     {device.searchPerVariant(*setup.island, last), device.searchByJobs(*setup.island, last)})
                {
                    EXPECT_EQ(found.m_Variant, serial.m_Variant);
                    EXPECT_EQ(found.m_X, serial.m_X);
                    EXPECT_EQ(found.m_Y, serial.m_Y);
                    EXPECT_EQ(found.m_Cost, serial.m_Cost);
                }
            }
        }
    }
}

namespace
{

// Counts the jobs it runs (a serial search runs none) and fails the job with the given number
// (counting from 1; 0 never).
class CountingDevice : public DeviceCpuT
{
public:
    explicit CountingDevice(TaskPackerT& packer, int failAt = 0) : DeviceCpuT(packer), m_FailAt(failAt) {}

    int jobs() const { return m_Calls; }

protected:
    void runJob(WorkerJobT& job) override
    {
        if (++m_Calls == m_FailAt)
        {
            throw std::runtime_error("injected job failure");
        }
        DeviceCpuT::runJob(job);
    }

private:
    std::atomic<int> m_Calls{0};
    int m_FailAt;
};

} // namespace

TEST(CpuDeviceRows, ACancelledOperationEndsTheRowSearchAfterTheRowItIsOn)
{
    // One island's search over a large raster can take minutes; the task packer looks at the
    // cancel flag only between islands.
    for (int mode : {0, 2})
    {
        SCOPED_TRACE(mode);
        SearchSetup setup(1, mode, 1, 4);
        TaskPackerT& packer = *setup.fixture.packer;
        packer.m_PenaltyWidth = 0.0;
        packer.m_PenaltyHeight = 1e9;
        const std::size_t last = setup.device().prepareSearch();
        const IslandVariantT& variant = setup.variants.m_Variants[0];
        const PlacementResultT whole = setup.device().findBestRow(variant, 0, last);
        ASSERT_GT(whole.m_Y, 0.0f) << "the search must go past its first row to show anything";
        setup.fixture.pack.context->cancel();
        const PlacementResultT cancelled = setup.device().findBestRow(variant, 0, last);
        EXPECT_TRUE(cancelled.m_Cost > whole.m_Cost || cancelled.m_Y < whole.m_Y)
            << "the search went on to row " << cancelled.m_Y / setup.step;
    }
}

TEST(CpuDeviceJobs, AFailingJobRaisesOnTheCallerAndTheDeviceStaysUsable)
{
    SearchSetup setup(4, 0, 1, 5);
    TaskPackerT& packer = *setup.fixture.packer;
    packer.m_PenaltyWidth = 0.0;
    packer.m_PenaltyHeight = 1e9;
    for (const int failAt : {1, 3})
    {
        CountingDevice device(packer, failAt);
        device.prepareBatch();
        try
        {
            device.searchByJobs(*setup.island, device.prepareSearch());
            FAIL() << "no failure";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "injected job failure");
        }
        // Every job came back: the next search runs to the end.
        const PlacementResultT found = device.searchByJobs(*setup.island, device.prepareSearch());
        EXPECT_EQ(found.m_Cost, setup.serial().m_Cost);
    }
}

TEST(CpuDeviceJobs, OnlyASearchOfEnoughWorkGoesToTheWorkers)
{
    // Every job fails: a search that hands out none ends normally.
    for (const int rows : {5, 3000})
    {
        SCOPED_TRACE(rows);
        // The small search is one variant over five rows: its measured price stays far below what
        // hands work out even in a sanitizer build on a busy machine.
        SearchSetup setup(4, 0, rows < 100 ? 1 : 16, 5);
        TaskPackerT& packer = *setup.fixture.packer;
        packer.m_OthersRaster = setup.randomRaster(rows, 5);
        packer.m_PenaltyWidth = 0.0;
        packer.m_PenaltyHeight = 1e9;
        CountingDevice device(packer, 1);
        device.prepareBatch();
        // The first search runs on the calling thread and tells what the work costs.
        EXPECT_EQ(device.findBestPlacement(*setup.island).m_Cost, setup.serial().m_Cost);
        if (rows < 100)
        {
            EXPECT_EQ(device.findBestPlacement(*setup.island).m_Cost, setup.serial().m_Cost);
        }
        else
        {
            EXPECT_THROW(device.findBestPlacement(*setup.island), std::runtime_error);
        }
    }
}

namespace
{

// Feeds the dispatch one search of the given work and simulated time, whichever way it chose;
// returns its choice.
bool runSearch(SearchDispatchT& dispatch, double work, double serialSeconds, double parallelSeconds)
{
    const bool parallel = dispatch.chooseParallel(work, true);
    if (parallel)
    {
        dispatch.recordParallel(work, parallelSeconds);
    }
    else
    {
        dispatch.recordSerial(work, serialSeconds);
    }
    return parallel;
}

} // namespace

TEST(CpuSearchDispatch, OnlySerialSearchesSetThePriceAndWorkersStartAfterLongSearches)
{
    SearchDispatchT dispatch;
    EXPECT_FALSE(dispatch.chooseParallel(1e9, true));  // no price yet
    dispatch.recordSerial(1e6, 1e-5);
    // Priced at 1 ms, but the recent searches were short and no worker runs yet.
    EXPECT_FALSE(dispatch.chooseParallel(1e8, false));
    dispatch.recordSerial(1e6, 1e-3);
    const double price = dispatch.secondsPerWork();
    EXPECT_FALSE(dispatch.chooseParallel(1e5, false));  // 50 us
    EXPECT_TRUE(dispatch.chooseParallel(1e6, false));   // 500 us
    // A parallel search slowed by its hand-offs leaves the price alone: searches of the work that
    // went serially before stay serial.
    dispatch.recordParallel(1e6, 5e-3);
    EXPECT_EQ(dispatch.secondsPerWork(), price);
    EXPECT_FALSE(dispatch.chooseParallel(1e5, true));
}

TEST(CpuSearchDispatch, TheFasterWayRunsMostSearchesAndTheLosingWayIsTriedAgainThroughout)
{
    // Against 1 ms serially: the workers five times slower, four times faster, a hundred times
    // slower. The losing way keeps being tried in every stretch of the run, so that the dispatch
    // notices when the layout's growth turns the tables.
    for (const double parallelSeconds : {5e-3, 0.25e-3, 0.1})
    {
        SCOPED_TRACE(parallelSeconds);
        SearchDispatchT dispatch;
        dispatch.recordSerial(1e6, 1e-3);
        const bool parallelWins = parallelSeconds < 1e-3;
        constexpr std::size_t kStretches = 4;
        constexpr std::size_t kSearchesPerStretch = 1000;
        std::size_t losingTotal = 0;
        for (std::size_t stretch = 0; stretch < kStretches; ++stretch)
        {
            std::size_t losing = 0;
            for (std::size_t i = 0; i < kSearchesPerStretch; ++i)
            {
                losing += runSearch(dispatch, 1e6, 1e-3, parallelSeconds) != parallelWins ? 1 : 0;
            }
            EXPECT_GT(losing, 0u) << "the losing way was not tried in stretch " << stretch;
            losingTotal += losing;
        }
        EXPECT_LT(losingTotal, kStretches * kSearchesPerStretch / 10) << "the losing way ran too often";
    }
}

TEST(CpuSearchDispatch, EitherWayASearchFindsWhatTheSerialSearchFinds)
{
    // Searches priced well above what makes them parallel: the first runs serially unpriced, the
    // next ones try each way. Whole variants (more variants than threads) and rows cut into jobs.
    for (const auto& [variants, rows] : {std::pair<std::size_t, int>{16, 3000}, std::pair<std::size_t, int>{2, 30000}})
    {
        SCOPED_TRACE(variants);
        SearchSetup setup(4, 0, variants, 7);
        TaskPackerT& packer = *setup.fixture.packer;
        packer.m_OthersRaster = setup.randomRaster(rows, 5);
        packer.m_PenaltyWidth = 0.0;
        packer.m_PenaltyHeight = 1e9;
        CountingDevice device(packer);
        device.prepareBatch();
        const PlacementResultT serial = setup.serial();
        bool ranSerially = false;
        bool ranInParallel = false;
        for (int search = 0; search < 8 && !(ranSerially && ranInParallel); ++search)
        {
            const int jobsBefore = device.jobs();
            const PlacementResultT found = device.findBestPlacement(*setup.island);
            (device.jobs() > jobsBefore ? ranInParallel : ranSerially) = true;
            EXPECT_EQ(found.m_Cost, serial.m_Cost) << "search " << search;
            setup.recheck(found, 0);
        }
        ASSERT_TRUE(ranSerially && ranInParallel) << "the searches never went both ways";
    }
}

TEST(CpuSearchDispatch, ATrialFindsTheWorkersPayOnceTheSearchesGrow)
{
    SearchDispatchT dispatch;
    dispatch.recordSerial(1e6, 1e-3);
    // Hand-offs dominate: five times slower in parallel.
    for (int i = 0; i < 200; ++i)
    {
        runSearch(dispatch, 1e6, 1e-3, 5e-3);
    }
    EXPECT_FALSE(dispatch.chooseParallel(1e6, true));
    dispatch.recordSerial(1e6, 1e-3);
    // Now the workers save three quarters.
    std::size_t parallel = 0;
    for (int i = 0; i < 300; ++i)
    {
        const bool wentParallel = runSearch(dispatch, 1e6, 1e-3, 0.25e-3);
        parallel += i >= 200 && wentParallel ? 1 : 0;
    }
    EXPECT_GE(parallel, 99u);
}

TEST(CpuDeviceJobs, SlotsStayInPlaceWhenTheBatchGrows)
{
    SearchSetup setup(8, 0, 2, 9);
    DeviceCpuT& device = setup.device();
    const VariantSearchSlotT* first = &device.slots()[0];
    std::mt19937 rng(3);
    for (int v = 2; v < 4; ++v)
    {
        setup.variants.m_Variants.emplace_back(v, randomShape(rng, 4, 0.03, setup.step));
    }
    setup.fixture.packer->m_LargestVariantCount = 4;
    device.prepareBatch();
    ASSERT_EQ(device.slots().size(), 4u);
    EXPECT_EQ(&device.slots()[0], first);
    setup.recheck(device.searchByJobs(*setup.island, device.prepareSearch()), 0);
    try
    {
        VariantSearchSlotT copy(device.slots()[0]);
        FAIL() << "slot copied";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Invalid constructor called");
    }
}

TEST(CpuDeviceRows, AFlatRasterHasAFiniteCost)
{
    SearchSetup setup(1, 0, 1, 4);
    // One row of height 0: a horizontal sliver.
    PolygonT line;
    line.outer() = RingT{{0.0, 0.0}, {0.02, 0.0}, {0.0, 0.0}};
    PolygonArrayT flat(std::vector<PolygonT>{line});
    IslandVariantT variant(0, ScanlinesContainerT(flat, setup.step));
    ASSERT_EQ(variant.m_Raster.height(), 0.0f);
    setup.fixture.packer->m_OthersRaster = rasterOfRows({{{0.0, 0.01}}}, setup.step);
    RowSearchBestT best;
    setup.device().findLocation(variant, 0, best);
    EXPECT_TRUE(std::isfinite(best.m_Cost));
    EXPECT_NEAR(best.m_X, 0.01, 1e-6);
}

namespace
{

// Doubles the job's first row into its x; throws for row 13.
class DoublingRunner final : public WorkerJobRunnerT
{
public:
    void runJob(WorkerJobT& job) override
    {
        if (job.m_FirstRow == 13)
        {
            throw std::runtime_error("row 13");
        }
        job.m_X = 2.0 * static_cast<double>(job.m_FirstRow);
    }
};

} // namespace

TEST(WorkerPool, RunsEveryJobOnceAndReturnsFailedJobs)
{
    DoublingRunner runner;
    WorkerPoolT pool(3);
    std::vector<WorkerJobT> jobs(40);
    for (WorkerJobT& job : jobs)
    {
        job.m_pRunner = &runner;
    }
    for (int round = 0; round < 3; ++round)
    {
        JobListT pending;
        for (std::size_t i = 0; i < jobs.size(); ++i)
        {
            jobs[i].m_FirstRow = i;
            jobs[i].m_X = -1.0;
            jobs[i].m_Error = nullptr;
            pending.pushBack(&jobs[i]);
        }
        pool.push(pending);
        EXPECT_TRUE(pending.empty());
        JobListT done;
        while (done.size() < jobs.size())
        {
            pool.waitForResults(done);
        }
        for (std::size_t i = 0; i < jobs.size(); ++i)
        {
            if (i == 13)
            {
                EXPECT_TRUE(jobs[i].m_Error);
            }
            else
            {
                EXPECT_FALSE(jobs[i].m_Error);
                EXPECT_EQ(jobs[i].m_X, 2.0 * static_cast<double>(i));
            }
        }
    }
}

TEST(WorkerPool, ForEachRunsEveryIndexOnceAndRethrowsAfterAll)
{
    WorkerPoolT pool(3);
    std::vector<std::atomic<int>> runs(100);
    try
    {
        pool.forEach(runs.size(), [&](std::size_t i) {
            ++runs[i];
            if (i == 13)
            {
                throw std::runtime_error("index 13");
            }
        });
        FAIL() << "no failure";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "index 13");
    }
    // The failing index ends its own range of a few indices; every other index runs once.
    int total = 0;
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        if (i <= 13)
        {
            EXPECT_EQ(runs[i].load(), 1) << i;
        }
        EXPECT_LE(runs[i].load(), 1) << i;
        total += runs[i].load();
    }
    EXPECT_GE(total, 90);
}
