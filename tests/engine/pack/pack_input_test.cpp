#include "engine/pack/pack_input.h"
#include "tests/engine/pack/pack_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <stdexcept>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

std::vector<int> indicesOf(const std::vector<PackIslandT*>& islands)
{
    std::vector<int> indices;
    for (const PackIslandT* island : islands)
    {
        indices.push_back(island->m_Metadata.m_IslandIndex);
    }
    return indices;
}

PolygonArrayT square(double x, double y, double size) { return shape({rect(x, y, x + size, y + size)}); }

} // namespace

TEST(PackInput, OrderByDescendingHullAreaKeepsTiesInSetOrder)
{
    PackFixture fixture;
    for (const double size : {0.1, 0.2, 0.1, 0.2, 0.15})
    {
        fixture.add(square(0.0, 0.0, size));
    }
    ASSERT_TRUE(fixture.initialize().empty());
    PackInputT& input = fixture.packInput();
    EXPECT_EQ(indicesOf(input.m_IslandOrder), (std::vector<int>{1, 3, 4, 0, 2}));
    EXPECT_NEAR(input.m_TotalIslandArea, 0.01 + 0.04 + 0.01 + 0.04 + 0.0225, 1e-12);
    EXPECT_EQ(input.islandCount(), 5u);
    // The order points into the entries, which were sized once.
    EXPECT_EQ(input.m_IslandOrder[0], &input.m_Islands[1]);
    ASSERT_FALSE(input.m_Islands[0].getVariants(input.m_InitialRequest).m_Variants.empty());
}

TEST(PackInput, GroupOrderPutsDominantGroupsFirst)
{
    PackFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 2;
        in.m_GroupingMethod = 1;
    });
    fixture.add(square(0, 0, 2.0), true, 5);   // dominant, largest hull 4
    fixture.add(square(0, 0, 1.0), true, 3);   // dominant, largest hull 1
    fixture.add(square(0, 0, 1.0), true, 9);   // dominant, largest hull 1: after group 3 by index
    for (int k = 0; k < 10; ++k)
    {
        fixture.add(square(2.0 * k, 0, 1.0), true, 7);  // largest hull exactly 0.1 of 10: not dominant
        fixture.add(square(2.0 * k, 0, 0.5), true, 1);  // not dominant, group area 2.5
    }
    fixture.add(square(0, 0, 0.52), true, 1);  // not dominant (0.2704 < 0.1 * 2.7704): first in its group
    ASSERT_TRUE(fixture.initialize().empty());
    PackInputT& input = fixture.packInput();

    std::vector<int> groupIds;
    for (const GroupOrderT& order : input.m_GroupOrder)
    {
        groupIds.push_back(input.m_Groups[static_cast<std::size_t>(order.m_Index)].m_GroupId);
    }
    EXPECT_EQ(groupIds, (std::vector<int>{3, 9, 5, 1, 7}));
    // Groups are kept in ascending id, each by descending hull area with ties in set order.
    ASSERT_EQ(input.m_Groups.size(), 5u);
    EXPECT_EQ(input.m_Groups[0].m_GroupId, 1);
    EXPECT_EQ(input.m_Groups[0].m_Islands.front()->m_Metadata.m_IslandIndex, 23);
    EXPECT_EQ(indicesOf(input.m_Groups[0].m_Islands)[1], 4);
    EXPECT_EQ(indicesOf(input.m_Groups[0].m_Islands)[2], 6);
    // Groups modes keep the island order as the set gave it.
    EXPECT_EQ(indicesOf(input.m_IslandOrder)[0], 0);
}

TEST(PackInput, GroupingMethodMustSuitTheGroupModes)
{
    PackFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 3;
        in.m_GroupingMethod = 0;
    });
    fixture.add(square(0, 0, 0.1));
    try
    {
        fixture.initialize();
        FAIL() << "no failure";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Unexpected grouping method encountered");
    }
}

