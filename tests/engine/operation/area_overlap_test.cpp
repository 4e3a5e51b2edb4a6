/*
 * Checks the overlap finder, the flagging of packed islands against static ones and the target
 * box, the box containment test and area measurement. `findOverlaps` takes pointers to shapes and
 * a caller-sized bool vector, which must hold at least one entry per shape. The `Overlaps` suite
 * runs under each loop thread count given to `LoopThreadsScopeT`, 1 and 8, so every parallel pass
 * must give the same flags. Tests built on `PackFixture` drain its handler after the calls and
 * check the progress, area and flags messages in the order they arrived.
 */
#include "engine/operation/area_overlap.h"
#include "tests/engine/core/loop_threads_scope.h"
#include "tests/engine/pack/pack_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// The ring is closed by repeating its first point: a, b, c, a.
PolygonT triangle(PointT a, PointT b, PointT c)
{
    PolygonT polygon;
    polygon.outer() = RingT{a, b, c, a};
    return polygon;
}

// The pointers point into `shapes`, so they are only usable while that vector is not resized.
std::vector<PolygonArrayT*> pointersTo(std::vector<PolygonArrayT>& shapes)
{
    std::vector<PolygonArrayT*> pointers;
    for (PolygonArrayT& shape : shapes)
    {
        pointers.push_back(&shape);
    }
    return pointers;
}

// Copies the message's flags into a std::vector so that EXPECT_EQ can compare them with a literal
// list.
std::vector<int> flagsOf(NelIslandFlagsMessageT& message)
{
    std::vector<int> flags;
    for (std::size_t i = 0; i < message.m_IslandFlags.size(); ++i)
    {
        flags.push_back(message.m_IslandFlags[i]);
    }
    return flags;
}

// The thread counts every parallel pass must agree on.
class Overlaps : public ::testing::TestWithParam<int>
{
protected:
    // Built from the test parameter and held for the whole test, so every call in the test runs
    // under that thread count.
    LoopThreadsScopeT m_Threads{GetParam()};
};

} // namespace

TEST_P(Overlaps, ChainIsFlaggedAndTouchingEnvelopesGoToTheExactTest)
{
    std::vector<PolygonArrayT> shapes{
        shape({rect(0, 0, 1, 1)}),                                     // A
        shape({rect(0.5, 0.5, 1.5, 1.5)}),                             // B overlaps A
        shape({rect(1.4, 1.4, 2, 2)}),                                 // C overlaps B only
        shape({rect(5, 5, 6, 6)}),                                     // alone
        shape({triangle({10, 0}, {10, 1}, {11, 0})}),                  // envelope [10,11] x [0,1]
        shape({triangle({11, 1}, {12, 1}, {12, 0})}),                  // envelope touches at x = 11
    };
    // Two spare entries beyond the shape count are allowed and stay false. C meets only B, yet the
    // whole chain A, B, C is flagged. The triangles' envelopes touch at x = 11, but the shapes do
    // not: (11, 0) and (11, 1) are their only points at x = 11, and their slanted sides are
    // parallel, so the exact test leaves both unflagged.
    std::vector<bool> bits(shapes.size() + 2, false);
    findOverlaps(pointersTo(shapes), bits);
    EXPECT_EQ(bits, (std::vector<bool>{true, true, true, false, false, false, false, false}));

    std::vector<bool> single(1, false);
    std::vector<PolygonArrayT> one{shape({rect(0, 0, 1, 1)})};
    findOverlaps(pointersTo(one), single);
    EXPECT_FALSE(single[0]);

    // One entry short of the shape count: the call must throw with this text.
    std::vector<bool> small(shapes.size() - 1, false);
    try
    {
        findOverlaps(pointersTo(shapes), small);
        FAIL() << "no failure";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Not enough capacity of the output array");
    }
}

