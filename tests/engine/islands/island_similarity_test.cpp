/*
 * Tests that islands are grouped, aligned and selected by shape similarity. A PackFixture turns
 * polygons into islands, then either runs the context's alignSimilar or selectSimilar, or gives
 * its params, cancel flag and pack input to an IslandSimilarityT. Operations report through
 * messages, which drain() moves into the handler, so tests drain before reading codes or records.
 * The local helpers build rotated copies, hair-thin slivers and tall wedges. expectLandOn replays
 * each emitted record's transform on the moved island to check that it lands on the reference.
 */
#include "engine/core/constants.h"
#include "engine/islands/island_similarity.h"
#include "tests/engine/pack/pack_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>
#include <nelcore/messages.h>

#include <gtest/gtest.h>

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// 0.002 is 1/500, the reciprocal of the precision that similarityOptions sets.
constexpr float kStep = 0.002f;

// The shape is taken by value, so the caller's polygon is untouched and can be reused for several
// copies.
PolygonArrayT movedCopy(PolygonArrayT shape, double angle, double dx, double dy)
{
    // Rotate about the origin before translating; in the other order the offset itself would be
    // swung by the angle.
    shape.rotate(PointT(0, 0), angle);
    shape.translate(PointT(dx, dy));
    return shape;
}

// The thin rectangle the outline building gives a face that is a line from p to q.
PolygonArrayT sliver(PointT p, PointT q)
{
    // The half-width is 1e-4 times the segment length along its normal. For (0.514, 0.447) to
    // (0.514, 0.429), q - p is (0, -0.018), which gives nx = 1.8e-6 and ny = 0.
    const double nx = -(q.y() - p.y()) * 1e-4;
    const double ny = (q.x() - p.x()) * 1e-4;
    PolygonT polygon;
    polygon.outer() = {PointT(p.x() + nx, p.y() + ny), PointT(q.x() + nx, q.y() + ny), PointT(q.x() - nx, q.y() - ny),
                       PointT(p.x() - nx, p.y() - ny), PointT(p.x() + nx, p.y() + ny)};
    // Lets Boost fix the ring's orientation and closure, whichever way p to q runs.
    boost::geometry::correct(polygon);
    return shape({polygon});
}

// The quad (0, 0), (1, 0), (1, 1), (0, top): a wedge reaching far up.
PolygonArrayT wedge(double top)
{
    PolygonT polygon;
    // A trapezoid of area (top + 1) / 2, so for top = 1e8 nearly all of its extent is the one far
    // corner.
    polygon.outer() = {PointT(0, 0), PointT(0, top), PointT(1, 1), PointT(1, 0), PointT(0, 0)};
    return shape({polygon});
}

// Every corner of each island that a record moves lands within `tolerance` (one scan step unless
// given) of a corner of the reference.
void expectLandOn(const PackFixture& fixture, const ArrayT<NelIslandPackSolutionT>& records,
                  const PolygonArrayT& reference, double tolerance = kStep)
{
    for (const NelIslandPackSolutionT& r : records)
    {
        // Only the first polygon's outer ring of the moved island is checked.
        const RingT& moved = fixture.context->islandSet().islands()[static_cast<std::size_t>(r.m_IslandIndex)]
                                 .m_Polygons.polygons()[0]
                                 .outer();
        for (const PointT& p : moved)
        {
            const double c = std::cos(r.m_Angle);
            const double s = std::sin(r.m_Angle);
            // Scale is applied to the raw point before the pivot is subtracted; then it is rotated
            // about the pivot and offset, as placed = pivot + R(angle)(scale * p - pivot) +
            // offset.
            const double x = p.x() * r.m_Scale - r.m_Pivot[0];
            const double y = p.y() * r.m_Scale - r.m_Pivot[1];
            const PointT placed(r.m_Pivot[0] + c * x - s * y + r.m_Offset[0], r.m_Pivot[1] + s * x + c * y + r.m_Offset[1]);
            // A sentinel larger than any distance in these tests, so the first reference corner
            // always replaces it.
            double nearest = 1e9;
            for (const PointT& q : reference.polygons()[0].outer())
            {
                nearest = std::min(nearest, std::hypot(placed.x() - q.x(), placed.y() - q.y()));
            }
            EXPECT_LT(nearest, tolerance) << "island " << r.m_IslandIndex;
        }
    }
}

