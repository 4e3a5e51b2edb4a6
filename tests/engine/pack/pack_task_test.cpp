/*
 * Covers seeded randomness, the heuristic option switches, a pack task's area, extent and queue,
 * and a whole pack run through the operation entry point. The last test packs a 0.2 by 3 island
 * beside a 0.00002-wide sliver and rebuilds the layout from the emitted islands and solution
 * messages. It then checks that both faces come back and that no islands overlap.
 */
#include "engine/params/nel_params.h"
#include "tests/engine/pack/task_packer_fixture.h"
#include "tests/engine/operation/uv_mesh_fixture.h"
#include "tests/engine/pack/packed_layout.h"

#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace nelcore;
using namespace nelcore::test;

TEST(RandomGenerator, SeededGeneratorsRepeatAndNormalValuesAreClamped)
{
    // Seeding before both the generators and the process-wide shuffle is what makes the second
    // half repeat.
    seedEngineRandomness(42);
    RandomGeneratorT first;
    RandomGeneratorT normal(0.5, 0.2);
    std::vector<int> order{0, 1, 2, 3, 4, 5, 6, 7};
    shuffleProcessWide(order);
    std::vector<double> values;
    for (int i = 0; i < 5; ++i)
    {
        values.push_back(first.uniform());
        ASSERT_GE(values.back(), 0.0);
        ASSERT_LT(values.back(), 1.0);
    }
    for (int i = 0; i < 1000; ++i)
    {
        // The two fractions bound the result inside the range: 1.1 + 0.1 × 0.3 = 1.13 and 1.1 +
        // 0.9 × 0.3 = 1.37.
        const double v = normal.normalBetween(1.1, 1.4, 0.1, 0.9);
        ASSERT_GE(v, 1.13 - 1e-12);
        ASSERT_LE(v, 1.37 + 1e-12);
    }

    // Reseeding with 42 and repeating the shuffle before drawing reproduces both the shuffled
    // order and the first generator's values.
    seedEngineRandomness(42);
    RandomGeneratorT again;
    std::vector<int> orderAgain{0, 1, 2, 3, 4, 5, 6, 7};
    shuffleProcessWide(orderAgain);
    for (const double v : values)
    {
        EXPECT_EQ(again.uniform(), v);
    }
    EXPECT_EQ(orderAgain, order);
    // The shuffle only permutes, so sorting restores 0 to 7.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(HeuristicOptions, SwitchedOnOnlyWithAHeuristicSearch)
{
    struct CaseT
    {
        int m_Time;
        bool m_Advanced;
        int m_Mode;
        bool m_Shuffle, m_GroupWeight, m_Exclude;
    };
    // A time of -1 switches everything off even with the advanced heuristic on. A time of 0 in
    // mode 0 only shuffles. A time of 5, advanced, in mode 2 turns all three on and excludes up to
    // half the variants.
    for (const CaseT& c : {CaseT{-1, true, 2, false, false, false}, CaseT{0, false, 0, true, false, false},
                           CaseT{5, true, 2, true, true, true}})
    {
        PackFixture pack([&](NelOperationInputT& in) {
            in.m_HeuristicSearchTime = c.m_Time;
            in.m_AdvancedHeuristic = c.m_Advanced;
            in.m_PackingMode = c.m_Mode;
            in.m_GroupingMethod = 1;
        });
        HeuristicOptionsT options(&pack.context->params());
        // The option fields are read only after update().
        options.update();
        EXPECT_EQ(options.m_Shuffle, c.m_Shuffle);
        EXPECT_EQ(options.m_RandomGroupWeight, c.m_GroupWeight);
        EXPECT_EQ(options.m_ExcludeVariants, c.m_Exclude);
        EXPECT_EQ(options.m_MaxExcludedFraction, c.m_Exclude ? 0.5f : 0.0f);
    }
}

TEST(PackTask, ExtentAreaAndCopy)
{
    TaskPackerFixture fixture;
    fixture.pack.add(shape({rect(0, 0, 0.1, 0.3)}));
    fixture.pack.add(shape({rect(0, 0, 0.2, 0.2)}));
    fixture.build();
    PackTaskT& task = *fixture.task;
    // 0.1 × 0.3 + 0.2 × 0.2 = 0.03 + 0.04.
    EXPECT_NEAR(task.m_TotalIslandArea, 0.07, 1e-12);
    // The first island lies best on its side: 0.3 either way; the square's 0.2 is smaller.
    EXPECT_NEAR(task.largestExtent(), 0.3, 1e-6);
    // One queue entry per island, in island order, each pointing back at its source island.
    EXPECT_EQ(fixture.packer->m_Queue.size(), 2u);
    EXPECT_EQ(fixture.packer->m_Queue[0]->m_pSource, task.m_Islands[0]);
    try
    {
        // Copying a task must throw instead of copying.
        PackTaskT copy(task);
        FAIL() << "task copied";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Invalid constuctor has been called");
    }
}

TEST(PackTask, AnIslandNarrowerThanTheRowToleranceAtTheSearchedScaleStillPacks)
{
    // Tiles without a count search the scale from about 1 / 3 (the tall island's extent): the
    // sliver, 2e-5 wide at scale 1, is then far narrower than the 1e-5 within which rows merge.
    CapturingHandler handler;
    nelcore::testing::UvMeshFixture mesh;
    // The tall island, 0.2 wide and 3 high, and the sliver, 0.00002 wide and 0.5 high.
    mesh.addPolygon({{0.0f, 0.0f}, {0.2f, 0.0f}, {0.2f, 3.0f}, {0.0f, 3.0f}});
    mesh.addPolygon({{0.5f, 0.0f}, {0.50002f, 0.0f}, {0.50002f, 0.5f}, {0.5f, 0.5f}});
    NelOperationInputT input = handledRecord(OP_PACK, handler);
    input.m_UvData = mesh.data();
    input.m_pDeviceId = "cpu";
    input.m_ThreadCount = 2;
    input.m_Margin = 0.0f;
    input.m_PackingMode = 1;
    input.m_TileCount = 0;
    ASSERT_EQ(NelOperationT(input).entry(), SUCCESS);
    const NelIslandsMessageT* islands = nullptr;
    const NelPackSolutionMessageT* solution = nullptr;
    // Keeps the first islands message and the first pack solution message the handler captured.
    for (NelMessageT* message : handler.messages)
    {
        islands = islands ? islands : dynamic_cast<NelIslandsMessageT*>(message);
        solution = solution ? solution : dynamic_cast<NelPackSolutionMessageT*>(message);
    }
    ASSERT_NE(islands, nullptr);
    ASSERT_NE(solution, nullptr);
    // Places the mesh's faces by the emitted island solutions so the result can be checked
    // geometrically.
    const nelcore::testing::PackedLayoutT layout = nelcore::testing::PackedLayoutT::fromSolutions(
        mesh.verts.data(), mesh.verts.size(), mesh.faces.data(), mesh.faces.size(), islands->m_Islands,
        solution->m_IslandSolutions);
    EXPECT_EQ(layout.faceCount(), 2u);
    EXPECT_TRUE(layout.overlappingIslands().empty());
}
