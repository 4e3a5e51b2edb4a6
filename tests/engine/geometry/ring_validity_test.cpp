#include "engine/geometry/ring_validity.h"

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

using namespace nelcore;

namespace
{

namespace bg = boost::geometry;

RingT closed(std::vector<PointT> points)
{
    RingT ring(points.begin(), points.end());
    ring.push_back(points.front());
    return ring;
}

// Boost.Geometry's verdict on a ring of either orientation.
template <typename Ring> bool validEitherWay(const Ring& ring)
{
    bg::validity_failure_type failure = bg::no_failure;
    return bg::is_valid(ring, failure) || failure == bg::failure_wrong_orientation;
}

using IntRingT = bg::model::ring<bg::model::d2::point_xy<long long>>;

} // namespace

TEST(RingValidity, OrientationIsExactWhereRoundingWouldGuess)
{
    // Integer points near 2^40 on or beside one line: the products need more than a double's
    // bits, so a rounded determinant often gets the sign wrong; 128-bit integers do not.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<long long> coordinate(1LL << 39, 1LL << 40);
    std::uniform_int_distribution<long long> nudge(-2, 2);
    for (int trial = 0; trial < 20000; ++trial)
    {
        const long long ax = coordinate(random), ay = coordinate(random);
        const long long dx = coordinate(random) % 4096, dy = coordinate(random) % 4096;
        const long long bx = ax + 3 * dx, by = ay + 3 * dy;
        const long long cx = ax + 2 * dx + nudge(random), cy = ay + 2 * dy + nudge(random);
        const __int128 exact = static_cast<__int128>(bx - ax) * (cy - ay) - static_cast<__int128>(by - ay) * (cx - ax);
        const int expected = exact > 0 ? 1 : (exact < 0 ? -1 : 0);
        const PointT a(static_cast<double>(ax), static_cast<double>(ay));
        const PointT b(static_cast<double>(bx), static_cast<double>(by));
        const PointT c(static_cast<double>(cx), static_cast<double>(cy));
        ASSERT_EQ(orientation(a, b, c), expected) << trial;
        ASSERT_EQ(orientation(b, c, a), expected) << trial;
    }
}

TEST(RingValidity, SweepAgreesWithBoostOnRandomRingsOfAGrid)
{
    // Corners on a small grid touch, cross, run along each other and repeat far more often than
    // random points do; every verdict must match Boost.Geometry's on the same ring in integers,
    // which it decides exactly (on doubles it rescales first and may miss a corner lying on an
    // edge).
    std::mt19937 random(11);
    std::uniform_int_distribution<int> grid(0, 6);
    int simple = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        const int corners = 3 + trial % 9;
        std::vector<PointT> points;
        IntRingT reference;
        for (int k = 0; k < corners; ++k)
        {
            const int x = grid(random), y = grid(random);
            points.emplace_back(0.25 * x, 0.25 * y);
            reference.emplace_back(x, y);
        }
        reference.push_back(reference.front());
        const RingT ring = closed(points);
        const bool expected = validEitherWay(reference);
        simple += expected ? 1 : 0;
        ASSERT_EQ(ringIsSimple(ring, true), expected) << bg::wkt(ring);
    }
    // The draw holds both kinds in numbers.
    EXPECT_GT(simple, 1000);
    EXPECT_LT(simple, 19000);
}

TEST(RingValidity, SweepAgreesWithBoostOnLongRingsOfAGrid)
{
    // Rings of 100 to 400 corners on a grid, walked round a centre by angle (simple, with many
    // edges in the sweep at once, vertical ones and shared heights among them), a few corners then
    // moved anywhere on the grid: crossings, touches and runs along other edges far apart in the
    // ring.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grid(0, 60);
    int simple = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        const int corners = 100 + trial;
        std::vector<std::pair<double, std::pair<int, int>>> byAngle;
        for (int k = 0; k < corners; ++k)
        {
            const int x = grid(random), y = grid(random);
            byAngle.push_back({std::atan2(y - 30.5, x - 30.5), {x, y}});
        }
        std::sort(byAngle.begin(), byAngle.end());
        for (int moved = trial % 3; moved > 0; --moved)
        {
            byAngle[random() % byAngle.size()].second = {grid(random), grid(random)};
        }
        std::vector<PointT> points;
        IntRingT reference;
        for (const auto& entry : byAngle)
        {
            points.emplace_back(entry.second.first, entry.second.second);
            reference.emplace_back(entry.second.first, entry.second.second);
        }
        reference.push_back(reference.front());
        const bool expected = validEitherWay(reference);
        simple += expected ? 1 : 0;
        ASSERT_EQ(ringIsSimple(closed(points), true), expected) << trial;
    }
    EXPECT_GT(simple, 30);
    EXPECT_LT(simple, 270);
}

TEST(RingValidity, CasesOfOneRing)
{
    struct CaseT
    {
        const char* name;
        std::vector<PointT> points;
        bool repeatsAllowed;
        bool simple;
    };
    const CaseT cases[] = {
        {"square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true, true},
        {"figure eight", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, true, false},
        {"touches itself at a corner", {{0, 0}, {0, 2}, {1, 1}, {2, 2}, {2, 0}, {1, 1}}, true, false},
        {"corner on an edge", {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 2}, {1, 1}}, true, false},
        // Boost.Geometry, rescaling these doubles, finds this one valid.
        {"corner on a slanted edge", {{1.25, 1}, {0.5, 0.5}, {0.25, 0}, {0.75, 1.25}, {0.5, 1.25}, {0.25, 1.5}}, true, false},
        {"spike", {{0, 0}, {0, 1}, {0, 2}, {0, 1.5}, {1, 1}, {1, 0}}, true, false},
        {"repeated point", {{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}}, true, true},
        {"repeated point not allowed", {{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 0}}, false, false},
        {"two distinct corners", {{0, 0}, {1, 1}, {0, 0}}, true, false},
        {"vertical edges", {{0, 0}, {0, 3}, {1, 3}, {1, 1}, {2, 1}, {2, 3}, {3, 3}, {3, 0}}, true, true},
        {"edges along each other", {{0, 0}, {0, 2}, {2, 2}, {2, 1}, {0, 1}, {1, 0}}, true, false},
    };
    for (const CaseT& c : cases)
    {
        EXPECT_EQ(ringIsSimple(closed(c.points), c.repeatsAllowed), c.simple) << c.name;
    }
}

TEST(RingValidity, LongRingsGetBoostsVerdictOnOrientationAndCrossings)
{
    // A star of 2,000 corners: clockwise it is valid, counter-clockwise only turned the wrong way,
    // and one corner pulled across its neighbours' spikes makes it cross itself.
    std::vector<PointT> points;
    const int corners = 2000;
    for (int k = 0; k < corners; ++k)
    {
        const double radius = k % 2 == 0 ? 1.0 : 0.5;
        const double angle = -2.0 * 3.141592653589793 * k / corners;
        points.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
    }
    RingT clockwise = closed(points);
    EXPECT_EQ(ringFault(clockwise), RingFaultT::NONE);
    RingT counter(clockwise.rbegin(), clockwise.rend());
    EXPECT_EQ(ringFault(counter), RingFaultT::WRONG_ORIENTATION);
    points[500] = PointT(points[500].x() * 0.3 + points[510].x() * 0.7, points[500].y() * 0.3 + points[510].y() * 0.7);
    EXPECT_EQ(ringFault(closed(points)), RingFaultT::OTHER);
    EXPECT_FALSE(validEitherWay(closed(points)));
}
