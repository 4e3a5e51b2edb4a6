// Pack runs over a scripted task packer: the loop with its threads, policies, messages, time
// limits, cancellation and failures.
#include "engine/pack/pack_policy.h"
#include "tests/engine/pack/pack_run_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>
#include <nelcore/messages.h>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace nelcore;
using namespace nelcore::test;
using namespace std::chrono_literals;

namespace
{

// The island area of the task at the request's scale.
double areaAt(const StepT& step) { return step.task.m_TotalIslandArea * step.request.m_Scale * step.request.m_Scale; }

// Records what the steps asked for, from any packer thread.
struct RequestLogT
{
    void add(const PackTaskT& task, const PackRequestT& request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_back(task.m_Index, request);
    }
    std::vector<std::pair<int, PackRequestT>> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }

    std::mutex mutex;
    std::vector<std::pair<int, PackRequestT>> entries;
};

// Two groups in two tiles, a pixel margin of 4 searched for one second.
void twoTilesWithPixelMargin(NelOperationInputT& in)
{
    in.m_PackingMode = 3;
    in.m_GroupingMethod = 1;
    in.m_TilesInRow = 2;
    in.m_PixelMargin = 4.0f;
    in.m_PixelMarginAdjustTime = 1;
}

} // namespace

TEST(PackRun, PlainPackRunsOnceAndDeliversTheSolution)
{
    std::atomic<int> steps{0};
    RunFixture fixture;
    fixture.script = [&](StepT& step) {
        ++steps;
        step.result(PackSolutionT::STATUS_DONE, 0.05);
    };
    PackRunT& run = fixture.makeRun();
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(steps.load(), 1);
    EXPECT_EQ(run.m_Solution.m_Placements.size(), 2u);
    EXPECT_TRUE(fixture.context().isCancelled());
    const auto solutions = fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION);
    ASSERT_EQ(solutions.size(), 1u);
    EXPECT_EQ(solutions[0]->m_IslandSolutions.size(), 2u);
    const auto areas = fixture.messages<NelAreaMessageT>(MSG_AREA);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_FLOAT_EQ(areas[0]->m_Area, 0.05f);
}

TEST(PackRun, FailedStepEndsThePlainPackWithStatusOne)
{
    RunFixture fixture;
    fixture.script = [](StepT& step) { step.result(PackSolutionT::STATUS_FAILED, 0.0); };
    EXPECT_EQ(fixture.makeRun().run(), 1);
    EXPECT_TRUE(fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION).empty());
}

TEST(PackRun, AdaptiveChainEndsJustBelowTheScaleThatFits)
{
    const double threshold = 2.0;
    RunFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 1;
        in.m_TileCount = 0;
    });
    fixture.script = [&](StepT& step) {
        const bool fits = step.request.m_Scale <= threshold;
        step.result(fits ? PackSolutionT::STATUS_DONE : PackSolutionT::STATUS_NO_SPACE, fits ? areaAt(step) : 0.0);
    };
    PackRunT& run = fixture.makeRun();
    EXPECT_EQ(run.run(), 0);
    ASSERT_EQ(run.m_Solution.m_Placements.size(), 2u);
    const double scale = run.m_Solution.m_Placements[0].m_Scale;
    const double area = run.tasks()[0]->m_TotalIslandArea;
    EXPECT_LE(scale, threshold);
    EXPECT_LT((threshold * threshold - scale * scale) * area, 0.01);
    EXPECT_EQ(run.tasks()[0]->m_BestSolution.m_Scale, scale);
    EXPECT_GT(run.iteration(), 4);
    EXPECT_EQ(fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION).size(), 1u);
}

TEST(PackRun, AdaptiveScaleBelowTheMinimumEndsWithStatusTwo)
{
    RequestLogT log;
    RunFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 1;
        in.m_TileCount = 0;
    });
    fixture.script = [&](StepT& step) {
        log.add(step.task, step.request);
        step.result(PackSolutionT::STATUS_NO_SPACE, 0.0);
    };
    EXPECT_EQ(fixture.makeRun().run(), 2);
    const auto requests = log.take();
    ASSERT_GT(requests.size(), 5u);
    EXPECT_LT(requests.back().second.m_Scale, 0.0015);
    EXPECT_GE(requests.back().second.m_Scale, 0.001);
    EXPECT_TRUE(fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION).empty());
}

