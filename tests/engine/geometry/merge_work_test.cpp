// The merge of an island's polygons does work in proportion to n log n on islands whose polygons'
// envelopes nearly all meet: the work is counted (pairs looked at, pairs whose edges were
// compared, the points that went into Boost's unions) rather than timed. And the pairs it finds
// in contact are those that are: its groups match a brute-force check of every pair.
#include "engine/core/constants.h"
#include "engine/geometry/polygon_array.h"
#include "engine/geometry/polygon_contacts.h"
#include "tests/engine/geometry/shapes.h"

#include <boost/geometry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

namespace bg = boost::geometry;

PointT turned(double x, double y, double angle)
{
    return PointT(std::cos(angle) * x - std::sin(angle) * y, std::sin(angle) * x + std::cos(angle) * y);
}

// A column of n diamonds one unit wide, each joined to the next by one corner, turned by 45
// degrees: every envelope meets most others, each diamond touches two.
std::vector<PolygonT> turnedDiamonds(int n)
{
    std::vector<PolygonT> polygons;
    const double angle = kPi / 4;
    for (int k = 0; k < n; ++k)
    {
        // The corner two diamonds share is one point.
        const double y = static_cast<double>(k) / n, middle = (k + 0.5) / n, top = (k + 1.0) / n;
        polygons.push_back(closedPolygon({turned(0.5, y, angle), turned(1.0, middle, angle), turned(0.5, top, angle),
                                      turned(0.0, middle, angle)}));
    }
    return polygons;
}

// n arms round the origin, each curling a quarter turn outward with a gap beside it: every arm
// leaves the cone of its corner at the origin, and every envelope holds the origin.
std::vector<PolygonT> curledArms(int n)
{
    std::vector<PolygonT> polygons;
    auto arm = [](double radius, double angle) { return turned(radius, 0.0, angle + 0.5 * kPi * radius); };
    for (int k = 0; k < n; ++k)
    {
        const double from = 2 * kPi * k / n, to = 2 * kPi * (k + 0.5) / n;
        std::vector<PointT> points{PointT(0.0, 0.0)};
        for (int s = 1; s <= 4; ++s)
        {
            points.push_back(arm(0.25 * s, from));
        }
        for (int s = 4; s >= 1; --s)
        {
            points.push_back(arm(0.25 * s, to));
        }
        polygons.push_back(closedPolygon(points));
    }
    return polygons;
}

// n thin triangles round the origin with gaps between them: each lies in its corner's cone.
std::vector<PolygonT> thinFan(int n)
{
    std::vector<PolygonT> polygons;
    for (int k = 0; k < n; ++k)
    {
        const double from = 2 * kPi * k / n, to = 2 * kPi * (k + 0.5) / n;
        polygons.push_back(closedPolygon({PointT(0.0, 0.0), turned(1.0, 0.0, from), turned(1.0, 0.0, to)}));
    }
    return polygons;
}

// n unit squares on one corner, each turned a little further about it: every two overlap.
std::vector<PolygonT> fannedSquares(int n)
{
    std::vector<PolygonT> polygons;
    for (int k = 0; k < n; ++k)
    {
        const double angle = 0.5 * kPi * k / n;
        polygons.push_back(closedPolygon({PointT(0.0, 0.0), turned(1.0, 0.0, angle), turned(1.0, 1.0, angle),
                                      turned(0.0, 1.0, angle)}));
    }
    return polygons;
}

// n unit squares on one corner, their other corners each moved by less than 1e-4: squares
// stacked nearly on one another, none a copy of another.
std::vector<PolygonT> nearStackedSquares(int n)
{
    std::vector<PolygonT> polygons;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int k = 0; k < n; ++k)
    {
        double shift[6];
        for (int j = 0; j < 6; ++j)
        {
            shift[j] = 1e-4 * std::fmod(k * golden * (j + 1), 1.0);
        }
        polygons.push_back(closedPolygon({PointT(0.0, 0.0), PointT(1.0 + shift[0], shift[1]),
                                      PointT(1.0 + shift[2], 1.0 + shift[3]), PointT(shift[4], 1.0 + shift[5])}));
    }
    return polygons;
}

MergeWorkT mergeWork(const std::vector<PolygonT>& polygons)
{
    PolygonArrayT array(polygons);
    MergeWorkT work;
    mergeOverlappingPolygons(array, nullptr, &work);
    return work;
}

struct GrowthCase
{
    const char* name;
    std::function<std::vector<PolygonT>(int)> build;
};

