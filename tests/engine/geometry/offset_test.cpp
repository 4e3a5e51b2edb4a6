#include "engine/geometry/offset.h"
#include "tests/engine/geometry/shapes.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// Clipper truncates to multiples of 2^-24 and rounds its own result; a few of those steps apart.
constexpr double kGridTolerance = 1e-6;

void expectBox(const BoxT& actual, const BoxT& expected)
{
    EXPECT_NEAR(actual.m_MinX, expected.m_MinX, kGridTolerance);
    EXPECT_NEAR(actual.m_MinY, expected.m_MinY, kGridTolerance);
    EXPECT_NEAR(actual.m_MaxX, expected.m_MaxX, kGridTolerance);
    EXPECT_NEAR(actual.m_MaxY, expected.m_MaxY, kGridTolerance);
}

TEST(Offset, UnitSquareGrowsWithSharpCorners)
{
    PolygonArrayT grown;
    shape({rect(0, 0, 1, 1)}).offset(grown, 0.1);
    ASSERT_EQ(grown.polygons().size(), 1u);
    // A rounded or bevelled corner would lose area; the miter join keeps the full 1.2 x 1.2.
    EXPECT_NEAR(grown.calcArea(), 1.44, 1e-5);
    expectBox(grown.calcEnvelope(), BoxT{-0.1, -0.1, 1.1, 1.1});
    EXPECT_GT(signedRingArea(grown.polygons()[0].outer()), 0.0);
}

TEST(Offset, HoleShrinksOrVanishes)
{
    struct Case
    {
        const char* name;
        double holeSize;
        std::size_t holes;
        double area;
    };
    for (const Case& c : {Case{"shrinks", 1.0, 1, 3.2 * 3.2 - 0.8 * 0.8}, Case{"vanishes", 0.15, 0, 3.2 * 3.2}})
    {
        PolygonArrayT grown;
        shape({rectWithHole(0, 0, 3, 3, 1, 1, 1 + c.holeSize, 1 + c.holeSize)}).offset(grown, 0.1);
        ASSERT_EQ(grown.polygons().size(), 1u) << c.name;
        const PolygonT& polygon = grown.polygons()[0];
        ASSERT_EQ(polygon.inners().size(), c.holes) << c.name;
        EXPECT_NEAR(grown.calcArea(), c.area, 1e-5) << c.name;
        expectBox(grown.calcEnvelope(), BoxT{-0.1, -0.1, 3.1, 3.1});
        if (c.holes == 1)
        {
            expectBox(ringEnvelope(polygon.inners()[0]), BoxT{1.1, 1.1, 1.9, 1.9});
            EXPECT_LT(signedRingArea(polygon.inners()[0]), 0.0);
        }
    }
}

TEST(Offset, NonPositiveDistanceCopiesTheArrayAndATinyDistanceStillGrows)
{
    PolygonArrayT source = shape({rect(0, 0, 1, 2), rect(3, 0, 4, 1)});
    source.calcEnvelope();
    for (double distance : {0.0, -0.5})
    {
        PolygonArrayT out = shape({rect(9, 9, 10, 10)});
        source.offset(out, distance);
        ASSERT_EQ(out.polygons().size(), 2u);
        EXPECT_TRUE(sameRing(out.polygons()[0].outer(), source.polygons()[0].outer()));
        EXPECT_TRUE(boxNearlyEqual(out.getEnvelope(), source.getEnvelope()));  // caches copied too
    }
    // Half a margin of 2e-6 is still half a margin.
    PolygonArrayT out;
    source.offset(out, 1e-6);
    ASSERT_EQ(out.polygons().size(), 2u);
    const BoxT grown = PolygonArrayT({out.polygons()[1]}).calcEnvelope();
    EXPECT_NEAR(grown.m_MinX, 3 - 1e-6, 1e-7);
    EXPECT_NEAR(grown.m_MinY, -1e-6, 1e-7);
    EXPECT_NEAR(grown.m_MaxX, 4 + 1e-6, 1e-7);
    EXPECT_NEAR(grown.m_MaxY, 1 + 1e-6, 1e-7);
}

TEST(Offset, RoundGrowthRoundsTheCorners)
{
    PolygonArrayT grown;
    shape({rect(0, 0, 1, 1)}).offsetRound(grown, 0.1);
    ASSERT_EQ(grown.polygons().size(), 1u);
    const double circle = 3.141592653589793 * 0.01;
    // Four quarter circles of 9 segments each lie a little inside the true circle.
    EXPECT_LT(grown.calcArea(), 1.4 + circle);
    EXPECT_GT(grown.getArea(), 1.4 + circle * 0.98);
    expectBox(grown.calcEnvelope(), BoxT{-0.1, -0.1, 1.1, 1.1});
}