TEST(PackRun, PixelMarginNeverReachesZeroAndRunsPastItsTimeLimit)
{
    // Two groups in two tiles, each step two seconds on the clock with a one-second limit, and
    // every layout overshooting the wanted margin: the search must go on until each task has two
    // finished steps, with margins that shrink below the upper bracket but never reach 0.
    RequestLogT log;
    RunFixture fixture(twoTilesWithPixelMargin, {0.2, 0.1}, {0, 1});
    const double wanted = fixture.context().params().m_PixelMarginUv;
    fixture.script = [&](StepT& step) {
        log.add(step.task, step.request);
        const double margin = step.request.m_Margin;
        const double divisor = margin / (2.0 * margin + wanted);  // achieved = 2 * margin + wanted
        const double scaleUp = step.request.m_Scale / divisor;
        step.result(PackSolutionT::STATUS_DONE, step.task.m_TotalIslandArea * scaleUp * scaleUp, 1.0, divisor);
        fixture.clock.advance(2000ms);
    };
    PackRunT& run = fixture.makeRun();
    ASSERT_EQ(run.tasks().size(), 2u);
    EXPECT_EQ(run.run(), 0);
    for (const auto& task : run.tasks())
    {
        EXPECT_GE(task->m_FinishedAttempts, 2);
        EXPECT_TRUE(task->m_Solved);
    }
    const auto requests = log.take();
    ASSERT_GE(requests.size(), 4u);
    std::map<int, int> seen;
    for (const auto& [task, request] : requests)
    {
        if (seen[task]++ == 0)
        {
            EXPECT_FLOAT_EQ(static_cast<float>(request.m_Margin), static_cast<float>(wanted));
        }
        else
        {
            EXPECT_GT(request.m_Margin, 0.0);
            EXPECT_LT(request.m_Margin, wanted);
        }
    }
    const auto progress = fixture.messages<NelProgressReportMessageT>(MSG_PROGRESS_REPORT);
    ASSERT_FALSE(progress.empty());
    for (const NelProgressReportMessageT* message : progress)
    {
        EXPECT_EQ(message->m_ProgressCode, PIXEL_MARGIN_ADJUSTMENT);
        EXPECT_EQ(message->m_SecondsLeft, 0);
    }
}

TEST(PackRun, PixelMarginStartsNoPassPastItsTimeForATaskThatKeepsTheMargin)
{
    // Two groups in two tiles, each step 300 ms of a one-second adjustment time. The first group's
    // layouts keep the wanted margin; the second's never do, though a larger margin always brings
    // it closer (no stall). Once the time is up the first group gets no pass, and the second only
    // a few more.
    RunFixture fixture(twoTilesWithPixelMargin, {0.2, 0.1}, {0, 1});
    const double wanted = fixture.context().params().m_PixelMarginUv;
    const auto start = fixture.clock.now();
    std::vector<std::pair<int, std::chrono::milliseconds>> steps;
    fixture.script = [&](StepT& step) {
        steps.emplace_back(step.task.m_Index,
                           std::chrono::duration_cast<std::chrono::milliseconds>(fixture.clock.now() - start));
        const double margin = step.request.m_Margin;
        const double achieved = step.task.m_Index == 0 ? 2.0 * margin + wanted : 0.3 * wanted * std::pow(margin / wanted, 0.2);
        const double divisor = margin / achieved;
        const double scaleUp = step.request.m_Scale / divisor;
        step.result(PackSolutionT::STATUS_DONE, step.task.m_TotalIslandArea * scaleUp * scaleUp, 1.0, divisor);
        fixture.clock.advance(300ms);
    };
    PackRunT& run = fixture.makeRun();
    EXPECT_EQ(run.run(), PackSolutionT::STATUS_NO_SPACE);
    int keptAfterTime = 0;
    int othersAfterTime = 0;
    for (const auto& [task, at] : steps)
    {
        if (at > 1000ms)
        {
            ++(task == 0 ? keptAfterTime : othersAfterTime);
        }
    }
    EXPECT_EQ(keptAfterTime, 0);
    EXPECT_GE(othersAfterTime, 1);
    EXPECT_LE(othersAfterTime, 4);
}

// Layouts whose size grows with the margin, as real ones do: the final layout is scaled down by
// divisor(margin), so a margin m reaches it as m / divisor(m). Each step takes `stepTime` of a one-second
// adjustment time.
struct GrowingLayoutT
{
    RunFixture fixture{[](NelOperationInputT& in) {
        in.m_PixelMargin = 4.0f;
        in.m_PixelMarginAdjustTime = 1;
    }};
    double growth;  // divisor(m) = 1 + growth * m
    std::chrono::milliseconds stepTime;
    std::atomic<int> steps{0};

