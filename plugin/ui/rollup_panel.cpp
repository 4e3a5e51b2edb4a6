// The rollup panel: the rollups made and removed as the modifier starts and stops being edited,
// and the message handling that every rollup's dialog procedure shares.
#include "rollups.h"

#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"
#include "plugin/module/nel_mod_class_desc.h"
#include "plugin/module/resource.h"
#include "rollup_controls.h"
#include "statistics_rollup.h"

#include <hostsdk/custom_controls.h>

#include <array>
#include <exception>

namespace nelmora
{

namespace
{

// The windows of the twelve rollups, shared by every modifier of the module: only one modifier is
// edited at a time.
std::map<int, HWND>& rollupWindows()
{
    // Filled by BeginEditParams and emptied by EndEditParams, keyed by dialog id.
    static std::map<int, HWND> windows;
    return windows;
}

const wchar_t* titleOf(int id)
{
    // A missing resource string gives an empty title, so a rollup page never gets a null title.
    const wchar_t* title = loadResourceString(id);
    return title != nullptr ? title : L"";
}

// Runs on WM_INITDIALOG. It sets up values, checks, combos, icons and tooltips, then calls the
// rollup's own setup last, so that hook finds every control ready.
void setupRollup(HWND hwnd, const RollupDefT& def, NelModT& mod)
{
    RollupStateT& state = mod.rollupState();
    for (const ValueControlT& value : def.values)
    {
        const bool slider = value.kind == ValueKindT::INT_SLIDER || value.kind == ValueKindT::FLOAT_SLIDER;
        const bool isFloat = value.kind == ValueKindT::FLOAT_SLIDER || value.kind == ValueKindT::FLOAT_SPINNER;
        // Entries with the processor limit take the processor count as maximum and reset, and one
        // less as the segment count.
        const float processors = static_cast<float>(mod.processorCount());
        const float maximum = value.processorLimit ? processors : value.maximum;
        const float reset = value.processorLimit ? processors : value.reset;
        const float step = value.processorLimit ? processors - 1.0f : value.step;
        // Each entry sets exactly one of the two option members; the current value is read from
        // whichever is set.
        const float current = value.intOption != nullptr ? static_cast<float>(mod.options().*value.intOption)
                                                         : mod.options().*value.floatOption;
        state.setupValueControl(hwnd, value.id, value.editId, slider, isFloat, value.minimum, maximum, current,
                                reset, step);
        if (value.tooltip != 0)
        {
            createTooltip(hwnd, value.id, loadResourceString(value.tooltip), false);
            if (value.tooltipOnEdit)
            {
                // The same text goes on the edit field unless the entry turned this off.
                createTooltip(hwnd, value.editId, loadResourceString(value.tooltip), false);
            }
        }
    }
    for (const CheckControlT& check : def.checks)
    {
        if (check.tooltip != 0)
        {
            createTooltip(hwnd, check.id, loadResourceString(check.tooltip), false);
        }
    }
    for (int comboId : def.combos)
    {
        mod.comboOption(comboId).fill(hwnd);
    }
    for (const IconButtonT& icon : def.icons)
    {
        // Help icons share a single help tooltip. Info icons get theirs from the rollup's tooltip
        // list or through setInfoTooltip.
        SendDlgItemMessageW(hwnd, icon.id, BM_SETIMAGE, IMAGE_ICON,
                            reinterpret_cast<LPARAM>(icon.help ? state.helpIcon() : state.infoIcon()));
        if (icon.help)
        {
            createTooltip(hwnd, icon.id, loadResourceString(IDS_SHOW_HELP), false);
        }
    }
    for (const TooltipT& tooltip : def.tooltips)
    {
        createTooltip(hwnd, tooltip.id, loadResourceString(tooltip.text), tooltip.atOnce);
    }
    if (def.setup != nullptr)
    {
        def.setup(hwnd, mod);
    }
}

// Stores the committed value of `value`; false when the map-channel change took it over.
void commitValue(const ValueControlT& value, NelModT& mod)
{
    // A control that is not set up commits nothing.
    const ICustomValueControl* control = mod.rollupState().valueControl(value.id);
    if (control == nullptr)
    {
        return;
    }
    if (value.mapChannel)
    {
        // A map-channel change goes to the modifier rather than into the options.
        mod.changeMapChannel(control->GetIVal());
    }
    else if (value.intOption != nullptr)
    {
        mod.options().*value.intOption = control->GetIVal();
    }
    else
    {
        mod.options().*value.floatOption = control->GetFVal();
    }
}

// True when message `message` for control `id` commits `value`.
bool commits(const ValueControlT& value, UINT message, int id)
{
    // Enter in an edit field commits the entry whose edit id matches, whatever its kind. The other
    // messages must come from the slider or spinner itself.
    if (message == WM_CUSTEDIT_ENTER)
    {
        return id == value.editId;
    }
    if (id != value.id)
    {
        return false;
    }
    switch (value.kind)
    {
    case ValueKindT::INT_SLIDER:
    case ValueKindT::FLOAT_SLIDER:
        // Sliders normally commit when the button is released. With commitOnChange, as the texture
        // sliders have, they commit on each change.
        return message == (value.commitOnChange ? CC_SLIDER_CHANGE : CC_SLIDER_BUTTONUP);
    default:
        return message == CC_SPINNER_BUTTONUP;
    }
}

void afterChange(HWND hwnd, const RollupDefT& def, NelModT& mod)
{
    // A full refresh also runs the update, so only one of the two is needed.
    if (def.refreshAfterCommand)
    {
        refreshRollup(def, mod);
    }
    else if (def.update != nullptr)
    {
        def.update(mod);
    }
    (void)hwnd;
}

// Checks are tried first, then combos, then icons, then the rollup's own command; the first match
// ends the search.
void handleCommand(HWND hwnd, const RollupDefT& def, NelModT& mod, int id, int code)
{
    for (const CheckControlT& check : def.checks)
    {
        if (check.id == id)
        {
            // The option flips; each refresh sets the box from it, so the two stay equal.
            mod.options().*check.option = !(mod.options().*check.option);
            afterChange(hwnd, def, mod);
            return;
        }
    }
    for (int comboId : def.combos)
    {
        if (comboId != id)
        {
            continue;
        }
        // Only a confirmed selection commits. Other combo notifications are taken up here and go
        // no further.
        if (code == CBN_SELENDOK)
        {
            ComboOptionT& combo = mod.comboOption(comboId);
            const LRESULT row = SendDlgItemMessageW(hwnd, id, CB_GETCURSEL, 0, 0);
            // No selection answers a negative row, which is rejected here like a row past the item
            // list.
            if (row < 0 || row >= static_cast<LRESULT>(combo.items.size()))
            {
                return;
            }
            *combo.option = comboId == 4020 ? packingModeTable[static_cast<std::size_t>(row)].mode : static_cast<int>(row);
            afterChange(hwnd, def, mod);
        }
        return;
    }
    for (const IconButtonT& icon : def.icons)
    {
        if (icon.id == id)
        {
            // Info icons do nothing when clicked.
            if (icon.help)
            {
                openHelpPage(icon.page);
            }
            return;
        }
    }
    // A command that answers false refreshes the rollup only when the definition asks for it.
    if (def.command != nullptr && !def.command(hwnd, mod, id, code) && def.refreshAfterCommand)
    {
        refreshRollup(def, mod);
    }
}

INT_PTR handleMessage(const RollupDefT& def, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        // The lParam of WM_INITDIALOG is the modifier pointer passed to AddRollupPage. Messages
        // that arrive before it find no pointer and are ignored.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
    }
    auto* mod = reinterpret_cast<NelModT*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (mod == nullptr)
    {
        return 0;
    }
    try
    {
        const int id = LOWORD(wParam);
        switch (message)
        {
        case WM_INITDIALOG:
            setupRollup(hwnd, def, *mod);
            break;
        case WM_DESTROY:
            // Only the interfaces obtained on this dialog are released, along with its combos.
            mod->rollupState().release(hwnd);
            for (int comboId : def.combos)
            {
                mod->comboOption(comboId).release();
            }
            break;
        case WM_COMMAND:
            handleCommand(hwnd, def, *mod, id, HIWORD(wParam));
            break;
        case CC_SLIDER_CHANGE:
        case CC_SLIDER_BUTTONUP:
        case CC_SPINNER_BUTTONUP:
        case WM_CUSTEDIT_ENTER:
            // The first entry that commits ends the loop. A map-channel commit never triggers a
            // refresh; it only runs the rollup's update.
            for (const ValueControlT& value : def.values)
            {
                if (commits(value, message, id))
                {
                    commitValue(value, *mod);
                    if (def.updateAfterCommit && !value.mapChannel)
                    {
                        afterChange(hwnd, def, *mod);
                    }
                    else if (value.mapChannel && def.update != nullptr)
                    {
                        def.update(*mod);
                    }
                    break;
                }
            }
            break;
        default:
            break;
        }
    }
    catch (...)
    {
        // Commands report their own failures; nothing leaves a dialog procedure.
    }
    return 0;
}

// A dialog procedure gets no context argument, so each index has its own instantiation to find its
// rollup. Any index from 11 up gets the error rollup.
template <std::size_t Index> INT_PTR CALLBACK_rollupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return handleMessage(Index < 11 ? rollupTable()[Index] : errorRollup(), hwnd, message, wParam, lParam);
}