TEST(PackInput, IslandsTooLargeForTheScanStepAreRefusedAsSuchNotAsInvalid)
{
    // Islands far too tall for the scan step (hundreds of millions of rows) cannot be rasterised:
    // nothing is wrong with them, the precision is too fine for their size. A speck can.
    PackFixture fixture;
    fixture.add(square(0, 0, 0.1));
    fixture.add(square(0.5, 0.5, 1e6));
    fixture.add(square(0.2, 0.2, 1e-6));
    fixture.add(square(0.7, 0.5, 1e6));
    EXPECT_THROW(fixture.initialize(), RasterTooLargeErrorT);
    EXPECT_TRUE(fixture.packInput().m_IslandOrder.empty());

    PackFixture specks;
    specks.add(square(0, 0, 0.1));
    specks.add(square(0.2, 0.2, 1e-6));
    EXPECT_TRUE(specks.initialize().empty());
    EXPECT_EQ(specks.packInput().m_IslandOrder.size(), 2u);
}

TEST(PackInput, VariantsAreCachedPerRequestAndScaled)
{
    PackFixture fixture;
    fixture.add(square(0, 0, 0.1));
    ASSERT_TRUE(fixture.initialize().empty());
    PackIslandT& island = fixture.packInput().m_Islands[0];
    IslandVariantsT& unit = island.getVariants(PackRequestT{0.0, 1.0});
    EXPECT_EQ(&island.getVariants(PackRequestT{0.0, 1.0}), &unit);
    IslandVariantsT& doubled = island.getVariantsWithArea(PackRequestT{0.02, 2.0}, true);
    EXPECT_NE(&doubled, &unit);
    // Scaled by 2 and grown by 0.01 on every side.
    EXPECT_NEAR(doubled.m_Grown.getArea(), 0.22 * 0.22, 1e-7);  // grown on Clipper's integer grid
    EXPECT_NEAR(doubled.m_Variants[0].m_Raster.width(), 0.22, 1e-6);
    EXPECT_EQ(&island.getVariants(PackRequestT{0.0, 1.0}), &unit);
    // The island's own polygons stay at scale 1.
    EXPECT_NEAR(island.area(), 0.01, 1e-12);
}

TEST(PackInput, StaticIslandRasterIsClippedToTheBox)
{
    PackFixture fixture([](NelOperationInputT& in) { in.m_PackToOthers = true; });
    fixture.add(square(0.1, 0.1, 0.1));
    fixture.add(shape({rect(0.8, 0.2, 1.2, 0.6)}), false);
    fixture.add(square(1.5, 1.5, 0.2), false);
    ASSERT_TRUE(fixture.initialize().empty());
    PackInputT& input = fixture.packInput();
    ASSERT_EQ(input.m_StaticIslands.size(), 2u);
    EXPECT_EQ(input.islandCount(), 3u);

    const StaticIslandRasterT& half = input.m_StaticIslands[0].rasterFor(unitBox());
    ASSERT_TRUE(half.m_Usable);
    EXPECT_NEAR(half.m_OriginX, 0.8, 1e-12);
    // Its rows lie on the box's row grid, the lowest one reaching down past the island's bottom.
    const double step = input.m_StaticIslands[0].m_pParams->m_ScanStep;
    const double rowsBelow = half.m_OriginY / step;
    EXPECT_NEAR(rowsBelow, std::round(rowsBelow), 1e-9);
    EXPECT_LE(half.m_OriginY, 0.2);
    EXPECT_GT(half.m_OriginY, 0.2 - step);
    EXPECT_NEAR(half.m_Raster.width(), 0.2, 1e-6);
    EXPECT_NEAR(half.m_Raster.height(), 0.6 - half.m_OriginY, 1e-6);
    EXPECT_EQ(half.m_Raster.rowCount(), static_cast<std::size_t>(std::ceil((0.6 - half.m_OriginY) / step - 1e-6)));
    EXPECT_EQ(&input.m_StaticIslands[0].rasterFor(unitBox()), &half);
    EXPECT_TRUE(half.m_Transposed.isEmpty());

    EXPECT_FALSE(input.m_StaticIslands[1].rasterFor(unitBox()).m_Usable);
    EXPECT_NEAR(input.occupiedArea(unitBox()), 0.08, 1e-9);
    EXPECT_NEAR(input.occupiedArea(BoxT{0.0, 0.0, 2.0, 2.0}), 0.16 + 0.04, 1e-9);
}