    GrowingLayoutT(double growthPerUnit, std::chrono::milliseconds time) : growth(growthPerUnit), stepTime(time)
    {
        fixture.script = [this](StepT& step) {
            ++steps;
            const double divisor = 1.0 + growth * step.request.m_Margin;
            const double scaleUp = step.request.m_Scale / divisor;
            step.result(PackSolutionT::STATUS_DONE, step.task.m_TotalIslandArea * scaleUp * scaleUp, 1.0, divisor);
            fixture.clock.advance(stepTime);
        };
    }
    double wanted() { return fixture.context().params().m_PixelMarginUv; }
};

TEST(PackRun, PixelMarginSearchGoesOnUntilALayoutKeepsTheMargin)
{
    // The guess from the first layout ignores that a larger margin grows the layout, so it lands
    // below the wanted margin; each step takes two and a half times the adjustment time.
    GrowingLayoutT layouts(40.0, 2500ms);
    PackRunT& run = layouts.fixture.makeRun();
    EXPECT_EQ(run.run(), 0);
    const PackTaskT& task = *run.tasks().at(0);
    EXPECT_GE(task.m_BestSolution.toTargetUnits(task.m_Request.m_Margin), layouts.wanted());
    EXPECT_GE(layouts.steps, 3);
}

TEST(PackRun, PixelMarginThatNoLayoutKeepsEndsWithNoSpace)
{
    // However large the margin, it reaches the final layout below 1 / growth, a quarter of the
    // wanted margin: the search gives up soon after its time and delivers the closest layout.
    GrowingLayoutT layouts(1024.0, 300ms);
    PackRunT& run = layouts.fixture.makeRun();
    EXPECT_EQ(run.run(), 2);
    EXPECT_LE(layouts.steps, 12);
    const PackTaskT& task = *run.tasks().at(0);
    EXPECT_LT(task.m_BestSolution.toTargetUnits(task.m_Request.m_Margin), 0.25 * layouts.wanted());
    EXPECT_EQ(layouts.fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION).size(), 1u);
}

TEST(PackRun, MeasuredPixelMarginLaysOutWithTheMarginTheMeasureForetells)
{
    // A thousand squares of 10 square units in all cost more than a pass of the search affords:
    // one pass measures them scaled down, the next lays them out at a larger scale. In these
    // layouts the divisor follows the area of the task's rows, as in real ones, and the rows fill
    // a layout at the layout's scale `fillRatio` times as densely as at the measuring scale.
    struct CaseT
    {
        const char* what;
        double fillRatio;
        std::chrono::milliseconds stepTime;  // of a one-second adjustment time
        int fewestSteps;
        int mostSteps;
        double mostAchieved;  // by the delivered layout, in wanted margins
    };
    const CaseT cases[] = {
        {"rows fill alike", 1.0, 2000ms, 2, 2, 1.01},
        {"looser layouts: one more, with a larger margin", 0.97, 2000ms, 3, 3, 1.01},
        {"denser layouts, out of time", 1.06, 2000ms, 2, 2, 1.05},
        {"denser layouts, time left: stepped down", 1.06, 100ms, 3, 12, 1.01},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.what);
        RunFixture fixture([](NelOperationInputT& in) { in.m_PixelMargin = 2.0f; }, std::vector<double>(1000, 0.1));
        const double measuredFill = 0.8;
        std::vector<PackRequestT> requests;
        fixture.script = [&](StepT& step) {
            requests.push_back(step.request);
            const bool layout = step.request.m_Scale == step.run.packInput().m_PixelMarginLayoutScale;
            const double fill = measuredFill * (layout ? c.fillRatio : 1.0);
            const double divisor = std::sqrt(step.task.rasterArea(step.request) / fill);
            step.result(PackSolutionT::STATUS_DONE, areaAt(step) / (divisor * divisor), 1.0, divisor);
            fixture.clock.advance(c.stepTime);
        };
        PackRunT& run = fixture.makeRun();
        const double layoutScale = run.packInput().m_PixelMarginLayoutScale;
        ASSERT_GT(layoutScale, run.packInput().m_InitialRequest.m_Scale);
        EXPECT_EQ(run.run(), 0);
        ASSERT_GE(requests.size(), static_cast<std::size_t>(c.fewestSteps));
        EXPECT_LE(requests.size(), static_cast<std::size_t>(c.mostSteps));
        EXPECT_EQ(requests[0].m_Scale, run.packInput().m_InitialRequest.m_Scale);
        for (std::size_t i = 1; i < requests.size(); ++i)
        {
            EXPECT_EQ(requests[i].m_Scale, layoutScale);
        }
        const PackTaskT& task = *run.tasks().at(0);
        EXPECT_EQ(task.m_BestSolution.m_Scale, layoutScale);
        const double achieved = task.m_Request.m_Margin / task.m_BestSolution.m_Divisor;
        const double wanted = fixture.context().params().m_PixelMarginUv;
        EXPECT_GE(achieved, wanted);
        EXPECT_LE(achieved, c.mostAchieved * wanted);
    }
}