// At n and 2n polygons, each count stays within 4 n log2 n and grows by at most 2.5 times: work
// that grows with the pairs of polygons (4 times) or with a union growing one polygon at a time
// passes neither.
TEST(MergeWork, GrowsAsNLogNWhereEnvelopesAllMeet)
{
    const GrowthCase cases[] = {
        {"turned diamonds", turnedDiamonds},
        {"curled arms", curledArms},
        {"thin fan", thinFan},
        {"fanned squares", fannedSquares},
        {"squares stacked a hair apart", nearStackedSquares},
    };
    const int n = 1000;
    for (const GrowthCase& growth : cases)
    {
        SCOPED_TRACE(growth.name);
        const MergeWorkT small = mergeWork(growth.build(n));
        const MergeWorkT large = mergeWork(growth.build(2 * n));
        const std::pair<const char*, std::size_t MergeWorkT::*> counts[] = {
            {"pairs looked at", &MergeWorkT::pairsLooked},
            {"contact tests", &MergeWorkT::contactTests},
            {"united points", &MergeWorkT::unitedPoints},
        };
        for (const auto& [what, count] : counts)
        {
            SCOPED_TRACE(what);
            const double bound = 4.0 * 2 * n * std::log2(2.0 * n);
            EXPECT_LE(static_cast<double>(large.*count), bound);
            EXPECT_LE(static_cast<double>(large.*count), 2.5 * static_cast<double>(small.*count) + 4 * n);
        }
    }
}

// Random polygons on a small integer grid, so that corners meet corners and edges, edges run
// along each other and polygons lie in each other: triangles on one point that many share (so
// that it is a hub), triangles, rectangles and L shapes anywhere.
std::vector<PolygonT> gridPolygons(std::mt19937& random)
{
    const int side = std::uniform_int_distribution<int>(0, 1)(random) != 0 ? 6 : 12;
    std::uniform_int_distribution<int> coordinate(0, side), kind(0, 3), count(3, 40);
    auto point = [&] { return PointT(coordinate(random), coordinate(random)); };
    std::vector<PolygonT> polygons;
    const int n = count(random);
    while (static_cast<int>(polygons.size()) < n)
    {
        PointT a = point(), b = point(), c = point();
        switch (kind(random))
        {
        case 0:
            a = PointT(side / 2, side / 2);
            [[fallthrough]];
        case 1:
            if ((b.x() - a.x()) * (c.y() - a.y()) != (b.y() - a.y()) * (c.x() - a.x()))
            {
                polygons.push_back(closedPolygon({a, b, c}));
            }
            break;
        case 2:
            if (a.x() != b.x() && a.y() != b.y())
            {
                const double x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
                const double y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
                polygons.push_back(closedPolygon({PointT(x0, y0), PointT(x0, y1), PointT(x1, y1), PointT(x1, y0)}));
            }
            break;
        default:
        {
            const double x = a.x(), y = a.y();
            polygons.push_back(closedPolygon({PointT(x, y), PointT(x, y + 2), PointT(x + 1, y + 2), PointT(x + 1, y + 1),
                                          PointT(x + 2, y + 1), PointT(x + 2, y)}));
        }
        }
    }
    return polygons;
}

// Polygons are in contact when their insides meet (overlapping) or their outlines share a
// stretch; a group overlaps when some two of its polygons do. Checked pair by pair.
void expectGroupsOfEveryPair(const std::vector<PolygonT>& polygons)
{
    const std::size_t n = polygons.size();
    DisjointSetsT expected(n);
    std::vector<char> overlapping(n, 0);
    for (std::size_t i = 0; i < n; ++i)
    {
        for (std::size_t j = i + 1; j < n; ++j)
        {
            const bool inside = bg::relate(polygons[i], polygons[j], bg::de9im::mask("T********"));
            if (inside || bg::relate(polygons[i], polygons[j], bg::de9im::mask("****1****")))
            {
                const bool either = overlapping[expected.find(i)] || overlapping[expected.find(j)] || inside;
                overlapping[expected.unite(i, j)] = either;
            }
        }
    }
    ContactGroupsT groups = groupInContact(polygons, std::vector<char>(n, 1), nullptr);
    for (std::size_t i = 0; i < n; ++i)
    {
        ASSERT_EQ(groups.sets.find(i), expected.find(i)) << "polygon " << i;
        EXPECT_EQ(groups.overlapping[groups.sets.find(i)] != 0, overlapping[expected.find(i)] != 0) << "polygon " << i;
    }
}

PolygonT withHole(PolygonT polygon, const PolygonT& hole)
{
    polygon.inners().push_back(hole.outer());
    bg::correct(polygon);
    return polygon;
}

TEST(MergeWork, GroupsMatchEveryPairChecked)
{
    // One polygon inside another, their outlines apart; and inside another's hole.
    const PolygonT square = closedPolygon({PointT(0, 0), PointT(0, 6), PointT(6, 6), PointT(6, 0)});
    const PolygonT middle = closedPolygon({PointT(2, 2), PointT(2, 4), PointT(4, 4), PointT(4, 2)});
    const PolygonT small = closedPolygon({PointT(2.5, 2.5), PointT(3, 3.5), PointT(3.5, 2.5)});
    const std::vector<PolygonT> fixtures[] = {
        {square, small},
        {small, square},
        {withHole(square, middle), small},
        {withHole(square, middle), middle, small},
    };
    for (const std::vector<PolygonT>& polygons : fixtures)
    {
        expectGroupsOfEveryPair(polygons);
    }
    for (unsigned seed = 1; seed <= 1000; ++seed)
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        expectGroupsOfEveryPair(gridPolygons(random));
    }
}

} // namespace
