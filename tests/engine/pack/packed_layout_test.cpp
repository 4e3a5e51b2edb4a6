// The face-based layout check that packing tests rely on: it must see gaps, overlaps and corners
// outside the box exactly, including faces that only touch.
#include "packed_layout.h"

#include <gtest/gtest.h>

using nelcore::testing::PackedLayoutT;

namespace
{

std::vector<std::array<double, 2>> square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

} // namespace

TEST(PackedLayout, MeasuresGapsOverlapsAndTheBoxFromTheFaces)
{
    PackedLayoutT layout;
    layout.addFace(0, square(0.1, 0.1, 0.2));
    layout.addFace(1, square(0.35, 0.1, 0.2));   // 0.05 right of island 0
    layout.addFace(2, square(0.5, 0.5, 0.6));    // reaches 0.1 past the box
    layout.addFace(2, square(0.55, 0.25, 0.1));  // over the next island's face
    layout.addFace(3, square(0.6, 0.3, 0.1));

    const auto gap = layout.smallestGap(0.06);
    EXPECT_DOUBLE_EQ(gap.distance, 0.0);
    EXPECT_EQ(layout.overlappingIslands(), (std::set<std::pair<int, int>>{{2, 3}}));
    EXPECT_NEAR(layout.farthestOutside(), 0.1, 1e-12);
}

TEST(PackedLayout, TouchingIsNoOverlapAndFarPairsAreIgnored)
{
    PackedLayoutT layout;
    layout.addFace(0, square(0.0, 0.0, 0.5));
    layout.addFace(1, square(0.5, 0.0, 0.5));  // shares an edge
    EXPECT_TRUE(layout.overlappingIslands().empty());
    EXPECT_DOUBLE_EQ(layout.smallestGap(0.0).distance, 0.0);

    PackedLayoutT apart;
    apart.addFace(0, square(0.0, 0.0, 0.1));
    apart.addFace(1, square(0.3, 0.4, 0.1));  // nearest corners (0.1,0.1)-(0.3,0.4)
    EXPECT_TRUE(std::isinf(apart.smallestGap(0.1).distance));
    EXPECT_NEAR(apart.smallestGap(0.5).distance, std::hypot(0.2, 0.3), 1e-12);
    EXPECT_DOUBLE_EQ(apart.farthestOutside(), 0.0);
}

TEST(PackedLayout, SelfCrossingFacesStillCountAsOverlapping)
{
    PackedLayoutT layout;
    layout.addFace(0, {{0.0, 0.0}, {0.4, 0.4}, {0.4, 0.0}, {0.0, 0.4}});  // a bow tie
    layout.addFace(1, square(0.05, 0.15, 0.1));
    EXPECT_EQ(layout.overlappingIslands(), (std::set<std::pair<int, int>>{{0, 1}}));
}

TEST(PackedLayout, FacesOfNoAreaKeepTheirCornersAndEdges)
{
    PackedLayoutT layout;
    layout.addFace(0, {{0.1, 0.1}, {0.5, 0.1}, {1.2, 0.1}});  // collinear, past the box
    layout.addFace(1, square(0.3, 0.15, 0.1));
    EXPECT_NEAR(layout.farthestOutside(), 0.2, 1e-12);
    EXPECT_NEAR(layout.smallestGap(0.1).distance, 0.05, 1e-12);
}

// A pair may be forgiven what the rounding of its placements explains: a sliver of overlap no
// deeper than its allowance, or a gap that falls short by no more than it; anything deeper still
// counts, and the pair reported is the one that falls shortest once forgiven.
TEST(PackedLayout, AllowancesForgiveOnlyWhatTheyCover)
{
    PackedLayoutT layout;
    layout.addFace(0, square(0.0, 0.0, 0.5));
    layout.addFace(1, square(0.4999, 0.0, 0.5));  // 1e-4 into island 0
    layout.addFace(2, square(0.0, 0.6, 0.5));
    layout.addFace(3, square(0.45, 0.6, 0.5));    // 0.05 into island 2
    layout.addFace(4, square(1.1, 0.0, 0.5));     // 0.1001 right of island 1
    const auto allowance = [](int a, int b) { return a + b == 1 || a + b == 5 ? 1e-4 : 3e-4; };
    EXPECT_EQ(layout.overlappingIslands(1e-12), (std::set<std::pair<int, int>>{{0, 1}, {2, 3}}));
    EXPECT_EQ(layout.overlappingIslands(1e-12, allowance), (std::set<std::pair<int, int>>{{2, 3}}));

    PackedLayoutT apart;
    apart.addFace(0, square(0.0, 0.0, 0.1));
    apart.addFace(1, square(0.2, 0.0, 0.1));  // 0.1 apart, forgiven 0.05
    apart.addFace(2, square(0.0, 0.22, 0.1)); // 0.12 above island 0, forgiven nothing
    const auto gap = apart.smallestGap(0.2, [](int a, int b) { return a + b == 1 ? 0.05 : 0.0; });
    EXPECT_EQ(gap.islandA, 0);
    EXPECT_EQ(gap.islandB, 2);
    EXPECT_NEAR(gap.distance, 0.12, 1e-12);
    EXPECT_DOUBLE_EQ(gap.allowance, 0.0);
}