TEST(PackRun, HeuristicSearchEndsOnItsTimeLimit)
{
    std::atomic<int> steps{0};
    RunFixture fixture([](NelOperationInputT& in) {
        in.m_HeuristicSearchTime = 2;
        in.m_ReportIntermediateSolutions = true;
    });
    fixture.script = [&](StepT& step) {
        const int n = ++steps;
        step.result(PackSolutionT::STATUS_DONE, 0.01 * n);  // every step improves
        fixture.clock.advance(500ms);
    };
    PackRunT& run = fixture.makeRun();
    EXPECT_EQ(run.run(), 0);
    EXPECT_GE(steps.load(), 4);
    EXPECT_LE(steps.load(), 7);
    EXPECT_TRUE(run.policy().m_OutOfTime);
    // Each improvement sends its area and its solution; the end adds no second copy.
    const auto solutions = fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION);
    EXPECT_GE(solutions.size(), 4u);
    EXPECT_EQ(solutions.size(), fixture.messages<NelAreaMessageT>(MSG_AREA).size());
    for (const NelProgressReportMessageT* message : fixture.messages<NelProgressReportMessageT>(MSG_PROGRESS_REPORT))
    {
        EXPECT_GE(message->m_SecondsLeft, 0);
        EXPECT_LE(message->m_SecondsLeft, 2);
        EXPECT_EQ(message->m_IterationCount, -1);
    }
}

TEST(PackRun, HeuristicSearchWithoutLimitEndsAfterTheMaximumWait)
{
    std::atomic<int> steps{0};
    RunFixture fixture([](NelOperationInputT& in) {
        in.m_HeuristicSearchTime = 0;
        in.m_HeuristicMaxWaitTime = 1;
    });
    fixture.script = [&](StepT& step) {
        ++steps;
        step.result(PackSolutionT::STATUS_DONE, 0.05);  // never better than the first
        fixture.clock.advance(300ms);
    };
    PackRunT& run = fixture.makeRun();
    EXPECT_EQ(run.run(), 0);
    // The first result at 0.3 s; no improvement for more than 1 s after the fourth step more.
    EXPECT_GE(steps.load(), 5);
    EXPECT_LE(steps.load(), 7);
    EXPECT_FALSE(run.policy().m_OutOfTime);
    for (const NelProgressReportMessageT* message : fixture.messages<NelProgressReportMessageT>(MSG_PROGRESS_REPORT))
    {
        EXPECT_EQ(message->m_SecondsLeft, -1);
    }
}

TEST(PackRun, CancelBeforeEveryTaskHasAResultEndsAsCancelled)
{
    RunFixture fixture([](NelOperationInputT& in) { in.m_HeuristicSearchTime = 0; });
    fixture.script = [&](StepT& step) {
        step.run.context().cancel();
        throw OpCancelledExceptionT();
    };
    PackRunT& run = fixture.makeRun();
    EXPECT_THROW(run.run(), OpCancelledExceptionT);
    EXPECT_TRUE(fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION).empty());
}

TEST(PackRun, CancelDuringTheHeuristicSearchDeliversTheBestSolution)
{
    std::atomic<int> steps{0};
    RunFixture fixture([](NelOperationInputT& in) { in.m_HeuristicSearchTime = 0; });
    fixture.script = [&](StepT& step) {
        const int n = ++steps;
        step.result(PackSolutionT::STATUS_DONE, n == 2 ? 0.07 : 0.05);
        if (n == 4)
        {
            step.run.context().cancel();
        }
    };
    PackRunT& run = fixture.makeRun();
    EXPECT_EQ(run.run(), 0);
    EXPECT_DOUBLE_EQ(run.m_Solution.m_PlacedArea, 0.07);
    EXPECT_EQ(fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION).size(), 1u);
}