TEST(PackInput, StaticIslandsOutsideTheBoxLeaveNothingToPackAround)
{
    struct Case
    {
        int mode;
        int tiles;
        bool checked;
    };
    for (const Case c : {Case{0, 1, true}, Case{1, 1, true}, Case{2, 1, true}, Case{1, 4, false}, Case{3, 1, false}})
    {
        PackFixture fixture([&](NelOperationInputT& in) {
            in.m_PackToOthers = true;
            in.m_PackingMode = c.mode;
            in.m_TileCount = c.tiles;
            in.m_GroupingMethod = 1;
        });
        fixture.add(square(0.1, 0.1, 0.1));
        fixture.add(square(1.5, 1.5, 0.2), false);
        if (c.checked)
        {
            try
            {
                fixture.initialize();
                ADD_FAILURE() << "mode " << c.mode;
            }
            catch (const OpFailedExceptionT& failure)
            {
                EXPECT_EQ(failure.code(), NO_VALID_STATIC_ISLAND);
            }
        }
        else
        {
            EXPECT_NO_THROW(fixture.initialize()) << "mode " << c.mode;
        }
    }
}

TEST(PackInput, StaticIslandsAreNeverCopied)
{
    PackFixture fixture;
    const IslandT island{square(0, 0, 0.1), IslandMetadataT{}};
    const StaticIslandT original(fixture.context->params(), island);
    try
    {
        const StaticIslandT copy(original);
        FAIL() << "copied";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Unexpected constructor was called");
    }
}

TEST(PackInput, GroupingBySimilarityWritesTheGroupIds)
{
    PackFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 2;
        in.m_GroupingMethod = 2;
        in.m_SimilarityThreshold = 0.5f;
    });
    PolygonArrayT turned = shape({lShape(0.5, 0.5, 0.1)});
    turned.rotate(PointT(0.5, 0.5), 1.0);
    fixture.add(shape({rect(0, 0, 0.3, 0.05)}), true, 8);
    fixture.add(shape({lShape(0.1, 0.1, 0.1)}), true, 8);
    fixture.add(std::move(turned), true, 8);
    ASSERT_TRUE(fixture.initialize().empty());
    PackInputT& input = fixture.packInput();
    ASSERT_EQ(input.m_Groups.size(), 2u);
    EXPECT_EQ(indicesOf(input.m_Groups[1].m_Islands), (std::vector<int>{1, 2}));
    EXPECT_EQ(input.m_Islands[0].m_Metadata.m_GroupId, 0);
    EXPECT_EQ(input.m_Islands[2].m_Metadata.m_GroupId, 1);
}

// Islands in large UV units are searched scaled down to a bounded area, scale and margin alike;
// searches that read the request's scale as the islands' size in the box keep scale 1.
TEST(PackInput, LargeUvUnitsArePackedScaledDown)
{
    struct CaseT
    {
        const char* what;
        double side; // two squares of this side
        std::function<void(NelOperationInputT&)> configure;
        double scale;        // the islands' scale
        bool marginScales;   // the margin is in the islands' units
    };
    const auto margin = [](NelOperationInputT& in) { in.m_Margin = 0.01f; };
    const double down = std::sqrt(kLargestPackedUvArea / 800.0);
    const CaseT cases[] = {
        {"area 8: as it is", 2.0, margin, 1.0, true},
        {"area 800", 20.0, margin, down, true},
        {"fixed scale keeps the size", 20.0, [&](NelOperationInputT& in) { margin(in); in.m_FixedScale = true; }, 1.0, false},
        {"pixel margin: absolute", 20.0, [&](NelOperationInputT& in) { margin(in); in.m_PixelMargin = 2; }, down, false},
        {"tiles: margin in the box", 20.0, [&](NelOperationInputT& in) { margin(in); in.m_PackingMode = 1; in.m_TileCount = 0; }, down, false},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.what);
        PackFixture fixture(c.configure);
        fixture.add(square(0, 0, c.side));
        fixture.add(square(c.side, 0, c.side));
        IslandSetT& set = fixture.context->islandSet();
        set.scaleDownLargeUvUnits(kLargestPackedUvArea);
        EXPECT_NEAR(set.uvUnitScale(), c.scale, 1e-12);
        for (const IslandT& island : set.islands())
        {
            // The record's float scale and the polygons agree exactly.
            EXPECT_NEAR(island.m_Metadata.m_Scale, c.scale, 1e-7);
            PolygonArrayT polygons = island.m_Polygons;
            EXPECT_DOUBLE_EQ(polygons.calcEnvelope().width(), c.side * static_cast<double>(island.m_Metadata.m_Scale));
        }
        ASSERT_TRUE(fixture.initialize().empty());
        const PackRequestT request = fixture.packInput().m_InitialRequest;
        EXPECT_EQ(request.m_Scale, 1.0);
        const double unscaledMargin = fixture.input.m_PixelMargin > 0 ? 2.0 / 1024.0 : 0.01;
        EXPECT_NEAR(request.m_Margin, unscaledMargin * (c.marginScales ? c.scale : 1.0), 1e-9);
        // At most a few thousand rows, whatever the units.
        const double rows = fixture.packInput().m_Islands[0].getVariants(request).m_Variants[0].m_Raster.rowCount();
        EXPECT_NEAR(rows, (c.side * c.scale + request.m_Margin) * fixture.input.m_Precision, 2.0);
    }
}

