/*
 * Checks how pack solutions and island placements combine and transform. Solutions are merged
 * (status, areas, bounding box and appended placements), compared with isWorseThan, moved and
 * reset. A placement is traced by hand through scale, turn about a pivot, move, divide and post
 * offset. The placement is then converted to the single-precision interface record, and the record
 * must put points, including those of islands thousands of units from the origin, where the
 * placement does within a computed slack.
 */
#include "engine/pack/pack_solution.h"
#include "tests/engine/geometry/shapes.h"
#include "tests/engine/pack/packed_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// Builds a solution with the given status, areas and box, plus `placements` identity placements
// numbered from 0.
PackSolutionT solution(int status, double placed, double used, BoxT box, int placements)
{
    PackSolutionT s;
    s.m_Status = status;
    s.m_PlacedArea = placed;
    s.m_UsedArea = used;
    s.m_Box = box;
    s.resetToIdentity(static_cast<std::size_t>(placements));
    return s;
}

TEST(PackSolution, MergeCombinesStatuses)
{
    struct Case
    {
        int mine, other, merged;
    };
    // Each row is mine, other and the status mine must hold after merging other. A -1 mine takes
    // the other's status. 1 wins over 0 and 2, and 2 wins over 0. Merging -1 into 0 gives 1, while
    // merging it into 2 keeps 2.
    for (const Case& c : {Case{-1, 0, 0}, Case{-1, 2, 2}, Case{-1, -1, -1}, Case{0, 0, 0}, Case{0, 2, 2},
                          Case{2, 0, 2}, Case{0, 1, 1}, Case{2, 1, 1}, Case{0, -1, 1}, Case{2, -1, 2}})
    {
        // Zero areas and inverted boxes on both sides, so only the status can change.
        PackSolutionT s = solution(c.mine, 0, 0, invertedBox(), 0);
        s.merge(solution(c.other, 0, 0, invertedBox(), 0));
        EXPECT_EQ(s.m_Status, c.merged) << c.mine << " + " << c.other;
    }
}

TEST(PackSolution, MergeAppendsPlacementsAddsAreasAndJoinsBoxes)
{
    PackSolutionT run;
    run.m_Scale = 0.5;
    run.m_pExportedSolutions = std::make_unique<ArrayT<NelIslandPackSolutionT>>();
    // Merging drops the exported solutions even though the merged-in solution carries none.
    run.merge(solution(0, 2.0, 3.0, BoxT{0, 0, 1, 1}, 2));
    EXPECT_EQ(run.m_Status, 0);
    EXPECT_EQ(run.m_pExportedSolutions, nullptr);
    // Areas add (2 + 1 = 3 placed, 3 + 1.5 = 4.5 used), while the receiver's own scale of 0.5 is
    // kept.
    run.merge(solution(0, 1.0, 1.5, BoxT{1, 0, 2, 1}, 1));
    EXPECT_EQ(run.m_PlacedArea, 3.0);
    EXPECT_EQ(run.m_UsedArea, 4.5);
    EXPECT_EQ(run.m_Scale, 0.5);
    ASSERT_EQ(run.m_Placements.size(), 3u);
    // Appended placements keep their own indices: the second solution's single identity placement
    // stays island 0 at position 2.
    EXPECT_EQ(run.m_Placements[2].m_IslandIndex, 0);
    // The union of boxes (0,0)-(1,1) and (1,0)-(2,1).
    EXPECT_TRUE(boxNearlyEqual(run.m_Box, BoxT{0, 0, 2, 1}));

    // A fresh solution holds the inverted box; merging it must not stretch the box to infinity.
    run.merge(PackSolutionT());
    EXPECT_TRUE(boxNearlyEqual(run.m_Box, BoxT{0, 0, 2, 1}));
    // The status goes from 0 to 1, the outcome the table gives for merging -1 into 0.
    EXPECT_EQ(run.m_Status, 1);
}