TEST(PackRun, UserCancelFromAnotherThreadStopsABusyRun)
{
    RunFixture fixture([](NelOperationInputT& in) { in.m_HeuristicSearchTime = 0; });
    fixture.script = [&](StepT& step) {
        // A step that only ends when the operation is cancelled, as a long pack step would.
        while (!step.run.cancelled())
        {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
        }
        throw OpCancelledExceptionT();
    };
    PackRunT& run = fixture.makeRun();
    boost::thread canceller([&] {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(30));
        fixture.context().cancel();
    });
    EXPECT_THROW(run.run(), OpCancelledExceptionT);
    canceller.join();
}

TEST(PackRun, DeviceChoice)
{
    struct CaseT
    {
        std::string name;
        std::function<void(NelOperationInputT&)> configure;
        std::vector<std::string> devices;  // the thread's device ids, or the failure text
        int failureCode;                    // OpFailedExceptionT code, or 0
    };
    const std::vector<CaseT> cases = {
        {"one device by id", [](NelOperationInputT& in) { in.m_pDeviceId = "cuda0"; }, {"cuda0"}, 0},
        {"multi-device needs repeated attempts", [](NelOperationInputT& in) { in.m_MultiDevice = true; }, {"cpu"}, 0},
        {"multi-device with the heuristic search",
         [](NelOperationInputT& in) {
             in.m_MultiDevice = true;
             in.m_HeuristicSearchTime = 0;
         },
         {"cpu", "cuda0"}, 0},
        {"multi-device groups together: the CPU alone",
         [](NelOperationInputT& in) {
             in.m_MultiDevice = true;
             in.m_HeuristicSearchTime = 0;
             in.m_PackingMode = 2;
             in.m_GroupingMethod = 1;
         },
         {"cpu"}, 0},
        {"unknown id", [](NelOperationInputT& in) { in.m_pDeviceId = "cuda7"; }, {"Device not found"}, 0},
        {"id is matched whole", [](NelOperationInputT& in) { in.m_pDeviceId = "cp"; }, {"Device not found"}, 0},
        {"a GPU alone cannot pack groups together",
         [](NelOperationInputT& in) {
             in.m_pDeviceId = "cuda0";
             in.m_PackingMode = 2;
             in.m_GroupingMethod = 1;
         },
         {}, DEVICE_DOESNT_SUPPORT_GROUPS_TOGETHER},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture fixture(c.configure);
        fixture.context().devices().push_back(std::make_unique<DeviceDescCudaT>(0, "Test GPU"));
        try
        {
            PackRunT& run = fixture.makeRun();
            std::vector<std::string> ids;
            for (const auto& thread : run.threads())
            {
                ids.push_back(thread->deviceDesc().id());
            }
            EXPECT_EQ(ids, c.devices);
            EXPECT_EQ(c.failureCode, 0);
        }
        catch (const OpFailedExceptionT& e)
        {
            EXPECT_EQ(e.code(), c.failureCode);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::vector<std::string>{e.what()}, c.devices);
        }
    }
    RunFixture empty;
    empty.context().devices().clear();
    EXPECT_THROW(empty.makeRun(), std::runtime_error);
}

TEST(PackRun, GroupTilesGetOneTaskPerGroupInTheirTile)
{
    RunFixture fixture(
        [](NelOperationInputT& in) {
            in.m_PackingMode = 3;
            in.m_GroupingMethod = 1;
            in.m_TilesInRow = 10;
        },
        {0.2, 0.1, 0.1}, {12, 3, 12});
    PackRunT& run = fixture.makeRun();
    ASSERT_EQ(run.tasks().size(), 2u);
    const PackTaskT& group3 = *run.tasks()[0];
    const PackTaskT& group12 = *run.tasks()[1];
    EXPECT_EQ(group3.m_IslandCount, 1);
    EXPECT_EQ(group12.m_IslandCount, 2);
    EXPECT_EQ(group12.m_Index, 1);
    EXPECT_EQ(group12.m_Box.m_MinX, 2.0);
    EXPECT_EQ(group12.m_Box.m_MinY, 1.0);
    EXPECT_EQ(group12.m_Box.m_MaxX, 3.0);
    EXPECT_EQ(group12.m_Box.m_MaxY, 2.0);
    EXPECT_EQ(group3.m_Box.m_MinX, 3.0);
    EXPECT_EQ(group3.m_Box.m_MinY, 0.0);
}

