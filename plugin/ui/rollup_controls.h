// What the rollups' dialog procedures share: the modifier's control interfaces and info-icon
// tooltips, the tooltip windows, control resizing and the help pages.
#pragma once

#include <hostsdk/custom_controls.h>
#include <hostsdk/win32_dialogs.h>

#include <map>
#include <string>

namespace nelmora
{

// The address of the online help; a page path is appended.
constexpr const wchar_t* helpSiteAddress = L"https://nelmora.example/nelmora-for-3ds-max/help/";

// Opens help page `page` (e.g. L"pixel-margin/") with the shell's "open" verb, owned by the host's
// main window.
void openHelpPage(const wchar_t* page);

// Makes a tooltip with `text` on control `id` of `dialog` (popping up without delay when atOnce).
// Null when the dialog is null, the id 0, the text null, the dialog has no such control, or the
// window or its tool cannot be made.
HWND createTooltip(HWND dialog, int id, const wchar_t* text, bool atOnce);

// Sets a control's width in pixels, keeping its height, position and z-order.
void resizeControl(HWND control, int width);

// The per-modifier state of its rollups: the interfaces of the sliders, spinners and edit fields
// in use, the tooltips of the info icons, the icons and the full control width.
class RollupStateT
{
public:
    // Loads the two icons.
    RollupStateT();
    ~RollupStateT();
    RollupStateT(const RollupStateT&) = delete;
    RollupStateT& operator=(const RollupStateT&) = delete;

    // Sets up slider or spinner `id` with edit field `editId` on `dialog` and keeps both
    // interfaces. `step` is the spinner's click step or the slider's segment count.
    void setupValueControl(HWND dialog, int id, int editId, bool slider, bool isFloat, float minimum, float maximum,
                           float value, float reset, float step);
    // The slider or spinner `id`; null when it is not set up.
    ICustomValueControl* valueControl(int id) const;
    // Releases the interfaces obtained on `dialog`.
    void release(HWND dialog);
    // Interfaces held, for checks.
    std::size_t heldInterfaces() const { return m_Controls.size(); }

    // Replaces the tooltip of info icon `iconId` (destroying the old one); null removes it.
    void setInfoTooltip(int iconId, HWND tooltip);
    void destroyInfoTooltip(int iconId) { setInfoTooltip(iconId, nullptr); }

    HANDLE helpIcon() const { return m_HelpIcon; }
    HANDLE infoIcon() const { return m_InfoIcon; }
    int fullControlWidth = 0;

private:
    struct HeldT
    {
        HWND dialog;
        bool slider;
        ICustomValueControl* control;
        ICustEdit* edit;
    };
    static void releaseHeld(HeldT& held);

    std::map<int, HeldT> m_Controls;
    std::map<int, HWND> m_InfoTooltips;
    HANDLE m_HelpIcon = nullptr;
    HANDLE m_InfoIcon = nullptr;
};

} // namespace nelmora