TEST(PackInput, PixelMarginSearchScaleFollowsWhatAPassCosts)
{
    // Squares of 16 square units in all (a set scaled down from large UV units), precision 500.
    // A pass of the margin search costs about the islands times the layout's rows: few islands
    // keep their own rows in every pass; more are measured at coarse rows and packed at the finer
    // rows of twice the area a pass affords, or of their own area when that is less.
    struct CaseT
    {
        const char* what;
        int islands;
        std::function<void(NelOperationInputT&)> configure;
        double scale;        // of the initial request: the measuring pass
        double layoutScale;  // 0: not measured
    };
    const auto pixelMargin = [](NelOperationInputT& in) { in.m_PixelMargin = 2.0f; };
    const CaseT cases[] = {
        {"ten islands", 10, pixelMargin, 1.0, 0.0},
        {"six hundred: laid out at their own size", 600, pixelMargin, std::sqrt(2.0 / 16.0), 1.0},
        {"a thousand", 1000, pixelMargin, 0.25, std::sqrt(0.5)},
        {"three thousand: measured at the least area", 3000, pixelMargin, 0.25, std::sqrt(0.5)},
        {"three thousand, ten seconds to search", 3000,
         [&](NelOperationInputT& in) { pixelMargin(in); in.m_PixelMarginAdjustTime = 10; }, 1.0, 0.0},
        {"a thousand, margin in UV units", 1000, [](NelOperationInputT& in) { in.m_Margin = 0.01f; }, 1.0, 0.0},
        {"a thousand, margin searched iteratively", 1000,
         [&](NelOperationInputT& in) { pixelMargin(in); in.m_PixelMarginMethod = 1; }, 1.0, 0.0},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.what);
        PackFixture fixture(c.configure);
        const double side = std::sqrt(16.0 / c.islands);
        for (int i = 0; i < c.islands; ++i)
        {
            fixture.add(square(1.5 * side * (i % 100), 1.5 * side * (i / 100), side));
        }
        ASSERT_TRUE(fixture.initialize().empty());
        const PackInputT& input = fixture.packInput();
        EXPECT_NEAR(input.m_InitialRequest.m_Scale, c.scale, 1e-6);
        EXPECT_NEAR(input.m_PixelMarginLayoutScale, c.layoutScale, 1e-6);
    }
}

TEST(PackInput, LongIslandsOfLittleOrNoAreaArePackedScaledDownToo)
{
    // Two lines of no area, 19 and 17 long: no area to bound them by, yet at their own size each
    // turn of them takes 9,500 rows.
    for (const double thickness : {0.0, 0.1})
    {
        SCOPED_TRACE(thickness);
        PackFixture fixture([](NelOperationInputT& in) { in.m_Margin = 0.01f; in.m_RotationStep = 15; });
        fixture.add(shape({rect(7, 0, 26, thickness)}));
        fixture.add(shape({rect(10, 2, 27, 2 + thickness)}));
        IslandSetT& set = fixture.context->islandSet();
        set.scaleDownLargeUvUnits(kLargestPackedUvArea);
        const double longest = std::hypot(19.0, thickness);
        EXPECT_NEAR(set.uvUnitScale(), std::sqrt(kLargestPackedUvArea) / longest, 1e-12);
        ASSERT_TRUE(fixture.initialize().empty());
        const PackRequestT request = fixture.packInput().m_InitialRequest;
        for (PackIslandT& island : fixture.packInput().m_Islands)
        {
            for (const IslandVariantT& variant : island.getVariants(request).m_Variants)
            {
                EXPECT_LE(variant.m_Raster.rowCount(),
                          (std::sqrt(kLargestPackedUvArea) + request.m_Margin) * fixture.input.m_Precision + 2.0);
            }
        }
    }
}

