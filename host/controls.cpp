// The stand-in host's controls: standard controls by id, the custom sliders, spinners and edit
// fields, tooltip windows, icons and the shell, with the user's actions on them.
#include "host_state.h"

#include <hostsdk/custom_controls.h>
#include <hostsdk/host_app.h>
#include <hostsdk/win32_dialogs.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cwchar>

using hostsim::ControlState;
using hostsim::hostState;

namespace
{

using Kind = HostControlKind;

// Only these kinds accept added rows; an add sent to any other control answers -1 and stores
// nothing.
bool hasRows(const ControlState& control)
{
    return control.kind == Kind::COMBOBOX || control.kind == Kind::LISTBOX || control.kind == Kind::STATIC;
}

// Answers messages sent to a control window from its stored state alone. The count is read before
// an add, so an add returns the new row's index: with two rows, the next add returns 2. Messages
// not listed return 0 and change nothing.
LRESULT controlMessage(ControlState& control, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto count = static_cast<LRESULT>(control.rows.size());
    switch (message)
    {
    case CB_ADDSTRING:
    case LB_ADDSTRING:
        if (!hasRows(control))
        {
            return -1;
        }
        // A null string pointer adds an empty row rather than failing.
        control.rows.emplace_back(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        return count;
    case CB_RESETCONTENT:
    case LB_RESETCONTENT:
        control.rows.clear();
        control.selection = -1;
        return 0;
    case CB_GETCOUNT:
    case LB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
    case LB_GETCURSEL:
        return control.selection;
    case CB_SETCURSEL:
    case LB_SETCURSEL:
    {
        // Going through intptr_t turns a WPARAM of -1 back into -1. Any row outside 0..count-1
        // clears the selection and returns -1, so with three rows, selecting 5 leaves no
        // selection.
        const auto row = static_cast<LRESULT>(static_cast<std::intptr_t>(wParam));
        control.selection = row >= 0 && row < count ? static_cast<int>(row) : -1;
        return control.selection >= 0 ? row : -1;
    }
    case BM_SETCHECK:
        // Only BST_CHECKED checks; any other state, the indeterminate one included, unchecks.
        control.checked = wParam == BST_CHECKED;
        return 0;
    case BM_GETCHECK:
        return control.checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETIMAGE:
    {
        // Swaps in the new image handle and returns the one it replaced.
        HANDLE old = control.image;
        control.image = reinterpret_cast<HANDLE>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    default:
        return 0;
    }
}

// Keeps what the tooltip window is told, so the host can report it later through
// HostApp::tooltips. A tool without text is refused with FALSE.
LRESULT tooltipMessage(hostsim::TooltipState& tooltip, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case TTM_ADDTOOLW:
    {
        const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (info == nullptr || info->lpszText == nullptr)
        {
            return FALSE;
        }
        // uId is read as the window the tool belongs to, and tooltips() matches tools by that
        // window.
        tooltip.tools.push_back({reinterpret_cast<HWND>(info->uId), info->uFlags, info->lpszText});
        return TRUE;
    }
    case TTM_SETMAXTIPWIDTH:
    {
        const int old = tooltip.maxWidth;
        tooltip.maxWidth = static_cast<int>(lParam);
        return old;
    }
    // The auto-pop code sets autoPop; every other delay code, whatever it is, sets the initial
    // delay.
    case TTM_SETDELAYTIME:
        (wParam == TTDT_AUTOPOP ? tooltip.autoPop : tooltip.initial) = static_cast<int>(lParam);
        return 0;
    default:
        return 0;
    }
}

// The text an edit field shows for a value.
std::wstring valueText(const ControlState& control, double value)
{
    // Floats show three decimals, and ints are rounded half away from zero: 0.5 shows as "0.500"
    // in a float field, and 2.5 shows as "3" in an int field.
    wchar_t buffer[64];
    if (control.isFloat)
    {
        std::swprintf(buffer, 64, L"%.3f", value);
    }
    else
    {
        std::swprintf(buffer, 64, L"%d", static_cast<int>(std::lround(value)));
    }
    return buffer;
}

// Stores a value into a slider or spinner (clamped, ints rounded) and shows it in its edit field.
void storeValue(HWND dialog, ControlState& control, double value)
{
    // std::clamp needs minimum not above maximum. A float value is narrowed to float precision so
    // it matches what GetFVal returns later. An int value is rounded, so with a 0..10 int range,
    // 12.4 stores 10 and 3.6 stores 4.
    value = std::clamp(value, control.minimum, control.maximum);
    control.value = control.isFloat ? static_cast<double>(static_cast<float>(value)) : std::round(value);
    // The linked edit field is updated only if it exists; the control's value is stored either
    // way.
    if (ControlState* edit = hostsim::findControl(dialog, control.linkedId))
    {
        edit->text = valueText(control, control.value);
    }
}

void notify(HWND dialog, int id, UINT message)
{
    // The control id goes in the low word with a zero high word and an lParam of 0, and the
    // message reaches the dialog procedure through SendMessageW.
    SendMessageW(dialog, message, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

// Both the control and its edit field must exist in the dialog; otherwise nothing changes and null
// is returned. The two are linked to each other by id, and the starting value is clamped and
// rounded by storeValue. That stored value, not the one passed in, becomes the reset value. The
// live-interface counter rises here and falls in the matching Release function.
ControlState* setUpValueControl(HWND dialog, int id, int editId, Kind kind, bool isFloat, double minimum,
                                double maximum, double value, int segments, double step)
{
    ControlState* control = hostsim::findControl(dialog, id);
    ControlState* edit = hostsim::findControl(dialog, editId);
    if (control == nullptr || edit == nullptr)
    {
        return nullptr;
    }
    control->kind = kind;
    edit->kind = Kind::EDIT;
    control->setUp = true;
    control->isFloat = isFloat;
    control->minimum = minimum;
    control->maximum = maximum;
    control->segments = segments;
    control->step = step;
    control->linkedId = editId;
    edit->linkedId = id;
    storeValue(dialog, *control, value);
    control->resetValue = control->value;
    ++hostState().liveControlInterfaces;
    return control;
}

template <typename ControlT>
ControlT* setUp(HWND dialog, int id, int editId, Kind kind, bool isFloat, double minimum, double maximum,
                double value, int segments, double step)
{
    if (setUpValueControl(dialog, id, editId, kind, isFloat, minimum, maximum, value, segments, step) == nullptr)
    {
        return nullptr;
    }
    // The object is made from the dialog and id. The methods shown look the control up by those on
    // each call, so they see later changes and do nothing, or return 0, once the page is gone.
    return new ControlT(dialog, id);
}

// The shown, enabled control `id` of `dialog` of the wanted kinds; null otherwise.
ControlState* usable(HWND dialog, int id, std::initializer_list<Kind> kinds)
{
    ControlState* control = hostsim::findControl(dialog, id);
    if (control == nullptr || !control->enabled || !control->shown ||
        std::find(kinds.begin(), kinds.end(), control->kind) == kinds.end())
    {
        return nullptr;
    }
    return control;
}

// The whole text must be a finite number, so "12abc", "", "inf" and "nan" are refused. Leading
// white space is skipped by wcstod.
bool parseNumber(const std::wstring& text, double& value)
{
    wchar_t* end = nullptr;
    value = std::wcstod(text.c_str(), &end);
    return end != text.c_str() && *end == L'\0' && std::isfinite(value);
}

// True when a slider or spinner holds `number` as it is: within its range and, for an int
// control, whole. A float control's bounds are floats, so the number is compared once rounded to
// one (a maximum of 0.7 is 0.699999988 as a float, and "0.7" must still fit).
bool holdsValue(const ControlState& control, double number)
{
    if (!control.isFloat)
    {
        // An int control refuses fractions rather than rounding them: 2.5 fails where 3 passes.
        return number == std::floor(number) && number >= control.minimum && number <= control.maximum;
    }
    // Numbers beyond float range are refused before the cast below, which could not represent
    // them.
    if (std::fabs(number) > FLT_MAX)
    {
        return false;
    }
    const auto value = static_cast<float>(number);
    return value >= static_cast<float>(control.minimum) && value <= static_cast<float>(control.maximum);
}

// True when `number` names a row of a combo or list box.
bool namesRow(const ControlState& control, double number)
{
    return number == std::floor(number) && number >= 0.0 && number < static_cast<double>(control.rows.size());
}

} // namespace

// Custom controls.

void ICustomValueControl::SetValue(int value, BOOL notifyDialog)
{
    // The int overload forwards to the float one, so both share clamping, rounding and
    // notification.
    SetValue(static_cast<float>(value), notifyDialog);
}

void ICustomValueControl::SetValue(float value, BOOL notifyDialog)
{
    // A control that no longer exists is ignored without notice.
    ControlState* control = hostsim::findControl(m_Dialog, m_Id);
    if (control == nullptr)
    {
        return;
    }
    storeValue(m_Dialog, *control, value);
    if (notifyDialog)
    {
        // Any kind other than a slider reports a spinner change.
        notify(m_Dialog, m_Id, control->kind == Kind::SLIDER ? CC_SLIDER_CHANGE : CC_SPINNER_CHANGE);
    }
}

int ICustomValueControl::GetIVal() const
{
    const ControlState* control = hostsim::findControl(m_Dialog, m_Id);
    // The value is rounded half away from zero, so a float control holding 2.5 reads back as 3; a
    // missing control reads as 0.
    return control != nullptr ? static_cast<int>(std::lround(control->value)) : 0;
}

float ICustomValueControl::GetFVal() const
{
    const ControlState* control = hostsim::findControl(m_Dialog, m_Id);
    return control != nullptr ? static_cast<float>(control->value) : 0.0f;
}

void ICustomValueControl::SetResetValue(int value)
{
    SetResetValue(static_cast<float>(value));
}

void ICustomValueControl::SetResetValue(float value)
{
    if (ControlState* control = hostsim::findControl(m_Dialog, m_Id))
    {
        // The value is stored as given, without the clamping that set-up applies; a later reset
        // clamps it through storeValue.
        control->resetValue = value;
    }
}

int ICustEdit::GetInt() const
{
    const ControlState* control = hostsim::findControl(m_Dialog, m_Id);
    // wcstol stops at the first character that is not a digit, so "12.7" gives 12, and text with
    // no leading number gives 0.
    return control != nullptr ? static_cast<int>(std::wcstol(control->text.c_str(), nullptr, 10)) : 0;
}

float ICustEdit::GetFloat() const
{
    const ControlState* control = hostsim::findControl(m_Dialog, m_Id);
    // wcstof reads the leading number of the text and gives 0 when there is none.
    return control != nullptr ? std::wcstof(control->text.c_str(), nullptr) : 0.0f;
}

void ICustEdit::SetText(const wchar_t* text)
{
    if (ControlState* control = hostsim::findControl(m_Dialog, m_Id))
    {
        control->text = text != nullptr ? text : L"";
    }
}

ISliderControl* SetupIntSlider(HWND dialog, int sliderId, int editId, int min, int max, int value, int segments)
{
    // Int sliders step by 1; float sliders are set up with a step of 0.
    return setUp<ISliderControl>(dialog, sliderId, editId, Kind::SLIDER, false, min, max, value, segments, 1.0);
}

ISliderControl* SetupFloatSlider(HWND dialog, int sliderId, int editId, float min, float max, float value,
                                 int segments)
{
    return setUp<ISliderControl>(dialog, sliderId, editId, Kind::SLIDER, true, min, max, value, segments, 0.0);
}

ISpinnerControl* SetupIntSpinner(HWND dialog, int spinnerId, int editId, int min, int max, int value)
{
    // Spinners have no segments; an int spinner steps by 1, and a float spinner steps by the given
    // step.
    return setUp<ISpinnerControl>(dialog, spinnerId, editId, Kind::SPINNER, false, min, max, value, 0, 1.0);
}

ISpinnerControl* SetupFloatSpinner(HWND dialog, int spinnerId, int editId, float min, float max, float value,
                                   float step)
{
    return setUp<ISpinnerControl>(dialog, spinnerId, editId, Kind::SPINNER, true, min, max, value, 0, step);
}

ICustEdit* GetICustEdit(HWND edit)
{
    HWND dialog = nullptr;
    // The window handle is resolved to its dialog and id, which the new interface is made from;
    // only edit fields qualify.
    ControlState* control = hostsim::findControlWindow(edit, &dialog);
    if (control == nullptr || control->kind != Kind::EDIT)
    {
        return nullptr;
    }
    ++hostState().liveControlInterfaces;
    return new ICustEdit(dialog, control->id);
}

void ReleaseISlider(ISliderControl* control)
{
    // Subtracting the bool leaves the counter alone for a null pointer, and deleting null does
    // nothing.
    hostState().liveControlInterfaces -= control != nullptr;
    delete control;
}

void ReleaseISpinner(ISpinnerControl* control)
{
    hostState().liveControlInterfaces -= control != nullptr;
    delete control;
}

void ReleaseICustEdit(ICustEdit* control)
{
    hostState().liveControlInterfaces -= control != nullptr;
    delete control;
}

// Standard controls.

BOOL SetDlgItemTextW(HWND hwnd, int id, const wchar_t* text)
{
    ControlState* control = hostsim::findControl(hwnd, id);
    if (control == nullptr)
    {
        return FALSE;
    }
    // A null text clears the field.
    control->text = text != nullptr ? text : L"";
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Dialog handles go to the dialog's procedure (0 if it has none), control handles go to
    // controlMessage, and tooltip handles go to tooltipMessage; any other handle answers 0.
    if (hostsim::DialogState* dialog = hostsim::findDialog(hwnd))
    {
        return dialog->proc != nullptr ? dialog->proc(hwnd, message, wParam, lParam) : 0;
    }
    if (ControlState* control = hostsim::findControlWindow(hwnd))
    {
        return controlMessage(*control, message, wParam, lParam);
    }
    const auto tooltip = hostState().tooltips.find(hwnd);
    return tooltip != hostState().tooltips.end() ? tooltipMessage(tooltip->second, message, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageW(HWND hwnd, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    ControlState* control = hostsim::findControl(hwnd, id);
    // An unknown dialog or id answers 0 without the message being handled.
    return control != nullptr ? controlMessage(*control, message, wParam, lParam) : 0;
}

HWND GetDlgItem(HWND dialog, int id)
{
    ControlState* control = hostsim::findControl(dialog, id);
    return control != nullptr ? control->hwnd : nullptr;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    ControlState* control = hostsim::findControlWindow(hwnd);
    if (control == nullptr)
    {
        return FALSE;
    }
    // Returns TRUE when the control was disabled before the call and FALSE when it was enabled; a
    // handle that is not a control also gives FALSE.
    const bool wasDisabled = !control->enabled;
    control->enabled = enable != FALSE;
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    const ControlState* control = hostsim::findControlWindow(hwnd);
    return control != nullptr && control->enabled ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int command)
{
    ControlState* control = hostsim::findControlWindow(hwnd);
    if (control == nullptr)
    {
        return FALSE;
    }
    const bool wasShown = control->shown;
    // Every command except SW_HIDE shows the control; the result is the visibility before the
    // call.
    control->shown = command != SW_HIDE;
    return wasShown ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    const ControlState* control = hostsim::findControlWindow(hwnd);
    return control != nullptr && control->shown ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int, int, int cx, int cy, UINT)
{
    ControlState* control = hostsim::findControlWindow(hwnd);
    if (control == nullptr)
    {
        return FALSE;
    }
    // Only the size is kept; position, z-order and flags are ignored.
    control->width = cx;
    control->height = cy;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    // The rectangle starts at 0,0 and spans the stored width and height.
    const ControlState* control = hostsim::findControlWindow(hwnd);
    if (control == nullptr || rect == nullptr)
    {
        return FALSE;
    }
    *rect = RECT{0, 0, control->width, control->height};
    return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    ControlState* control = hostsim::findControl(dialog, id);
    if (control == nullptr)
    {
        return FALSE;
    }
    // As with BM_SETCHECK, only BST_CHECKED checks the button.
    control->checked = check == BST_CHECKED;
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    const ControlState* control = hostsim::findControl(dialog, id);
    return control != nullptr && control->checked ? BST_CHECKED : BST_UNCHECKED;
}

HWND CreateWindowExW(DWORD, const wchar_t* className, const wchar_t*, DWORD style, int, int, int, int, HWND parent,
                     void*, HINSTANCE, void*)
{
    hostsim::HostState& state = hostState();
    // Only tooltip-class windows with a known dialog as parent are made; any other class or parent
    // gives null.
    if (className == nullptr || std::wcscmp(className, TOOLTIPS_CLASSW) != 0 || hostsim::findDialog(parent) == nullptr)
    {
        return nullptr;
    }
    // failNextTooltip makes exactly one later creation fail and then clears itself.
    if (state.failNextTooltip)
    {
        state.failNextTooltip = false;
        return nullptr;
    }
    HWND window = hostsim::newWindow();
    // The tooltip state is keyed by the new handle, so SendMessageW, DestroyWindow and
    // destroyOwnedWindows can find it.
    hostsim::TooltipState& tooltip = state.tooltips[window];
    tooltip.owner = parent;
    tooltip.style = style;
    return window;
}

BOOL DestroyWindow(HWND hwnd)
{
    // Only tooltip windows are destroyed here; any other handle gives FALSE.
    return hostState().tooltips.erase(hwnd) > 0 ? TRUE : FALSE;
}

HANDLE LoadImageW(HINSTANCE instance, const wchar_t* name, UINT, int, int, UINT)
{
    // The name is taken as an integer resource id carried in the pointer; for example, id 101
    // gives the handle 0x650001.
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    {
        // The module tables are shared with registration under moduleMutex, and the lock is
        // dropped before the handle is built.
        std::lock_guard<std::mutex> lock(hostState().moduleMutex);
        const auto icons = hostState().iconResources.find(instance);
        if (instance == nullptr || icons == hostState().iconResources.end() ||
            std::find(icons->second.begin(), icons->second.end(), static_cast<int>(id)) == icons->second.end())
        {
            return nullptr;
        }
    }
    // An icon is known by its resource id; the handle is that id in the high part of an address.
    return reinterpret_cast<HANDLE>((id << 16) | 0x1);
}

void HostRegisterIcons(HINSTANCE module, const int* ids, std::size_t count)
{
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    // Registering again for the same module replaces its earlier list; the ids are copied into the
    // table.
    hostState().iconResources[module] = std::vector<int>(ids, ids + count);
}

void HostUnregisterIcons(HINSTANCE module)
{
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    hostState().iconResources.erase(module);
}

BOOL DestroyIcon(HICON icon)
{
    // Icons hold no state, so destroying one only checks for null.
    return icon != nullptr ? TRUE : FALSE;
}

HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t*, const wchar_t*,
                        int showCommand)
{
    // Each call is recorded for shellExecutes(), with null strings stored as empty, and is
    // answered with the same fixed value.
    hostState().shellExecutes.push_back(
        {owner, verb != nullptr ? verb : L"", file != nullptr ? file : L"", showCommand});
    return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42));
}

// The host's own view and the user's actions.

namespace hostsim
{

ControlInfo HostApp::control(HWND dialog, int id) const
{
    // Copies the control's state into a snapshot; an unknown dialog or id gives a default-built
    // ControlInfo.
    const DialogState* state = findDialog(dialog);
    ControlInfo info;
    if (state == nullptr || state->controls.count(id) == 0)
    {
        return info;
    }
    const ControlState& control = state->controls.at(id);
    info.exists = true;
    info.kind = control.kind;
    info.text = control.text;
    info.enabled = control.enabled;
    info.shown = control.shown;
    info.width = control.width;
    info.checked = control.checked;
    info.image = control.image;
    info.selection = control.selection;
    info.setUp = control.setUp;
    info.isFloat = control.isFloat;
    info.linkedId = control.linkedId;
    info.value = control.value;
    info.resetValue = control.resetValue;
    info.minimum = control.minimum;
    info.maximum = control.maximum;
    info.step = control.step;
    info.segments = control.segments;
    return info;
}

std::vector<TooltipInfo> HostApp::tooltips(HWND dialog, int id) const
{
    std::vector<TooltipInfo> found;
    const HWND window = GetDlgItem(dialog, id);
    if (window == nullptr)
    {
        return found;
    }
    // Every tooltip window owned by the dialog is searched for tools on the control's window, so
    // two tooltip windows naming the same control give two entries. The second field is true when
    // that tooltip's initial delay is 0.
    for (const auto& [handle, tooltip] : hostState().tooltips)
    {
        for (const TooltipState::Tool& tool : tooltip.tools)
        {
            if (tooltip.owner == dialog && tool.window == window)
            {
                found.push_back({tool.text, tooltip.initial == 0, tooltip.maxWidth, tooltip.autoPop, tooltip.style,
                                 tool.flags});
            }
        }
    }
    return found;
}

std::size_t HostApp::tooltipWindowCount() const
{
    return hostState().tooltips.size();
}

void HostApp::failNextTooltip()
{
    hostState().failNextTooltip = true;
}

int HostApp::liveControlInterfaces() const
{
    return hostState().liveControlInterfaces;
}

const std::vector<ShellExecuteRecord>& HostApp::shellExecutes() const
{
    return hostState().shellExecutes;
}

bool HostApp::clickButton(HWND dialog, int id)
{
    // Hidden or disabled controls, and controls of other kinds, refuse the click.
    ControlState* control = usable(dialog, id, {Kind::BUTTON, Kind::CHECKBOX});
    if (control == nullptr)
    {
        return false;
    }
    if (control->kind == Kind::CHECKBOX)
    {
        // The check flips before WM_COMMAND is sent, so a procedure reading the box during the
        // notification sees the new state.
        control->checked = !control->checked;
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control->hwnd));
    return true;
}

bool HostApp::selectRow(HWND dialog, int id, int row)
{
    ControlState* control = usable(dialog, id, {Kind::COMBOBOX, Kind::LISTBOX});
    // A row past the end is refused. A negative row clears a list box's selection but is refused
    // for a combo box.
    if (control == nullptr || row >= static_cast<int>(control->rows.size()) ||
        (row < 0 && control->kind == Kind::COMBOBOX))
    {
        return false;
    }
    control->selection = row < 0 ? -1 : row;
    const LPARAM window = reinterpret_cast<LPARAM>(control->hwnd);
    // A list box gets only SELCHANGE, while a combo box gets SELCHANGE and then SELENDOK.
    if (control->kind == Kind::LISTBOX)
    {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), LBN_SELCHANGE), window);
        return true;
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), CBN_SELCHANGE), window);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), CBN_SELENDOK), window);
    return true;
}

