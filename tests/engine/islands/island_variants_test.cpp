#include "engine/core/constants.h"
#include "engine/islands/island_variants.h"
#include "engine/operation/operation_params.h"
#include "tests/engine/geometry/shapes.h"
#include "tests/engine/pack/pack_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <string>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

struct VariantCase
{
    std::string name;
    PolygonArrayT shape;
    int operationStep;
    bool perIsland;
    int islandStep;
    std::size_t expected;
};

std::vector<IslandVariantT> variantsOf(PolygonArrayT shape, int operationStep, bool perIsland, int islandStep,
                                       int packingMode = 0)
{
    NelOperationInputT input;
    input.m_Opcode = OP_PACK;
    input.m_RotationStep = operationStep;
    input.m_UseFaceRotationStep = perIsland;
    input.m_PackingMode = packingMode;
    const NelParamsPack params(input);
    IslandMetadataT metadata;
    metadata.m_IslandIndex = 3;
    metadata.m_RotationStep = islandStep;
    shape.calcArea();
    const RingT hull = shape.calcHull();
    std::vector<IslandVariantT> variants;
    rotationVariants(variants, shape, orientationEdge(hull, params), params, metadata);
    return variants;
}

} // namespace

TEST(IslandVariants, CountsByShapeAndRotationStep)
{
    const PolygonArrayT bar = shape({rect(0.1, 0.1, 0.2, 0.3)});
    const PolygonArrayT square = shape({rect(0.1, 0.1, 0.3, 0.3)});
    const PolygonArrayT ell = shape({lShape(0.1, 0.1, 0.1)});
    const VariantCase cases[] = {
        {"1x2 step 90: 180 and 270 repeat 0 and 90", bar, 90, false, 0, 2},
        {"1x2 step 45", bar, 45, false, 0, 4},
        {"1x2 step 0", bar, 0, false, 0, 1},
        {"square step 90", square, 90, false, 0, 1},
        {"square step 45: the diamond differs", square, 45, false, 0, 2},
        {"L step 90", ell, 90, false, 0, 4},
        {"L step 45", ell, 45, false, 0, 8},
        {"L step 0", ell, 0, false, 0, 1},
        {"operation step 0 wins over the island's 45", bar, 0, true, 45, 1},
        {"island step 120 with rotation off", bar, -1, true, 120, 3},
        {"island step -1 takes the operation's", ell, 90, true, -1, 4},
        {"island step above 360", ell, 90, true, 400, 1},
        {"negative island step", ell, 90, true, -90, 1},
    };
    for (const VariantCase& c : cases)
    {
        const std::vector<IslandVariantT> variants = variantsOf(c.shape, c.operationStep, c.perIsland, c.islandStep);
        ASSERT_EQ(variants.size(), c.expected) << c.name;
        for (std::size_t k = 0; k < variants.size(); ++k)
        {
            EXPECT_EQ(variants[k].m_VariantIndex, k) << c.name;
            EXPECT_EQ(variants[k].m_Placement.m_IslandIndex, 3) << c.name;
            EXPECT_TRUE(std::isnan(variants[k].m_Placement.m_LocationX)) << c.name;
            EXPECT_EQ(variants[k].m_Placement.m_RasterMinX, variants[k].m_Raster.box().m_MinX) << c.name;
            EXPECT_FALSE(variants[k].m_pTransposed) << c.name;
        }
    }
}

