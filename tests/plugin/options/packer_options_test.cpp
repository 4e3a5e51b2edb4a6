/*
 * Tests PackerOptionsT: its defaults, setDefaults and assignFrom, the packing mode table, the
 * derived queries, the validation checks with their messages, the packing box check and the
 * per-revision migration defaults. Whole records are compared through fieldsOf and
 * fieldDifferences, so a failure lists each differing field instead of one opaque mismatch. Checks
 * that return OptionCheckT are reduced to "ok" or their message by text, and checkPackingBox's
 * exception is reduced to its what() string by packingBoxError. Table-driven tests apply each case
 * to a fresh default-constructed record.
 */
#include "plugin/options/packer_options.h"

#include "options_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

using namespace nelmora;
using namespace nelmora::test;

namespace
{

// Reduces a check to one comparable string, so each table row needs only one expected value.
std::wstring text(const OptionCheckT& check) { return check.ok ? L"ok" : check.message; }

// Only std::runtime_error is turned into text. Any other exception escapes and fails the test.
std::string packingBoxError(const PackerOptionsT& options)
{
    try
    {
        options.checkPackingBox();
        return "ok";
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

} // namespace

TEST(PackerOptionsT, DefaultsAreTheDocumentedValues)
{
    PackerOptionsT o;
    // A non-default device index is set before setDefaults, and the expectation keeps 4, showing
    // that setDefaults leaves the device alone.
    o.deviceIndex = 4;
    o.setDefaults();
    // margin is written as double(0.003f) because fieldsOf widens the float, and a plain 0.003
    // double would not compare equal.
    const OptionFieldsT expected = {
        {"threadCount", 1}, {"multiObjectPackMode", 0}, {"renderResult", 1}, {"alwaysShowSummary", 1},
        {"multiDevice", 1}, {"mapChannel", 1}, {"margin", double(0.003f)}, {"precision", 500},
        {"rotationEnable", 1}, {"prerotDisable", 0}, {"rotationStep", 90}, {"selectionMode", 0},
        {"lockOverlappingMode", 0}, {"lockIslandsByMaterialId", 0}, {"packingMode", 0}, {"fixedScale", 0},
        {"fixedScaleStrategy", 0}, {"normalizeIslands", 0}, {"tileCount", 2}, {"tilesInRow", 10},
        {"lockDistance", 0}, {"similarityThreshold", 0.5}, {"pixelMargin", 0}, {"pixelPadding", 0},
        {"pixelMarginMethod", 0}, {"pixelMarginAdjustTime", 1}, {"groupingMethod", 0}, {"groupingCompactness", 0},
        {"heuristicEnable", 0}, {"heuristicSearchTime", 0}, {"heuristicMaxWaitTime", 0}, {"advancedHeuristic", 0},
        {"lockDimensions", 1}, {"adjustUvMapToTexture", 1}, {"textureWidth", 1024}, {"textureHeight", 1024},
        {"udimTileX", 0}, {"udimTileY", 0}, {"packingBoxCornerX1", 0}, {"packingBoxCornerY1", 0},
        {"packingBoxCornerX2", 1}, {"packingBoxCornerY2", 1}, {"deviceIndex", 4},
    };
    EXPECT_EQ(fieldDifferences(fieldsOf(o), expected), "");
}

TEST(PackerOptionsT, SetDefaultsOverwritesEveryFieldButTheDevice)
{
    // The scrambled start makes every field change, so a field that setDefaults skipped would show
    // up as a difference.
    PackerOptionsT o = scrambledOptions();
    o.setDefaults();
    // Default-constructed, so this also shows that setDefaults matches construction except for the
    // device.
    PackerOptionsT expected;
    expected.deviceIndex = scrambledOptions().deviceIndex;
    EXPECT_EQ(fieldDifferences(fieldsOf(o), fieldsOf(expected)), "");
}

TEST(PackerOptionsT, AssignFromKeepsMapChannelAndDevice)
{
    PackerOptionsT o = otherOptions();
    // Every field is copied except mapChannel and deviceIndex, which keep otherOptions' 5 and 1.
    // threadCount takes the source's 6.
    o.assignFrom(scrambledOptions());
    PackerOptionsT expected = scrambledOptions();
    expected.mapChannel = otherOptions().mapChannel;
    expected.deviceIndex = otherOptions().deviceIndex;
    EXPECT_EQ(fieldDifferences(fieldsOf(o), fieldsOf(expected)), "");
    EXPECT_EQ(o.threadCount, scrambledOptions().threadCount);
}

// Rows 0 to 3 have mode equal to their index and every support flag set, while modes 4, 7, 9 and
// -1 used below fall outside the table.
TEST(PackerOptionsT, PackingModeTableRows)
{
    const wchar_t* names[] = {L"Single Tile", L"Tiles", L"Groups Together (Experimental)", L"Groups To Tiles"};
    for (int row = 0; row < 4; ++row)
    {
        const PackingModeT& mode = packingModeTable[row];
        EXPECT_EQ(std::wstring(mode.name), names[row]);
        EXPECT_EQ(mode.mode, row);
        EXPECT_EQ(mode.heuristicSupported, 1);
        EXPECT_EQ(mode.packToOthersSupported, 1);
        EXPECT_EQ(mode.fixedScaleSupported, 1);
    }
}

TEST(PackerOptionsT, QueriesFollowTheirOptions)
{
    using QueryT = bool (PackerOptionsT::*)() const;
    struct CaseT
    {
        const char* name;
        std::function<void(PackerOptionsT&)> setup;
        QueryT query;
        bool expected;
    };
    // The lambdas set several fields in one statement using the comma operator. For example, pack
    // to others with the default width of 1024 and height 2048 is disabled while
    // adjustUvMapToTexture is true, and enabled again once it is false.
    const CaseT cases[] = {
        {"selected only", [](PackerOptionsT& o) { o.selectionMode = 1; }, &PackerOptionsT::isSelectedOnly, true},
        {"pack to others, square", [](PackerOptionsT& o) { o.selectionMode = 2; },
         &PackerOptionsT::isPackToOthersEnabled, true},
        {"pack to others, non-square adjusted",
         [](PackerOptionsT& o) { o.selectionMode = 2, o.textureHeight = 2048; },
         &PackerOptionsT::isPackToOthersEnabled, false},
        {"pack to others, non-square not adjusted",
         [](PackerOptionsT& o) { o.selectionMode = 2, o.textureHeight = 2048, o.adjustUvMapToTexture = false; },
         &PackerOptionsT::isPackToOthersEnabled, true},
        {"fixed scale", [](PackerOptionsT& o) { o.fixedScale = true; }, &PackerOptionsT::isFixedScaleEnabled, true},
        {"heuristic", [](PackerOptionsT& o) { o.heuristicEnable = true; }, &PackerOptionsT::isHeuristicEnabled, true},
        {"normalize", [](PackerOptionsT& o) { o.normalizeIslands = true; }, &PackerOptionsT::isNormalizeEnabled, true},
        {"normalize under fixed scale", [](PackerOptionsT& o) { o.normalizeIslands = o.fixedScale = true; },
         &PackerOptionsT::isNormalizeEnabled, false},
        {"groups mode 2", [](PackerOptionsT& o) { o.packingMode = 2; }, &PackerOptionsT::isGroupsMode, true},
        {"groups mode 1", [](PackerOptionsT& o) { o.packingMode = 1; }, &PackerOptionsT::isGroupsMode, false},
        {"similarity in groups to tiles", [](PackerOptionsT& o) { o.packingMode = 3, o.groupingMethod = 3; },
         &PackerOptionsT::usesSimilarityThreshold, true},
        {"similarity in tiles", [](PackerOptionsT& o) { o.packingMode = 1, o.groupingMethod = 3; },
         &PackerOptionsT::usesSimilarityThreshold, false},
        {"compactness in groups together", [](PackerOptionsT& o) { o.packingMode = 2; },
         &PackerOptionsT::usesGroupingCompactness, true},
        {"compactness in groups to tiles", [](PackerOptionsT& o) { o.packingMode = 3; },
         &PackerOptionsT::usesGroupingCompactness, false},
        {"tile count in tiles", [](PackerOptionsT& o) { o.packingMode = 1; }, &PackerOptionsT::usesTileCount, true},
        {"tile count in groups to tiles", [](PackerOptionsT& o) { o.packingMode = 3; },
         &PackerOptionsT::usesTileCount, false},
        {"tiles in row in groups to tiles", [](PackerOptionsT& o) { o.packingMode = 3; },
         &PackerOptionsT::usesTilesInRow, true},
        {"tiles in row in groups together", [](PackerOptionsT& o) { o.packingMode = 2; },
         &PackerOptionsT::usesTilesInRow, false},
        {"lock distance with any part", [](PackerOptionsT& o) { o.lockOverlappingMode = 1; },
         &PackerOptionsT::usesLockDistance, true},
        {"lock distance with exact", [](PackerOptionsT& o) { o.lockOverlappingMode = 2; },
         &PackerOptionsT::usesLockDistance, false},
        {"pixel margin", [](PackerOptionsT& o) { o.pixelMargin = 1; }, &PackerOptionsT::isPixelMarginEnabled, true},
        {"method selectable", [](PackerOptionsT& o) { o.pixelMargin = 1; },
         &PackerOptionsT::isPixelMarginMethodSelectable, true},
        {"method not selectable without pixel margin", [](PackerOptionsT&) {},
         &PackerOptionsT::isPixelMarginMethodSelectable, false},
        {"method not selectable in groups together", [](PackerOptionsT& o) { o.pixelMargin = 1, o.packingMode = 2; },
         &PackerOptionsT::isPixelMarginMethodSelectable, false},
        {"adjustment time", [](PackerOptionsT& o) { o.pixelMargin = 1; }, &PackerOptionsT::usesAdjustmentTime, true},
        {"no adjustment time with iterative", [](PackerOptionsT& o) { o.pixelMargin = 1, o.pixelMarginMethod = 1; },
         &PackerOptionsT::usesAdjustmentTime, false},
        {"no adjustment time under fixed scale", [](PackerOptionsT& o) { o.pixelMargin = 1, o.fixedScale = true; },
         &PackerOptionsT::usesAdjustmentTime, false},
        {"mode outside the table supports no fixed scale", [](PackerOptionsT& o) { o.fixedScale = true, o.packingMode = 7; },
         &PackerOptionsT::isFixedScaleEnabled, false},
        {"mode outside the table supports no heuristic",
         [](PackerOptionsT& o) { o.heuristicEnable = true, o.packingMode = -1; },
         &PackerOptionsT::isHeuristicEnabled, false},
    };
    for (const CaseT& c : cases)
    {
        PackerOptionsT o;
        c.setup(o);
        // The case name is attached, since one test covers all the queries.
        EXPECT_EQ((o.*c.query)(), c.expected) << c.name;
    }
}

// groupingMethod 4 with packingMode 2 or 3 yields 1000 regardless of tilesInRow. Mode 1 with
// method 4, or mode 3 with method 5, yields tilesInRow itself, 7.
TEST(PackerOptionsT, EffectiveTilesInRow)
{
    PackerOptionsT o;
    o.tilesInRow = 7;
    o.groupingMethod = 4;
    o.packingMode = 2;
    EXPECT_EQ(o.effectiveTilesInRow(), 1000);
    o.packingMode = 3;
    EXPECT_EQ(o.effectiveTilesInRow(), 1000);
    o.packingMode = 1;
    EXPECT_EQ(o.effectiveTilesInRow(), 7);
    o.packingMode = 3;
    o.groupingMethod = 5;
    EXPECT_EQ(o.effectiveTilesInRow(), 7);
}

TEST(PackerOptionsT, ChecksAndPixelMarginNotes)
{
    const std::wstring fixedScaleNote = L"'Fixed Scale' always provides exact pixel margin";
    const std::wstring packToOthersNote = L"'Pack To Others' always uses the 'Iterative' method";
    const std::wstring tilesNote =
        L"Packing mode 'Tiles' always uses the 'Iterative' method, unless 'Tile Count' is set to 1";
    const std::wstring groupsNote = L"Packing mode 'Groups Together' always uses the 'Iterative' method";
    const std::wstring nonSquare = L"'Pack To Others' is not supported with the 'Adjust UV Map To Texture' option "
                                   L"enabled when packing to a non-square texture";
    struct CaseT
    {
        const char* name;
        std::function<void(PackerOptionsT&)> setup;
        std::wstring note;
        std::wstring packToOthers;
    };
    // Order of precedence for the note: fixed scale comes before pack to others, which comes
    // before the mode. Tiles gets the note unless tileCount is exactly 1, and 0 gets it too. In
    // groups together on a non-square texture, pack to others is disabled, so the groups note
    // appears instead of the pack to others note.
    const CaseT cases[] = {
        {"defaults", [](PackerOptionsT&) {}, L"ok", L"ok"},
        {"tiles with one tile", [](PackerOptionsT& o) { o.packingMode = 1, o.tileCount = 1; }, L"ok", L"ok"},
        {"tiles without limit", [](PackerOptionsT& o) { o.packingMode = 1, o.tileCount = 0; }, tilesNote, L"ok"},
        {"tiles with two tiles", [](PackerOptionsT& o) { o.packingMode = 1, o.tileCount = 2; }, tilesNote, L"ok"},
        {"groups together", [](PackerOptionsT& o) { o.packingMode = 2; }, groupsNote, L"ok"},
        {"groups to tiles", [](PackerOptionsT& o) { o.packingMode = 3; }, L"ok", L"ok"},
        {"pack to others", [](PackerOptionsT& o) { o.selectionMode = 2, o.packingMode = 2; }, packToOthersNote, L"ok"},
        {"pack to others on a non-square texture",
         [](PackerOptionsT& o) { o.selectionMode = 2, o.textureWidth = 1024, o.textureHeight = 2048; }, L"ok",
         nonSquare},
        {"pack to others on a non-square texture in groups together",
         [](PackerOptionsT& o) { o.selectionMode = 2, o.textureHeight = 2048, o.packingMode = 2; }, groupsNote,
         nonSquare},
        {"fixed scale beats pack to others",
         [](PackerOptionsT& o) { o.fixedScale = true, o.selectionMode = 2, o.packingMode = 1; }, fixedScaleNote,
         L"ok"},
        {"pack to others in a mode outside the table", [](PackerOptionsT& o) { o.selectionMode = 2, o.packingMode = 9; },
         L"ok", L"Selected packing mode doesn't support 'Pack To Others'"},
    };
    for (const CaseT& c : cases)
    {
        PackerOptionsT o;
        c.setup(o);
        EXPECT_EQ(text(o.pixelMarginMethodNote()), c.note) << c.name;
        // Passing false makes a failing check return its message instead of throwing.
        EXPECT_EQ(text(o.checkPackToOthers(false)), c.packToOthers) << c.name;
    }

    // Each check passes on a default record. Setting fixedScale makes normalize fail, and mode 4,
    // outside the table, then makes the fixed scale and heuristic checks fail.
    PackerOptionsT o;
    EXPECT_EQ(text(o.checkNormalize()), L"ok");
    EXPECT_EQ(text(o.checkFixedScale()), L"ok");
    EXPECT_EQ(text(o.checkHeuristic()), L"ok");
    o.fixedScale = true;
    EXPECT_EQ(text(o.checkNormalize()), L"Not supported with 'Fixed Scale' enabled");
    o.packingMode = 4;
    EXPECT_EQ(text(o.checkFixedScale()), L"Selected packing mode doesn't support 'Fixed Scale'");
    EXPECT_EQ(text(o.checkHeuristic()), L"Selected packing mode doesn't support 'Heuristic Search'");
}

// The same non-square failure returns a result when false is passed and throws std::runtime_error
// when true is passed. A passing check returns ok either way.
TEST(PackerOptionsT, CheckPackToOthersThrowsOnlyWhenAsked)
{
    PackerOptionsT o;
    o.selectionMode = 2;
    o.textureHeight = 2048;
    EXPECT_FALSE(o.checkPackToOthers(false).ok);
    try
    {
        o.checkPackToOthers(true);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "'Pack To Others' is not supported with the 'Adjust UV Map To Texture' option "
                                   "enabled when packing to a non-square texture");
    }
    o.textureHeight = 1024;
    EXPECT_TRUE(o.checkPackToOthers(true).ok);
}

TEST(PackerOptionsT, CheckPackingBox)
{
    const std::string widthText = "Packing box width must be larger than 0.050";
    const std::string heightText = "Packing box height must be larger than 0.050";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct CaseT
    {
        float x1, y1, x2, y2;
        std::string expected;
    };
    // Width and height are measured regardless of corner order, as {1, 1, 0, 0} passes. Exactly
    // 0.05 passes while 0.0499 fails. When both sides are too small, the width message is
    // reported. A NaN corner yields the width error.
    const CaseT cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f, "ok"},
        {0.0f, 0.0f, 0.05f, 0.05f, "ok"},
        {0.0f, 0.0f, 0.0499f, 1.0f, widthText},
        {0.0f, 0.0f, 1.0f, 0.0499f, heightText},
        {0.0f, 0.0f, 0.01f, 0.01f, widthText},
        {1.0f, 1.0f, 0.0f, 0.0f, "ok"},
        {0.3f, 0.9f, 0.28f, 0.2f, widthText},
        {0.0f, 0.0f, nan, 1.0f, widthText},
    };
    for (const CaseT& c : cases)
    {
        PackerOptionsT o;
        o.packingBoxCornerX1 = c.x1, o.packingBoxCornerY1 = c.y1;
        o.packingBoxCornerX2 = c.x2, o.packingBoxCornerY2 = c.y2;
        // The corners are streamed so a failing row can be identified.
        EXPECT_EQ(packingBoxError(o), c.expected) << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
    }
}