bool HostApp::dragSlider(HWND dialog, int id, const std::vector<double>& values)
{
    // Only a slider that was set up through SetupIntSlider or SetupFloatSlider can be dragged.
    if (usable(dialog, id, {Kind::SLIDER}) == nullptr || !findControl(dialog, id)->setUp)
    {
        return false;
    }
    for (double value : values)
    {
        // The control is looked up again for each value because the dialog procedure runs between
        // steps. If the control is gone, the drag ends with false and no BUTTONUP is sent. An
        // empty list sends only BUTTONUP.
        ControlState* control = findControl(dialog, id);
        if (control == nullptr)
        {
            return false;
        }
        storeValue(dialog, *control, value);
        notify(dialog, id, CC_SLIDER_CHANGE);
    }
    notify(dialog, id, CC_SLIDER_BUTTONUP);
    return true;
}

bool HostApp::spin(HWND dialog, int id, double value)
{
    ControlState* control = usable(dialog, id, {Kind::SPINNER});
    if (control == nullptr || !control->setUp)
    {
        return false;
    }
    // A spin is one change followed at once by the button-up.
    storeValue(dialog, *control, value);
    notify(dialog, id, CC_SPINNER_CHANGE);
    notify(dialog, id, CC_SPINNER_BUTTONUP);
    return true;
}

