// Pack runs through the real task packer on the CPU device.
#include "engine/pack/pack_policy.h"
#include "tests/engine/pack/pack_run_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <numeric>
#include <set>
#include <string>

using namespace nelcore;
using namespace nelcore::test;

TEST(PackRunCpu, SquaresPackWithoutOverlapsInsideTheBox)
{
    struct CaseT
    {
        std::string name;
        std::function<void(NelOperationInputT&)> configure;
        bool scaleSearched;
    };
    const std::vector<CaseT> cases = {
        {"one plain step", [](NelOperationInputT& in) { in.m_Margin = 0.01f; }, false},
        {"adaptive scale, two worker threads",
         [](NelOperationInputT& in) {
             in.m_PixelMargin = 4.0f;
             in.m_PixelMarginMethod = 1;
             in.m_ThreadCount = 2;
         },
         true},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture fixture(c.configure, {0.3, 0.3, 0.2, 0.2, 0.1});
        PackRunT& run = fixture.makeRun(PackRunHooksT{});
        ASSERT_EQ(run.run(), 0);
        const PackSolutionT& solution = run.m_Solution;
        ASSERT_EQ(solution.m_Placements.size(), 5u);
        std::set<std::int64_t> islands;
        for (const IslandPlacementT& placement : solution.m_Placements)
        {
            islands.insert(placement.m_IslandIndex);
            if (c.scaleSearched)
            {
                // Five squares covering 0.27 of the box fit at well above their own size.
                EXPECT_GT(placement.m_Scale, 1.3);
            }
        }
        EXPECT_EQ(islands.size(), 5u);
        // A searched scale is a new request at every step; the islands keep only the variants
        // of the requests a packer still points at.
        for (const PackIslandT& island : fixture.pack.packInput().m_Islands)
        {
            EXPECT_LE(island.cachedRequestCount(), run.threads().size());
        }

        fixture.context().flagPackedIslands(run.m_Solution, true, true);
        EXPECT_EQ(*fixture.context().islandFlags(), std::vector<int>(5, 0));
        EXPECT_EQ(fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION).size(), 1u);
    }
}

namespace
{

std::size_t processThreadCount()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

} // namespace

TEST(PackRunCpu, ManyGroupTilesShareOneWorkerPool)
{
    // One task per group, each with its own task packer and CPU device on the one packer thread:
    // the devices must share the thread's workers rather than each keep a pool of its own.
    constexpr int groups = 1000;
    constexpr int threads = 4;
    std::vector<double> sizes(groups, 0.01);
    std::vector<int> groupIds(groups);
    std::iota(groupIds.begin(), groupIds.end(), 0);
    RunFixture fixture(
        [](NelOperationInputT& in) {
            in.m_PackingMode = 3;
            in.m_GroupingMethod = 1;
            in.m_TilesInRow = 40;
            in.m_ThreadCount = threads;
        },
        sizes, groupIds);
    const std::size_t before = processThreadCount();
    PackRunT& run = fixture.makeRun(PackRunHooksT{});
    ASSERT_EQ(run.tasks().size(), static_cast<std::size_t>(groups));
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(run.m_Solution.m_Placements.size(), static_cast<std::size_t>(groups));
    // The packer thread, its workers, and what the pack input's parallel loops may have started.
    EXPECT_LE(processThreadCount(), before + 1 + threads + threads);
}

TEST(PackRunCpu, ARunOfOneSearchStartsNoWorkers)
{
    // One small island on eight threads: its variants are far too few to pay for other threads,
    // and a device runs its first search on the calling thread to learn what searches cost, so
    // the run costs no more threads than on one. (Later searches go by their timings, which no
    // test can fix on a loaded machine.)
    RunFixture fixture([](NelOperationInputT& in) { in.m_ThreadCount = 8; }, {0.2});
    const std::size_t before = processThreadCount();
    PackRunT& run = fixture.makeRun(PackRunHooksT{});
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(run.m_Solution.m_Placements.size(), 1u);
    // At most the packer thread itself.
    EXPECT_LE(processThreadCount(), before + 1);
}

TEST(PackRunCpu, ASearchWithinItsTimeGivesTheSameLayoutEveryRun)
{
    // Two whole packs of the same squares, each as a program of its own would run it: the engine's
    // other draws seeded differently. The clock moves a millisecond at each look, so each search
    // ends by its own count long before its time is up; the layouts are the same to the last bit.
    struct CaseT
    {
        const char* what;
        std::function<void(NelOperationInputT&)> configure;
    };
    const CaseT cases[] = {
        {"pixel margin searched", [](NelOperationInputT& in) { in.m_PixelMargin = 3.0f; }},
        {"scale searched",
         [](NelOperationInputT& in) {
             in.m_PixelMargin = 3.0f;
             in.m_PixelMarginMethod = 1;
         }},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto pack = [&c](std::uint32_t seed) {
            RunFixture fixture(
                [&c](NelOperationInputT& in) {
                    c.configure(in);
                    in.m_ThreadCount = 4;
                },
                {0.3, 0.25, 0.2, 0.2, 0.12, 0.1, 0.07}, {}, seed);
            PackRunHooksT hooks;
            hooks.m_Clock = [&fixture] {
                fixture.clock.advance(std::chrono::milliseconds(1));
                return fixture.clock.now();
            };
            PackRunT& run = fixture.makeRun(std::move(hooks));
            EXPECT_EQ(run.run(), 0);
            EXPECT_FALSE(run.policy().m_OutOfTime);
            return run.m_Solution.m_Placements;
        };
        const std::vector<IslandPlacementT> first = pack(1);
        const std::vector<IslandPlacementT> second = pack(2);
        ASSERT_EQ(first.size(), 7u);
        ASSERT_EQ(second.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(second[i].m_IslandIndex, first[i].m_IslandIndex);
            EXPECT_EQ(second[i].m_Angle, first[i].m_Angle);
            EXPECT_EQ(second[i].m_LocationX, first[i].m_LocationX);
            EXPECT_EQ(second[i].m_LocationY, first[i].m_LocationY);
            EXPECT_EQ(second[i].m_Divisor, first[i].m_Divisor);
            EXPECT_EQ(second[i].m_Scale, first[i].m_Scale);
        }
    }
}