TEST(PackSolution, WorseMeansLessPlacedOrAsMuchPlacedInMoreSpace)
{
    const PackSolutionT a = solution(0, 2.0, 4.0, unitBox(), 0);
    const PackSolutionT b = solution(0, 2.0, 5.0, unitBox(), 0);
    const PackSolutionT c = solution(0, 2.5, 9.0, unitBox(), 0);
    // Equal placed area (2.0), so the larger used area (5 over 4) is worse.
    EXPECT_TRUE(b.isWorseThan(a));
    EXPECT_FALSE(a.isWorseThan(b));
    // More placed area wins even when it uses more than twice the space (2.5 in 9 against 2 in 4).
    EXPECT_TRUE(a.isWorseThan(c));
    // The comparison is strict: a solution is never worse than itself.
    EXPECT_FALSE(a.isWorseThan(a));
}

TEST(PackSolution, MoveAssignmentTakesPlacementsAndExportedSolutions)
{
    PackSolutionT thread = solution(2, 1.0, 2.0, BoxT{0, 0, 3, 3}, 4);
    thread.m_Divisor = 2.0;
    thread.m_pExportedSolutions = std::make_unique<ArrayT<NelIslandPackSolutionT>>();
    PackSolutionT best = solution(0, 9.0, 9.0, unitBox(), 1);
    best = std::move(thread);
    EXPECT_EQ(best.m_Status, 2);
    EXPECT_EQ(best.m_Divisor, 2.0);
    EXPECT_EQ(best.m_Placements.size(), 4u);
    EXPECT_NE(best.m_pExportedSolutions, nullptr);
    EXPECT_TRUE(boxNearlyEqual(best.m_Box, BoxT{0, 0, 3, 3}));
    EXPECT_TRUE(thread.m_Placements.empty());  // the thread reuses its solution for the next step

    // After reset: status -1, no placements, no exported solutions and an empty box.
    best.reset();
    EXPECT_EQ(best.m_Status, -1);
    EXPECT_TRUE(best.m_Placements.empty());
    EXPECT_EQ(best.m_pExportedSolutions, nullptr);
    EXPECT_TRUE(best.m_Box.isEmpty());
}

TEST(PackSolution, IdentityPlacementsAndUnitConversions)
{
    PackSolutionT s;
    s.resetToIdentity(3);
    ASSERT_EQ(s.m_Placements.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        const IslandPlacementT& p = s.m_Placements[i];
        EXPECT_EQ(p.m_IslandIndex, static_cast<std::int64_t>(i));
        EXPECT_EQ(p.m_Scale, 1.0);
        EXPECT_EQ(p.m_Divisor, 1.0);
        EXPECT_TRUE(boxNearlyEqual(p.m_Box, unitBox()));
        // An identity placement leaves a point's y unchanged.
        EXPECT_EQ(p.apply(PointT(0.3, 0.7)).y(), 0.7);
    }
    s.resetToIdentity(0);
    EXPECT_TRUE(s.m_Placements.empty());

    s.m_Scale = 3.0;
    s.m_Divisor = 2.0;
    // With scale 3 and divisor 2, the expected values fit lengths times 3 / 2 (4 → 6) and areas
    // times the square of that (4 × 2.25 = 9).
    EXPECT_DOUBLE_EQ(s.areaAtScale(4.0), 9.0);
    EXPECT_DOUBLE_EQ(s.toTargetUnits(4.0), 6.0);
}

// Scale 2, a quarter turn about (1, 0), location (3, 1) for raster min (0.5, 0.25), divisor 4,
// post offset (10, 20). The point (1, 1): scaled (2, 2); about the pivot (1, 2) turns to (-2, 1),
// so (-1, 1); moved by (2.5, 0.75) to (1.5, 1.75); divided to (0.375, 0.4375); offset to
// (10.375, 20.4375).
IslandPlacementT handWorkedPlacement()
{
    IslandPlacementT p;
    // Sets a bit above the low 32. The record's index comes out as 5, so only the low 32 bits
    // carry over.
    p.m_IslandIndex = (std::int64_t{1} << 32) + 5;
    p.m_Scale = 2.0;
    // The quarter turn, in radians.
    p.m_Angle = 1.5707963267948966;
    p.m_PivotX = 1.0;
    p.m_PivotY = 0.0;
    p.m_RasterMinX = 0.5;
    p.m_RasterMinY = 0.25;
    p.m_LocationX = 3.0;
    p.m_LocationY = 1.0;
    p.m_PostOffsetX = 10.0;
    p.m_PostOffsetY = 20.0;
    p.m_Divisor = 4.0;
    return p;
}

