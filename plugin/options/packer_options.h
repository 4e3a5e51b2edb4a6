// The modifier's options record: every packing option the engine receives, the plug-in's own
// switches and the packing box, with the queries and checks through which the rest of the plug-in
// asks what a combination of options means.
#pragma once

#include <array>
#include <cstdint>

namespace nelmora
{

// One row of packingModeTable: what the Packing Mode combo shows and stores, and what the mode
// supports.
struct PackingModeT
{
    const wchar_t* name;
    int mode;
    std::uint8_t heuristicSupported;
    std::uint8_t packToOthersSupported;
    std::uint8_t fixedScaleSupported;
};

// The packing modes in combo order; a mode value is also its row index.
extern const std::array<PackingModeT, 4> packingModeTable;

// Result of an option check: ok, or not ok with a fixed wide text for the info icon's tooltip.
struct OptionCheckT
{
    bool ok;
    const wchar_t* message; // null when ok
};

// Every option of one modifier. A plain record of fixed-width fields, copied by value. The
// member initialisers are the defaults; the ranges in the comments are those preset reading
// enforces (scene data is taken as stored).
struct PackerOptionsT
{
    int threadCount = 1;               // CPU cores the engine may use; the owner sets the processor count
    int multiObjectPackMode = 0;       // 0..1: process together, process separately
    bool renderResult = true;
    bool alwaysShowSummary = true;
    bool multiDevice = true;
    int mapChannel = 1;
    float margin = 0.003f;             // 0..1
    int precision = 500;               // 10..10000
    bool rotationEnable = true;
    bool prerotDisable = false;
    int rotationStep = 90;             // 1..180 degrees
    int selectionMode = 0;             // 0..2: all UVs, selected UVs, pack to others
    int lockOverlappingMode = 0;       // 0..2: disabled, any part, exact
    bool lockIslandsByMaterialId = false;
    int packingMode = 0;               // 0..3: row of packingModeTable
    bool fixedScale = false;
    int fixedScaleStrategy = 0;        // 0..2: bottom-top, left-right, square
    bool normalizeIslands = false;
    int tileCount = 2;                 // 0..100; 0 means no limit
    int tilesInRow = 10;               // 1..100
    float lockDistance = 0.0f;         // 0..0.1
    float similarityThreshold = 0.5f;  // 0..1
    int pixelMargin = 0;               // 0..64; above 0 it replaces margin
    int pixelPadding = 0;              // 0..64; 0 is off
    int pixelMarginMethod = 0;         // 0..1: adjustment time, iterative
    int pixelMarginAdjustTime = 1;     // 1..60 seconds
    int groupingMethod = 0;            // 0..5: material, object, mesh parts, similarity, UDIM tile, material ID
    float groupingCompactness = 0.0f;  // 0..1
    bool heuristicEnable = false;
    int heuristicSearchTime = 0;       // 0..120 seconds; 0 searches until the user applies the result
    int heuristicMaxWaitTime = 0;      // 0..120 seconds
    bool advancedHeuristic = false;
    bool lockDimensions = true;
    bool adjustUvMapToTexture = true;
    int textureWidth = 1024;           // 128..8192
    int textureHeight = 1024;          // 128..8192
    int udimTileX = 0;                 // -100..100
    int udimTileY = 0;                 // -100..100
    float packingBoxCornerX1 = 0.0f;   // -100..100
    float packingBoxCornerY1 = 0.0f;   // -100..100
    float packingBoxCornerX2 = 1.0f;   // -100..100
    float packingBoxCornerY2 = 1.0f;   // -100..100
    int deviceIndex = 0;               // selected entry of the modifier's device list; not a default

    // Writes the default of every field except deviceIndex, which keeps its value.
    void setDefaults();

    // Copies every field of other except mapChannel and deviceIndex, which keep this record's values.
    void assignFrom(const PackerOptionsT& other);

    bool getAdjustUvMapToTexture() const { return adjustUvMapToTexture; }
    bool getLockDimensions() const { return lockDimensions; }

    // The packingModeTable row of packingMode, or null when packingMode (read from a scene as
    // stored) is outside the table: such a mode supports nothing.
    const PackingModeT* packingModeRow() const;

    // Whether the row of packingMode has the capability flag set (false outside the table), e.g.
    // modeSupports(&PackingModeT::fixedScaleSupported).
    bool modeSupports(std::uint8_t PackingModeT::*capability) const;

    bool isSelectedOnly() const;
    bool isPackToOthersEnabled() const;
    bool isFixedScaleEnabled() const;
    bool isHeuristicEnabled() const;
    bool isNormalizeEnabled() const;
    bool isGroupsMode() const;
    bool usesSimilarityThreshold() const;
    bool usesGroupingCompactness() const;
    bool usesTileCount() const;
    bool usesTilesInRow() const;
    bool usesLockDistance() const;
    bool isPixelMarginEnabled() const;
    bool isPixelMarginMethodSelectable() const;
    bool usesAdjustmentTime() const;

    // The tiles in a row the engine receives: 1000 in the group modes with UDIM tile grouping
    // (whose group ids are row * 1000 + column), else tilesInRow.
    int effectiveTilesInRow() const;

    OptionCheckT checkFixedScale() const;
    OptionCheckT checkHeuristic() const;
    OptionCheckT checkNormalize() const;

    // Not ok with a note when the pixel-margin method is decided by other options.
    OptionCheckT pixelMarginMethodNote() const;

    // Checks that "Pack To Others" can run with the other options. With throwOnFailure set, a
    // not-ok result throws std::runtime_error with the message in UTF-8 instead of returning.
    OptionCheckT checkPackToOthers(bool throwOnFailure) const;

    // Throws std::runtime_error when the packing box is narrower or lower than 0.05 (width first).
    void checkPackingBox() const;

    // Throws std::runtime_error when a pixel padding leaves no room inside the packing box: the
    // islands are kept the padding (less half the pixel margin) inside every side of the box, so
    // a box that is, in texture pixels, no wider or higher than twice that holds nothing.
    void checkPixelPaddingRoom() const;

    // Gives the options that data of the given revision (1..10) does not carry the values that
    // reading such data must leave in them; revision 10 carries everything. lockOverlapping is
    // the on/off flag that revisions 1..3 store in place of lockOverlappingMode; later
    // revisions ignore it. Throws std::invalid_argument for a revision outside 1..10.
    void applyMigrationDefaults(int revision, bool lockOverlapping);
};

} // namespace nelmora