// Many shapes, small and long ones, side by side and over each other: the same flags as a test of
// every pair.
TEST_P(Overlaps, ManyShapesAreFlaggedAsEveryPairTestFlagsThem)
{
    // A fixed seed keeps the 600 shapes the same on every run and under every thread count.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> at(0.0, 10.0);
    std::uniform_real_distribution<double> size(0.05, 0.4);
    std::vector<PolygonArrayT> shapes;
    for (int i = 0; i < 600; ++i)
    {
        const double x = at(rng);
        const double y = at(rng);
        // Every 50th shape is a thin strip over the whole x range 0..10, so it meets shapes far
        // apart from each other.
        if (i % 50 == 0)
        {
            shapes.push_back(shape({rect(0.0, y, 10.0, y + 0.05)}));  // across every column
        }
        else if (i % 2 == 0)
        {
            shapes.push_back(shape({rect(x, y, x + size(rng), y + size(rng))}));
        }
        else
        {
            shapes.push_back(shape({triangle({x, y}, {x + size(rng), y}, {x, y + size(rng)})}));
        }
    }
    std::vector<bool> bits(shapes.size(), false);
    findOverlaps(pointersTo(shapes), bits);
    // The reference: every pair tested directly, and both shapes of an overlapping pair flagged.
    std::vector<bool> expected(shapes.size(), false);
    for (std::size_t i = 0; i < shapes.size(); ++i)
    {
        for (std::size_t j = i + 1; j < shapes.size(); ++j)
        {
            if (shapes[i].overlaps(shapes[j]))
            {
                expected[i] = expected[j] = true;
            }
        }
    }
    EXPECT_EQ(bits, expected);
    // Both counts above 50 keep the comparison from passing on an all-true or an all-false result.
    EXPECT_GT(std::count(expected.begin(), expected.end(), true), 50);
    EXPECT_GT(std::count(expected.begin(), expected.end(), false), 50);
}