template <std::size_t... I> std::array<DLGPROC, sizeof...(I)> makeProcs(std::index_sequence<I...>)
{
    return {{&CALLBACK_rollupProc<I>...}};
}

} // namespace

DLGPROC rollupProc(std::size_t index)
{
    // Twelve procedures: 0 to 10 for the table and 11 for the error rollup. Out-of-range indices
    // get null.
    static const auto procs = makeProcs(std::make_index_sequence<12>());
    return index < procs.size() ? procs[index] : nullptr;
}

HWND rollupWindow(int dialogId)
{
    const auto it = rollupWindows().find(dialogId);
    // Null when the rollup is not open.
    return it != rollupWindows().end() ? it->second : nullptr;
}

void refreshRollup(const RollupDefT& def, NelModT& mod)
{
    // A rollup that is not open is left alone.
    HWND hwnd = rollupWindow(def.dialogId);
    if (hwnd == nullptr)
    {
        return;
    }
    const PackerOptionsT& options = mod.options();
    for (const ValueControlT& value : def.values)
    {
        ICustomValueControl* control = mod.rollupState().valueControl(value.id);
        if (control == nullptr)
        {
            continue;
        }
        if (value.intOption != nullptr)
        {
            control->SetValue(options.*value.intOption, TRUE);
        }
        else
        {
            control->SetValue(options.*value.floatOption, TRUE);
        }
    }
    for (const CheckControlT& check : def.checks)
    {
        CheckDlgButton(hwnd, check.id, options.*check.option ? BST_CHECKED : BST_UNCHECKED);
    }
    for (int comboId : def.combos)
    {
        const ComboOptionT& combo = mod.comboOption(comboId);
        int row = *combo.option;
        // The reverse of the lookup in handleCommand. If several rows share a mode, the last one
        // wins. With no match, the current selection stays.
        if (comboId == 4020)
        {
            row = -1;
            for (std::size_t i = 0; i < packingModeTable.size(); ++i)
            {
                row = packingModeTable[i].mode == options.packingMode ? static_cast<int>(i) : row;
            }
            if (row < 0)
            {
                continue;
            }
        }
        SendDlgItemMessageW(hwnd, comboId, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
    // The rollup's own refresh runs before its update.
    if (def.refresh != nullptr)
    {
        def.refresh(hwnd, mod);
    }
    if (def.update != nullptr)
    {
        def.update(mod);
    }
}

void refreshAllRollups(NelModT& mod)
{
    for (const RollupDefT& def : rollupTable())
    {
        // Statistics is skipped: it has no option controls, and its own procedure fills it.
        if (def.dialogId != IDD_STATISTICS)
        {
            refreshRollup(def, mod);
        }
    }
}

void enableControls(HWND dialog, std::initializer_list<int> ids, bool enable)
{
    for (int id : ids)
    {
        EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE);
    }
}

} // namespace nelmora

