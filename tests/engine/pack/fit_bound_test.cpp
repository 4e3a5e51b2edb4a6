// Packs that a bound shows cannot fit end without the work of finding out, with the result the
// search would have reported; packs at the edge of fitting are never refused.
#include "engine/pack/fit_bound.h"
#include "tests/engine/pack/pack_run_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// The indices of the islands a solution places.
std::set<std::int64_t> placedIslands(const PackSolutionT& solution)
{
    std::set<std::int64_t> placed;
    for (const IslandPlacementT& placement : solution.m_Placements)
    {
        placed.insert(placement.m_IslandIndex);
    }
    return placed;
}

} // namespace

TEST(FitBound, IslandsNoTurnFitsAreNeitherRasterisedNorPlacedAtAFixedScale)
{
    struct CaseT
    {
        std::string name;
        std::vector<double> sizes;  // squares, laid out in a row
        int mode;
        int status;
        std::set<std::int64_t> placed;
        std::set<std::int64_t> rasterised;
    };
    const std::vector<CaseT> cases = {
        {"a square wider than the box beside one that fits", {1.3, 0.3}, 0, 2, {1}, {1}},
        {"the first of the order fits no tile: nothing is placed", {2.0, 0.3, 0.2}, 1, 2, {}, {1, 2}},
        // At the edge: a square as wide as the box fits exactly.
        {"a square exactly as wide as the box", {1.0}, 0, 0, {0}, {0}},
        {"a square as wide as the box beside one that fits no turn", {1.0, 1.5}, 0, 2, {0}, {0}},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture fixture(
            [&](NelOperationInputT& in) {
                in.m_FixedScale = true;
                in.m_RotationStep = 1;
                in.m_PackingMode = c.mode;
                in.m_TileCount = 2;
                in.m_TilesInRow = 2;
            },
            c.sizes);
        PackRunT& run = fixture.makeRun(PackRunHooksT{});
        std::set<std::int64_t> rasterised;
        const std::vector<PackIslandT>& islands = fixture.pack.packInput().m_Islands;
        for (const PackIslandT& island : islands)
        {
            if (island.cachedRequestCount() > 0)
            {
                rasterised.insert(island.m_Metadata.m_IslandIndex);
            }
        }
        EXPECT_EQ(rasterised, c.rasterised);
        EXPECT_EQ(run.run(), c.status);
        EXPECT_EQ(placedIslands(run.m_Solution), c.placed);
    }
}

TEST(FitBound, AFixedScaleIslandThatFitsOnlyTurnedIsSearched)
{
    // A bar 1.3 long and 0.05 thick fits the unit box only along its diagonal.
    RunFixture fixture([](NelOperationInputT& in) {
        in.m_FixedScale = true;
        in.m_RotationStep = 45;
    });
    fixture.pack.context->islandSet().islands().clear();
    fixture.pack.context->islandSet().setMovableCount(0);
    fixture.pack.add(shape({rect(0.0, 0.0, 1.3, 0.05)}));
    PackRunT& run = fixture.makeRun(PackRunHooksT{});
    EXPECT_EQ(fixture.pack.packInput().m_Islands.front().cachedRequestCount(), 1u);
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(placedIslands(run.m_Solution), (std::set<std::int64_t>{0}));
}

TEST(FitBound, AMarginNoLayoutKeepsEndsWithoutASearch)
{
    // 64 pixels at 128: half the box between each two islands. Thirty islands of a hundredth
    // leave no room for it at any scale. The margin search would step through ever larger
    // margins and end with a layout of every island; the scale search would shrink the scale to
    // its floor and end with none.
    struct CaseT
    {
        std::string name;
        int method;
        int attempts;
        std::size_t placed;
    };
    const std::vector<CaseT> cases = {
        {"the margin adjusted in a time limit", 0, 1, 30},
        {"the scale searched inside the box", 1, 0, 0},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture fixture(
            [&](NelOperationInputT& in) {
                in.m_PixelMargin = 64.0f;
                in.m_PixelMarginTextureSize = 128;
                in.m_PixelMarginMethod = c.method;
            },
            std::vector<double>(30, 0.01));
        PackRunT& run = fixture.makeRun(PackRunHooksT{});
        EXPECT_EQ(run.run(), 2);
        EXPECT_EQ(run.tasks().front()->m_FinishedAttempts, c.attempts);
        EXPECT_EQ(placedIslands(run.m_Solution).size(), c.placed);
    }
}

TEST(FitBound, GapsOverfillNoArrangementThatKeepsThem)
{
    // k x k points a gap apart, the outer ones on the box's edges: the densest square grid.
    for (int k = 2; k <= 40; ++k)
    {
        SCOPED_TRACE(k);
        const double gap = 1.0 / (k - 1);
        EXPECT_FALSE(gapsOverfill(static_cast<std::size_t>(k * k), gap, 1.0, 1.0));
    }
    // Rows of points a gap apart, each row half a gap along and sqrt(3) / 2 gaps above the last:
    // the densest arrangement of all, in a box of 3 by 2.
    for (int k = 4; k <= 40; ++k)
    {
        SCOPED_TRACE(k);
        const double gap = 3.0 / (k - 1);
        const int rows = static_cast<int>(std::floor(2.0 / (gap * std::sqrt(3.0) * 0.5))) + 1;
        const std::size_t count = static_cast<std::size_t>(rows / 2 * (2 * k - 1) + rows % 2 * k);
        EXPECT_FALSE(gapsOverfill(count, gap, 3.0, 2.0));
    }
    // A single island keeps any margin; 64 pixels at 128 leave room for a few islands, not 500.
    EXPECT_FALSE(gapsOverfill(1, 100.0, 1.0, 1.0));
    EXPECT_TRUE(gapsOverfill(500, 0.5, 1.0, 1.0));
}