TEST_P(Overlaps, PackedIslandsAgainstStaticIslandsAndTheirBoxes)
{
    // With packing to others, islands added with `false` are static and keep their place.
    PackFixture fixture([](NelOperationInputT& in) { in.m_PackToOthers = true; });
    fixture.add(shape({rect(0.1, 0.1, 0.3, 0.3)}));
    fixture.add(shape({rect(0.6, 0.6, 0.8, 0.8)}));
    fixture.add(shape({rect(0.0, 0.0, 0.2, 0.2)}), false);
    fixture.add(shape({rect(0.9, 0.0, 1.0, 0.1)}), false);
    ASSERT_TRUE(fixture.initialize().empty());
    // One flag per island: two packed islands and then two static ones.
    fixture.context->resetIslandFlags(4);

    // Island 0 stays over the first static island; island 1 moves 0.3 right, past the box.
    PackSolutionT solution;
    solution.resetToIdentity(2);
    // Island 1 moves from 0.6..0.8 to 0.9..1.1 in x and ends past the unit box. It stays at
    // 0.6..0.8 in y, clear of the static square at 0.9..1.0 x 0..0.1. Island 0 at 0.1..0.3 still
    // overlaps the static square at 0..0.2, so both of them get the overlapping flag.
    solution.m_Placements[1].m_LocationX = 0.3;
    fixture.context->flagPackedIslands(solution, true, true);
    EXPECT_EQ(*fixture.context->islandFlags(),
              (std::vector<int>{ISLAND_FLAG_OVERLAPPING, ISLAND_FLAG_OUTSIDE_TARGET_BOX, ISLAND_FLAG_OVERLAPPING, 0}));
    fixture.drain();
    ASSERT_EQ(fixture.handler.messages.size(), 1u);
    EXPECT_EQ(fixture.handler.at<NelProgressReportMessageT>(0).m_ProgressCode, OVERLAP_CHECK);

    // A placement that names no island is refused before anything is flagged.
    solution.m_Placements[1].m_IslandIndex = 7;
    EXPECT_THROW(fixture.context->flagPackedIslands(solution, false, true), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Threads, Overlaps, ::testing::Values(1, 8));

TEST(AreaOverlap, InsideBox)
{
    // Containment tolerates rounding in the order of 1e-16 at unit size. Near 1000, an excess of
    // 1e-13 is still inside while 1e-8 is not. Zero width and NaN bounds count as outside.
    const BoxT box{0, 0, 1, 1};
    EXPECT_TRUE(isInsideBox(box, box));
    EXPECT_FALSE(isInsideBox(BoxT{0, 0, 1 + 1e-9, 1}, box));
    EXPECT_FALSE(isInsideBox(BoxT{0.5, 0.2, 0.5, 0.4}, box));  // no width
    EXPECT_FALSE(isInsideBox(BoxT{0.1, std::nan(""), 0.5, 0.4}, box));
    EXPECT_TRUE(isInsideBox(BoxT{0.1, 0.1, 0.5, 0.4}, box));
    // Rounding of the placement transform is inside; a distance a float UV can show is not.
    EXPECT_TRUE(isInsideBox(BoxT{-5e-17, -1e-16, 1 + 2e-16, 1}, box));
    const BoxT far{1000, 1000, 1001, 1001};
    EXPECT_TRUE(isInsideBox(BoxT{1000 - 1e-13, 1000, 1001, 1001}, far));
    EXPECT_FALSE(isInsideBox(BoxT{1000 - 1e-8, 1000, 1001, 1001}, far));
}

TEST(AreaOverlap, BodiesMeasureAreaAndCheckOverlaps)
{
    PackFixture fixture;
    // Two overlapping squares of one island count once: 1 + 1 - 0.25.
    fixture.add(shape({rect(0, 0, 1, 1), rect(0.5, 0.5, 1.5, 1.5)}));
    fixture.add(shape({rect(1.2, 1.2, 2, 2)}));
    fixture.add(shape({rect(3, 3, 3.5, 3.5)}), false);
    EXPECT_EQ(fixture.context->measureArea(), SUCCESS);
    EXPECT_EQ(fixture.context->overlapCheck(), SUCCESS);
    // 1.75 for island 0, 0.8 x 0.8 = 0.64 for island 1 and 0.25 for the static island, which is
    // measured too.
    EXPECT_NEAR(fixture.context->lastArea(), 1.75 + 0.64 + 0.25, 1e-6);  // the union is computed on a rescaled grid
    // The bounds include the static island, so the largest x is that of the square at 3..3.5.
    EXPECT_EQ(outerRingBounds(fixture.context->islandSet()).m_MaxX, 3.5);
    fixture.drain();

    ASSERT_EQ(fixture.handler.codes(),
              (std::vector<int>{MSG_PROGRESS_REPORT, MSG_AREA, MSG_PROGRESS_REPORT, MSG_ISLAND_FLAGS}));
    EXPECT_EQ(fixture.handler.at<NelProgressReportMessageT>(0).m_ProgressCode, AREA_MEASUREMENT);
    EXPECT_FLOAT_EQ(fixture.handler.at<NelAreaMessageT>(1).m_Area, 2.64f);
    EXPECT_EQ(fixture.handler.at<NelProgressReportMessageT>(2).m_ProgressCode, OVERLAP_CHECK);
    EXPECT_EQ(flagsOf(fixture.handler.at<NelIslandFlagsMessageT>(3)),
              (std::vector<int>{ISLAND_FLAG_OVERLAPPING, ISLAND_FLAG_OVERLAPPING, 0}));
}

TEST(AreaOverlap, EmptySetHasNoAreaAndNoBounds)
{
    // With no islands the bounds stay at their starting values, min at +max and max at -max, an
    // inverted box.
    PackFixture fixture;
    EXPECT_EQ(islandAreaSum(fixture.context->islandSet()), 0.0);
    const BoxT bounds = outerRingBounds(fixture.context->islandSet());
    EXPECT_EQ(bounds.m_MinX, std::numeric_limits<double>::max());
    EXPECT_EQ(bounds.m_MaxY, -std::numeric_limits<double>::max());
}