// Threshold is captured by value; precision 500 makes the scan step match kStep.
auto similarityOptions(float threshold)
{
    return [threshold](NelOperationInputT& in) {
        in.m_SimilarityThreshold = threshold;
        in.m_Precision = 500;
    };
}

} // namespace

TEST(IslandSimilarity, RotatedMovedCopyIsAlignedOntoTheFirstIsland)
{
    PackFixture fixture(similarityOptions(0.5f), OP_ALIGN_SIMILAR);
    const PolygonArrayT ell = shape({lShape(0.1, 0.1, 0.1)});
    fixture.add(ell);
    // The rectangle at index 2 is unlike the L and must keep flag 0, while the first L is flagged
    // without being moved.
    fixture.add(movedCopy(ell, 0.65, 0.5, 0.1));
    fixture.add(shape({rect(0.6, 0.6, 0.9, 0.65)}));
    fixture.add(movedCopy(ell, 2.2, 0.9, 0.4));

    EXPECT_EQ(fixture.context->alignSimilar(), SUCCESS);
    EXPECT_EQ(*fixture.context->islandFlags(),
              (std::vector<int>{ISLAND_FLAG_SIMILAR, ISLAND_FLAG_SIMILAR, 0, ISLAND_FLAG_SIMILAR}));
    fixture.drain();
    // Exactly one progress report and one solution message are expected, in this order.
    ASSERT_EQ(fixture.handler.codes(), (std::vector<int>{MSG_PROGRESS_REPORT, MSG_PACK_SOLUTION}));
    EXPECT_EQ(fixture.handler.at<NelProgressReportMessageT>(0).m_ProgressCode, SIMILAR_ALIGNING);
    const ArrayT<NelIslandPackSolutionT>& records = fixture.handler.at<NelPackSolutionMessageT>(1).m_IslandSolutions;
    // Only the moved copies get records; the first L, which they are aligned onto, gets none.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].m_IslandIndex, 1);
    EXPECT_EQ(records[1].m_IslandIndex, 3);

    // Each moved copy lands on the first L.
    expectLandOn(fixture, records, ell);
}

TEST(IslandSimilarity, LinesAlignLikeAnyThinSliver)
{
    // Lines narrower than the rows' tolerance upright: one of a real model's lengths, the same
    // turned and moved, and a shorter one.
    PackFixture fixture(similarityOptions(0.5f), OP_ALIGN_SIMILAR);
    const PolygonArrayT line = sliver(PointT(0.514, 0.447), PointT(0.514, 0.429));
    fixture.add(line);
    fixture.add(movedCopy(line, 0.7, 0.2, -0.1));
    // A diagonal segment about 0.0014 long, far shorter than the first line, so it must stay
    // unflagged.
    fixture.add(sliver(PointT(0.52, 0.465), PointT(0.521, 0.466)));

    EXPECT_EQ(fixture.context->alignSimilar(), SUCCESS);
    EXPECT_EQ(*fixture.context->islandFlags(), (std::vector<int>{ISLAND_FLAG_SIMILAR, ISLAND_FLAG_SIMILAR, 0}));
    fixture.drain();
    const ArrayT<NelIslandPackSolutionT>& records = fixture.handler.at<NelPackSolutionMessageT>(1).m_IslandSolutions;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_IslandIndex, 1);
    expectLandOn(fixture, records, line);
}