bool HostApp::enterText(HWND dialog, int editId, const std::wstring& text)
{
    ControlState* edit = usable(dialog, editId, {Kind::EDIT});
    if (edit == nullptr)
    {
        return false;
    }
    edit->text = text;
    // The text is stored first, and then a linked, set-up control takes the number. With an int
    // range of 0..10, "12" stores 10 and the field shows "10".
    ControlState* linked = findControl(dialog, edit->linkedId);
    double value = 0.0;
    if (linked != nullptr && linked->setUp)
    {
        if (parseNumber(text, value))
        {
            storeValue(dialog, *linked, value);
        }
        else
        {
            // Text that is no number: the field shows the control's value again.
            storeValue(dialog, *linked, linked->value);
        }
    }
    // WM_CUSTEDIT_ENTER goes to the dialog whether or not the field is linked and whether or not
    // its text was a number.
    SendMessageW(dialog, WM_CUSTEDIT_ENTER, MAKEWPARAM(static_cast<WORD>(editId), 0),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, editId)));
    return true;
}

bool HostApp::resetControl(HWND dialog, int id)
{
    ControlState* control = usable(dialog, id, {Kind::SLIDER, Kind::SPINNER});
    if (control == nullptr || !control->setUp)
    {
        return false;
    }
    const bool slider = control->kind == Kind::SLIDER;
    // The reset value is clamped on the way in, and then the same change and button-up pair as a
    // user action is sent.
    storeValue(dialog, *control, control->resetValue);
    notify(dialog, id, slider ? CC_SLIDER_CHANGE : CC_SPINNER_CHANGE);
    notify(dialog, id, slider ? CC_SLIDER_BUTTONUP : CC_SPINNER_BUTTONUP);
    return true;
}

