// Packing on a fake GPU, alone and beside the CPU: pack runs through the real task packer, and
// whole pack operations through the operation's entry.
#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/devices/fake_cuda_runtime.h"
#include "tests/engine/pack/pack_run_fixture.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace nelcore;
using namespace nelcore::test;

TEST(PackRunCuda, FakeGpuPacksAloneAndBesideTheCpu)
{
    struct CaseT
    {
        std::string name;
        std::function<void(NelOperationInputT&)> configure;
        std::vector<std::string> devices;
    };
    const std::vector<CaseT> cases = {
        {"the GPU alone, one plain step",
         [](NelOperationInputT& in) {
             in.m_pDeviceId = "cuda0";
             in.m_Margin = 0.01f;
         },
         {"cuda0"}},
        {"the GPU alone, adaptive scale inside the box",
         [](NelOperationInputT& in) {
             in.m_pDeviceId = "cuda0";
             in.m_PixelMargin = 4.0f;
             in.m_PixelMarginMethod = 1;
         },
         {"cuda0"}},
        // A search of a fixed time: a run that ends on its results alone may end before the
        // slower device has taken any work, and no step starts after the run.
        {"the GPU beside the CPU",
         [](NelOperationInputT& in) {
             in.m_MultiDevice = true;
             in.m_HeuristicSearchTime = 1;
             in.m_Margin = 0.01f;
             in.m_ThreadCount = 2;
         },
         {"cpu", "cuda0"}},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeCudaRuntimeT runtime;
        runtime.gpus = {{"Fake GPU", 8, 6}};
        {
            RunFixture fixture(c.configure, {0.3, 0.3, 0.2, 0.2, 0.1, 0.05});
            fixture.context().devices().push_back(std::make_unique<DeviceDescCudaT>(0, "Fake GPU", runtime));
            PackRunT& run = fixture.makeRun(PackRunHooksT{});
            std::vector<std::string> ids;
            for (const auto& thread : run.threads())
            {
                ids.push_back(thread->deviceDesc().id());
            }
            EXPECT_EQ(ids, c.devices);
            ASSERT_EQ(run.run(), 0);
            const PackSolutionT& solution = run.m_Solution;
            std::set<std::int64_t> islands;
            for (const IslandPlacementT& placement : solution.m_Placements)
            {
                islands.insert(placement.m_IslandIndex);
            }
            EXPECT_EQ(islands.size(), 6u);
            fixture.context().flagPackedIslands(run.m_Solution, true, true);
            EXPECT_EQ(*fixture.context().islandFlags(), std::vector<int>(6, 0));
            EXPECT_GT(runtime.counts().m_BestRowLaunches, 0u);
        }
        expectCleanGpu(runtime.counts());
    }
}

TEST(PackRunCuda, PackOperationsRunOnTheFakeGpuThroughEntry)
{
    struct CaseT
    {
        std::string name;
        std::function<void(NelOperationInputT&)> configure;
    };
    const std::vector<CaseT> cases = {
        {"the GPU alone", [](NelOperationInputT& in) { in.m_pDeviceId = "cuda0"; }},
        // A fixed search time, as in the run test above.
        {"the GPU beside the CPU",
         [](NelOperationInputT& in) {
             in.m_pDeviceId = "cpu";
             in.m_MultiDevice = true;
             in.m_HeuristicSearchTime = 1;
             in.m_ThreadCount = 2;
         }},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeCudaRuntimeT runtime;
        runtime.gpus = {{"Fake GPU", 8, 6}};
        const ScopedCudaRuntimeT scoped(runtime);
        nelcore::testing::UvMeshFixture mesh;
        float x = 0.0f;
        for (const float size : {0.3f, 0.25f, 0.2f, 0.1f, 0.1f})
        {
            mesh.addGrid(1, 1, x, 0.0f, size);
            x += size + 0.05f;
        }
        CapturingHandler handler;
        NelOperationInputT input = handledRecord(OP_PACK, handler);
        input.m_UvData = mesh.data();
        input.m_Margin = 0.01f;
        c.configure(input);
        {
            NelOperationT operation(input);
            ASSERT_EQ(operation.entry(), SUCCESS);
        }
        std::size_t placed = 0;
        std::vector<int> flags;
        for (NelMessageT* message : handler.messages)
        {
            if (auto* solution = dynamic_cast<NelPackSolutionMessageT*>(message))
            {
                placed = solution->m_IslandSolutions.size();
            }
            if (auto* islandFlags = dynamic_cast<NelIslandFlagsMessageT*>(message))
            {
                flags.assign(islandFlags->m_IslandFlags.begin(), islandFlags->m_IslandFlags.end());
            }
        }
        EXPECT_EQ(placed, 5u);
        // Placed without overlaps and inside the box.
        EXPECT_EQ(flags, std::vector<int>(5, 0));
        EXPECT_GT(runtime.counts().m_BestRowLaunches, 0u);
        expectCleanGpu(runtime.counts());
    }
}