TEST(IslandSimilarity, FarFlungCopiesAlignWithBoundedRasters)
{
    // One far-flung corner, as a stray UV gives it: rasters at the scan step would take tens of
    // millions of rows.
    for (const double top : {1e3, 1.5e5, 1e8})
    {
        SCOPED_TRACE(top);
        PackFixture fixture(similarityOptions(0.5f), OP_ALIGN_SIMILAR);
        fixture.add(wedge(top));
        // Turned a quarter about the origin and then shifted, so the copy's far corner points
        // along x.
        fixture.add(movedCopy(wedge(top), kHalfPi, 5.0, -3.0));
        fixture.add(shape({rect(4, 0, 5, 1)}));

        EXPECT_EQ(fixture.context->alignSimilar(), SUCCESS);
        EXPECT_EQ(*fixture.context->islandFlags(), (std::vector<int>{ISLAND_FLAG_SIMILAR, ISLAND_FLAG_SIMILAR, 0}));
        fixture.drain();
        const ArrayT<NelIslandPackSolutionT>& records =
            fixture.handler.at<NelPackSolutionMessageT>(1).m_IslandSolutions;
        ASSERT_EQ(records.size(), 1u);
        // The records are floats: far out, their steps are what the corners may miss by.
        expectLandOn(fixture, records, wedge(top), std::max(static_cast<double>(kStep), top * 1e-6));

        std::vector<PackIslandT>& islands = fixture.packInput().m_Islands;
        for (PackIslandT& island : islands)
        {
            // Variants are requested with the first island's similarity request, as comparison
            // against it would use them. Each raster must stay within the row cap, however far the
            // corner reaches.
            for (const IslandVariantT& variant : island.getVariants(islands[0].similarityRequest(island)).m_Variants)
            {
                EXPECT_LE(variant.m_Raster.rowCount(), kMaxSimilarityRows);
            }
        }
    }
}

TEST(IslandSimilarity, IslandsOfAnySizeAreComparedAtOneScale)
{
    // Squares whose sides differ by 4 % are alike, by half not; the sizes lie on both sides of
    // where rasters must be compared scaled down, and far beyond.
    PackFixture probe(similarityOptions(0.5f));
    // The largest side that fits in kMaxSimilarityRows rows at the scan step. The sides 0.69 and
    // 0.7 of it straddle where scaling down starts.
    const double bounded = kMaxSimilarityRows * static_cast<double>(probe.context->params().m_ScanStep);
    for (const double side : {0.1, 0.69 * bounded, 0.7 * bounded, 3.0 * bounded, 1e4 * bounded})
    {
        SCOPED_TRACE(side);
        PackFixture fixture(similarityOptions(0.5f));
        fixture.add(shape({rect(0, 0, side, side)}));
        // Sides 1.04 times the first square's: 4 % larger. The third square has double the sides.
        fixture.add(shape({rect(2 * side, 0, 3.04 * side, 1.04 * side)}));
        fixture.add(shape({rect(0, 2 * side, 2 * side, 4 * side)}));
        fixture.initialize(false);
        std::vector<PackIslandT>& islands = fixture.packInput().m_Islands;
        // Similarity is checked in both argument orders, so neither direction may depend on which
        // island is larger.
        EXPECT_TRUE(islands[0].isSimilarTo(islands[1], 0.5f));
        EXPECT_TRUE(islands[1].isSimilarTo(islands[0], 0.5f));
        EXPECT_FALSE(islands[0].isSimilarTo(islands[2], 0.5f));
        EXPECT_FALSE(islands[2].isSimilarTo(islands[1], 0.5f));
    }
}

TEST(IslandSimilarity, GroupsAreFormedGreedilyInIslandOrder)
{
    PackFixture fixture(similarityOptions(0.5f));
    const PolygonArrayT ell = shape({lShape(0.1, 0.1, 0.1)});
    fixture.add(shape({rect(0, 0, 0.2, 0.1)}));
    fixture.add(ell);
    // Islands 0 and 2 are the same rectangle and islands 1 and 3 the same L, interleaved to test
    // that groups follow island order.
    fixture.add(movedCopy(shape({rect(0, 0, 0.2, 0.1)}), 1.0, 0.5, 0.5));
    fixture.add(movedCopy(ell, 3.0, 0.8, 0.2));
    fixture.initialize(false);

    IslandGroupMapT groups;
    VariantPairMapT pairs;
    IslandSimilarityT(fixture.context->params(), fixture.context->cancelFlag(), fixture.packInput())
        .groupSimilar(groups, &pairs);
    ASSERT_EQ(groups.size(), 2u);
    const std::vector<PackIslandT>& islands = fixture.packInput().m_Islands;
    // Group 0 holds islands 0 and 2 in index order, keyed by the order in which groups were
    // founded.
    EXPECT_EQ(groups[0], (std::vector<PackIslandT*>{const_cast<PackIslandT*>(&islands[0]),
                                                    const_cast<PackIslandT*>(&islands[2])}));
    EXPECT_EQ(groups[1].size(), 2u);
    // Grouping also writes the group id into each island's metadata.
    EXPECT_EQ(islands[3].m_Metadata.m_GroupId, 1);
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.count(&islands[1]), 0u);

    // Threshold 0: nothing is similar, every island is its own group.
    PackFixture strict(similarityOptions(0.0f));
    strict.add(ell);
    // Even identical islands are not grouped at threshold 0.
    strict.add(ell);
    strict.initialize(false);
    IslandGroupMapT alone;
    IslandSimilarityT(strict.context->params(), strict.context->cancelFlag(), strict.packInput())
        .groupSimilar(alone, nullptr);
    EXPECT_EQ(alone.size(), 2u);
}

