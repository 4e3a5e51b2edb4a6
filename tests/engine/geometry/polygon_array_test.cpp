#include "engine/core/constants.h"
#include "engine/geometry/polygon_array.h"
#include "tests/engine/geometry/shapes.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

struct MergeCase
{
    const char* name;
    std::vector<PolygonT> polygons;
    std::size_t polygonsAfter;
    std::size_t holesOfFirst;
    double area;
};

// A triangle and a face of almost no area (1.3e-8) along its edge, from a real island: Boost's union
// of the two came back as the thin face alone. The triangle holds the face, which adds nothing.
std::vector<PolygonT> triangleWithFlatFaceOnItsEdge()
{
    const PointT a(5.8100013732910156, 0.73888182640075684);
    const PointT b(5.2714495658874512, 3.8832573890686035);
    const PointT c(3.6541001796722412, 1.987938404083252);
    const PointT m(5.486870288848877, 2.625507116317749);
    return {PolygonT{{a, c, b, a}}, PolygonT{{a, m, b, a}}};
}

// An island's outline whose ring crosses itself by a rounding at (0.11459, 0.49831), and the
// hull of a face over it: Boost's union of the two comes back without the outline's corner
// (0.075, 0.496), so the two must stay apart.
std::vector<PolygonT> outlineCrossingItselfUnderAHull()
{
    const PolygonT outline{{{0.076999999582767487, 0.85699999332427979},
                            {0.31799998879432678, 0.87699997425079346},
                            {0.37383518011743561, 0.56518177638306866},
                            {0.43200000008831485, 0.50799999810588359},
                            {0.43204431120753284, 0.50797281621098511},
                            {0.16004429642558099, 0.064972797614336011},
                            {0.15995569642186164, 0.065027197617292407},
                            {0.15999109709686507, 0.065084916498130516},
                            {0.11458960175514221, 0.49831366539001465},
                            {0.13741326737278284, 0.49964751823332881},
                            {0.075000002980232239, 0.49599999189376831},
                            {0.076999999582767487, 0.85699999332427979}},
                           {{{0.27603455053953441, 0.66132943194101068},
                             {0.076999999582767487, 0.85699999332427979},
                             {0.27165279517307683, 0.63881072646492609},
                             {0.27603455053953441, 0.66132943194101068}}}};
    const PolygonT hull{{{0.076999999582767487, 0.85699999332427979},
                         {0.31799998879432678, 0.87699997425079346},
                         {0.43200001120567322, 0.50800001621246338},
                         {0.15999999642372131, 0.064999997615814209},
                         {0.076999999582767487, 0.85699999332427979}}};
    return {outline, hull};
}

// Copies of one square, one of them started at another corner, after a square apart and a
// rectangle overlapping the copies: the copies add nothing, and the pieces keep the order of
// their first polygons.
std::vector<PolygonT> copiesOfOneSquare()
{
    PolygonT turned = rect(0, 0, 1, 1);
    std::rotate(turned.outer().begin(), turned.outer().begin() + 2, turned.outer().end() - 1);
    turned.outer().back() = turned.outer().front();
    return {rect(5, 5, 6, 6), rect(0, 0, 1, 1), turned, rect(0, 0, 1, 1), rect(0.5, 0.25, 2, 0.75)};
}

