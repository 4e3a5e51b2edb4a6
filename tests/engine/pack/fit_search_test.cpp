/*
 * Tests the scanline fit search: fitLine on a single row, and fitAt over whole rasters with the
 * plain, group, side-measure and boundary fits. Each check builds rasters with rasterOfRows or the
 * random helpers, places a variant at an x and y, and reads what the search leaves in the
 * context's tallies. On a collision the tally holds the skip, the distance the variant can move
 * right before it might fit. On a fit it holds the left gap or the clearances and touches.
 */
#include "engine/pack/fit_search.h"
#include "tests/engine/pack/raster_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// Row height of every raster built here; left gaps summed over rows are weighted by it.
constexpr float kStep = 0.1f;

struct LineCaseT
{
    const char* m_Name;
    RowIntervalsT m_Obstacle;
    std::vector<float> m_Line;  // the variant line's run list
    double m_X;
    bool m_Fits;
    float m_Skip;     // when it does not fit
    float m_LeftGap;  // when it fits
};

} // namespace

TEST(FitLine, TouchingGapsOverlapsAndChainedSkips)
{
    // A run list is pairs of gap and length, each gap counted from the end of the previous run. In
    // "second run collides", at x 0.05 the runs lie on [0.05, 0.15] and [0.25, 0.35], so the
    // second hits [0.2, 0.3] and the skip is 0.3 - 0.25. In the chained case, at x 0.1 the line is
    // pushed to 0.3, then 0.5, then 0.6: a skip of 0.5.
    const std::vector<LineCaseT> cases = {
        {"touches the run on its left", {{0.0, 0.3}, {0.5, 0.7}}, {0.0f, 0.1f}, 0.3, true, 0.0f, 0.0f},
        {"overlap within 1e-5 counts as touching", {{0.0, 0.3}, {0.5, 0.7}}, {0.0f, 0.1f}, 0.3 - 8e-6, true, 0.0f, 0.0f},
        {"fills a gap of exactly its length", {{0.0, 0.3}, {0.5, 0.7}}, {0.0f, 0.2f}, 0.3, true, 0.0f, 0.0f},
        {"overlap of 2e-5 collides", {{0.0, 0.3}, {0.5, 0.7}}, {0.0f, 0.2f}, 0.3 - 2e-5, false, 2e-5f, 0.0f},
        {"skips a chain of narrow gaps",
         {{0.0, 0.3}, {0.35, 0.5}, {0.55, 0.6}, {0.9, 1.0}},
         {0.0f, 0.2f},
         0.1,
         false,
         0.5f,
         0.0f},
        {"offset run lands past a run", {{0.2, 0.3}}, {0.35f, 0.1f}, 0.0, true, 0.0f, 0.05f},
        {"second run collides", {{0.2, 0.3}}, {0.0f, 0.1f, 0.1f, 0.1f}, 0.05, false, 0.05f, 0.0f},
        {"no obstacle on the row", {}, {0.25f, 0.1f}, 0.5, true, 0.0f, 0.75f},
    };
    for (const LineCaseT& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        const ScanlinesContainerT obstacle = rasterOfRows({c.m_Obstacle}, kStep);
        const ScanlineT line(c.m_Line, 0.0f);
        ScanlineFitContextT<1> context{{&obstacle}, {}, 0};
        const bool fits = fitLine<PlainFitT>(line.ref(), context, static_cast<float>(c.m_X));
        EXPECT_EQ(fits, c.m_Fits);
        if (fits)
        {
            EXPECT_NEAR(context.m_Tallies[0].m_LeftGap, c.m_LeftGap, 2e-5f);
        }
        else
        {
            EXPECT_NEAR(context.m_Tallies[0].m_Skip, c.m_Skip, 2e-6f);
            // A failed fit must always report a real skip, or a caller stepping by it would not
            // advance.
            EXPECT_GT(context.m_Tallies[0].m_Skip, 1e-5f);
        }
    }
}

TEST(FitLine, NoPositionInsideASkipFits)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int collisions = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        const ScanlinesContainerT obstacle = randomRows(rng, 4, 2.0, 6, kStep);
        const ScanlinesContainerT variant = randomShape(rng, 1 + trial % 3, 0.05 + 0.3 * unit(rng), kStep);
        ScanlineFitContextT<1> context{{&obstacle}, {}, 0};
        const double x = 2.0 * unit(rng);
        // Alternating y between rows 0 and 1 exercises a variant whose rows are offset against the
        // obstacle's.
        const double y = (trial % 2) * kStep;
        if (fitAt<PlainFitT>(variant, context, x, y))
        {
            continue;
        }
        ++collisions;
        const double skip = context.m_Tallies[0].m_Skip;
        ASSERT_GT(skip, 1e-5);
        for (int k = 0; k < 20; ++k)
        {
            // Any x short of x + skip, less a margin beyond the 1e-5 touching tolerance, must
            // still collide; otherwise the skip would jump past a valid position.
            const double inside = x + (skip - 3e-5) * unit(rng);
            ScanlineFitContextT<1> probe{{&obstacle}, {}, 0};
            EXPECT_FALSE(fitAt<PlainFitT>(variant, probe, inside, y)) << "x " << x << " skip " << skip;
        }
    }
    // Guards against random cases that nearly all fit, which would leave the skip unchecked.
    EXPECT_GT(collisions, 50);
}

