/*
 * Tests the task packer through TaskPackerFixture. Each test sets operation input, adds islands to
 * the pack fixture, builds the task and its packer, then runs one or more pack steps and checks
 * the returned solution together with packer state the tests can reach. The shared helpers move
 * each placed island to its recorded placement, check every pair for overlap and, when the box
 * limit is on, check that each island lies inside its placement's box within 1e-6. Some tests set
 * the host's heuristic options or seed the engine's randomness before stepping, so shuffles and
 * variant exclusion repeat the same way on every run.
 */
#include "engine/params/nel_params.h"
#include "tests/engine/pack/task_packer_fixture.h"

#include <nelcore/exceptions.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <stdexcept>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// Axis-aligned rectangles and Ls of random size: their rasters cover them exactly up to the
// scan step, so placed islands kept apart by the margin never overlap.
void addRandomIslands(PackFixture& pack, int count, double minSize, double maxSize, unsigned seed, int groups = 1)
{
    // A fixed seed makes each call with the same arguments produce the same islands, so every
    // layout case starts from one island set and differs only in count, maximum size and groups.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> size(minSize, maxSize);
    for (int i = 0; i < count; ++i)
    {
        const double a = size(rng);
        const double b = size(rng);
        // Every third island (i = 0, 3, 6, ...) is an L sized by 0.5 * a, the rest are a-by-b
        // rectangles; b is drawn even for Ls, so each island always consumes two draws and later
        // sizes do not shift.
        PolygonArrayT polygons = i % 3 == 0 ? shape({lShape(0.0, 0.0, 0.5 * a)}) : shape({rect(0.0, 0.0, a, b)});
        // i % groups deals the islands round-robin over group ids 0 to groups - 1, so with groups
        // = 4 island 5 goes to group 1; with the default of 1 every island shares group 0.
        pack.add(std::move(polygons), true, i % groups);
    }
}

// The islands of the solution moved to where they were placed.
std::vector<PolygonArrayT> placedShapes(PackFixture& pack, const PackSolutionT& solution)
{
    std::vector<PolygonArrayT> shapes;
    for (const IslandPlacementT& placement : solution.m_Placements)
    {
        // at() throws on an island index outside the input instead of reading past it, and the
        // polygons are copied into a local so the pack input keeps its own shapes.
        PolygonArrayT polygons = pack.packInput().m_Islands.at(static_cast<std::size_t>(placement.m_IslandIndex)).m_Polygons;
        // Only the copy is transformed; result index k matches placement k, which the overlap
        // check relies on to name the right placements in its messages.
        placement.apply(polygons);
        shapes.push_back(std::move(polygons));
    }
    return shapes;
}

void expectNoOverlapAndInsideBoxes(PackFixture& pack, const PackSolutionT& solution, bool limitToBox)
{
    const std::vector<PolygonArrayT> shapes = placedShapes(pack, solution);
    // j starts past i, so each unordered pair is compared exactly once and an island is never
    // compared with itself.
    for (std::size_t i = 0; i < shapes.size(); ++i)
    {
        for (std::size_t j = i + 1; j < shapes.size(); ++j)
        {
            const IslandPlacementT& a = solution.m_Placements[i];
            const IslandPlacementT& b = solution.m_Placements[j];
            EXPECT_FALSE(shapes[i].overlaps(shapes[j]))
                << "islands " << a.m_IslandIndex << " at " << a.m_LocationX << "," << a.m_LocationY << " angle " << a.m_Angle << " box " << a.m_Box.m_MinX << " and " << b.m_IslandIndex << " at " << b.m_LocationX << "," << b.m_LocationY << " angle " << b.m_Angle << " box " << b.m_Box.m_MinX;
        }
        if (limitToBox)
        {
            // The envelope is computed on a non-const copy because shapes is const.
            PolygonArrayT copy = shapes[i];
            const BoxT& envelope = copy.calcEnvelope();
            const BoxT& box = solution.m_Placements[i].m_Box;
            // The 1e-6 slack absorbs rounding from moving the polygons, so an island touching its
            // box edge still passes.
            EXPECT_GE(envelope.m_MinX, box.m_MinX - 1e-6);
            EXPECT_GE(envelope.m_MinY, box.m_MinY - 1e-6);
            EXPECT_LE(envelope.m_MaxX, box.m_MaxX + 1e-6);
            EXPECT_LE(envelope.m_MaxY, box.m_MaxY + 1e-6);
        }
    }
}