class MergeTable : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(MergeTable, MergesIntersectingPolygonsAndSumsTheRest)
{
    const MergeCase& c = GetParam();
    PolygonArrayT array(c.polygons);
    EXPECT_NEAR(array.calcArea(), c.area, 1e-6);  // the union rescales to integers
    ASSERT_EQ(array.polygons().size(), c.polygonsAfter);
    EXPECT_EQ(array.polygons().front().inners().size(), c.holesOfFirst);
    EXPECT_NEAR(array.getArea(), c.area, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MergeTable,
    ::testing::Values(
        MergeCase{"shifted_squares", {rect(0, 0, 1, 1), rect(0.5, 0.5, 1.5, 1.5)}, 1, 0, 1.75},
        MergeCase{"far_apart", {rect(0, 0, 1, 1), rect(5, 5, 6, 6)}, 2, 0, 2.0},
        MergeCase{"corner_touching", {rect(0, 0, 1, 1), rect(1, 1, 2, 2)}, 2, 0, 2.0},
        MergeCase{"edge_sharing", {rect(0, 0, 1, 1), rect(1, 0, 2, 1)}, 1, 0, 2.0},
        // 0 overlaps 1 and 1 overlaps 2, 0 and 2 are apart: 2 takes in 0 after 0 took in 1.
        MergeCase{"chain", {rect(0, 0, 1, 1), rect(0.9, 0, 1.9, 1), rect(1.8, 0, 2.8, 1)}, 1, 0, 2.8},
        MergeCase{"square_inside_square", {rect(0, 0, 3, 3), rect(1, 1, 2, 2)}, 1, 0, 9.0},
        MergeCase{"square_in_hole", {rectWithHole(0, 0, 3, 3, 1, 1, 2, 2), rect(1.25, 1.25, 1.75, 1.75)}, 2, 1,
                  8.25},
        // Four bars overlapping at the corners close a frame around a hole of 1 x 0.8.
        MergeCase{"frame",
                  {rect(0, 0, 3, 1.1), rect(0, 1.9, 3, 3), rect(0, 0.5, 1, 2.5), rect(2, 0.5, 3, 2.5)},
                  1,
                  1,
                  8.2},
        MergeCase{"triangle_with_flat_face_on_its_edge", triangleWithFlatFaceOnItsEdge(), 1, 0, 3.0531407},
        // A bar 2e-8 thick whose ends lie on two squares apart: too thin to unite, and held by
        // neither square but at its ends, it stays a polygon of its own.
        MergeCase{"thin_bar_between_squares",
                  {rect(0, 0, 1, 1), rect(1, 0.5 - 1e-8, 2, 0.5 + 1e-8), rect(2, 0, 3, 1)},
                  3,
                  0,
                  2.0},
        MergeCase{"outline_crossing_itself_under_a_hull", outlineCrossingItselfUnderAHull(), 2, 1, 0.3404308880},
        MergeCase{"copies_of_one_square", copiesOfOneSquare(), 2, 0, 2.5},
        MergeCase{"cells_around_a_hole", cells(3, 3, [](int i, int j) { return i != 1 || j != 1; }), 1, 1, 8.0},
        MergeCase{"cells_around_many_holes",
                  cells(21, 21, [](int i, int j) { return i % 2 == 0 || j % 2 == 0; }), 1, 100, 341.0},
        // The bars' long sides each run along two cells: the pieces are cut where the cells end.
        MergeCase{"bars_along_cells_around_a_hole",
                  {rect(0, 0, 3, 1), rect(0, 1, 1, 2), rect(2, 1, 3, 2), rect(0, 2, 3, 3)},
                  1,
                  1,
                  8.0},
        // The hole reaches the outline at the corner (2, 2): a hole that touches its outer ring.
        MergeCase{"hole_touching_the_outline",
                  cells(3, 3, [](int i, int j) { return !(i == 1 && j == 1) && !(i == 2 && j == 2); }),
                  1,
                  1,
                  7.0},
        MergeCase{"checkerboard", cells(8, 8, [](int i, int j) { return (i + j) % 2 == 0; }), 32, 0, 32.0},
        MergeCase{"fan_round_one_vertex", fan(24), 24, 0, 24 * fanTriangleArea(24)},
        // One more triangle inside the first of the fan: the two are united.
        MergeCase{"fan_with_a_triangle_over_one",
                  fan(24, {PolygonT{{{0, 0}, {0.5 * std::cos(kPi / 48), 0.5 * std::sin(kPi / 48)}, {0.5, 0}, {0, 0}}}}),
                  24,
                  0,
                  24 * fanTriangleArea(24)},
        // One more triangle beside the first, sharing its side from the centre: the two are joined.
        MergeCase{"fan_with_a_triangle_along_one",
                  fan(24, {PolygonT{{{0, 0}, {1, 0}, {std::cos(-kPi / 24), std::sin(-kPi / 24)}, {0, 0}}}}),
                  24,
                  0,
                  25 * fanTriangleArea(24)}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// A disc of 400 triangles round one vertex, its rim wobbling, each triangle reaching `span` steps
// round: with span 1 neighbours share an edge, with span 2 each overlaps the next. The points are
// placed by size and centre, and rounded to floats as UVs are.
std::vector<PolygonT> wobblyDisc(int span, double size, double cx, double cy)
{
    constexpr int kCount = 400;
    auto at = [&](double x, double y) {
        return PointT(static_cast<float>(cx + size * x), static_cast<float>(cy + size * y));
    };
    std::vector<PointT> rim;
    for (int k = 0; k < kCount; ++k)
    {
        const double a = 2.0 * kPi * k / kCount, r = 0.5 * (0.85 + 0.15 * std::sin(7.3 * k));
        rim.push_back(at(r * std::cos(a), r * std::sin(a)));
    }
    std::vector<PolygonT> polygons;
    for (int k = 0; k < kCount; ++k)
    {
        polygons.push_back(PolygonT{{at(0, 0), rim[(k + span) % kCount], rim[k], at(0, 0)}});
    }
    return polygons;
}

// An island a few millionths of a unit across merges as it does at unit size: at its own size,
// the side tests of its faces fell within a double's epsilon of 0, a disc of faces that share
// edges was taken for overlapping and came out of the union in pieces.
TEST(PolygonArray, MergeIsAlikeAtEverySize)
{
    struct SizeCase
    {
        double size, cx, cy;
    };
    const SizeCase sizes[] = {{1e-3, 0.25, 0.75}, {2e-6, 4.8e-4, 3.9e-4}, {1e-9, 1e-6, 2e-6}};
    for (int span : {1, 2})
    {
        PolygonArrayT unit(wobblyDisc(span, 1.0, 0.0, 0.0));
        const double unitArea = unit.calcArea();
        ASSERT_EQ(unit.polygons().size(), 1u);
        for (const SizeCase& c : sizes)
        {
            SCOPED_TRACE(::testing::Message() << "span " << span << ", size " << c.size);
            PolygonArrayT small(wobblyDisc(span, c.size, c.cx, c.cy));
            const double area = small.calcArea();
            EXPECT_EQ(small.polygons().size(), 1u);
            EXPECT_NEAR(area / (c.size * c.size), unitArea, 1e-3 * unitArea);
        }
    }
}

TEST(PolygonArray, CachesThrowUntilComputed)
{
    PolygonArrayT array = shape({rect(0, 0, 2, 1)});
    EXPECT_THROW(array.getArea(), InvalidValueErrorT);
    EXPECT_THROW(array.getHullArea(), InvalidValueErrorT);
    EXPECT_THROW(array.getEnvelope(), InvalidValueErrorT);
    array.calcArea();
    array.calcHullArea();
    array.calcEnvelope();
    EXPECT_DOUBLE_EQ(array.getArea(), 2.0);
    EXPECT_DOUBLE_EQ(array.getHullArea(), 2.0);
    array.invalidateCaches();
    EXPECT_THROW(array.getArea(), InvalidValueErrorT);
    EXPECT_THROW(array.getEnvelope(), InvalidValueErrorT);
}

TEST(PolygonArray, EnvelopeOfEmptyArrayOfHolesOnlyAndOfSeveralPolygons)
{
    PolygonArrayT empty;
    const BoxT inverted = empty.calcEnvelope();
    EXPECT_EQ(inverted.m_MinX, std::numeric_limits<double>::max());
    EXPECT_EQ(inverted.m_MaxY, -std::numeric_limits<double>::max());

    PolygonT holesOnly;
    holesOnly.inners().push_back(holeRing(1, 2, 3, 4));
    PolygonArrayT holes = shape({holesOnly});
    EXPECT_TRUE(boxNearlyEqual(holes.calcEnvelope(), BoxT{1, 2, 3, 4}));

    PolygonArrayT two = shape({rect(0, 0, 1, 1), rect(4, -1, 5, 0.5)});
    EXPECT_TRUE(boxNearlyEqual(two.calcEnvelope(), BoxT{0, -1, 5, 1}));
}

TEST(PolygonArray, HullAreaCoversConcaveShapesAndSeveralPolygons)
{
    PolygonArrayT two = shape({rect(0, 0, 1, 1), rect(2, 0, 3, 1)});
    EXPECT_NEAR(two.calcHullArea(), 3.0, 1e-12);
    const RingT hull = two.calcHull();
    EXPECT_GT(signedRingArea(hull), 0.0);  // closed and clockwise
    EXPECT_EQ(hull.front().x(), hull.back().x());
    EXPECT_EQ(PolygonArrayT().calcHullArea(), 0.0);
}

TEST(PolygonArray, RotationByWholeTurnsChangesNothingAndQuarterTurnIsCounterClockwise)
{
    for (double angle : {2.0 * kPi, 1e-6, -4.0 * kPi})
    {
        PolygonArrayT array = shape({rect(0.3, 0.1, 1.7, 0.9)});
        array.rotate(PointT(0.5, 0.5), angle);
        EXPECT_TRUE(sameRing(array.polygons()[0].outer(), rectRing(0.3, 0.1, 1.7, 0.9))) << angle;
    }
    RingT ring{{1, 0}};
    rotateRingAboutPoint(ring, PointT(0, 0), kPi / 2);
    EXPECT_NEAR(ring[0].x(), 0.0, 1e-15);
    EXPECT_NEAR(ring[0].y(), 1.0, 1e-15);

    PolygonArrayT array = shape({rect(0, 0, 2, 1)});
    array.calcEnvelope();
    array.calcArea();
    array.rotate(PointT(0, 0), kPi / 2);
    EXPECT_THROW(array.getEnvelope(), InvalidValueErrorT);
    EXPECT_DOUBLE_EQ(array.getArea(), 2.0);
    EXPECT_TRUE(boxNearlyEqual(array.calcEnvelope(), BoxT{-1, 0, 0, 2}));
}

TEST(PolygonArray, TransformsKeepValidCachesInStep)
{
    PolygonArrayT array = shape({rect(1, 1, 2, 3)});
    array.calcArea();
    array.calcHullArea();
    array.calcEnvelope();

    array.scale(2, 3);
    EXPECT_DOUBLE_EQ(array.getArea(), 12.0);
    EXPECT_DOUBLE_EQ(array.getHullArea(), 12.0);
    EXPECT_TRUE(boxNearlyEqual(array.getEnvelope(), BoxT{2, 3, 4, 9}));

    array.translate(PointT(-2, 1));
    EXPECT_TRUE(boxNearlyEqual(array.getEnvelope(), BoxT{0, 4, 2, 10}));

    array.swapXY();
    EXPECT_TRUE(boxNearlyEqual(array.getEnvelope(), BoxT{4, 0, 10, 2}));

    // The cached values agree with freshly computed ones.
    PolygonArrayT fresh(array.polygons());
    EXPECT_TRUE(boxNearlyEqual(fresh.calcEnvelope(), array.getEnvelope()));
    EXPECT_NEAR(fresh.sumAreas(), -12.0, 1e-12);  // swapping the axes mirrors, rings are not re-oriented
}

TEST(PolygonArray, OverlapsWhenOutlinesMeetOrOneContainsTheOther)
{
    const PolygonArrayT frame = shape({rectWithHole(0, 0, 3, 3, 1, 1, 2, 2)});
    EXPECT_TRUE(frame.overlaps(shape({rect(3, 0, 4, 1)})));          // shared edge
    EXPECT_TRUE(frame.overlaps(shape({rect(-1, -1, 4, 4)})));        // frame within it
    EXPECT_TRUE(frame.overlaps(shape({rect(0.2, 0.2, 0.8, 0.8)})));  // within the frame
    EXPECT_FALSE(frame.overlaps(shape({rect(1.2, 1.2, 1.8, 1.8)}))); // inside the hole
    EXPECT_FALSE(frame.overlaps(shape({rect(5, 5, 6, 6), rect(-3, 0, -2, 1)})));
    EXPECT_TRUE(frame.overlaps(shape({rect(5, 5, 6, 6), rect(2.5, 2.5, 3.5, 3.5)})));
}

// A ring running (0,0) up to (0,1) with a kink at (0, 0.5) bent by the given angle.
RingT kinkedSquare(double kinkAngle)
{
    const double kinkX = 0.5 * std::tan(kinkAngle);
    return RingT{{0, 0}, {kinkX, 0.5}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
}

TEST(PolygonArraySimplify, DropsPointsWhereTheOutlineTurnsNoMoreThanTheTolerance)
{
    const double tolerance = 0.003490658503988659;
    struct Case
    {
        double kink;
        std::size_t points;
    };
    // The kink turns twice its angle at (kinkX, 0.5) and once at each end of the side; the ends
    // then turn by more than 90 degrees anyway, so the kink point alone decides.
    // A kink that bends outwards stays however little it turns: the straight side would cut the
    // tip off the shape, and the outline packs the island.
    for (const Case& c : {Case{0.0, 5}, Case{tolerance * 0.45, 5}, Case{tolerance * 0.55, 6}, Case{0.1, 6},
                          Case{-tolerance * 0.45, 6}, Case{-1e-9, 6}})
    {
        PolygonArrayT array = shape({PolygonT{kinkedSquare(c.kink)}});
        array.simplify();
        EXPECT_EQ(array.polygons()[0].outer().size(), c.points) << c.kink;
        EXPECT_GT(signedRingArea(array.polygons()[0].outer()), 0.0);
    }
}

TEST(PolygonArraySimplify, SimplifiesHolesAsHolesAndKeepsDegenerateRings)
{
    PolygonT polygon = rect(0, 0, 4, 4);
    RingT hole = holeRing(1, 1, 3, 3);
    hole.insert(hole.begin() + 1, PointT(2, 1));  // on the bottom side of the hole
    polygon.inners().push_back(hole);
    PolygonArrayT array = shape({polygon});
    array.simplify();
    const RingT& simplified = array.polygons()[0].inners()[0];
    EXPECT_EQ(simplified.size(), 5u);
    EXPECT_LT(signedRingArea(simplified), 0.0);
    EXPECT_NEAR(std::abs(signedRingArea(simplified)), 4.0, 1e-12);

    // A point of the hole's side that bends into the hole stays: the shape reaches it.
    for (const auto& [bendY, points] : {std::pair{1.0005, 6u}, std::pair{0.9995, 5u}})
    {
        PolygonT bent = rect(0, 0, 4, 4);
        RingT bentHole = holeRing(1, 1, 3, 3);
        bentHole.insert(bentHole.begin() + 1, PointT(2, bendY));
        bent.inners().push_back(bentHole);
        PolygonArrayT bentArray = shape({bent});
        bentArray.simplify();
        EXPECT_EQ(bentArray.polygons()[0].inners()[0].size(), points) << bendY;
    }

    // A start point in the middle of a straight side moves to the side's end, but not when it
    // sticks out of the shape.
    PolygonArrayT outwardStart = shape({PolygonT{RingT{{-1e-4, 0.5}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {-1e-4, 0.5}}}});
    outwardStart.simplify();
    EXPECT_EQ(outwardStart.polygons()[0].outer().size(), 6u);

    PolygonArrayT midStart = shape({PolygonT{RingT{{0, 0.5}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0.5}}}});
    midStart.simplify();
    EXPECT_EQ(midStart.polygons()[0].outer().size(), 5u);
    EXPECT_NEAR(signedRingArea(midStart.polygons()[0].outer()), 1.0, 1e-12);

    // Collinear points only: the simplified form is not a ring, so the ring stays.
    const RingT flat{{0, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 0}};
    PolygonArrayT degenerate = shape({PolygonT{flat}});
    degenerate.simplify();
    EXPECT_TRUE(sameRing(degenerate.polygons()[0].outer(), flat));
}

TEST(FindOuterRing, FindsTheOneRingNoOtherContains)
{
    EXPECT_EQ(findOuterRing({holeRing(1, 1, 2, 2), rectRing(0, 0, 5, 5), holeRing(3, 3, 4, 4)}), 1);
    EXPECT_EQ(findOuterRing({rectRing(0, 0, 1, 1), rectRing(2, 0, 3, 1)}), -1);
    EXPECT_EQ(findOuterRing({}), -1);
    // A ring starting on the other's boundary is not inside it.
    EXPECT_EQ(findOuterRing({rectRing(0, 0, 2, 2), RingT{{0, 1}, {0.5, 1.5}, {1, 1}, {0, 1}}}), -1);
    // An empty ring has no first point; it is skipped and never the outer ring.
    EXPECT_EQ(findOuterRing({RingT{}, rectRing(0, 0, 2, 2), holeRing(0.5, 0.5, 1, 1)}), 1);
    EXPECT_EQ(findOuterRing({RingT{}}), -1);
}

TEST(PolygonArea3d, AreaOfPlanarPolygonOpenOrClosed)
{
    const std::vector<Point3fT> open{{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}};
    std::vector<Point3fT> closed = open;
    closed.push_back(open.front());
    EXPECT_FLOAT_EQ(polygonArea3d(open), 1.0f);
    EXPECT_FLOAT_EQ(polygonArea3d(closed), 1.0f);
    EXPECT_FLOAT_EQ(polygonArea3d({{0, 0, 0}, {0, 2, 0}, {0, 0, 2}}), 2.0f);
    EXPECT_EQ(polygonArea3d({{0, 0, 0}, {1, 1, 1}}), 0.0f);
    // Legs of 1e10: the squared cross product (1e40) lies beyond float.
    EXPECT_FLOAT_EQ(polygonArea3d({{0, 0, 0}, {1e10f, 0, 0}, {0, 1e10f, 0}}), 5e19f);
}

TEST(Box, HelpersAndTiles)
{
    BoxT box{0, 0, 2, 1};
    EXPECT_EQ(box.center().x(), 1.0);
    box.inflate(0.5);
    EXPECT_TRUE(boxNearlyEqual(box, BoxT{-0.5, -0.5, 2.5, 1.5}));
    box.resize(1, 1);
    EXPECT_TRUE(boxNearlyEqual(box, BoxT{0.5, 0, 1.5, 1}));
    box.moveCenterTo(PointT(0, 0));
    EXPECT_TRUE(boxNearlyEqual(box, BoxT{-0.5, -0.5, 0.5, 0.5}));

    EXPECT_TRUE(boxNearlyEqual(unitBox().tileBox(TileIndexT{7, 3}), BoxT{1, 2, 2, 3}));
    EXPECT_TRUE(boxNearlyEqual(unitBox().tileBox(2, -1), BoxT{2, -1, 3, 0}));
    EXPECT_THROW(unitBox().tileBox(TileIndexT{1, 0}), std::invalid_argument);

    EXPECT_TRUE(boxNearlyEqual(BoxT{0, 0, 1, 1}, BoxT{1e-4, -1e-4, 1, 1.0000999}));
    EXPECT_FALSE(boxNearlyEqual(BoxT{0, 0, 1, 1}, BoxT{0, 0, 1.00011, 1}));
}

TEST(Box, ExpandIgnoresEmptyBoxes)
{
    BoxT box{0, 0, 1, 1};
    box.expand(invertedBox());
    EXPECT_TRUE(boxNearlyEqual(box, unitBox()));
    BoxT grown = invertedBox();
    grown.expand(BoxT{2, 3, 4, 5});
    EXPECT_TRUE(boxNearlyEqual(grown, BoxT{2, 3, 4, 5}));
}

} // namespace

TEST(PolygonArray, MergingKeepsEveryCornerOfASliverPokingOutOfAShape)
{
    // A face of almost no area 1.4e-4 long, from an island that Align Similar moved, reaching 1e-7
    // out of a triangle it is locked with: Boost's union of the two leaves its tip out. A loss a
    // float's rounding of the coordinates, but where islands this small fill the box it grows
    // three thousand times.
    const PolygonT triangle{{{0.89010000228881836, 0.075200006365776062},
                             {0.89019995927810669, 0.07510000467300415},
                             {0.89010000228881836, 0.075000002980232239},
                             {0.89010000228881836, 0.075200006365776062}}};
    const PolygonT sliver{{{0.89005005359649658, 0.075050100684165955},
                           {0.89015007019042969, 0.075150072574615479},
                           {0.89004993438720703, 0.075049921870231628},
                           {0.89005005359649658, 0.075050100684165955}}};
    PolygonArrayT array({triangle, sliver});
    array.calcArea();
    for (const PolygonT* input : {&triangle, &sliver})
    {
        for (const PointT& corner : input->outer())
        {
            double nearest = std::numeric_limits<double>::infinity();
            for (const PolygonT& merged : array.polygons())
            {
                nearest = std::min(nearest, static_cast<double>(boost::geometry::distance(corner, merged)));
            }
            EXPECT_LT(nearest, 1e-12) << boost::geometry::wkt(corner);
        }
    }
}
