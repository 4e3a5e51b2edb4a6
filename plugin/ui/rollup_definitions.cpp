// The rollups' tables: per rollup its controls, the options they set, their setup and tooltips,
// and the commands of the controls that are not plain option controls.
#include "rollups.h"

#include "plugin/persistence/data_version.h"
#include "plugin/modifier/nel_mod.h"
#include "plugin/module/resource.h"
#include "rollup_controls.h"
#include "plugin/common/text_conversion.h"

#include <nelcore/codes.h>

namespace nelmora
{

namespace
{

using O = PackerOptionsT;

// Builds an integer slider entry. Limits and reset are stored as floats, and the step field holds
// 4, which for a slider is its segment count. The int member is set and the float member stays
// null. `onEdit` decides whether the edit field gets the tooltip too. The later flags start false;
// entries that need one set it on the returned value.
ValueControlT intSlider(int id, int editId, int minimum, int maximum, int reset, int O::*option, int tooltip,
                        bool onEdit = true)
{
    return {id, editId, ValueKindT::INT_SLIDER, float(minimum), float(maximum), 4.0f, float(reset), option, nullptr,
            tooltip, onEdit, false, false, false};
}

// Float slider entry: four segments, the float member set, and the tooltip always shown on the
// edit field as well.
ValueControlT floatSlider(int id, int editId, float minimum, float maximum, float reset, float O::*option, int tooltip)
{
    return {id, editId, ValueKindT::FLOAT_SLIDER, minimum, maximum, 4.0f, reset, nullptr, option, tooltip, true,
            false, false, false};
}

// Integer spinner entry with a click step of 1, so each click changes the option by one.
ValueControlT intSpinner(int id, int editId, int minimum, int maximum, int reset, int O::*option, int tooltip)
{
    return {id, editId, ValueKindT::INT_SPINNER, float(minimum), float(maximum), 1.0f, float(reset), option, nullptr,
            tooltip, true, false, false, false};
}

// The caller picks the click step, which comes before the reset here. For example, the margin
// spinner steps by 0.001 and resets to 0.003.
ValueControlT floatSpinner(int id, int editId, float minimum, float maximum, float step, float reset,
                           float O::*option, int tooltip)
{
    return {id, editId, ValueKindT::FLOAT_SPINNER, minimum, maximum, step, reset, nullptr, option, tooltip, true,
            false, false, false};
}

// Operators.

void setupOperators(HWND hwnd, NelModT&)
{
    // The text is built from the data version. For a version of 2.1.0 it reads " Plugin version:
    // 2.1.0", with the leading space kept.
    const VersionT& v = currentDataVersion;
    const std::string version = " Plugin version: " + std::to_string(v.versionMajor) + "." +
                                std::to_string(v.versionMinor) + "." + std::to_string(v.versionPatch);
    // Control 1010 is also the control whose width BeginEditParams measures as the full control
    // width.
    SetDlgItemTextW(hwnd, 1010, utf8ToUtf16(version).c_str());
}

// The three display buttons pass 0, 1 or 2 as the operation's argument; align and pack pass -1.
// Any other id answers false. handleCommand refreshes after false only when the definition asks
// for it.
bool operatorsCommand(HWND, NelModT& mod, int id, int)
{
    switch (id)
    {
    case 1030: mod.runOperation(nelcore::OP_DISPLAY_UVS, 0); break;
    case 1040: mod.runOperation(nelcore::OP_DISPLAY_UVS, 1); break;
    case 1050: mod.runOperation(nelcore::OP_DISPLAY_UVS, 2); break;
    case 1060: mod.discardUvs(SNAPSHOT_ALIGNED); break;
    case 1070: mod.discardUvs(SNAPSHOT_PACKED); break;
    case 1080: mod.runOperation(nelcore::OP_ALIGN_SIMILAR, -1); break;
    case 1090: mod.runOperation(nelcore::OP_PACK, -1); break;
    case 1120: mod.savePresetAs(); break;
    case 1130: mod.openPreset(); break;
    case 1140: mod.resetToDefaults(); break;
    case 1150: mod.copyFromPrevious(); break;
    default: return false;
    }
    return true;
}

// Packing Devices.

void setupDevices(HWND hwnd, NelModT& mod)
{
    // Names are added in the modifier's order, so a row index equals the device's position, which
    // devicesCommand stores as the device index.
    for (const DeviceRecordT& device : mod.devices())
    {
        SendDlgItemMessageW(hwnd, 2010, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(device.name.c_str()));
    }
}

// The notification code is ignored: any message from the list re-reads its selection.
bool devicesCommand(HWND hwnd, NelModT& mod, int id, int)
{
    if (id != 2010)
    {
        return false;
    }
    // A list without a selected row answers -1: only a row of the list is a device.
    const LRESULT row = SendDlgItemMessageW(hwnd, 2010, LB_GETCURSEL, 0, 0);
    // The row must also lie below the row count, so the stored index always names an existing row.
    const LRESULT count = SendDlgItemMessageW(hwnd, 2010, LB_GETCOUNT, 0, 0);
    if (row >= 0 && row < count)
    {
        mod.options().deviceIndex = static_cast<int>(row);
    }
    return true;
}

void refreshDevices(HWND hwnd, NelModT& mod)
{
    // Shows the stored device index as the selection in the list.
    SendDlgItemMessageW(hwnd, 2010, LB_SETCURSEL, static_cast<WPARAM>(mod.options().deviceIndex), 0);
}

// Basic Options.

bool basicCommand(HWND, NelModT& mod, int id, int)
{
    // Maps a preset button to its step. For example, button 3137 gives 15: slider 3110 shows 15
    // and `rotationStep` becomes 15. Ids that are not presets still answer true, so handleCommand
    // never refreshes after them.
    const auto step = rotationStepButtons().find(id);
    if (step == rotationStepButtons().end())
    {
        return true;
    }
    // When the slider is not set up, only the option changes.
    if (ICustomValueControl* slider = mod.rollupState().valueControl(3110))
    {
        slider->SetValue(step->second, TRUE);
    }
    mod.options().rotationStep = step->second;
    return true;
}

// Error.

void setupError(HWND hwnd, NelModT& mod)
{
    // The modifier's error text is UTF-8; the wide API needs UTF-16.
    SetDlgItemTextW(hwnd, 10010, utf8ToUtf16(mod.errorText()).c_str());
}

// Packing Box.

bool packingBoxCommand(HWND, NelModT& mod, int id, int)
{
    // Button 7050 fits the box to the UDIM tile chosen in spinners 7010 and 7030. For example,
    // tile (2, -1) gives corners (2, -1) and (3, 0).
    if (id != 7050)
    {
        return false;
    }
    const ICustomValueControl* x = mod.rollupState().valueControl(7010);
    const ICustomValueControl* y = mod.rollupState().valueControl(7030);
    // Without both spinners the box is left as it is.
    if (x == nullptr || y == nullptr)
    {
        return false;
    }
    PackerOptionsT& options = mod.options();
    options.packingBoxCornerX1 = static_cast<float>(x->GetIVal());
    options.packingBoxCornerY1 = static_cast<float>(y->GetIVal());
    options.packingBoxCornerX2 = static_cast<float>(x->GetIVal() + 1);
    options.packingBoxCornerY2 = static_cast<float>(y->GetIVal() + 1);
    // Answering false makes handleCommand refresh the rollup, because this rollup asks for
    // refreshAfterCommand. The corner spinners then show the new corners.
    return false;
}

std::vector<RollupDefT> makeTable()
{
    // Each entry starts from dialog, title, rollup flags and category. The vector index is also
    // the index of the dialog procedure rollupProc returns. This size must therefore match the 11
    // in CALLBACK_rollupProc, with index 11 left for the error rollup.
    std::vector<RollupDefT> table(11);

    RollupDefT& operators = table[0];
    operators = {IDD_OPERATORS, IDS_OPERATORS_TITLE, DONTAUTOCLOSE | ROLLUP_USEREPLACEDCAT | ROLLUP_NOBORDER, 0};
    // A check is control, option and tooltip string; a tooltip of 0 means none.
    operators.checks = {{1100, &O::renderResult, 0}, {1110, &O::alwaysShowSummary, 1710}};
    operators.combos = {1020};
    // An icon is control, help flag and page. Help icons open the page when clicked. Info icons
    // only show the info image and get their text from a tooltip entry.
    operators.icons = {{1970, true, L"basic-usage/#modifier-logic"},
                       {19980, true, L"similarity-detection/"},
                       {1990, true, L"render-navigation/"}};
    // A tooltip entry is control, string and whether it pops up at once.
    operators.tooltips = {{1080, 1580, false}, {1090, 1590, false}, {1120, 1620, false},
                          {1130, 1630, false}, {1140, 1640, false}, {1150, 1650, false}};
    operators.setup = setupOperators;
    operators.command = operatorsCommand;
    operators.update = updateOperators;

    RollupDefT& devices = table[1];
    devices = {IDD_DEVICES, IDS_DEVICES_TITLE, ROLLUP_FLAGS_CLOSED, 1};
    devices.checks = {{2020, &O::multiDevice, 2520}};
    devices.icons = {{2030, false, nullptr}};
    // The info icon's tooltip pops up without delay.
    devices.tooltips = {{2030, 2530, true}};
    devices.setup = setupDevices;
    devices.command = devicesCommand;
    devices.refresh = refreshDevices;

    RollupDefT& basic = table[2];
    basic = {IDD_BASIC, IDS_BASIC_TITLE, ROLLUP_FLAGS_OPEN, 2};
    // The map channel runs from 1 to 99. Its flag sends commits through changeMapChannel instead
    // of storing the option directly.
    ValueControlT channel = intSpinner(3010, 3020, 1, 99, 1, &O::mapChannel, 3510);
    channel.mapChannel = true;
    // The limits of 1 are replaced in setupRollup by the processor count. With 8 processors the
    // range is 1 to 8, the reset is 8 and there are 7 segments.
    ValueControlT threads = intSlider(3030, 3040, 1, 1, 1, &O::threadCount, 3530);
    threads.processorLimit = true;
    basic.values = {channel,
                    threads,
                    floatSpinner(3050, 3060, 0.0f, 1.0f, 0.001f, 0.003f, &O::margin, 3550),
                    intSlider(3070, 3080, 10, 10000, 500, &O::precision, 3570),
                    intSlider(3110, 3120, 1, 180, 90, &O::rotationStep, 3610)};
    basic.checks = {{3090, &O::rotationEnable, 3590}, {3100, &O::prerotDisable, 3600}};
    basic.command = basicCommand;
    basic.update = updateBasicOptions;

    RollupDefT& advanced = table[3];
    advanced = {IDD_ADVANCED, IDS_ADVANCED_TITLE, ROLLUP_FLAGS_OPEN, 3};
    // Tile count and tiles in row; the threshold ranges from 0 to 1.
    advanced.values = {intSlider(4030, 4040, 0, 100, 2, &O::tileCount, 4530),
                       intSlider(4050, 4060, 1, 100, 10, &O::tilesInRow, 4550),
                       floatSlider(4110, 4120, 0.0f, 1.0f, 0.5f, &O::similarityThreshold, 4610)};
    advanced.checks = {{4080, &O::fixedScale, 4580}, {4090, &O::normalizeIslands, 4590}};
    advanced.combos = {4010, 4020, 4100};
    advanced.icons = {{4970, false, nullptr}, {4980, false, nullptr}, {4990, false, nullptr}};
    advanced.update = updateAdvancedOptions;

    RollupDefT& pixelMargin = table[4];
    pixelMargin = {IDD_PIXEL_MARGIN, IDS_PIXEL_MARGIN_TITLE, ROLLUP_FLAGS_OPEN, 4};
    pixelMargin.values = {intSlider(12010, 12020, 0, 64, 0, &O::pixelMargin, 12510),
                          intSlider(12030, 12040, 0, 64, 0, &O::pixelPadding, 12530),
                          intSlider(12060, 12070, 1, 60, 1, &O::pixelMarginAdjustTime, 12560)};
    pixelMargin.combos = {12050};
    pixelMargin.icons = {{12990, true, L"pixel-margin/"}, {12950, false, nullptr}};
    pixelMargin.update = updatePixelMargin;

    RollupDefT& grouping = table[5];
    grouping = {IDD_GROUPING, IDS_GROUPING_TITLE, ROLLUP_FLAGS_CLOSED, 5};
    grouping.values = {floatSlider(11030, 11040, 0.0f, 1.0f, 0.0f, &O::groupingCompactness, 11530)};
    grouping.combos = {11020};
    grouping.icons = {{11010, false, nullptr}};
    grouping.tooltips = {{11010, 11510, true}};
    grouping.update = updateGrouping;

    RollupDefT& locking = table[6];
    locking = {IDD_LOCKING, IDS_LOCKING_TITLE, ROLLUP_FLAGS_CLOSED, 6};
    locking.values = {floatSlider(13020, 13030, 0.0f, 0.1f, 0.0f, &O::lockDistance, 13520)};
    locking.checks = {{13040, &O::lockIslandsByMaterialId, 13540}};
    locking.combos = {13010};
    locking.update = updateLocking;

    RollupDefT& heuristic = table[7];
    heuristic = {IDD_HEURISTIC, IDS_HEURISTIC_TITLE, ROLLUP_FLAGS_CLOSED, 7};
    // Both heuristic times range from 0 to 120 and reset to 0.
    heuristic.values = {intSlider(5020, 5030, 0, 120, 0, &O::heuristicSearchTime, 5520),
                        intSlider(5040, 5050, 0, 120, 0, &O::heuristicMaxWaitTime, 5040)};
    heuristic.checks = {{5010, &O::heuristicEnable, 5510}, {5060, &O::advancedHeuristic, 5560}};
    heuristic.icons = {{5990, false, nullptr}, {5980, true, L"heuristic-search/"}};
    heuristic.update = updateHeuristic;

    RollupDefT& texture = table[8];
    texture = {IDD_TEXTURE, IDS_TEXTURE_TITLE, ROLLUP_FLAGS_CLOSED, 8};
    // Passing false keeps the tooltip off the edit fields.
    ValueControlT width = intSlider(6020, 6030, 128, 8192, 1024, &O::textureWidth, 6520, false);
    ValueControlT height = intSlider(6040, 6050, 128, 8192, 1024, &O::textureHeight, 6540, false);
    // These sliders commit on every change rather than when the button is released.
    width.commitOnChange = height.commitOnChange = true;
    texture.values = {width, height};
    texture.checks = {{6010, &O::lockDimensions, 6510}, {6060, &O::adjustUvMapToTexture, 6560}};
    texture.icons = {{6990, true, L"non-square-packing/"}};
    texture.update = updateTextureDimensions;

    RollupDefT& box = table[9];
    box = {IDD_PACKING_BOX, IDS_PACKING_BOX_TITLE, ROLLUP_FLAGS_CLOSED, 9};
    // The tile spinners run from -100 to 100. The corner spinners step by 0.1 and reset to the
    // unit box from (0, 0) to (1, 1).
    box.values = {intSpinner(7010, 7020, -100, 100, 0, &O::udimTileX, 7510),
                  intSpinner(7030, 7040, -100, 100, 0, &O::udimTileY, 7530),
                  floatSpinner(7060, 7070, -100.0f, 100.0f, 0.1f, 0.0f, &O::packingBoxCornerX1, 7560),
                  floatSpinner(7080, 7090, -100.0f, 100.0f, 0.1f, 0.0f, &O::packingBoxCornerY1, 7580),
                  floatSpinner(7100, 7110, -100.0f, 100.0f, 0.1f, 1.0f, &O::packingBoxCornerX2, 7600),
                  floatSpinner(7120, 7130, -100.0f, 100.0f, 0.1f, 1.0f, &O::packingBoxCornerY2, 7620)};
    box.tooltips = {{7050, 7550, false}};
    box.command = packingBoxCommand;
    // Committing a box value runs neither update nor refresh. Only commands refresh this rollup.
    box.updateAfterCommit = false;
    box.refreshAfterCommand = true;

    // Statistics has no controls here; BeginEditParams gives its page the statistics dialog
    // procedure instead.
    table[10] = {IDD_STATISTICS, IDS_STATISTICS_TITLE, ROLLUP_FLAGS_CLOSED, 11};
    return table;
}

} // namespace

const std::vector<RollupDefT>& rollupTable()
{
    // Built once, on the first call.
    static const std::vector<RollupDefT> table = makeTable();
    return table;
}

const RollupDefT& errorRollup()
{
    // The error rollup sits outside the table. It is shown alone when the modifier is not ready
    // and is served by the procedure at index 11.
    static const RollupDefT error = [] {
        RollupDefT def{IDD_ERROR, IDS_ERROR_TITLE, DONTAUTOCLOSE | ROLLUP_USEREPLACEDCAT, 0};
        def.setup = setupError;
        return def;
    }();
    return error;
}

const std::map<int, int>& rotationStepButtons()
{
    // Each preset step divides 180 evenly.
    static const std::map<int, int> buttons = {{3130, 1},  {3131, 2},  {3132, 3},  {3133, 5},  {3134, 6},
                                               {3135, 9},  {3136, 10}, {3137, 15}, {3138, 18}, {3139, 30},
                                               {3140, 45}, {3141, 60}, {3142, 90}, {3143, 180}};
    return buttons;
}

} // namespace nelmora