TEST(Offset, ClipperSplittingIntoTwoOuterPathsIsAFailureOfOffsetPolygon)
{
    // A dumbbell: two squares joined by a thin bar; shrinking cuts the bar.
    PolygonT dumbbell;
    dumbbell.outer() = RingT{{0, 0}, {0, 1}, {1, 1}, {1, 0.55}, {2, 0.55}, {2, 1}, {3, 1}, {3, 0},
                             {2, 0},  {2, 0.45}, {1, 0.45}, {1, 0}, {0, 0}};
    PolygonT out;
    EXPECT_THROW(offsetPolygon(dumbbell, out, -0.1), InvalidIslandsErrorT);
    offsetPolygon(dumbbell, out, 0.1);
    EXPECT_TRUE(out.inners().empty());
}

TEST(Offset, NeedleGrowsAsALineWithSquareEndsAndAnEmptyOutlineFailsBothWays)
{
    // Clipper drops a closed path of two points: a needle grows as a line with square ends.
    const PolygonT needle{RingT{{0, 0}, {1, 0}, {0, 0}}};
    PolygonT single;
    offsetPolygon(needle, single, 0.1);
    EXPECT_NEAR(PolygonArrayT({single}).sumAreas(), 1.2 * 0.2, 1e-5);
    PolygonArrayT out;
    shape({rect(5, 5, 6, 6), needle}).offset(out, 0.1);
    ASSERT_EQ(out.polygons().size(), 2u);
    EXPECT_GT(PolygonArrayT({out.polygons()[1]}).sumAreas(), 0.0);

    // An outline with no point at all fails both ways: the island is invalid.
    PolygonArrayT empty = shape({PolygonT{}});
    EXPECT_THROW(empty.offset(out, 0.1), InvalidIslandsErrorT);
    EXPECT_THROW(empty.offsetRound(out, 0.1), InvalidIslandsErrorT);
}

TEST(Offset, NonFiniteDistanceOrCoordinateIsAnInvalidIsland)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const PolygonArrayT square = shape({rect(0, 0, 1, 1)});
    for (double distance : {nan, inf, -inf})
    {
        PolygonArrayT out;
        EXPECT_THROW(square.offset(out, distance), InvalidIslandsErrorT) << distance;
        EXPECT_THROW(square.offsetRound(out, distance), InvalidIslandsErrorT) << distance;
    }
    for (double bad : {nan, inf})
    {
        const PolygonArrayT broken = shape({rect(0, 0, 1, bad)});
        for (double distance : {0.1, 1e-6, 0.0})
        {
            PolygonArrayT out;
            EXPECT_THROW(broken.offset(out, distance), InvalidIslandsErrorT) << bad << " " << distance;
            EXPECT_THROW(broken.offsetRound(out, distance), InvalidIslandsErrorT) << bad << " " << distance;
        }
    }
}

TEST(Offset, CoordinateBeyondClipperRangeGrowsThroughTheBoostBuffer)
{
    // UVs in the trillions overflow Clipper's integers; the island must still grow, not fail the run.
    const PolygonT far = rect(1e12, 2e12, 1.5e12, 2.5e12);
    PolygonT single;
    EXPECT_THROW(offsetPolygon(far, single, 1e9), ClipperLib::clipperException);
    PolygonArrayT out;
    shape({far}).offset(out, 1e9);
    ASSERT_EQ(out.polygons().size(), 1u);
    const BoxT box = ringEnvelope(out.polygons()[0].outer());
    EXPECT_NEAR(box.m_MinX, 0.999e12, 1.0);
    EXPECT_NEAR(box.m_MinY, 1.999e12, 1.0);
    EXPECT_NEAR(box.m_MaxX, 1.501e12, 1.0);
    EXPECT_NEAR(box.m_MaxY, 2.501e12, 1.0);
}

TEST(Offset, ClipperPathConversionTruncatesAndClosesTheRing)
{
    ClipperLib::Path path;
    ringToClipperPath(RingT{{0, 0}, {0, 1}, {1, 1}, {-0.5, 1e-8}, {0, 0}}, path, true);
    ASSERT_EQ(path.size(), 4u);
    EXPECT_TRUE(ClipperLib::Orientation(path));
    RingT back;
    clipperPathToRing(path, back);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back.front().x(), back.back().x());
    EXPECT_EQ(back.front().y(), back.back().y());
    bool truncated = false;
    for (const PointT& p : back)
    {
        truncated = truncated || (p.x() == -0.5 && p.y() == 0.0);  // 1e-8 * 2^24 truncates to 0
    }
    EXPECT_TRUE(truncated);
}

} // namespace