// One configuration of the layout test: a name for the trace, settings applied after the shared
// margin and thread count, island count, largest island side (the smallest is fixed at 0.03) and
// number of groups.
struct LayoutCaseT
{
    const char* m_Name;
    std::function<void(NelOperationInputT&)> m_Configure;
    int m_Islands;
    double m_MaxSize;
    int m_Groups;
};

} // namespace

TEST(TaskPacker, PlacementsNeverOverlapAndStayInTheirBoxAfterEveryStep)
{
    const std::vector<LayoutCaseT> cases = {
        {"scale to fit", [](NelOperationInputT&) {}, 40, 0.2, 1},
        {"fixed scale, bottom-top", [](NelOperationInputT& in) { in.m_FixedScale = true; }, 40, 0.15, 1},
        {"fixed scale, square", [](NelOperationInputT& in) {
             in.m_FixedScale = true;
             in.m_FixedScaleStrategy = 2;
         }, 30, 0.15, 1},
        {"tiles as needed", [](NelOperationInputT& in) {
             in.m_PackingMode = 1;
             in.m_TilesInRow = 3;
         }, 40, 0.35, 1},
        {"groups together", [](NelOperationInputT& in) {
             in.m_PackingMode = 2;
             in.m_GroupingMethod = 1;
         }, 30, 0.12, 4},
        {"groups together, fixed scale", [](NelOperationInputT& in) {
             in.m_PackingMode = 2;
             in.m_GroupingMethod = 1;
             in.m_FixedScale = true;
         }, 24, 0.1, 3},
    };
    // Each case builds a fresh fixture, so no packer state, host options or tiles carry over from
    // the case before it.
    for (const LayoutCaseT& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // The shared margin and thread count are set before the case's own settings, so a case
        // could override them.
        TaskPackerFixture fixture([&](NelOperationInputT& in) {
            in.m_Margin = 0.004f;
            in.m_ThreadCount = 4;
            c.m_Configure(in);
        });
        addRandomIslands(fixture.pack, c.m_Islands, 0.03, c.m_MaxSize, 17, c.m_Groups);
        fixture.build();
        // Seeded after build and before the steps, so the shuffles and exclusions of steps 1 and 2
        // draw the same sequence on every run.
        seedEngineRandomness(5);
        const NelParams& params = fixture.packer->params();
        // Distinct box origins gathered over all three steps; the tiling checks below use how many
        // different tiles were used.
        std::set<std::pair<double, double>> tiles;
        for (int step = 0; step < 3; ++step)
        {
            // Later steps perturb the order and the variants, as the heuristic search does.
            HeuristicOptionsT& options = fixture.host->m_HeuristicOptions;
            // Step 0 runs unperturbed, step 1 shuffles (and, in packing mode 2, weights groups
            // randomly), step 2 adds variant exclusion on top.
            options.m_Shuffle = step > 0;
            options.m_RandomGroupWeight = step > 0 && params.m_PackingMode == 2;
            options.m_ExcludeVariants = step == 2;
            options.m_MaxExcludedFraction = options.m_ExclusionProbability = 0.5f;

            const PackSolutionT solution = fixture.step();
            // Any other status ends the whole test here, including the cases still waiting in the
            // table, since ASSERT returns from the test body.
            ASSERT_TRUE(solution.m_Status == 0 || solution.m_Status == 2) << solution.m_Status;
            // Without the box limit every step must fully succeed, and its divisor must equal the
            // packer's penalty height over its target height as they stand after the step.
            if (!params.m_LimitToBox)
            {
                EXPECT_EQ(solution.m_Status, 0);
                EXPECT_EQ(solution.m_Divisor, fixture.packer->m_PenaltyHeight / fixture.packer->m_TargetHeight);
            }
            EXPECT_GT(solution.m_Placements.size(), 0u);
            expectNoOverlapAndInsideBoxes(fixture.pack, solution, params.m_LimitToBox);
            for (const IslandPlacementT& placement : solution.m_Placements)
            {
                tiles.emplace(placement.m_Box.m_MinX, placement.m_Box.m_MinY);
            }
        }
        // In packing mode 1 more than one tile must be used; the second check demands that if both
        // origins (2,0) and (0,1) appear, at least four distinct origins were used.
        if (params.m_PackingMode == 1)
        {
            EXPECT_GT(tiles.size(), 1u);
            EXPECT_TRUE(tiles.count({2.0, 0.0}) == 0 || tiles.count({0.0, 1.0}) == 0 || tiles.size() > 3);
        }
        // The packer counts its steps, and the three calls above must each have counted once.
        EXPECT_EQ(fixture.packer->m_StepCount, 3);
    }
}