bool HostApp::setControl(int id, const std::wstring& value)
{
    // Pages are tried in panel order. The first page where the id is a shown, enabled control of a
    // handled kind decides the result; pages where it is absent or unusable are skipped.
    for (HWND page : hostState().rollupPages)
    {
        ControlState* control = usable(page, id, {Kind::BUTTON, Kind::CHECKBOX, Kind::COMBOBOX, Kind::LISTBOX,
                                                  Kind::EDIT, Kind::SLIDER, Kind::SPINNER});
        if (control == nullptr)
        {
            continue;
        }
        double number = 0.0;
        const bool isNumber = parseNumber(value, number);
        switch (control->kind)
        {
        case Kind::BUTTON:
            return clickButton(page, id);
        case Kind::CHECKBOX:
            // A checkbox takes only "0" or "1"; when it already matches, true is returned without
            // a click or notification.
            if (value != L"0" && value != L"1")
            {
                return false;
            }
            return (value == L"1") == control->checked || clickButton(page, id);
        case Kind::COMBOBOX:
        case Kind::LISTBOX:
            // The number must be a whole row index, so "1.5" is refused, and so is "3" with three
            // rows.
            return isNumber && namesRow(*control, number) && selectRow(page, id, static_cast<int>(number));
        case Kind::SLIDER:
            // Unlike a drag, an out-of-range value is refused here instead of being clamped.
            return isNumber && control->setUp && holdsValue(*control, number) && dragSlider(page, id, {number});
        case Kind::SPINNER:
            return isNumber && control->setUp && holdsValue(*control, number) && spin(page, id, number);
        default:
        {
            // The field of a slider or spinner takes what that control holds; the control would
            // clamp anything else, or show its old value again.
            const ControlState* linked = findControl(page, control->linkedId);
            if (linked != nullptr && linked->setUp && !(isNumber && holdsValue(*linked, number)))
            {
                return false;
            }
            return enterText(page, id, value);
        }
        }
    }
    // No page has a usable control with this id.
    return false;
}

} // namespace hostsim