TEST(IslandVariants, AnglesStartFromTheOrientationEdge)
{
    // Rotation off: the hull's bottom edge, angle 0, then the island's own 120-degree steps.
    const std::vector<IslandVariantT> stepped = variantsOf(shape({rect(0.1, 0.1, 0.2, 0.3)}), -1, true, 120);
    ASSERT_EQ(stepped.size(), 3u);
    EXPECT_EQ(stepped[0].m_Placement.m_Angle, 0.0);
    EXPECT_NEAR(stepped[1].m_Placement.m_Angle, 2 * kPi / 3, 1e-12);
    EXPECT_NEAR(stepped[2].m_Placement.m_Angle, 4 * kPi / 3, 1e-12);
    EXPECT_EQ(stepped[0].m_Placement.m_PivotX, 0.2);
    EXPECT_EQ(stepped[0].m_Placement.m_PivotY, 0.1);

    // A tilted rectangle is turned so that one of its sides lies horizontal.
    PolygonArrayT tilted = shape({rect(0, 0, 0.1, 0.2)});
    tilted.rotate(PointT(0, 0), 0.5);
    const std::vector<IslandVariantT> turned = variantsOf(tilted, 0, false, 0);
    ASSERT_EQ(turned.size(), 1u);
    const BoxT box = turned[0].m_Raster.box();
    EXPECT_NEAR(box.width() * box.height(), 0.02, 1e-9);

    // A vertical edge gives pi/2, a zero-length edge angle 0 (never NaN).
    NelOperationInputT input;
    input.m_Opcode = OP_PACK;
    input.m_RotationStep = 0;
    const NelParamsPack params(input);
    const PolygonArrayT bar = shape({rect(0.1, 0.1, 0.2, 0.3)});
    std::vector<IslandVariantT> variants;
    rotationVariants(variants, bar, SegmentT(PointT(0.1, 0.1), PointT(0.1, 0.3)), params, IslandMetadataT{});
    rotationVariants(variants, bar, SegmentT(PointT(0.2, 0.2), PointT(0.2, 0.2)), params, IslandMetadataT{});
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_DOUBLE_EQ(variants[0].m_Placement.m_Angle, kPi / 2);
    EXPECT_EQ(variants[1].m_Placement.m_Angle, 0.0);

    // An edge a hair from level is not turned, and the variant says so.
    std::vector<IslandVariantT> level;
    rotationVariants(level, bar, SegmentT(PointT(0.1, 0.1), PointT(1.1, 0.1 + 2e-5)), params, IslandMetadataT{});
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0].m_Placement.m_Angle, 0.0);
    EXPECT_EQ(level[0].m_Raster.box().m_MinY, 0.1);
}

TEST(IslandVariants, GroupsTogetherKeepATransposedRaster)
{
    const std::vector<IslandVariantT> variants = variantsOf(shape({rect(0.1, 0.1, 0.2, 0.4)}), 90, false, 0, 2);
    ASSERT_EQ(variants.size(), 2u);
    for (const IslandVariantT& variant : variants)
    {
        ASSERT_TRUE(variant.m_pTransposed);
        EXPECT_FLOAT_EQ(variant.m_pTransposed->width(), variant.m_Raster.height());
        EXPECT_FLOAT_EQ(variant.m_pTransposed->height(), variant.m_Raster.width());
    }
}

TEST(IslandVariants, MinAreaBoundingRect)
{
    EXPECT_EQ(minAreaBoundingRect(rectRing(0, 0, 2, 1)), 1);  // its first long side
    EXPECT_EQ(minAreaBoundingRect(RingT{}), -1);
    EXPECT_EQ(minAreaBoundingRect(RingT{{1, 1}}), -1);

    // A rectangle tilted by 30 degrees with one corner cut: the chosen edge runs along a side.
    RingT cut{{0, 0}, {0, 1}, {1.6, 1}, {2, 0.6}, {2, 0}, {0, 0}};
    for (PointT& p : cut)
    {
        const double a = kPi / 6;
        p = PointT(std::cos(a) * p.x() - std::sin(a) * p.y(), std::sin(a) * p.x() + std::cos(a) * p.y());
    }
    const int edge = minAreaBoundingRect(cut);
    ASSERT_GE(edge, 0);
    const double direction = std::atan2(cut[edge + 1].y() - cut[edge].y(), cut[edge + 1].x() - cut[edge].x());
    const double quarterTurns = (direction - kPi / 6) / (kPi / 2);
    EXPECT_NEAR(quarterTurns, std::round(quarterTurns), 1e-9);

    // A repeated point is an edge without a direction: skipped, not chosen, no NaN. Every side of
    // a rectangle has the same rectangle: the island lies along a long one.
    EXPECT_EQ(minAreaBoundingRect(RingT{{0, 0}, {0, 0}, {0, 1}, {2, 1}, {2, 0}, {0, 0}}), 2);
    // A sliver's short side, too short to give a turn, is never the start.
    EXPECT_EQ(minAreaBoundingRect(RingT{{0, 0}, {-3e-6, 3e-6}, {0.018, 0.021}, {0.018003, 0.020997}, {0, 0}}), 1);
    EXPECT_EQ(minAreaBoundingRect(RingT{{1, 1}, {1, 1}, {1, 1}}), 0);
}

