/*
 * Implements the options record. setDefaults and assignFrom keep the per-modifier fields, and the
 * queries derive what a combination of options turns on from packingMode, selectionMode and the
 * packingModeTable capability flags. The checks either return an OptionCheckT, whose message the
 * rollups show, or throw std::runtime_error before a run; applyMigrationDefaults fills what older
 * data revisions lack. The queries build on one another: isNormalizeEnabled and
 * pixelMarginMethodNote consult isFixedScaleEnabled, and usesAdjustmentTime consults that note, so
 * changing one rule shifts the others.
 */
#include "packer_options.h"

#include "plugin/common/text_conversion.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace nelmora
{

// Each row's mode equals its index, which packingModeRow relies on. All four rows set every
// capability flag to 1.
const std::array<PackingModeT, 4> packingModeTable = {{
    {L"Single Tile", 0, 1, 1, 1},
    {L"Tiles", 1, 1, 1, 1},
    {L"Groups Together (Experimental)", 2, 1, 1, 1},
    {L"Groups To Tiles", 3, 1, 1, 1},
}};

namespace
{

constexpr OptionCheckT okCheck{true, nullptr};

OptionCheckT notOk(const wchar_t* message) { return OptionCheckT{false, message}; }

// The smallest width and height of the packing box.
constexpr float minimumPackingBoxSize = 0.05f;

// The limit as the messages show it: printed with six decimals and cut to five characters.
std::string packingBoxLimitText()
{
    // Traced: {:f} prints 0.05f as "0.050000", and the first five characters give "0.050".
    return fmt::format("{:f}", minimumPackingBoxSize).substr(0, 5);
}

} // namespace

void PackerOptionsT::setDefaults()
{
    // deviceIndex selects an entry of the modifier's own device list, so it survives the reset.
    const int keptDeviceIndex = deviceIndex;
    *this = PackerOptionsT();
    deviceIndex = keptDeviceIndex;
}

void PackerOptionsT::assignFrom(const PackerOptionsT& other)
{
    const int keptMapChannel = mapChannel;
    const int keptDeviceIndex = deviceIndex;
    *this = other;
    mapChannel = keptMapChannel;
    deviceIndex = keptDeviceIndex;
}

const PackingModeT* PackerOptionsT::packingModeRow() const
{
    // A packingMode read from a scene is not range-checked, so the table is bounds-checked here
    // rather than indexed directly.
    if (packingMode < 0 || packingMode >= static_cast<int>(packingModeTable.size()))
    {
        return nullptr;
    }
    return &packingModeTable[static_cast<std::size_t>(packingMode)];
}

bool PackerOptionsT::modeSupports(std::uint8_t PackingModeT::*capability) const
{
    const PackingModeT* row = packingModeRow();
    // capability is a pointer to one flag member of the row, so one function serves all three
    // capability queries.
    return row != nullptr && row->*capability != 0;
}

bool PackerOptionsT::isSelectedOnly() const { return selectionMode == 1; }

bool PackerOptionsT::isPackToOthersEnabled() const
{
    // Example: selectionMode 2 with adjustUvMapToTexture on and a 1024 x 2048 texture gives false.
    // With a 1024 x 1024 texture it gives true.
    return selectionMode == 2 && modeSupports(&PackingModeT::packToOthersSupported) &&
           (!adjustUvMapToTexture || textureWidth == textureHeight);
}

bool PackerOptionsT::isFixedScaleEnabled() const
{
    return fixedScale && modeSupports(&PackingModeT::fixedScaleSupported);
}

bool PackerOptionsT::isHeuristicEnabled() const
{
    return heuristicEnable && modeSupports(&PackingModeT::heuristicSupported);
}

bool PackerOptionsT::isNormalizeEnabled() const { return normalizeIslands && !isFixedScaleEnabled(); }

bool PackerOptionsT::isGroupsMode() const { return packingMode == 2 || packingMode == 3; }

// groupingMethod 3 is similarity grouping, and only the two group modes use it.
bool PackerOptionsT::usesSimilarityThreshold() const { return isGroupsMode() && groupingMethod == 3; }

bool PackerOptionsT::usesGroupingCompactness() const { return packingMode == 2; }

bool PackerOptionsT::usesTileCount() const { return packingMode == 1; }

bool PackerOptionsT::usesTilesInRow() const { return packingMode == 1 || packingMode == 3; }

bool PackerOptionsT::usesLockDistance() const { return lockOverlappingMode == 1; }

bool PackerOptionsT::isPixelMarginEnabled() const { return pixelMargin > 0; }

bool PackerOptionsT::isPixelMarginMethodSelectable() const
{
    return isPixelMarginEnabled() && pixelMarginMethodNote().ok;
}

bool PackerOptionsT::usesAdjustmentTime() const
{
    return isPixelMarginMethodSelectable() && pixelMarginMethod == 0;
}

int PackerOptionsT::effectiveTilesInRow() const
{
    // Example: packingMode 3 with groupingMethod 4 gives 1000 even when tilesInRow is 10. Every
    // other combination passes tilesInRow through.
    return isGroupsMode() && groupingMethod == 4 ? 1000 : tilesInRow;
}

OptionCheckT PackerOptionsT::checkFixedScale() const
{
    return modeSupports(&PackingModeT::fixedScaleSupported)
               ? okCheck
               : notOk(L"Selected packing mode doesn't support 'Fixed Scale'");
}

OptionCheckT PackerOptionsT::checkHeuristic() const
{
    return modeSupports(&PackingModeT::heuristicSupported)
               ? okCheck
               : notOk(L"Selected packing mode doesn't support 'Heuristic Search'");
}

OptionCheckT PackerOptionsT::checkNormalize() const
{
    if (isFixedScaleEnabled())
    {
        return notOk(L"Not supported with 'Fixed Scale' enabled");
    }
    return okCheck;
}

OptionCheckT PackerOptionsT::pixelMarginMethodNote() const
{
    // The reasons are tried in order and the first one that applies becomes the note. Fixed Scale
    // is tried first, so it wins when several apply.
    if (isFixedScaleEnabled())
    {
        return notOk(L"'Fixed Scale' always provides exact pixel margin");
    }
    if (isPackToOthersEnabled())
    {
        return notOk(L"'Pack To Others' always uses the 'Iterative' method");
    }
    // tileCount 0 (no limit) is not 1, so it also forces the Iterative method.
    if (packingMode == 1 && tileCount != 1)
    {
        return notOk(L"Packing mode 'Tiles' always uses the 'Iterative' method, unless 'Tile Count' is set to 1");
    }
    if (packingMode == 2)
    {
        return notOk(L"Packing mode 'Groups Together' always uses the 'Iterative' method");
    }
    return okCheck;
}

OptionCheckT PackerOptionsT::checkPackToOthers(bool throwOnFailure) const
{
    OptionCheckT result = okCheck;
    // Outside selectionMode 2 the check is always ok, whatever the other options are.
    if (selectionMode == 2)
    {
        if (!modeSupports(&PackingModeT::packToOthersSupported))
        {
            result = notOk(L"Selected packing mode doesn't support 'Pack To Others'");
        }
        else if (adjustUvMapToTexture && textureWidth != textureHeight)
        {
            result = notOk(L"'Pack To Others' is not supported with the 'Adjust UV Map To Texture' option "
                           L"enabled when packing to a non-square texture");
        }
    }
    if (!result.ok && throwOnFailure)
    {
        // result.message is never null here because result is not ok.
        throw std::runtime_error(utf16ToUtf8(result.message));
    }
    return result;
}

void PackerOptionsT::checkPackingBox() const
{
    // fabs lets the corners come in either order: x1 = 1, x2 = 0 gives width 1.
    const float width = std::fabs(packingBoxCornerX1 - packingBoxCornerX2);
    const float height = std::fabs(packingBoxCornerY1 - packingBoxCornerY2);
    // Written as "not at least" so that a box with a NaN corner is refused too.
    if (!(width >= minimumPackingBoxSize))
    {
        throw std::runtime_error("Packing box width must be larger than " + packingBoxLimitText());
    }
    if (!(height >= minimumPackingBoxSize))
    {
        throw std::runtime_error("Packing box height must be larger than " + packingBoxLimitText());
    }
}

void PackerOptionsT::checkPixelPaddingRoom() const
{
    if (!isPixelMarginEnabled() || pixelPadding <= 0)
    {
        return;
    }
    // The engine measures the room in single-precision UV units: what is left must stay clear of
    // its rounding, far below a thousandth of a pixel.
    constexpr double leastRoomPixels = 1e-3;
    // The sizes are computed in double so the product does not take on float rounding. Example:
    // texture 128 with box width 0.05 gives 6.4 pixels.
    const double widthPixels = textureWidth * std::fabs(double{packingBoxCornerX1} - packingBoxCornerX2);
    const double heightPixels = textureHeight * std::fabs(double{packingBoxCornerY1} - packingBoxCornerY2);
    const double inset = 2.0 * pixelPadding - pixelMargin;
    // Example: 6.4 pixels with padding 4 and margin 0 gives an inset of 8, and 6.4 - 8 is not
    // above 0.001, so this throws. A NaN corner also makes the comparison false and throws.
    if (!(std::min(widthPixels, heightPixels) - inset > leastRoomPixels))
    {
        throw std::runtime_error(
            fmt::format("A Pixel Padding of {} leaves no room in a packing box of {:.1f} x {:.1f} texture pixels",
                        pixelPadding, widthPixels, heightPixels));
    }
}

void PackerOptionsT::applyMigrationDefaults(int revision, bool lockOverlapping)
{
    // Revision 10 passes this check and changes nothing below.
    if (revision < 1 || revision > 10)
    {
        throw std::invalid_argument("Unexpected data revision encountered");
    }
    // Each revision lacks what the newer ones added, so older data receives every later default.
    if (revision <= 9)
    {
        lockIslandsByMaterialId = false;
    }
    if (revision <= 8)
    {
        fixedScaleStrategy = 0;
        lockDistance = 0.0f;
    }
    if (revision <= 7)
    {
        normalizeIslands = false;
    }
    if (revision <= 6)
    {
        alwaysShowSummary = true;
    }
    if (revision <= 5)
    {
        groupingCompactness = 0.0f;
        similarityThreshold = 0.5f;
    }
    if (revision <= 4)
    {
        pixelMarginMethod = 0;
        heuristicMaxWaitTime = 0;
    }
    if (revision <= 3)
    {
        // Revisions up to 3 had only on/off locking: on becomes mode 1 (any part) and off becomes
        // mode 0.
        lockOverlappingMode = lockOverlapping ? 1 : 0;
    }
    if (revision <= 2)
    {
        udimTileX = 0;
        udimTileY = 0;
        packingBoxCornerX1 = 0.0f;
        packingBoxCornerY1 = 0.0f;
        packingBoxCornerX2 = 1.0f;
        packingBoxCornerY2 = 1.0f;
    }
    if (revision <= 1)
    {
        // Revision 1 reaches every block above, so it receives every default listed.
        fixedScale = false;
        tileCount = 2;
    }
}

} // namespace nelmora