void NelModT::notifyEditing(TimeValue t, RefMessage first, RefMessage second)
{
    // Both messages go to every dependent for the single time t.
    NotifyDependents(Interval(t, t), PART_ALL, first, NOTIFY_ALL, TRUE);
    NotifyDependents(Interval(t, t), PART_ALL, second, NOTIFY_ALL, TRUE);
}

void NelModT::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    getNelModClassDesc()->BeginEditParams(ip, this, flags, prev);
    notifyEditing(ip->GetTime(), REFMSG_BEGIN_EDIT, REFMSG_MOD_DISPLAY_ON);
    SetAFlag(A_MOD_BEING_EDITED);
    auto& windows = nelmora::rollupWindows();
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    // A modifier that is not ready shows only the error rollup, kept under its dialog id so
    // EndEditParams can remove it.
    if (!m_Ready)
    {
        const nelmora::RollupDefT& def = nelmora::errorRollup();
        windows[def.dialogId] = ip->AddRollupPage(moduleInstance(), def.dialogId, nelmora::rollupProc(11),
                                                  nelmora::titleOf(def.titleId), self, def.flags, def.category);
        return;
    }
    const auto& table = nelmora::rollupTable();
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const nelmora::RollupDefT& def = table[i];
        // The index i passed to rollupProc matches the table index, which is what
        // CALLBACK_rollupProc relies on.
        const DLGPROC proc = def.dialogId == IDD_STATISTICS ? nelmora::statisticsDlgProc : nelmora::rollupProc(i);
        HWND page = ip->AddRollupPage(moduleInstance(), def.dialogId, proc, nelmora::titleOf(def.titleId), self,
                                      def.flags, def.category);
        windows[def.dialogId] = page;
        if (def.dialogId == IDD_OPERATORS)
        {
            // The client width of control 1010 is kept as the full control width.
            RECT client{};
            GetClientRect(GetDlgItem(page, 1010), &client);
            rollupState().fullControlWidth = client.right - client.left;
        }
        if (def.dialogId == IDD_STATISTICS)
        {
            setStatisticsRollup(page);
        }
    }
    // Runs once every page exists, so each rollup is filled with the current options.
    nelmora::refreshAllRollups(*this);
}

void NelModT::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    getNelModClassDesc()->EndEditParams(ip, this, flags, next);
    notifyEditing(ip->GetTime(), REFMSG_END_EDIT, REFMSG_MOD_DISPLAY_OFF);
    ClearAFlag(A_MOD_BEING_EDITED);
    auto& windows = nelmora::rollupWindows();
    // Each entry is erased before its page is deleted; ids that are not in the map are skipped.
    const auto remove = [&](int dialogId) {
        const auto it = windows.find(dialogId);
        if (it != windows.end())
        {
            HWND page = it->second;
            windows.erase(it);
            ip->DeleteRollupPage(page);
        }
    };
    if (!m_Ready)
    {
        remove(nelmora::errorRollup().dialogId);
        return;
    }
    // A run replaces the Statistics page; the modifier knows the current one.
    if (m_hStatistics != nullptr)
    {
        windows[IDD_STATISTICS] = m_hStatistics;
    }
    for (const nelmora::RollupDefT& def : nelmora::rollupTable())
    {
        remove(def.dialogId);
    }
    // The modifier no longer holds a statistics page once it is removed.
    setStatisticsRollup(nullptr);
}
