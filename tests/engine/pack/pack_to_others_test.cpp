// Packing to others: islands placed around static islands keep the margin from them, in every
// packing mode that has static islands and on both devices. The static islands sit off the row
// grid, where snapping them to the nearest row would let placed islands reach into them.
#include "engine/params/nel_params.h"
#include "tests/engine/devices/fake_cuda_runtime.h"
#include "tests/engine/pack/task_packer_fixture.h"

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

constexpr float kMargin = 0.004f;
constexpr int kPrecision = 100;  // a step of 0.01: half a step is more than the margin

// Static islands across the unit box, each in group 0, whose grown outlines start just above the
// middle of a row: the nearest row lies above them.
void addStaticIslands(PackFixture& pack)
{
    pack.add(shape({rect(0.303, 0.4071, 0.62, 0.6551)}), false);
    PolygonT wedge;
    wedge.outer() = RingT{{0.05, 0.2571}, {0.3, 0.4467}, {0.45, 0.2671}, {0.05, 0.2571}};
    boost::geometry::correct(wedge);
    pack.add(shape({wedge}), false);
    pack.add(shape({rect(0.7013, 0.8071, 0.9542, 0.8471)}), false);
}

// Many small rectangles that press against everything: movable islands come first.
void addMovableIslands(PackFixture& pack, int count, int groups)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> size(0.02, 0.09);
    for (int i = 0; i < count; ++i)
    {
        pack.add(shape({rect(0.0, 0.0, size(rng), size(rng))}), true, i % groups);
    }
}

// Every placed island keeps the margin from every static island and every other placed one.
void expectMarginsKept(PackFixture& pack, const PackSolutionT& solution, int movableCount)
{
    std::vector<PolygonArrayT> placed;
    for (const IslandPlacementT& placement : solution.m_Placements)
    {
        PolygonArrayT polygons = pack.packInput().m_Islands.at(static_cast<std::size_t>(placement.m_IslandIndex)).m_Polygons;
        placement.apply(polygons);
        placed.push_back(std::move(polygons));
    }
    const auto& islands = pack.context->islandSet().islands();
    const double required = kMargin * (1.0 - 1e-3);
    for (std::size_t i = 0; i < placed.size(); ++i)
    {
        for (std::size_t s = static_cast<std::size_t>(movableCount); s < islands.size(); ++s)
        {
            for (const PolygonT& a : placed[i].polygons())
            {
                for (const PolygonT& b : islands[s].m_Polygons.polygons())
                {
                    EXPECT_GE(boost::geometry::distance(a, b), required) << "placed island " << i << ", static island " << s;
                }
            }
        }
        for (std::size_t j = i + 1; j < placed.size(); ++j)
        {
            for (const PolygonT& a : placed[i].polygons())
            {
                for (const PolygonT& b : placed[j].polygons())
                {
                    EXPECT_GE(boost::geometry::distance(a, b), required) << "placed islands " << i << " and " << j;
                }
            }
        }
    }
}

struct CaseT
{
    std::string name;
    std::function<void(NelOperationInputT&)> configure;
    int groups;
    bool gpu;
};

} // namespace

TEST(PackToOthers, PlacedIslandsKeepTheMarginFromStaticIslandsOffTheRowGrid)
{
    const std::vector<CaseT> cases = {
        {"one box", [](NelOperationInputT&) {}, 1, false},
        {"one box on the fake GPU", [](NelOperationInputT&) {}, 1, true},
        {"two tiles", [](NelOperationInputT& in) {
             in.m_PackingMode = 1;
             in.m_TileCount = 2;
         }, 1, false},
        {"groups together around the statics of their group", [](NelOperationInputT& in) {
             in.m_PackingMode = 2;
             in.m_GroupingMethod = 1;
         }, 2, false},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeCudaRuntimeT runtime;
        runtime.gpus = {{"Fake GPU", 8, 6}};
        const DeviceDescCudaT gpu(0, "Fake GPU", runtime);
        TaskPackerFixture fixture([&](NelOperationInputT& in) {
            in.m_PackToOthers = true;
            in.m_Margin = kMargin;
            in.m_Precision = kPrecision;
            in.m_RotationStep = 90;
            in.m_ThreadCount = 2;
            c.configure(in);
        });
        const int movable = 70;
        addMovableIslands(fixture.pack, movable, c.groups);
        addStaticIslands(fixture.pack);
        fixture.build(c.gpu ? &gpu : nullptr);
        ASSERT_EQ(fixture.packer->m_UsableStaticIslands, 3);
        // A scale at which the islands fill the free part of the box: they press against the statics.
        fixture.task->m_Request.m_Scale = 1.6;
        const PackSolutionT solution = fixture.step();
        ASSERT_TRUE(solution.m_Status == 0 || solution.m_Status == 2) << solution.m_Status;
        EXPECT_GT(solution.m_Placements.size(), 40u);
        expectMarginsKept(fixture.pack, solution, movable);
    }
}

TEST(PackToOthers, AnIslandThatOnlyTheStaticIslandsKeepOutOfATileGoesToTheNext)
{
    // The static island fills most of the first tile; the movable island fits only an empty one.
    TaskPackerFixture fixture([](NelOperationInputT& in) {
        in.m_PackToOthers = true;
        in.m_Precision = kPrecision;
        in.m_PackingMode = 1;
        in.m_TileCount = 2;
        in.m_TilesInRow = 2;
    });
    fixture.pack.add(shape({rect(0, 0, 0.6, 0.6)}));
    fixture.pack.add(shape({rect(0.1, 0.1, 0.9, 0.9)}), false);
    fixture.build();
    fixture.task->m_Request.m_Scale = 1.0;
    const PackSolutionT solution = fixture.step();
    EXPECT_EQ(solution.m_Status, 0);
    ASSERT_EQ(solution.m_Placements.size(), 1u);
    EXPECT_EQ(solution.m_Placements[0].m_Box.m_MinX, 1.0);  // the second tile
    expectMarginsKept(fixture.pack, solution, 1);

    // Without static islands in the tile, an island too large for an empty tile opens no more.
    TaskPackerFixture alone([](NelOperationInputT& in) {
        in.m_Precision = kPrecision;
        in.m_PackingMode = 1;
        in.m_TileCount = 0;
    });
    alone.pack.add(shape({rect(0, 0, 1.2, 0.5)}));
    alone.build();
    alone.task->m_Request.m_Scale = 1.0;
    const PackSolutionT refused = alone.step();
    EXPECT_EQ(refused.m_Status, 2);
    EXPECT_TRUE(refused.m_Placements.empty());
    EXPECT_EQ(alone.packer->m_TilesUsed, 1);
}