TEST(IslandSimilarity, GroupingAndSelectionStopAtTheCancelFlag)
{
    // With fine rotation steps each pair of islands compares hundreds of variants with hundreds.
    PackFixture fixture(similarityOptions(0.5f));
    const PolygonArrayT ell = shape({lShape(0.1, 0.1, 0.1)});
    fixture.add(ell);
    fixture.add(movedCopy(ell, 1.0, 0.5, 0.5), false);
    fixture.initialize(false);
    // Cancelled before the work starts, so both calls must throw on their first poll.
    fixture.context->cancel();
    IslandSimilarityT similarity(fixture.context->params(), fixture.context->cancelFlag(),
                                 fixture.packInput());
    IslandGroupMapT groups;
    EXPECT_THROW(similarity.groupSimilar(groups, nullptr), OpCancelledExceptionT);
    std::vector<int> selected;
    EXPECT_THROW(similarity.selectSimilar(selected), OpCancelledExceptionT);
    // Nothing is appended to the output before the throw.
    EXPECT_TRUE(selected.empty());
}

TEST(IslandSimilarity, SelectReportsUnselectedIslandsOnceInMatchOrder)
{
    PackFixture fixture(similarityOptions(0.5f), OP_SELECT_SIMILAR);
    const PolygonArrayT ell = shape({lShape(0.1, 0.1, 0.1)});
    const PolygonArrayT bar = shape({rect(0, 0, 0.3, 0.05)});
    fixture.add(bar);                                        // selected
    fixture.add(ell);                                        // selected
    fixture.add(movedCopy(ell, 0.3, 0.5, 0), false);         // 2: like island 1
    fixture.add(movedCopy(bar, 1.2, 0.9, 0.1), false);       // 3: like island 0
    fixture.add(shape({rect(0.5, 0.5, 0.6, 0.6)}), false);   // 4: like neither
    fixture.add(movedCopy(bar, -0.4, 0.2, 0.7), false);      // 5: like island 0

    EXPECT_EQ(fixture.context->selectSimilar(), SUCCESS);
    fixture.drain();
    ASSERT_EQ(fixture.handler.codes(), (std::vector<int>{MSG_PROGRESS_REPORT, MSG_SIMILAR_ISLAND_INDICIES}));
    EXPECT_EQ(fixture.handler.at<NelProgressReportMessageT>(0).m_ProgressCode, SIMILAR_SELECTION);
    const NelSimilarIslandIndiciesMessageT& similar = fixture.handler.at<NelSimilarIslandIndiciesMessageT>(1);
    ASSERT_EQ(similar.m_SimilarIslandIndices.size(), 3u);
    // Matches of island 0 (3, then 5) come before those of island 1 (2); island 4 matches neither
    // and is absent.
    EXPECT_EQ(similar.m_SimilarIslandIndices[0], 3);
    EXPECT_EQ(similar.m_SimilarIslandIndices[1], 5);
    EXPECT_EQ(similar.m_SimilarIslandIndices[2], 2);
}

TEST(IslandSimilarity, RotatePointAboutPivot)
{
    PointT p(1, 0);
    // A quarter turn about the origin takes (1, 0) to (0, 1).
    rotatePointAboutPivot(p, PointT(0, 0), 3.141592653589793 / 2);
    EXPECT_NEAR(p.x(), 0.0, 1e-12);
    EXPECT_NEAR(p.y(), 1.0, 1e-12);
    PointT q(2, 3);
    // Exact equality is required: an angle a hair past a full turn must leave the point bit for
    // bit where it was.
    rotatePointAboutPivot(q, PointT(1, 1), 2 * 3.141592653589793 + 1e-6);
    EXPECT_EQ(q.x(), 2.0);
    EXPECT_EQ(q.y(), 3.0);
}
