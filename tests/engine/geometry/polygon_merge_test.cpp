// The merge of an island's polygons in the shapes that once made it cost the square of their
// number or worse (holes, corner joins, a fan round one vertex), and Esc pressed inside each of its
// steps: the read of the cancel flag that sees it ends the merge there.
#include "engine/core/cancel_flag.h"
#include "engine/core/constants.h"
#include "engine/geometry/polygon_array.h"
#include "engine/geometry/polygon_contacts.h"
#include "engine/geometry/polygon_stitch.h"
#include "tests/engine/core/esc_at_read.h"
#include "tests/engine/geometry/shapes.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace nelcore;
using namespace nelcore::test;
using nelcore::testing::EscAtReadT;

namespace
{

// The unit cells of a columns x rows grid for which keep(i, j) holds, one polygon each.
std::vector<PolygonT> cells(int columns, int rows, const std::function<bool(int, int)>& keep)
{
    std::vector<PolygonT> polygons;
    for (int j = 0; j < rows; ++j)
    {
        for (int i = 0; i < columns; ++i)
        {
            if (keep(i, j))
            {
                polygons.push_back(rect(i, j, i + 1, j + 1));
            }
        }
    }
    return polygons;
}

// Triangles from the origin to the unit circle, each over half of its share of the turn, then
// `extra`.
std::vector<PolygonT> fan(int count, std::vector<PolygonT> extra = {})
{
    std::vector<PolygonT> polygons;
    for (int k = 0; k < count; ++k)
    {
        const double a = 2.0 * kPi * k / count, b = 2.0 * kPi * (k + 0.5) / count;
        polygons.push_back(PolygonT{{{0, 0}, {std::cos(b), std::sin(b)}, {std::cos(a), std::sin(a)}, {0, 0}}});
    }
    polygons.insert(polygons.end(), extra.begin(), extra.end());
    return polygons;
}

double fanTriangleArea(int count) { return 0.5 * std::sin(kPi / count); }

struct PieceCase
{
    const char* name;
    std::vector<PolygonT> polygons;
    std::size_t polygonsAfter;
    std::size_t holesOfFirst;
    double area;
};

class MergePieces : public ::testing::TestWithParam<PieceCase>
{
};

TEST_P(MergePieces, JoinsWhatSharesGroundOrEdgesAndLeavesWhatTouchesAtPoints)
{
    const PieceCase& c = GetParam();
    PolygonArrayT array(c.polygons);
    mergeOverlappingPolygons(array);
    ASSERT_EQ(array.polygons().size(), c.polygonsAfter);
    EXPECT_EQ(array.polygons().front().inners().size(), c.holesOfFirst);
    EXPECT_NEAR(array.sumAreas(), c.area, 1e-9);
    for (const PolygonT& polygon : array.polygons())
    {
        std::string reason;
        EXPECT_TRUE(boost::geometry::is_valid(polygon, reason)) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MergePieces,
    ::testing::Values(
        PieceCase{"cells_around_a_hole", cells(3, 3, [](int i, int j) { return i != 1 || j != 1; }), 1, 1, 8.0},
        PieceCase{"cells_around_many_holes",
                  cells(21, 21, [](int i, int j) { return i % 2 == 0 || j % 2 == 0; }), 1, 100, 341.0},
        // The bars' long sides each run along two cells: the pieces are cut where the cells end.
        PieceCase{"bars_along_cells_around_a_hole",
                  {rect(0, 0, 3, 1), rect(0, 1, 1, 2), rect(2, 1, 3, 2), rect(0, 2, 3, 3)},
                  1,
                  1,
                  8.0},
        // The hole reaches the outline at the corner (2, 2): a hole that touches its outer ring.
        PieceCase{"hole_touching_the_outline",
                  cells(3, 3, [](int i, int j) { return !(i == 1 && j == 1) && !(i == 2 && j == 2); }),
                  1,
                  1,
                  7.0},
        PieceCase{"checkerboard", cells(8, 8, [](int i, int j) { return (i + j) % 2 == 0; }), 32, 0, 32.0},
        PieceCase{"fan_round_one_vertex", fan(24), 24, 0, 24 * fanTriangleArea(24)},
        // One more triangle inside the first of the fan: the two are united.
        PieceCase{"fan_with_a_triangle_over_one",
                  fan(24, {PolygonT{{{0, 0}, {0.5 * std::cos(kPi / 48), 0.5 * std::sin(kPi / 48)}, {0.5, 0}, {0, 0}}}}),
                  24,
                  0,
                  24 * fanTriangleArea(24)},
        // One more triangle beside the first, sharing its side from the centre: the two are joined.
        PieceCase{"fan_with_a_triangle_along_one",
                  fan(24, {PolygonT{{{0, 0}, {1, 0}, {std::cos(-kPi / 24), std::sin(-kPi / 24)}, {0, 0}}}}),
                  24,
                  0,
                  25 * fanTriangleArea(24)}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

// Counts the reads of the flag while `step` runs, Esc pressed at read `pressAt` (0: never).
int readsWithEscAt(const std::function<void(const CancelFlagT&)>& step, int pressAt, bool& cancelled)
{
    EscAtReadT esc{pressAt};
    CancelFlagT flag;
    flag.setPollHook(EscAtReadT::onRead, &esc);
    cancelled = false;
    try
    {
        step(flag);
    }
    catch (const OpCancelledExceptionT&)
    {
        cancelled = true;
    }
    return esc.reads;
}

struct PhaseCase
{
    const char* name;
    std::function<void(const CancelFlagT&)> step;
};

// Strips across one square, each beside the next: every two envelopes meet, no two strips do.
std::vector<PolygonT> strips(int count)
{
    std::vector<PolygonT> polygons;
    for (int k = 0; k < count; ++k)
    {
        const double c = k * 0.0025;
        polygons.push_back(PolygonT{{{c, 0}, {c + 1, 1}, {c + 1.001, 1}, {c + 0.001, 0}, {c, 0}}});
    }
    return polygons;
}

// Each step on its own reads the flag: without reads there, no Esc could end it.
TEST(MergeEsc, EachStepEndsAtTheReadThatSeesEsc)
{
    const std::vector<PolygonT> pieces = cells(151, 151, [](int i, int j) { return i % 2 == 0 || j % 2 == 0; });
    std::vector<PolygonT> overlapping;
    for (int k = 0; k < 64; ++k)
    {
        overlapping.push_back(rect(0.5 * k, 0, 0.5 * k + 1, 1));
    }
    std::vector<PolygonT> slivers{rect(0, 0, 1, 1)};
    for (int k = 0; k < 3000; ++k)
    {
        const double y = (k + 0.5) / 3000.0;
        slivers.push_back(rect(0.25, y, 0.75, y + 1e-9));
    }
    const PhaseCase phases[] = {
        {"envelope pairs",
         [](const CancelFlagT& flag) {
             const std::vector<PolygonT> polygons = strips(400);
             groupInContact(polygons, std::vector<char>(polygons.size(), 1), &flag);
         }},
        {"stitching",
         [&](const CancelFlagT& flag) {
             std::vector<const PolygonT*> set;
             for (const PolygonT& polygon : pieces)
             {
                 set.push_back(&polygon);
             }
             std::vector<PolygonT> out;
             ASSERT_TRUE(stitchPolygons(set, out, &flag));
         }},
        {"union tree",
         [&](const CancelFlagT& flag) {
             PolygonArrayT array(overlapping);
             mergeOverlappingPolygons(array, &flag);
         }},
        {"thin polygons",
         [&](const CancelFlagT& flag) {
             PolygonArrayT array(slivers);
             mergeOverlappingPolygons(array, &flag);
         }},
    };
    for (const PhaseCase& phase : phases)
    {
        SCOPED_TRACE(phase.name);
        bool cancelled = false;
        const int reads = readsWithEscAt(phase.step, 0, cancelled);
        ASSERT_FALSE(cancelled);
        ASSERT_GE(reads, 2) << "the step reads the flag on its way";
        for (int pressAt : {1, reads})
        {
            SCOPED_TRACE(pressAt);
            EXPECT_EQ(readsWithEscAt(phase.step, pressAt, cancelled), pressAt);
            EXPECT_TRUE(cancelled);
        }
    }
}

} // namespace