TEST(PackSolution, PlacementTransformMatchesTheHandWorkedPoint)
{
    const IslandPlacementT placement = handWorkedPlacement();
    const PointT moved = placement.apply(PointT(1, 1));
    EXPECT_NEAR(moved.x(), 10.375, 1e-12);
    EXPECT_NEAR(moved.y(), 20.4375, 1e-12);

    PolygonArrayT square = shape({rect(0, 0, 1, 1)});
    placement.apply(square);
    // The unit square comes out 0.5 wide and high (scale 2 over divisor 4), with the corner (1, 1)
    // at the hand-worked point.
    EXPECT_TRUE(boxNearlyEqual(square.calcEnvelope(), BoxT{10.375, 19.9375, 10.875, 20.4375}));

    // The interface record, applied in the order its declaration gives, lands on the same point.
    const NelIslandPackSolutionT r = PackSolutionT::toIslandPackSolution(placement);
    EXPECT_EQ(r.m_IslandIndex, 5);
    // The record's offset is location minus raster minimum: 3 − 0.5 and 1 − 0.25.
    EXPECT_EQ(r.m_Offset[0], 2.5f);
    EXPECT_EQ(r.m_Offset[1], 0.75f);
    // Scale the point (1, 1), then subtract the pivot, turn, add the pivot back, move by the
    // offset, divide and add the post offset. The looser 1e-6 bound allows for the record's float
    // fields.
    const double qx = 1.0 * r.m_Scale - r.m_Pivot[0];
    const double qy = 1.0 * r.m_Scale - r.m_Pivot[1];
    const double c = std::cos(r.m_Angle);
    const double s = std::sin(r.m_Angle);
    const double x = (r.m_Pivot[0] + c * qx - s * qy + r.m_Offset[0]) / r.m_Divisor + r.m_PostOffset[0];
    const double y = (r.m_Pivot[1] + s * qx + c * qy + r.m_Offset[1]) / r.m_Divisor + r.m_PostOffset[1];
    EXPECT_NEAR(x, 10.375, 1e-6);
    EXPECT_NEAR(y, 20.4375, 1e-6);
}

// A value a fraction of a float step above the float nearest to it, so that narrowing it to the
// record's single precision rounds it by about that fraction.
double offGrid(double value, double fraction)
{
    const float nearest = static_cast<float>(value);
    // The next float above. A negative fraction puts the value below the nearest float, as in the
    // scale-rounded-down case.
    const float next = std::nextafter(nearest, std::numeric_limits<float>::infinity());
    return static_cast<double>(nearest) + fraction * (static_cast<double>(next) - static_cast<double>(nearest));
}