TEST(FitAt, EmptyTargetLeftGapSumsFirstOffsetsAndLocationsAreChecked)
{
    const ScanlinesContainerT variant = rasterOfRows({{{0.1, 0.3}}, {{0.0, 0.4}}, {{0.25, 0.4}}}, kStep);
    const ScanlinesContainerT empty(kStep);
    ScanlineFitContextT<1> context{{&empty}, {}, 0};
    ASSERT_TRUE(fitAt<PlainFitT>(variant, context, 0.0, 0.0));
    // Against an empty target each row's gap is its own first-run start: 0.1, 0.0 and 0.25, times
    // the row height.
    EXPECT_NEAR(context.m_Tallies[0].m_LeftGap, (0.1 + 0.0 + 0.25) * kStep, 1e-6);

    // Lines above the obstacle's top fit, their left gap being their absolute first-run start.
    const ScanlinesContainerT low = rasterOfRows({{{0.0, 0.05}}}, kStep);
    ScanlineFitContextT<1> onLow{{&low}, {}, 0};
    ASSERT_TRUE(fitAt<PlainFitT>(variant, onLow, 0.1, 0.0));
    // Row 0 starts at 0.2 and the obstacle ends at 0.05; rows 1 and 2 have no obstacle and count
    // 0.1 and 0.35.
    EXPECT_NEAR(onLow.m_Tallies[0].m_LeftGap, ((0.2 - 0.05) + 0.1 + 0.35) * kStep, 1e-6);

    // A slightly negative x within tolerance is accepted; -0.001 is beyond it and throws.
    EXPECT_TRUE(fitAt<PlainFitT>(variant, context, -0.000001, 0.0));
    try
    {
        fitAt<PlainFitT>(variant, context, -0.001, 0.0);
        FAIL() << "negative x accepted";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Scanlines add: location.x cannot be less than 0");
    }
    try
    {
        fitAt<PlainFitT>(variant, context, 0.0, -kStep);
        FAIL() << "negative y accepted";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Scanlines add: location.y cannot be less than 0");
    }
}

TEST(FitAt, GroupMembersTrackSlidesTouchesAndSides)
{
    // Obstacle 0 (others) far left, obstacle 1 (cluster) just right of the variant run.
    const ScanlinesContainerT others = rasterOfRows({{{0.0, 0.1}}}, kStep);
    const ScanlinesContainerT cluster = rasterOfRows({{{0.5, 0.6}, {0.8, 0.9}}}, kStep);
    const ScanlinesContainerT none(kStep);
    const ScanlinesContainerT variant = rasterOfRows({{{0.0, 0.2}}}, kStep);

    ScanlineFitContextT<3> group{{&others, &cluster, &none}, {}, 0};
    ASSERT_TRUE(fitAt<GroupFitT>(variant, group, 0.3, 0.0));
    const ScanlineFitTallyT& t = group.m_Tallies[0];
    EXPECT_NEAR(t.m_RightClearanceMin, 0.0f, 1e-5f);
    EXPECT_NEAR(t.m_JumpMin, 0.3f, 1e-5f);  // to the end of the cluster run at 0.6
    EXPECT_TRUE(t.m_Touching);
    // Left: others at 0.2 clear vs the cluster with nothing on the left: a neighbour side. Right:
    // the cluster at 0 beats the others' +infinity, so its clearance 0 is summed.
    EXPECT_EQ(t.m_NeighbourCount, 1);
    EXPECT_NEAR(t.m_ClearanceSum, 0.0f, 1e-5f);

    // The side measure never collides and only compares sides.
    ScanlineFitContextT<2> sides{{&cluster, &others}, {}, 0};
    // At 0.55 the variant overlaps the cluster run, yet the side measure still reports a fit with
    // no skip.
    EXPECT_TRUE(fitAt<SideMeasureT>(variant, sides, 0.55, 0.0));
    EXPECT_EQ(sides.m_Tallies[0].m_Skip, 0.0f);

    // Boundary fit: both obstacles slide; the nearer next run wins.
    ScanlineFitContextT<2> boundary{{&cluster, &others}, {}, 0};
    // At 0.15 the variant spans [0.15, 0.35], leaving 0.15 before the cluster run at 0.5.
    ASSERT_TRUE(fitAt<BoundaryFitT>(variant, boundary, 0.15, 0.0));
    EXPECT_NEAR(boundary.m_Tallies[0].m_RightClearanceMin, 0.15f, 1e-5f);

    ScanlineFitTallyT touch;
    // At 0.45 the variant's [0.45, 0.65] overlaps [0.5, 0.6], so no touch. At 0.6 it meets both
    // cluster runs edge to edge.
    EXPECT_FALSE(touchTest(variant.row(0), cluster.row(0), 0.45, touch));
    // The tally is reset, so the touch flag checked next comes only from the second call.
    touch = ScanlineFitTallyT{};
    EXPECT_TRUE(touchTest(variant.row(0), cluster.row(0), 0.6f, touch));
    EXPECT_TRUE(touch.m_Touching);
}