TEST(PackRunCuda, ManyGroupTilesShareOneSearchStatePerPackerThread)
{
    // One task per group of two, each with its own task packer and GPU device on the one packer
    // thread: the devices must take turns with the thread's pinned target, buffers and streams
    // rather than each hold a set until the run ends, and each must still search its own target,
    // which the CPU's placements show.
    constexpr int islands = 200;
    std::vector<double> sizes(islands);
    std::vector<int> groupIds(islands);
    for (int i = 0; i < islands; ++i)
    {
        sizes[static_cast<std::size_t>(i)] = 0.01 + 0.002 * (i % 3);
        groupIds[static_cast<std::size_t>(i)] = i / 2;
    }
    FakeCudaRuntimeT runtime;
    runtime.gpus = {{"Fake GPU", 8, 6}};
    // Where each island's first corner went.
    const auto pack = [&](const char* deviceId) {
        RunFixture fixture(
            [&](NelOperationInputT& in) {
                in.m_pDeviceId = deviceId;
                in.m_PackingMode = 3;
                in.m_GroupingMethod = 1;
                in.m_TilesInRow = 10;
            },
            sizes, groupIds);
        fixture.context().devices().push_back(std::make_unique<DeviceDescCudaT>(0, "Fake GPU", runtime));
        PackRunT& run = fixture.makeRun(PackRunHooksT{});
        EXPECT_EQ(run.threads().size(), 1u);
        EXPECT_EQ(run.tasks().size(), static_cast<std::size_t>(islands / 2));
        EXPECT_EQ(run.run(), 0);
        std::map<std::int64_t, PointT> corners;
        for (const IslandPlacementT& placement : run.m_Solution.m_Placements)
        {
            corners.emplace(placement.m_IslandIndex, placement.apply(PointT(0.0, 0.0)));
        }
        return corners;
    };
    const std::map<std::int64_t, PointT> onCpu = pack("cpu");
    const std::map<std::int64_t, PointT> onGpu = pack("cuda0");
    ASSERT_EQ(onGpu.size(), static_cast<std::size_t>(islands));
    ASSERT_EQ(onCpu.size(), onGpu.size());
    for (const auto& [island, corner] : onGpu)
    {
        SCOPED_TRACE("island " + std::to_string(island));
        EXPECT_NEAR(corner.x(), onCpu.at(island).x(), 1e-9);
        EXPECT_NEAR(corner.y(), onCpu.at(island).y(), 1e-9);
    }
    const FakeCudaRuntimeT::CountsT counts = runtime.counts();
    EXPECT_GT(counts.m_BestRowLaunches, 0u);
    // One pinned target and a stream per variant (at most four at quarter turns), for the one
    // packer thread.
    EXPECT_EQ(counts.m_HostAllocs, 1u);
    EXPECT_LE(counts.m_StreamsCreated, 4u);
    expectCleanGpu(counts);
}