TEST(TaskPacker, TilesStopAtTheTileCount)
{
    TaskPackerFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 1;
        in.m_TileCount = 2;
        in.m_TilesInRow = 2;
        in.m_ThreadCount = 2;
        in.m_Margin = 0.004f;
    });
    // Thirty islands of side 0.3 to 0.45 are expected not to all fit in two tiles, so the step
    // must report status 2 and place fewer than 30.
    addRandomIslands(fixture.pack, 30, 0.3, 0.45, 3);
    fixture.build();
    const PackSolutionT solution = fixture.step();
    EXPECT_EQ(solution.m_Status, 2);
    std::set<double> columns;
    for (const IslandPlacementT& placement : solution.m_Placements)
    {
        columns.insert(placement.m_Box.m_MinX);
        EXPECT_EQ(placement.m_Box.m_MinY, 0.0);
    }
    // With two tiles in a row, every placement must lie in the bottom row, in the tile at MinX 0
    // or the one at MinX 1.
    EXPECT_EQ(columns, (std::set<double>{0.0, 1.0}));
    EXPECT_LT(solution.m_Placements.size(), 30u);
    expectNoOverlapAndInsideBoxes(fixture.pack, solution, true);
}

TEST(TaskPacker, AGroupGivenUpLeavesNoPlacementBehind)
{
    TaskPackerFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 2;
        in.m_GroupingMethod = 1;
        in.m_FixedScale = true;
        in.m_ThreadCount = 2;
        in.m_Margin = 0.002f;
    });
    for (int i = 0; i < 3; ++i)
    {
        fixture.pack.add(shape({rect(0, 0, 0.1, 0.1)}), true, 1);
    }
    // The square fits the box once, the strip never: every attempt after the first finds the
    // square's earlier place taken, until the square cannot be placed at all.
    fixture.pack.add(shape({rect(0, 0, 0.6, 0.6)}), true, 5);
    // A 1.2-long strip exceeds the unit box's side whichever way it lies, so group 5 can never be
    // completed.
    fixture.pack.add(shape({rect(0, 0, 1.2, 0.1)}), true, 5);
    fixture.build();
    const PackSolutionT solution = fixture.step();
    EXPECT_EQ(solution.m_Status, 2);
    std::set<std::int64_t> placed;
    for (const IslandPlacementT& placement : solution.m_Placements)
    {
        placed.insert(placement.m_IslandIndex);
    }
    // Only the three group-1 squares, indices 0 to 2 in the order added, may remain; the group-5
    // square placed by an early attempt must be gone.
    EXPECT_EQ(placed, (std::set<std::int64_t>{0, 1, 2}));
    expectNoOverlapAndInsideBoxes(fixture.pack, solution, true);
}

TEST(TaskPacker, AnIslandThatFindsNoPlaceBesideItsGroupStartsTheNextAttempt)
{
    // Groups together in the unit box: the square goes first (the larger hull) and fits in many
    // places, the strip beside it in none. Each attempt that failed at the strip used to start
    // with the square again, one place further on, until the square had tried every place; now
    // the strip starts the next attempt and the group is given up at once.
    TaskPackerFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 2;
        in.m_GroupingMethod = 1;
        in.m_FixedScale = true;
        in.m_Margin = 0.002f;
    });
    fixture.pack.add(shape({rect(0, 0, 0.3, 0.3)}), true, 5);
    fixture.pack.add(shape({rect(0, 0, 1.2, 0.05)}), true, 5);
    fixture.build();
    const PackSolutionT solution = fixture.step();
    EXPECT_EQ(solution.m_Status, 2);
    // The group is given up, and since it is the only group nothing is placed.
    EXPECT_TRUE(solution.m_Placements.empty());
    // What the abandoned attempts left behind: the square of the first, no more.
    const ScanlinesContainerT& abandoned = fixture.packer->m_EarlierClusters;
    double covered = 0.0;
    // Each row holds begin/end pairs of covered spans; summing span length times the scan step
    // estimates the covered area.
    for (std::size_t r = 0; r < abandoned.rowCount(); ++r)
    {
        const ScanlineRefT row = abandoned.row(r);
        // i + 1 < size stops before an unpaired trailing entry.
        for (std::size_t i = 0; i + 1 < row.size(); i += 2)
        {
            covered += static_cast<double>(row[i + 1] - row[i]) * static_cast<double>(abandoned.step());
        }
    }
    // One 0.3 square covers 0.09; the bounds allow raster rounding and margin but not a second
    // square, which would bring the total to about 0.18.
    EXPECT_GT(covered, 0.09);
    EXPECT_LT(covered, 0.12);
}

