/*
 * Provides helpers shared by the rollups: opening help pages, attaching tooltips to dialog
 * controls and resizing controls. RollupStateT owns the host value-control interfaces keyed by
 * control id, the info-icon tooltips and two icons loaded at construction. setupValueControl
 * registers value controls per dialog; release frees those of one dialog, and the destructor frees
 * all that remain.
 */
#include "rollup_controls.h"

#include "plugin/module/module_entry.h"
#include "plugin/module/resource.h"

#include <hostsdk/interface.h>

#include <cwchar>
#include <vector>

namespace nelmora
{

void openHelpPage(const wchar_t* page)
{
    // The page is appended to the fixed help site address.
    const std::wstring address = std::wstring(helpSiteAddress) + page;
    Interface* ip = GetCOREInterface();
    // Without a core interface, the page opens with no owner window.
    ShellExecuteW(ip != nullptr ? ip->GetMainHWnd() : nullptr, L"open", address.c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
}

HWND createTooltip(HWND dialog, int id, const wchar_t* text, bool atOnce)
{
    // A null result means no tooltip, and callers store that null.
    if (dialog == nullptr || id == 0 || text == nullptr)
    {
        return nullptr;
    }
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
    {
        return nullptr;
    }
    HWND tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, moduleInstance(), nullptr);
    if (tooltip == nullptr)
    {
        return nullptr;
    }
    // lpszText is a non-const pointer, so a writable copy is passed; the tooltip keeps its own
    // copy of the text once the tool is added.
    std::vector<wchar_t> textCopy(text, text + std::wcslen(text) + 1);
    TOOLINFOW info{};
    info.cbSize = sizeof(info);
    // TTF_IDISHWND makes uId the control's handle; TTF_SUBCLASS lets the tooltip watch the
    // control's mouse messages itself.
    info.uFlags = TTF_IDISHWND | TTF_CENTERTIP | TTF_SUBCLASS;
    info.hwnd = dialog;
    info.uId = reinterpret_cast<std::uintptr_t>(control);
    info.lpszText = textCopy.data();
    if (SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) == FALSE)
    {
        DestroyWindow(tooltip);
        return nullptr;
    }
    // A maximum width lets the tooltip wrap and honour the line breaks in combo texts.
    SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, 400);
    // 32767 ms is the longest time a tip can stay up.
    SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 32767);
    if (atOnce)
    {
        // Info icons show their reason without the usual hover delay.
        SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, 0);
    }
    return tooltip;
}

void resizeControl(HWND control, int width)
{
    RECT client{};
    if (GetClientRect(control, &client) == FALSE)
    {
        return;
    }
    // Only the width changes; the height is taken from the control's current client area.
    SetWindowPos(control, nullptr, 0, 0, width, client.bottom - client.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RollupStateT::releaseHeld(HeldT& held)
{
    if (held.slider)
    {
        // Cast back to the interface type the control was created as, which `slider` records.
        ReleaseISlider(static_cast<ISliderControl*>(held.control));
    }
    else
    {
        ReleaseISpinner(static_cast<ISpinnerControl*>(held.control));
    }
    ReleaseICustEdit(held.edit);
}

RollupStateT::RollupStateT()
    : m_HelpIcon(LoadImageW(moduleInstance(), MAKEINTRESOURCEW(IDI_HELP), IMAGE_ICON, 16, 15, 0)),
      m_InfoIcon(LoadImageW(moduleInstance(), MAKEINTRESOURCEW(IDI_INFO), IMAGE_ICON, 16, 15, 0))
{
}

RollupStateT::~RollupStateT()
{
    for (auto& entry : m_Controls)
    {
        releaseHeld(entry.second);
    }
    DestroyIcon(static_cast<HICON>(m_HelpIcon));
    DestroyIcon(static_cast<HICON>(m_InfoIcon));
}

void RollupStateT::setupValueControl(HWND dialog, int id, int editId, bool slider, bool isFloat, float minimum,
                                     float maximum, float value, float reset, float step)
{
    ICustomValueControl* control = nullptr;
    if (slider)
    {
        // For sliders, `step` carries the segment count rather than a step size.
        const int segments = static_cast<int>(step);
        control = isFloat ? SetupFloatSlider(dialog, id, editId, minimum, maximum, value, segments)
                          : SetupIntSlider(dialog, id, editId, static_cast<int>(minimum), static_cast<int>(maximum),
                                           static_cast<int>(value), segments);
    }
    else
    {
        control = isFloat ? SetupFloatSpinner(dialog, id, editId, minimum, maximum, value, step)
                          : SetupIntSpinner(dialog, id, editId, static_cast<int>(minimum), static_cast<int>(maximum),
                                            static_cast<int>(value));
    }
    if (control == nullptr)
    {
        return;
    }
    // Int controls get the reset value truncated toward zero.
    isFloat ? control->SetResetValue(reset) : control->SetResetValue(static_cast<int>(reset));
    const auto old = m_Controls.find(id);
    if (old != m_Controls.end())
    {
        // A control set up again (a dialog made anew) replaces the interfaces of the old one.
        releaseHeld(old->second);
        m_Controls.erase(old);
    }
    // The edit interface is held with the control and released together with it.
    m_Controls[id] = HeldT{dialog, slider, control, GetICustEdit(GetDlgItem(dialog, editId))};
}

ICustomValueControl* RollupStateT::valueControl(int id) const
{
    const auto it = m_Controls.find(id);
    return it != m_Controls.end() ? it->second.control : nullptr;
}

void RollupStateT::release(HWND dialog)
{
    for (auto it = m_Controls.begin(); it != m_Controls.end();)
    {
        if (it->second.dialog != dialog)
        {
            ++it;
            continue;
        }
        releaseHeld(it->second);
        // erase returns the next element, so the loop goes on without invalidating the iterator.
        it = m_Controls.erase(it);
    }
}

void RollupStateT::setInfoTooltip(int iconId, HWND tooltip)
{
    // operator[] inserts a null slot the first time an icon is seen.
    HWND& slot = m_InfoTooltips[iconId];
    if (slot != nullptr)
    {
        DestroyWindow(slot);
    }
    slot = tooltip;
}

} // namespace nelmora