TEST(PackRun, PackerThreadFailures)
{
    {
        RunFixture fixture;
        fixture.script = [](StepT&) { throw std::logic_error("device broke"); };
        PackRunT& run = fixture.makeRun();
        try
        {
            run.run();
            FAIL() << "the failure was not reported";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "An error encountered in a packer thread");
        }
        EXPECT_TRUE(fixture.context().isCancelled());
    }
    {
        RunFixture fixture;
        fixture.script = [](StepT& step) {
            step.thread.m_InvalidIslandIds.push_back(1);
            throw std::runtime_error("Error during conditions applying");
        };
        PackRunT& run = fixture.makeRun();
        EXPECT_THROW(run.run(), InvalidIslandsErrorT);
        const auto reports = fixture.messages<NelInvalidIslandIndiciesMessageT>(MSG_INVALID_ISLAND_INDICIES);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0]->m_InvalidityKind, 0);
        ASSERT_EQ(reports[0]->m_IslandIndices.size(), 1u);
        EXPECT_EQ(reports[0]->m_IslandIndices[0], 1);
    }
}

TEST(PackRun, BenchmarkAfterThePackWhenAsked)
{
    std::atomic<int> steps{0};
    RunFixture fixture([](NelOperationInputT& in) {
        in.m_ReportBenchmark = true;
        in.m_MultiDevice = true;
        in.m_HeuristicSearchTime = 0;
        in.m_HeuristicMaxWaitTime = 1;
    });
    fixture.context().devices().push_back(std::make_unique<DeviceDescCudaT>(0, "Test GPU"));
    fixture.script = [&](StepT& step) {
        ++steps;
        step.result(PackSolutionT::STATUS_DONE, 0.05);
        fixture.clock.advance(400ms);
    };
    PackRunT& run = fixture.makeRun();
    EXPECT_EQ(run.run(), 0);
    const auto benchmarks = fixture.messages<NelBenchmarkMessageT>(MSG_BENCHMARK);
    ASSERT_EQ(benchmarks.size(), 2u);
    EXPECT_STREQ(benchmarks[0]->m_DeviceName.c_str(), "Cpu");
    EXPECT_STREQ(benchmarks[1]->m_DeviceName.c_str(), "CUDA (Test GPU)");
    const std::uint64_t total = benchmarks[0]->m_TotalPackCount + benchmarks[1]->m_TotalPackCount;
    EXPECT_EQ(total, static_cast<std::uint64_t>(steps.load()));
    EXPECT_EQ(benchmarks[0]->m_TotalTime, 7 * benchmarks[0]->m_TotalPackCount);
}

TEST(PackRun, DeviceProgressOfATaskWithoutIslandsIsComplete)
{
    RunFixture fixture;
    PackRunT& run = fixture.makeRun();
    PackerThreadT& thread = *run.threads()[0];
    run.setDeviceProgress(thread, 0, 0);
    EXPECT_EQ(run.devicePercentage(0), 100);
    run.setDeviceProgress(thread, 1, 3);
    EXPECT_EQ(run.devicePercentage(0), 33);
}

TEST(PackRun, NoStepStartsOnceTheOperationIsCancelled)
{
    // Work handed out in the pass that sees the cancel flag: the thread either wakes to it (late,
    // or spuriously) or sleeps on while the run ends. Either way the step must never start, and
    // the assignment must not stay behind.
    for (const bool threadWakes : {true, false})
    {
        SCOPED_TRACE(threadWakes ? "the thread wakes" : "the run ends first");
        std::atomic<int> steps{0};
        RunFixture fixture;
        fixture.script = [&](StepT&) { ++steps; };
        PackRunT& run = fixture.makeRun();
        PackerThreadT& thread = *run.threads()[0];
        PackTaskT& task = *run.tasks()[0];
        {
            boost::unique_lock<boost::mutex> lock(run.mutex());
            thread.m_Request = PackRequestT{0.0, 1.0};
            run.assignTask(thread, task);
            run.cancel();
            if (threadWakes)
            {
                run.workAssigned().notify_all();
                while (thread.m_pCurrentTask)
                {
                    run.threadFinished().wait(lock);
                }
            }
        }
        if (!threadWakes)
        {
            EXPECT_THROW(run.run(), OpCancelledExceptionT);
        }
        {
            boost::lock_guard<boost::mutex> lock(run.mutex());
            EXPECT_EQ(thread.m_pCurrentTask, nullptr);
            EXPECT_EQ(task.m_Assignments, 0);
        }
        fixture.run.reset();
        EXPECT_EQ(steps.load(), 0);
    }
}