TEST(TaskPacker, VariantExclusionNeverExcludesAllOrMoreThanHalf)
{
    TaskPackerFixture fixture([](NelOperationInputT& in) { in.m_ThreadCount = 2; });
    fixture.pack.add(shape({rect(0, 0, 0.1, 0.2)}));
    fixture.build();
    seedEngineRandomness(21);
    TaskPackerT& packer = *fixture.packer;
    HeuristicOptionsT& options = fixture.host->m_HeuristicOptions;
    options.m_ExcludeVariants = true;
    options.m_MaxExcludedFraction = 0.5f;
    options.m_ExclusionProbability = 0.5f;
    // One raster reused for n identical variants, so only the exclusion can make the packer prefer
    // one variant over another.
    const IslandVariantT& source = fixture.pack.packInput().m_Islands[0].getVariants(fixture.task->m_Request).m_Variants[0];
    // The cap n / 2 is 0, 1, 2 and 2 for n = 1, 2, 4 and 5, so a single variant can never be
    // excluded and five allow at most two.
    for (const std::size_t n : {1u, 2u, 4u, 5u})
    {
        IslandVariantsT variants;
        for (std::size_t v = 0; v < n; ++v)
        {
            variants.m_Variants.emplace_back(v, source.m_Raster);
        }
        TaskIslandT island(fixture.pack.packInput().m_Islands[0]);
        island.m_pVariants = &variants;
        packer.m_LargestVariantCount = n;
        packer.m_pDevice->prepareBatch();
        std::size_t most = 0;
        // 200 draws at probability 0.5 give the exclusion many chances to reach the cap, which the
        // check after the loop requires.
        for (int draw = 0; draw < 200; ++draw)
        {
            const PlacementResultT result = packer.findBestPlacement(island);
            // Both bounds must hold on every draw, and the chosen variant must be one that was not
            // excluded.
            ASSERT_LT(packer.m_ExcludedCount, std::max<std::size_t>(n, 1));
            ASSERT_LE(packer.m_ExcludedCount, n / 2);
            ASSERT_GE(result.m_Variant, 0);
            EXPECT_EQ(packer.m_ExcludedVariants[static_cast<std::size_t>(result.m_Variant)], 0);
            most = std::max(most, packer.m_ExcludedCount);
        }
        EXPECT_EQ(most, n / 2);
    }
}

TEST(TaskPacker, AWorkingBoxShrunkToNothingIsRefused)
{
    TaskPackerFixture fixture([](NelOperationInputT& in) {
        in.m_PixelMargin = 2.0f;
        in.m_PixelPadding = 600.0f;
    });
    fixture.pack.add(shape({rect(0, 0, 0.1, 0.1)}));
    try
    {
        fixture.build();
        // Reached only if build did not throw; an exception of another type is not caught here and
        // fails the test as well.
        FAIL() << "no failure";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Invalid target box encountered");
    }
}

TEST(TaskPacker, ACancelledOperationStopsTheStep)
{
    TaskPackerFixture fixture;
    addRandomIslands(fixture.pack, 5, 0.05, 0.1, 2);
    fixture.build();
    // Cancelling after build and before the step must make packStep throw rather than return a
    // partial solution.
    fixture.pack.context->cancel();
    PackSolutionT solution;
    EXPECT_THROW(fixture.packer->packStep(fixture.task->m_Request, solution), OpCancelledExceptionT);
}

TEST(TaskPacker, TheLayoutOfIslandsPackedScaledDownIsDividedIntoTheBoxAlike)
{
    // The same islands packed at half their size, with half the margin, make a layout about half
    // as large: the box it is divided into expects the scaled islands' area, not their own.
    TaskPackerFixture fixture([](NelOperationInputT& in) {
        in.m_Margin = 0.004f;
        in.m_ThreadCount = 1;
    });
    addRandomIslands(fixture.pack, 40, 0.03, 0.2, 17, 1);
    fixture.build();
    // First step at the task's own request gives the reference divisor.
    const double ownDivisor = fixture.step().m_Divisor;
    // Half the margin and 0.5 as the request's second value; the divisor ratio must land within
    // 0.05 of 0.5, so an own divisor of 2.0 allows 0.9 to 1.1 here.
    fixture.task->m_Request = PackRequestT{0.5 * fixture.task->m_Request.m_Margin, 0.5};
    const PackSolutionT half = fixture.step();
    ASSERT_EQ(half.m_Status, 0);
    EXPECT_NEAR(half.m_Divisor / ownDivisor, 0.5, 0.05);
    expectNoOverlapAndInsideBoxes(fixture.pack, half, false);
}