TEST(Offset, FlatTriangleGrowsByTheDistanceOnEverySide)
{
    // Zero-area faces of real islands, their middle corner a float step off the line, grown by
    // half the margin: every corner must end up that far inside the grown outline. In the second,
    // the middle corner lies just over a grid step off the line and turns by less than the
    // offsetter resolves, which left the tip after it ungrown.
    struct FlatT
    {
        float a[2], m[2], b[2];
        double margin;
    };
    const FlatT flats[] = {
        {{0.981497228f, 0.743644953f}, {0.981861413f, 0.743415773f}, {0.982104242f, 0.743262947f}, 0.00017221},
        {{1.55236232f, 2.08067298f}, {1.57657564f, 2.09632301f}, {1.59271789f, 2.10675621f}, 0.0129483},
    };
    for (const FlatT& f : flats)
    {
        const PointT a(f.a[0], f.a[1]), m(f.m[0], f.m[1]), b(f.b[0], f.b[1]);
        const double distance = 0.5 * f.margin;
        for (const RingT& ring : {RingT{a, m, b, a}, RingT{a, b, m, a}})
        {
            PolygonT flat;
            flat.outer() = ring;
            PolygonArrayT grown;
            shape({flat}).offset(grown, distance);
            ASSERT_EQ(grown.polygons().size(), 1u);
            const auto& outline = grown.polygons()[0].outer();
            const boost::geometry::model::linestring<PointT> boundary(outline.begin(), outline.end());
            for (const PointT& corner : {a, m, b})
            {
                EXPECT_TRUE(boost::geometry::within(corner, grown.polygons()[0]));
                EXPECT_GE(boost::geometry::distance(corner, boundary), distance * (1.0 - 1e-3))
                    << "margin " << f.margin << ", corner " << corner.x() << " " << corner.y();
            }
        }
    }
}

TEST(Offset, SpikesNarrowerThanTheGridGrowPastTheirTips)
{
    // Outlines of faces of no area shaped like a V, as the island outline building makes them: two
    // slivers a few hundredths of a grid step wide. Rounded to the grid, a tip may turn the wrong
    // way, and dropping the corners a step off the line may turn the whole ring over, so that the
    // offsetter sees a tip the wrong way round; either left that tip ungrown. Every corner of the
    // face must end up half the margin inside the grown outline.
    struct SpikedT
    {
        std::vector<std::array<double, 2>> outline;
        std::vector<std::array<float, 2>> corners;
        double margin;
    };
    const SpikedT cases[] = {
        {{{0.597199966, 0.231100038},
          {0.597199966, 0.23120001},
          {0.597199986, 0.23120001},
          {0.597199986, 0.231100028},
          {0.597199976, 0.231100008},
          {0.597199966, 0.231099988},
          {0.596999993, 0.23119999},
          {0.597000013, 0.23120003}},
         {{0.597199976f, 0.23120001f}, {0.597199976f, 0.231100008f}, {0.597000003f, 0.23120001f}},
         0.003},
        {{{0.254199941, 0.280099978},
          {0.254099995, 0.280099978},
          {0.254099995, 0.280099998},
          {0.254199981, 0.280099998},
          {0.254200001, 0.280100008},
          {0.254200011, 0.280099988},
          {0.254200021, 0.280099968},
          {0.254000018, 0.279999981},
          {0.253999998, 0.280000021}},
         {{0.254099995f, 0.280099988f}, {0.254200011f, 0.280099988f}, {0.254000008f, 0.280000001f}},
         0.003},
    };
    for (const SpikedT& c : cases)
    {
        PolygonT spiked;
        for (const auto& p : c.outline)
        {
            spiked.outer().push_back(PointT(p[0], p[1]));
        }
        spiked.outer().push_back(spiked.outer().front());
        boost::geometry::correct(spiked);
        const double distance = 0.5 * c.margin;
        PolygonArrayT grown;
        shape({spiked}).offset(grown, distance);
        ASSERT_EQ(grown.polygons().size(), 1u);
        const auto& outline = grown.polygons()[0].outer();
        const boost::geometry::model::linestring<PointT> boundary(outline.begin(), outline.end());
        for (const auto& p : c.corners)
        {
            const PointT corner(p[0], p[1]);
            EXPECT_TRUE(boost::geometry::within(corner, grown.polygons()[0]));
            EXPECT_GE(boost::geometry::distance(corner, boundary), distance * (1.0 - 1e-3))
                << "corner " << corner.x() << " " << corner.y();
        }
    }
}