// Islands far from the origin, at scales up to a searched two thousand: pivot and offset in the
// thousands, where floats lie up to a thousandth apart, while margins are a few thousandths. The
// record must still put the island's points where the placement does: up to half a float step of
// its post offset and the narrowing over the points' distance from the pivot.
TEST(PackSolution, RecordKeepsFarIslandsWhereThePlacementPutsThem)
{
    struct Case
    {
        const char* what;
        double scale, islandScale, angle, pivotX, pivotY, offsetX, offsetY, divisor, postX, postY;
    };
    // Each row gives the scale, the island scale folded in by the conversion, the angle, the
    // pivot, the move, the divisor and the post offset. Rows use off-grid values, searched-looking
    // scales up to 2134 and pivots past 32768.
    const Case cases[] = {
        {"turned", offGrid(2.0001, 0.45), 1.0, offGrid(3.0, 0.45), offGrid(4000.3, 0.45), offGrid(-3900.6, 0.45),
         -4000.0, 3900.0, 1.0, 0.0, 1.0},
        {"scale rounded down", offGrid(2.0001, -0.45), 1.0, offGrid(3.0, 0.45), offGrid(4000.3, 0.45),
         offGrid(-3900.6, 0.45), -4000.0, 3900.0, 1.0, 0.0, 1.0},
        {"other quadrant", offGrid(2.0001, 0.45), 1.0, offGrid(2.0, 0.45), offGrid(-4000.3, 0.45),
         offGrid(-3900.6, -0.45), 4000.0, 3900.0, 1.0, 0.0, 1.0},
        {"unturned, divided", offGrid(2.0003, 0.45), 1.0, 0.0, offGrid(-4000.3, 0.45), offGrid(3990.7, 0.45), 4000.0,
         -3990.0, 2.80287933, 2.0, 0.0},
        {"normalised, divided", offGrid(1.00002, 0.45), offGrid(1.37, 0.3), offGrid(2.9995, 0.45),
         offGrid(1020.1265, 0.45), offGrid(1000.5056, 0.4), -1020.0, -1000.0, 0.0195697136, 0.393518209, 0.250841051},
        {"pivot at 29042", offGrid(86.7567, 0.45), 1.0, offGrid(0.621824, 0.4), offGrid(6367.4, 0.45),
         offGrid(29042.2, 0.45), -6367.0, -29042.0, 1.0, 0.0, 1.0},
        {"scale 1, divided", 1.0, 1.0, offGrid(-1.0074, 0.45), offGrid(-833.4457, 0.4), offGrid(-832.1543, 0.45),
         833.0, 832.0, 0.402090609, 0.0, 1.0},
        {"searched scale 2134", 2133.6897012345, 1.0, 4.08635330123, 4513.6157213, 2058.7248521, -4513.0395517,
         -2057.8627913, 1.0, 0.2, -0.7},
        {"pivot beyond 32768", 40.397778758930116, 1.0, 6.021385919380435, 36149.1641377, 27802.5021933,
         -36149.0977123, -27802.5019917, 1.0, 0.2, -0.7},
        {"normalised at scale 1470", 1470.123456789, 0.73125, 1.2345678901, 9074.66504321, 16688.6562789,
         -9074.58496123, -16688.6582345, 1.0, 0.2, -0.7},
        {"divided at scale 3", 3.000000123, 1.0, 0.7853981633974483, 3216.74878123, 2450.91431987, -3205.46484321,
         -2441.71411123, 7.3000001, 0.2, -0.7},
    };
    for (const Case& k : cases)
    {
        IslandPlacementT placement;
        placement.m_IslandIndex = 3;
        placement.m_Scale = k.scale;
        placement.m_Angle = k.angle;
        placement.m_PivotX = k.pivotX;
        placement.m_PivotY = k.pivotY;
        placement.m_RasterMinX = offGrid(0.125, 0.3);
        placement.m_RasterMinY = offGrid(0.375, 0.3);
        // Location is offset plus raster minimum, so the record's location-minus-minimum gives
        // back the row's offset.
        placement.m_LocationX = k.offsetX + placement.m_RasterMinX;
        placement.m_LocationY = k.offsetY + placement.m_RasterMinY;
        placement.m_Divisor = k.divisor;
        placement.m_PostOffsetX = k.postX;
        placement.m_PostOffsetY = k.postY;
        // The record is built from the placement with the island scale passed separately.
        const NelIslandPackSolutionT r = PackSolutionT::toIslandPackSolution(placement, k.islandScale);

        IslandPlacementT exact = placement;
        // The reference placement folds the island scale into its own scale, in full double
        // precision.
        exact.m_Scale = k.scale * k.islandScale;
        // The pivot point and points up to a tenth of the box from it.
        const double reach = 0.1 * k.divisor / exact.m_Scale;
        const double tolerance = nelcore::testing::transportSlack(r, 0.3);
        // Dividing the pivot by the scale gives the source point that scaling sends onto the
        // pivot.
        const double centreX = k.pivotX / exact.m_Scale;
        const double centreY = k.pivotY / exact.m_Scale;
        for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {reach, 0.0}, {0.0, -reach}, {-reach, reach}})
        {
            const double u = centreX + dx;
            const double v = centreY + dy;
            const PointT want = exact.apply(PointT(u, v));
            const auto got = nelcore::testing::placePoint(r, u, v);
            // Distance between where the record and the exact placement put the same point.
            EXPECT_LE(std::hypot(got[0] - want.x(), got[1] - want.y()), tolerance)
                << k.what << ": point " << dx << ", " << dy;
        }
    }
}

} // namespace
