// The control-state updates: which controls are enabled or shown under the current options, the
// info icons that say why an option is unavailable, and the combo-box tooltips.
#include "rollups.h"

#include "plugin/modifier/nel_mod.h"
#include "plugin/module/resource.h"
#include "rollup_controls.h"

namespace nelmora
{

namespace
{

// Shows info icon `iconId` of `dialog` with a tooltip that pops up at once, or hides it.
void showInfoIcon(NelModT& mod, HWND dialog, int iconId, const OptionCheckT& check)
{
    // Callers destroy the icon's previous tooltip first; when the check passes, the icon is hidden
    // and gets no tooltip.
    ShowWindow(GetDlgItem(dialog, iconId), check.ok ? SW_HIDE : SW_SHOW);
    if (!check.ok)
    {
        mod.rollupState().setInfoTooltip(iconId, createTooltip(dialog, iconId, check.message, true));
    }
}

// A combo box next to an info icon: full width when the icon is hidden, narrowed when shown.
void fitCombo(NelModT& mod, HWND dialog, int comboId, bool narrow)
{
    // With a full width of 208, a narrowed combo gets 178.
    const int full = mod.rollupState().fullControlWidth;
    // 89 of 104 dialog units leave room for the icon.
    const int width = narrow ? static_cast<int>(full * 0.8557692307692307) : full;
    resizeControl(GetDlgItem(dialog, comboId), width);
}

} // namespace

void updateOperators(NelModT& mod)
{
    if (HWND dialog = rollupWindow(IDD_OPERATORS))
    {
        // Does nothing while the operators rollup is not open.
        mod.comboOption(1020).updateTooltip(dialog);
    }
}

void updateBasicOptions(NelModT& mod)
{
    HWND dialog = rollupWindow(IDD_BASIC);
    if (dialog == nullptr)
    {
        return;
    }
    const bool rotation = mod.options().rotationEnable;
    enableControls(dialog, {3100, 3110, 3120}, rotation);
    // The rotation step buttons follow rotationEnable in the same way as the listed controls.
    for (const auto& button : rotationStepButtons())
    {
        EnableWindow(GetDlgItem(dialog, button.first), rotation ? TRUE : FALSE);
    }
}

void updateAdvancedOptions(NelModT& mod)
{
    HWND dialog = rollupWindow(IDD_ADVANCED);
    if (dialog == nullptr)
    {
        return;
    }
    const PackerOptionsT& options = mod.options();
    RollupStateT& state = mod.rollupState();
    // Each tooltip is rebuilt only if its option changed since it was last shown.
    for (int comboId : {4010, 4020, 4100})
    {
        mod.comboOption(comboId).updateTooltip(dialog);
    }
    // All four tooltips are dropped first, so an icon whose check now passes loses its stale
    // tooltip; showInfoIcon only creates tooltips.
    for (int iconId : {4970, 5990, 4980, 4990})
    {
        state.destroyInfoTooltip(iconId);
    }
    const OptionCheckT packToOthers = options.checkPackToOthers(false);
    showInfoIcon(mod, dialog, 4970, packToOthers);
    fitCombo(mod, dialog, 4010, !packToOthers.ok);
    // Icon 5990 belongs to the heuristic rollup and is updated only while that rollup is open.
    if (HWND heuristic = rollupWindow(IDD_HEURISTIC))
    {
        showInfoIcon(mod, heuristic, 5990, options.checkHeuristic());
    }
    const OptionCheckT fixedScale = options.checkFixedScale();
    showInfoIcon(mod, dialog, 4980, fixedScale);
    enableControls(dialog, {4080}, fixedScale.ok);
    enableControls(dialog, {4100}, options.isFixedScaleEnabled());
    const OptionCheckT normalize = options.checkNormalize();
    showInfoIcon(mod, dialog, 4990, normalize);
    enableControls(dialog, {4090}, normalize.ok);
    enableControls(dialog, {4030, 4040}, options.usesTileCount());
    enableControls(dialog, {4050, 4060}, options.usesTilesInRow());
    // These rollups depend on the same options, so they are refreshed along with this one.
    updatePixelMargin(mod);
    updateHeuristic(mod);
    updateGrouping(mod);
}

void updatePixelMargin(NelModT& mod)
{
    HWND dialog = rollupWindow(IDD_PIXEL_MARGIN);
    if (dialog == nullptr)
    {
        return;
    }
    const PackerOptionsT& options = mod.options();
    mod.comboOption(12050).updateTooltip(dialog);
    // Dropped first for the same reason as the advanced icons.
    mod.rollupState().destroyInfoTooltip(12950);
    const OptionCheckT note = options.pixelMarginMethodNote();
    showInfoIcon(mod, dialog, 12950, note);
    fitCombo(mod, dialog, 12050, !note.ok);
    enableControls(dialog, {12030}, options.isPixelMarginEnabled());
    enableControls(dialog, {12050}, options.isPixelMarginMethodSelectable());
    enableControls(dialog, {12060}, options.usesAdjustmentTime());
}

void updateGrouping(NelModT& mod)
{
    HWND dialog = rollupWindow(IDD_GROUPING);
    if (dialog == nullptr)
    {
        return;
    }
    mod.comboOption(11020).updateTooltip(dialog);
    enableControls(dialog, {11020}, mod.options().isGroupsMode());
    enableControls(dialog, {11030, 11040}, mod.options().usesGroupingCompactness());
}

void updateLocking(NelModT& mod)
{
    HWND dialog = rollupWindow(IDD_LOCKING);
    if (dialog == nullptr)
    {
        return;
    }
    mod.comboOption(13010).updateTooltip(dialog);
    enableControls(dialog, {13020, 13030}, mod.options().usesLockDistance());
}

void updateHeuristic(NelModT& mod)
{
    HWND dialog = rollupWindow(IDD_HEURISTIC);
    if (dialog == nullptr)
    {
        return;
    }
    // The heuristic switch is usable only when the options allow the heuristic at all.
    enableControls(dialog, {5010}, mod.options().checkHeuristic().ok);
    enableControls(dialog, {5020, 5040, 5060}, mod.options().isHeuristicEnabled());
}

void updateTextureDimensions(NelModT& mod)
{
    HWND dialog = rollupWindow(IDD_TEXTURE);
    if (dialog == nullptr)
    {
        return;
    }
    PackerOptionsT& options = mod.options();
    // While the dimensions are locked, the height is forced to the width in the options
    // themselves.
    if (options.lockDimensions && options.textureHeight != options.textureWidth)
    {
        options.textureHeight = options.textureWidth;
        // Null when the height control has not been set up, for example after its dialog was
        // released.
        if (ICustomValueControl* height = mod.rollupState().valueControl(6040))
        {
            height->SetValue(options.textureHeight, TRUE);
        }
    }
    enableControls(dialog, {6040}, !options.lockDimensions);
}

} // namespace nelmora
