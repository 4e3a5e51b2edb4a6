// The density runs judge layouts by these measures alone, so they must read every face of an OBJ
// file (any corner count, indices counted back from the end) and count covered area once.
#include "bench/obj_uv_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

using nelcore::PointT;
using nelcore::RingT;

namespace
{

RingT ring(std::initializer_list<std::pair<double, double>> corners)
{
    RingT face;
    for (const auto& [x, y] : corners)
    {
        face.push_back(PointT(x, y));
    }
    face.push_back(face.front());
    return face;
}

RingT square(double x, double y, double side)
{
    return ring({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

} // namespace

TEST(ObjMeasure, CoverageCountsOverlapsOnceAndOnlyInsideTheUnitSquare)
{
    nelcore::bench::LayoutT layout;
    RingT turnedBack = square(0.3, 0.3, 0.4);
    std::reverse(turnedBack.begin(), turnedBack.end());
    layout.islands = {{square(0.1, 0.1, 0.4)},
                      {turnedBack},                                  // 0.2 x 0.2 over the first
                      {square(0.8, 0.8, 0.4)},                       // a quarter of it inside
                      {ring({{0.0, 0.9}, {0.2, 0.9}, {0.1, 0.9}})},  // no area
                      // crosses itself: two lobes of 0.01, wound opposite ways
                      {ring({{0.0, 0.6}, {0.2, 0.8}, {0.2, 0.6}, {0.0, 0.8}})}};
    const nelcore::bench::UnionCoverageT united = nelcore::bench::unionCoverage(layout);
    EXPECT_NEAR(united.coverage, 0.16 + 0.16 - 0.04 + 0.04 + 0.02, 1e-7);
    EXPECT_EQ(united.failures, 0u);
}

TEST(ObjMeasure, ReadsEveryMappedFaceAndJoinsIslandsBySharedCoordinates)
{
    const std::string path = ::testing::TempDir() + "obj_measure_test.obj";
    constexpr int kCorners = 300;
    constexpr double kPi = 3.141592653589793;
    {
        std::ofstream out(path);
        out.precision(17);
        out << "v 0 0 0\nvt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\n"
            << "f 1/1 1/2 1/3\n"
            << "f 1/-4 1/-2 1/-1\n"     // shares two coordinates with the face above
            << "f 1 1 1\nf 1//1 1//1 1//1\nf 1/1 1/2 1\nf 1/1 1/2 1/9\nf 1/1 1/2\n";  // left out
        for (int k = 0; k < kCorners; ++k)
        {
            const double a = -2.0 * kPi * k / kCorners;
            out << "vt " << 0.75 + 0.2 * std::cos(a) << ' ' << 0.75 + 0.2 * std::sin(a) << '\n';
        }
        out << 'f';
        for (int k = 0; k < kCorners; ++k)
        {
            out << " 1/" << 5 + k;
        }
        out << '\n';
    }
    nelcore::bench::UvFacesT mesh;
    ASSERT_TRUE(nelcore::bench::readObjUvs(path, mesh));
    ASSERT_EQ(mesh.faces.size(), 3u);
    EXPECT_EQ(mesh.faces[2].size(), static_cast<std::size_t>(kCorners));
    const nelcore::bench::LayoutT layout = nelcore::bench::islandsOf(mesh);
    ASSERT_EQ(layout.islands.size(), 2u);
    EXPECT_EQ(layout.islands[0].size(), 2u);
    const double disc = 0.5 * kCorners * 0.04 * std::sin(2.0 * kPi / kCorners);
    EXPECT_NEAR(nelcore::bench::unionCoverage(layout).coverage, 0.25 + disc, 1e-6);
    EXPECT_FALSE(nelcore::bench::readObjUvs(path + ".missing", mesh));
}
