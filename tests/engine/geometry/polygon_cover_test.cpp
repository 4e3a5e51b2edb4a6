/*
 * Checks PolygonCoverT against Boost.Geometry: covers() must agree with covered_by on every
 * polygon in turn for random, grid and boundary points, and coversSegment() must reject a segment
 * that leaves the polygons between two covered ends. The cover is built from pointers into a
 * vector of polygons. That vector must be complete and must outlive the cover, because adding to
 * it afterwards could move the polygons.
 */
#include "engine/geometry/polygon_cover.h"

#include "tests/engine/geometry/shapes.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>

#include <cmath>
#include <random>
#include <string>

using namespace nelcore;
using namespace nelcore::test;
namespace bg = boost::geometry;

namespace
{

// A clockwise ring of n corners at random radii around (cx, cy): simple, mostly concave.
RingT randomStarRing(std::mt19937& random, double cx, double cy, double radius, int n)
{
    std::uniform_real_distribution<double> scale(0.3, 1.0);
    const double pi = std::acos(-1.0);
    RingT ring;
    for (int k = 0; k < n; ++k)
    {
        // The negative angle walks the corners clockwise, so no bg::correct is needed. For n = 4,
        // k = 1 gives -pi/2, the corner straight below the centre. Each corner has its own angle,
        // so the ring stays simple.
        const double angle = -2.0 * pi * k / n;
        const double r = radius * scale(random);
        ring.push_back(PointT(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    }
    // Repeats the first corner to close the ring.
    ring.push_back(ring.front());
    return ring;
}

bool coveredByAny(const std::vector<PolygonT>& polygons, const PointT& point)
{
    for (const PolygonT& polygon : polygons)
    {
        // covered_by counts boundary points as covered, so the sampled edge points below must come
        // out true.
        if (bg::covered_by(point, polygon))
        {
            return true;
        }
    }
    return false;
}

std::vector<const PolygonT*> pointers(const std::vector<PolygonT>& polygons)
{
    std::vector<const PolygonT*> result;
    for (const PolygonT& polygon : polygons)
    {
        // Each pointer refers into `polygons` and stays valid only while that vector is not
        // resized.
        result.push_back(&polygon);
    }
    return result;
}

} // namespace

TEST(PolygonCover, PointsAreCoveredExactlyWhenBoostCoversThem)
{
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        // Concave stars, a square with a square hole (corners on a grid, so points land exactly
        // on its edges), and a long comb whose every column crosses many teeth.
        std::vector<PolygonT> polygons;
        for (int k = 0; k < 3; ++k)
        {
            PolygonT star;
            // Centres sit 4 apart with radius up to 2.5, so neighbouring stars can overlap. Their
            // corner counts are 40, 60 and 80.
            star.outer() = randomStarRing(random, 4.0 * k, 0.0, 2.5, 40 + 20 * k);
            polygons.push_back(star);
        }
        polygons.push_back(rectWithHole(0, 4, 4, 8, 1, 5, 3, 7));
        PolygonT comb;
        comb.outer().push_back(PointT(-4, -4));
        for (int tooth = 0; tooth < 60; ++tooth)
        {
            // Each tooth runs across from x -4 to 4 at y + 0.05, then climbs to y + 0.1. The next
            // tooth starts at x -4 one step higher, so the outline zigzags up to y 2.
            const double y = -4.0 + 0.1 * tooth;
            comb.outer().push_back(PointT(-4, y + 0.05));
            comb.outer().push_back(PointT(4, y + 0.05));
            comb.outer().push_back(PointT(4, y + 0.1));
        }
        comb.outer().push_back(PointT(-4.5, -4 + 6.0));
        comb.outer().push_back(PointT(-4.5, -4));
        comb.outer().push_back(PointT(-4, -4));
        // Sets the comb's orientation and closure, since its winding is not fixed by hand.
        bg::correct(comb);
        polygons.push_back(comb);
        // Built only after every push_back, so the pointers stay valid.
        const PolygonCoverT cover(pointers(polygons));

        std::vector<PointT> points;
        // The sampling box reaches past every shape, so outside points are drawn too.
        std::uniform_real_distribution<double> x(-5.0, 11.0), y(-5.0, 9.0);
        std::uniform_int_distribution<int> grid(-10, 20);
        for (int k = 0; k < 300; ++k)
        {
            points.push_back(PointT(x(random), y(random)));
            // Points on a half-unit grid land exactly on the square's edges and its hole's edges.
            points.push_back(PointT(0.5 * grid(random), 0.5 * grid(random)));
        }
        for (const PolygonT& polygon : polygons)
        {
            // Samples every seventh corner and the midpoint of the edge that follows it: points on
            // the boundary itself.
            for (std::size_t k = 0; k + 1 < polygon.outer().size(); k += 7)
            {
                const PointT& a = polygon.outer()[k];
                const PointT& b = polygon.outer()[k + 1];
                points.push_back(a);
                points.push_back(PointT(0.5 * (a.x() + b.x()), 0.5 * (a.y() + b.y())));
            }
        }
        for (const PointT& point : points)
        {
            EXPECT_EQ(cover.covers(point), coveredByAny(polygons, point)) << bg::wkt(point);
        }
    }
}

TEST(PolygonCover, SegmentsLeavingTheOutlineBetweenCoveredEnds)
{
    // A U open at the top (the notch is x 1..3, y 1..4) and a square apart to its right.
    PolygonT u;
    u.outer() = RingT{{0, 0}, {0, 4}, {1, 4}, {1, 1}, {3, 1}, {3, 4}, {4, 4}, {4, 0}, {0, 0}};
    const std::vector<PolygonT> polygons{u, rect(5, 0, 6, 1)};
    const PolygonCoverT cover(pointers(polygons));
    struct Case
    {
        const char* name;
        PointT a, b;
        bool covered;
    } cases[] = {
        {"across the notch", {0.5, 3}, {3.5, 3}, false},
        {"along the notch's floor", {1, 1}, {3, 1}, true},
        {"along the base, past a corner", {0, 0}, {4, 0}, true},
        {"inside one arm", {0.5, 0.5}, {0.5, 3.5}, true},
        {"from corner to corner through the base", {0, 0}, {4, 1}, true},
        {"over the gap to the square", {3.5, 0.5}, {5.5, 0.5}, false},
        {"through the notch from corner to corner", {1, 4}, {3, 4}, false},
        {"a point", {2, 0.5}, {2, 0.5}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both ends must be covered, so only the segment's middle decides the verdict.
        ASSERT_TRUE(cover.covers(c.a) && cover.covers(c.b));
        EXPECT_EQ(cover.coversSegment(c.a, c.b), c.covered);
        // Reversing the ends must not change the verdict.
        EXPECT_EQ(cover.coversSegment(c.b, c.a), c.covered);
    }
}