TEST(IslandVariants, MinAreaBoundingRectOfALongHullIsTheSmallestOfAll)
{
    // Hulls of thousands of corners take the calipers; the rectangle of the edge they choose must
    // be as small as the smallest found by trying every edge against every corner.
    auto rectangleArea = [](const RingT& hull, std::size_t edge) {
        const double dx = hull[edge + 1].x() - hull[edge].x(), dy = hull[edge + 1].y() - hull[edge].y();
        const double length = std::hypot(dx, dy);
        double minA = 1e300, maxA = -1e300, minB = 1e300, maxB = -1e300;
        for (const PointT& p : hull)
        {
            const double a = (dx * (p.x() - hull[edge].x()) + dy * (p.y() - hull[edge].y())) / length;
            const double b = (-dy * (p.x() - hull[edge].x()) + dx * (p.y() - hull[edge].y())) / length;
            minA = std::min(minA, a), maxA = std::max(maxA, a), minB = std::min(minB, b), maxB = std::max(maxB, b);
        }
        return (maxA - minA) * (maxB - minB);
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * kPi);
    for (const auto& [width, height, turn] : {std::array<double, 3>{3.0, 1.0, 0.3}, {1.0, 1.0, 0.0}, {5.0, 0.2, 1.1}})
    {
        RingT points;
        for (int k = 0; k < 4000; ++k)
        {
            const double t = angle(random);
            const double x = width * std::cos(t), y = height * std::sin(t);
            points.emplace_back(std::cos(turn) * x - std::sin(turn) * y, std::sin(turn) * x + std::cos(turn) * y);
        }
        RingT hull;
        boost::geometry::convex_hull(points, hull);
        ASSERT_GT(hull.size(), 1025u);
        double smallest = 1e300;
        for (std::size_t i = 0; i + 1 < hull.size(); ++i)
        {
            smallest = std::min(smallest, rectangleArea(hull, i));
        }
        const int edge = minAreaBoundingRect(hull);
        ASSERT_GE(edge, 0);
        // Within the millionth inside which rounding is not allowed to decide.
        EXPECT_NEAR(rectangleArea(hull, static_cast<std::size_t>(edge)), smallest, 1.01e-6 * smallest);
    }
}

TEST(IslandVariants, NearRegularOutlinesStartFromTheSameEdgeWhateverTheRounding)
{
    // Every edge of a regular 34-gon has the same rectangle and the same length; the cap of a drum
    // is such a polygon give or take the last bits its growing and uniting round anew on every
    // change upstream. The start turn, and with it the layout, must not follow that rounding.
    constexpr int kCorners = 34;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> wobble(-1e-10, 1e-10);
    std::set<int> chosen;
    for (int trial = 0; trial < 20; ++trial)
    {
        RingT hull;
        for (int k = kCorners; k > 0; --k)
        {
            const double turn = 2.0 * kPi * k / kCorners;
            const double radius = 0.1 * (1.0 + wobble(random));
            hull.emplace_back(0.5 + radius * std::cos(turn), 0.5 + radius * std::sin(turn));
        }
        hull.push_back(hull.front());
        chosen.insert(minAreaBoundingRect(hull));
    }
    EXPECT_EQ(chosen, std::set<int>{0});
}

TEST(IslandVariants, TurningStopsAtTheCancelFlag)
{
    // One island at a fine step and a high precision takes seconds to turn: the flag is polled
    // between turns, not only between islands.
    NelOperationInputT input;
    input.m_Opcode = OP_PACK;
    input.m_RotationStep = 1;
    const NelParamsPack params(input);
    const PolygonArrayT ell = shape({lShape(0.1, 0.1, 0.1)});
    const SegmentT edge(PointT(0.1, 0.1), PointT(0.3, 0.1));
    CancelFlagT cancelled;
    std::vector<IslandVariantT> variants;
    rotationVariants(variants, ell, edge, params, IslandMetadataT{}, &cancelled);
    EXPECT_GT(variants.size(), 4u);
    cancelled.cancel();
    std::vector<IslandVariantT> stopped;
    EXPECT_THROW(rotationVariants(stopped, ell, edge, params, IslandMetadataT{}, &cancelled), OpCancelledExceptionT);
    EXPECT_EQ(stopped.size(), 1u);
}
