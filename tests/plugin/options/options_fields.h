// Test helpers: every field of PackerOptionsT by name, and option records whose every field
// differs from the defaults and from each other.
#pragma once

#include "plugin/options/packer_options.h"

#include <map>
#include <sstream>
#include <set>
#include <string>

namespace nelmora::test
{

// Field name -> value (bools as 0 or 1, floats widened exactly), so records compare field by
// field with readable differences.
using OptionFieldsT = std::map<std::string, double>;

// X-macro listing each field once. Both fieldsOf and optionsWith expand it, so a PackerOptionsT
// field left out of this list is never set by optionsWith and never compared by fieldDifferences.
#define NEL_OPTION_FIELDS(X)                                                                                    \
    X(threadCount) X(multiObjectPackMode) X(renderResult) X(alwaysShowSummary) X(multiDevice) X(mapChannel)     \
    X(margin) X(precision) X(rotationEnable) X(prerotDisable) X(rotationStep) X(selectionMode)                  \
    X(lockOverlappingMode) X(lockIslandsByMaterialId) X(packingMode) X(fixedScale) X(fixedScaleStrategy)       \
    X(normalizeIslands) X(tileCount) X(tilesInRow) X(lockDistance) X(similarityThreshold) X(pixelMargin)       \
    X(pixelPadding) X(pixelMarginMethod) X(pixelMarginAdjustTime) X(groupingMethod) X(groupingCompactness)     \
    X(heuristicEnable) X(heuristicSearchTime) X(heuristicMaxWaitTime) X(advancedHeuristic) X(lockDimensions)   \
    X(adjustUvMapToTexture) X(textureWidth) X(textureHeight) X(udimTileX) X(udimTileY) X(packingBoxCornerX1)   \
    X(packingBoxCornerY1) X(packingBoxCornerX2) X(packingBoxCornerY2) X(deviceIndex)

// Turns a record into a name to value map, so two records can be compared field by field with
// readable output.
inline OptionFieldsT fieldsOf(const PackerOptionsT& o)
{
    OptionFieldsT fields;
// #name stringizes the field, so map keys match the field names spelled in the test tables.
#define NEL_GET_FIELD(name) fields[#name] = static_cast<double>(o.name);
    NEL_OPTION_FIELDS(NEL_GET_FIELD)
#undef NEL_GET_FIELD
    return fields;
}

// A record with the given fields set; the others keep their defaults.
inline PackerOptionsT optionsWith(const OptionFieldsT& fields)
{
    // Names in the map that match no listed field are ignored, because only listed names are
    // looked up.
    PackerOptionsT o;
#define NEL_SET_FIELD(name)                                                                                     \
    if (const auto it = fields.find(#name); it != fields.end())                                                  \
    {                                                                                                           \
        o.name = static_cast<decltype(o.name)>(it->second);                                                      \
    }
    NEL_OPTION_FIELDS(NEL_SET_FIELD)
#undef NEL_SET_FIELD
    return o;
}

// The fields whose values differ, as "name: actual (expected e)" lines; empty when all match.
inline std::string fieldDifferences(const OptionFieldsT& actual, const OptionFieldsT& expected)
{
    std::ostringstream out;
    // Only the keys of expected are walked, so keys found only in actual are not reported, and the
    // argument order matters.
    for (const auto& [name, value] : expected)
    {
        const auto it = actual.find(name);
        // Comparison is exact, which works because both sides were widened from the same field
        // types.
        if (it == actual.end() || it->second != value)
        {
            // std::to_string prints six decimals while the expected value streams with default
            // precision. For example, an actual margin of 0.003 against an expected 0.5 prints as
            // "margin: 0.003000 (expected 0.5)".
            out << name << ": " << (it == actual.end() ? "missing" : std::to_string(it->second)) << " (expected "
                << value << ")\n";
        }
    }
    return out.str();
}

// Every field off its default and within the range preset reading enforces.
inline PackerOptionsT scrambledOptions()
{
    // Each bool is the opposite of its default, texture width and height differ (2048 by 512), and
    // the UDIM and box corners include negative values.
    return optionsWith({
        {"threadCount", 6}, {"multiObjectPackMode", 1}, {"renderResult", 0}, {"alwaysShowSummary", 0},
        {"multiDevice", 0}, {"mapChannel", 3}, {"margin", 0.0123f}, {"precision", 1234}, {"rotationEnable", 0},
        {"prerotDisable", 1}, {"rotationStep", 45}, {"selectionMode", 1}, {"lockOverlappingMode", 2},
        {"lockIslandsByMaterialId", 1}, {"packingMode", 3}, {"fixedScale", 1}, {"fixedScaleStrategy", 2},
        {"normalizeIslands", 1}, {"tileCount", 7}, {"tilesInRow", 4}, {"lockDistance", 0.0625f},
        {"similarityThreshold", 0.75f}, {"pixelMargin", 5}, {"pixelPadding", 3}, {"pixelMarginMethod", 1},
        {"pixelMarginAdjustTime", 12}, {"groupingMethod", 5}, {"groupingCompactness", 0.3f}, {"heuristicEnable", 1},
        {"heuristicSearchTime", 30}, {"heuristicMaxWaitTime", 15}, {"advancedHeuristic", 1}, {"lockDimensions", 0},
        {"adjustUvMapToTexture", 0}, {"textureWidth", 2048}, {"textureHeight", 512}, {"udimTileX", -3},
        {"udimTileY", 4}, {"packingBoxCornerX1", -1.5f}, {"packingBoxCornerY1", 0.1f}, {"packingBoxCornerX2", 2.75f},
        {"packingBoxCornerY2", 3.3f}, {"deviceIndex", 2},
    });
}

// Every field off its default and off scrambledOptions (the bools aside, which have two values).
inline PackerOptionsT otherOptions()
{
    // mapChannel 5 and deviceIndex 1 differ from scrambledOptions' 3 and 2, which lets a test tell
    // which record each kept value came from.
    return optionsWith({
        {"threadCount", 9}, {"multiObjectPackMode", 1}, {"renderResult", 0}, {"alwaysShowSummary", 0},
        {"multiDevice", 0}, {"mapChannel", 5}, {"margin", 0.5f}, {"precision", 777}, {"rotationEnable", 0},
        {"prerotDisable", 1}, {"rotationStep", 30}, {"selectionMode", 2}, {"lockOverlappingMode", 2},
        {"lockIslandsByMaterialId", 1}, {"packingMode", 2}, {"fixedScale", 1}, {"fixedScaleStrategy", 1},
        {"normalizeIslands", 1}, {"tileCount", 11}, {"tilesInRow", 6}, {"lockDistance", 0.02f},
        {"similarityThreshold", 0.25f}, {"pixelMargin", 9}, {"pixelPadding", 8}, {"pixelMarginMethod", 1},
        {"pixelMarginAdjustTime", 20}, {"groupingMethod", 2}, {"groupingCompactness", 0.9f}, {"heuristicEnable", 1},
        {"heuristicSearchTime", 60}, {"heuristicMaxWaitTime", 50}, {"advancedHeuristic", 1}, {"lockDimensions", 0},
        {"adjustUvMapToTexture", 0}, {"textureWidth", 4096}, {"textureHeight", 256}, {"udimTileX", 8},
        {"udimTileY", -9}, {"packingBoxCornerX1", 0.5f}, {"packingBoxCornerY1", -0.25f}, {"packingBoxCornerX2", 1.5f},
        {"packingBoxCornerY2", 7.0f}, {"deviceIndex", 1},
    });
}

// The fields that data of a revision (1..9) lacks and that reading it sets to fixed values.
inline std::set<std::string> migratedFields(int revision)
{
    // Each case's set is contained in the one before it, going from 18 fields at revision 1 to
    // only lockIslandsByMaterialId at revision 9.
    switch (revision)
    {
    case 1:
        return {"lockOverlappingMode", "fixedScale", "tileCount", "udimTileX", "udimTileY", "packingBoxCornerX1",
                "packingBoxCornerY1", "packingBoxCornerX2", "packingBoxCornerY2", "pixelMarginMethod",
                "heuristicMaxWaitTime", "groupingCompactness", "similarityThreshold", "alwaysShowSummary",
                "normalizeIslands", "fixedScaleStrategy", "lockDistance", "lockIslandsByMaterialId"};
    // Drops fixedScale and tileCount from the revision 1 set.
    case 2:
        return {"lockOverlappingMode", "udimTileX", "udimTileY", "packingBoxCornerX1", "packingBoxCornerY1",
                "packingBoxCornerX2", "packingBoxCornerY2", "pixelMarginMethod", "heuristicMaxWaitTime",
                "groupingCompactness", "similarityThreshold", "alwaysShowSummary", "normalizeIslands",
                "fixedScaleStrategy", "lockDistance", "lockIslandsByMaterialId"};
    // Drops the UDIM tile and packing box fields.
    case 3:
        return {"lockOverlappingMode", "pixelMarginMethod", "heuristicMaxWaitTime", "groupingCompactness",
                "similarityThreshold", "alwaysShowSummary", "normalizeIslands", "fixedScaleStrategy", "lockDistance",
                "lockIslandsByMaterialId"};
    // From here on lockOverlappingMode is no longer migrated. For revisions 1 to 3 the caller sets
    // it from a flag instead of its default.
    case 4:
        return {"pixelMarginMethod", "heuristicMaxWaitTime", "groupingCompactness", "similarityThreshold",
                "alwaysShowSummary", "normalizeIslands", "fixedScaleStrategy", "lockDistance",
                "lockIslandsByMaterialId"};
    // Drops pixelMarginMethod and heuristicMaxWaitTime.
    case 5:
        return {"groupingCompactness", "similarityThreshold", "alwaysShowSummary", "normalizeIslands",
                "fixedScaleStrategy", "lockDistance", "lockIslandsByMaterialId"};
    // Drops groupingCompactness and similarityThreshold.
    case 6:
        return {"alwaysShowSummary", "normalizeIslands", "fixedScaleStrategy", "lockDistance",
                "lockIslandsByMaterialId"};
    // Drops alwaysShowSummary.
    case 7:
        return {"normalizeIslands", "fixedScaleStrategy", "lockDistance", "lockIslandsByMaterialId"};
    // Drops normalizeIslands.
    case 8:
        return {"fixedScaleStrategy", "lockDistance", "lockIslandsByMaterialId"};
    // Drops fixedScaleStrategy and lockDistance.
    case 9:
        return {"lockIslandsByMaterialId"};
    // Revision 10 and any value outside 1 to 9 migrate nothing.
    default:
        return {};
    }
}

} // namespace nelmora::test