TEST(PackerOptionsT, MigrationDefaultsPerRevision)
{
    // Migrated fields are expected to take a default-constructed record's values.
    const OptionFieldsT defaults = fieldsOf(PackerOptionsT());
    for (int revision = 1; revision <= 10; ++revision)
    {
        for (bool lockOverlapping : {false, true})
        {
            // Starting from scrambled values makes every migrated field visibly change.
            PackerOptionsT o = scrambledOptions();
            o.applyMigrationDefaults(revision, lockOverlapping);
            OptionFieldsT expected = fieldsOf(scrambledOptions());
            for (const std::string& field : migratedFields(revision))
            {
                expected[field] = defaults.at(field);
            }
            // For revisions 1 to 3 lockOverlappingMode comes from the flag, 1 or 0, not from its
            // default. From revision 4 the flag has no effect, and revision 10 leaves the record
            // unchanged.
            if (revision <= 3)
            {
                expected["lockOverlappingMode"] = lockOverlapping ? 1 : 0;
            }
            EXPECT_EQ(fieldDifferences(fieldsOf(o), expected), "") << "revision " << revision << " flag " << lockOverlapping;
        }
    }
    PackerOptionsT o;
    // Revisions 0 and 11 fall outside the supported 1 to 10 range and throw std::invalid_argument.
    EXPECT_THROW(o.applyMigrationDefaults(0, false), std::invalid_argument);
    EXPECT_THROW(o.applyMigrationDefaults(11, false), std::invalid_argument);
}
