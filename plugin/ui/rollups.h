// The modifier's rollups: what each one shows and how its dialog procedure binds its controls to
// the options. One table row per rollup; the procedures share one message handler that the row
// steers.
#pragma once

#include "plugin/options/packer_options.h"

#include <hostsdk/win32_dialogs.h>

#include <map>
#include <vector>

class NelModT;

namespace nelmora
{

enum class ValueKindT
{
    INT_SLIDER,
    FLOAT_SLIDER,
    INT_SPINNER,
    FLOAT_SPINNER,
};

// A slider or spinner with its edit field, bound to an int or a float option.
struct ValueControlT
{
    int id;
    int editId;
    ValueKindT kind;
    float minimum;
    float maximum;   // sliders of the thread count: the processor count (see processorLimit)
    float step;      // sliders: segment count; float spinners: change per click
    float reset;
    int PackerOptionsT::*intOption;
    float PackerOptionsT::*floatOption;
    int tooltip;          // string id; 0: none
    bool tooltipOnEdit;   // the edit field gets the tooltip too
    bool commitOnChange;  // commits while dragged, not on release
    bool processorLimit;  // maximum and reset are the processor count, segments one fewer
    bool mapChannel;      // commits through the map-channel change
};

// A check box that toggles a bool option.
struct CheckControlT
{
    int id;
    bool PackerOptionsT::*option;
    int tooltip;
};

// A tooltip of the setup: string `text` on control `id`.
struct TooltipT
{
    int id;
    int text;
    bool atOnce;
};

// A help or info button; a help button opens `page` when clicked.
struct IconButtonT
{
    int id;
    bool help;
    const wchar_t* page;
};

struct RollupDefT
{
    int dialogId;
    int titleId;
    DWORD flags;
    int category;
    std::vector<ValueControlT> values = {};
    std::vector<CheckControlT> checks = {};
    std::vector<int> combos = {}; // combo ids of the modifier's ComboOptionT descriptors
    std::vector<TooltipT> tooltips = {};
    std::vector<IconButtonT> icons = {};
    // What the table does not say: extra setup, commands of other controls (true when handled;
    // handled commands run no update), the control-state update and extra refresh work.
    void (*setup)(HWND, NelModT&) = nullptr;
    bool (*command)(HWND, NelModT&, int id, int code) = nullptr;
    void (*update)(NelModT&) = nullptr;
    void (*refresh)(HWND, NelModT&) = nullptr;
    bool updateAfterCommit = true;
    bool refreshAfterCommand = false; // every command ends in a refresh (Packing Box)
};

// Rollup flags.
constexpr DWORD ROLLUP_FLAGS_OPEN = 8;
constexpr DWORD ROLLUP_FLAGS_CLOSED = 9;

// The eleven rollups of a ready modifier in the order they are added, and the Error rollup.
const std::vector<RollupDefT>& rollupTable();
const RollupDefT& errorRollup();
// The dialog procedure of row `index` of rollupTable (index 11: the Error rollup).
DLGPROC rollupProc(std::size_t index);

// The window of the rollup made from dialog `dialogId` (module-wide; null when not shown).
HWND rollupWindow(int dialogId);

// From the ids of the "Set:" buttons of Basic Options to their rotation steps in degrees.
const std::map<int, int>& rotationStepButtons();

// Sets the controls of the rollup of `def` from the options, then runs its update.
void refreshRollup(const RollupDefT& def, NelModT& mod);
// Refreshes every rollup shown but Statistics, in table order.
void refreshAllRollups(NelModT& mod);

// The control-state updates of the rollups; each does nothing while its rollup is not shown.
void updateOperators(NelModT& mod);
void updateBasicOptions(NelModT& mod);
void updateAdvancedOptions(NelModT& mod);
void updatePixelMargin(NelModT& mod);
void updateGrouping(NelModT& mod);
void updateLocking(NelModT& mod);
void updateHeuristic(NelModT& mod);
void updateTextureDimensions(NelModT& mod);

// Enables or disables controls of a dialog.
void enableControls(HWND dialog, std::initializer_list<int> ids, bool enable);

} // namespace nelmora
