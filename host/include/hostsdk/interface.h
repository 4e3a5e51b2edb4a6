// The host's core interface as plug-ins reach it: current time, main window, prompt line,
// selected nodes, redraw, the command panel's rollup pages and the file dialogs.
#pragma once

#include <hostsdk/node.h>
#include <hostsdk/win32.h>
#include <hostsdk/win32_dialogs.h>

#include <string>
#include <vector>

#pragma GCC visibility push(default)

// Flags of rollup pages: the page starts closed; a replacing page keeps the replaced page's
// category.
constexpr DWORD APPENDROLL_CLOSED = 0x1;
constexpr DWORD DONTAUTOCLOSE = 0x2;
constexpr DWORD ROLLUP_USEREPLACEDCAT = 0x8;
constexpr DWORD ROLLUP_NOBORDER = 0x10;
constexpr int ROLLUP_CAT_STANDARD = 4000;

#pragma GCC visibility pop

#pragma GCC visibility push(default)

class Interface
{
public:
    // The current time of the scene.
    TimeValue GetTime() const;
    // The host's main window: owner of every message box and file dialog of plug-ins.
    HWND GetMainHWnd() const;
    // Replaces the text of the prompt line (null clears it).
    void ReplacePrompt(const wchar_t* text);
    // The selected nodes, in scene order.
    int GetSelNodeCount() const;
    // Null for i out of range.
    INode* GetSelNode(int i) const;
    // Evaluates again every node whose cached result a change notification invalidated.
    void RedrawViews(TimeValue t);

    // Command-panel rollup pages. A page is a dialog made from template `dialogId` of `instance`
    // whose procedure gets WM_INITDIALOG with `param` before the call returns. Pages are kept in
    // panel order.
    HWND AddRollupPage(HINSTANCE instance, int dialogId, DLGPROC proc, const wchar_t* title, LPARAM param = 0,
                       DWORD flags = 0, int category = ROLLUP_CAT_STANDARD);
    // A new page in the place of `old` (which gets WM_DESTROY and goes); with ROLLUP_USEREPLACEDCAT
    // it takes the category of `old`. Without a page `old`, the new page goes at the end.
    HWND ReplaceRollupPage(HWND old, HINSTANCE instance, int dialogId, DLGPROC proc, const wchar_t* title,
                           LPARAM param = 0, DWORD flags = 0, int category = ROLLUP_CAT_STANDARD);
    // Sends WM_DESTROY to the page and removes it; nothing for an unknown page.
    void DeleteRollupPage(HWND page);
    // True when the page is open (not rolled up); false for an unknown page.
    bool IsRollupPanelOpen(HWND page) const;

protected:
    Interface() = default;
};

// The file types of a file dialog: pairs of description and pattern, appended in turn.
class FilterList
{
public:
    void Append(const wchar_t* text) { m_Texts.emplace_back(text != nullptr ? text : L""); }
    const std::vector<std::wstring>& texts() const { return m_Texts; }

private:
    std::vector<std::wstring> m_Texts;
};

class Interface8 : public Interface
{
public:
    // The open-file and save-as dialogs owned by `parent`: `fileName` holds the proposed name and
    // receives the chosen path, `initialDir` the starting folder. TRUE when the user chose a file,
    // FALSE when the dialog was cancelled. The stand-in answers from its script (hostsim::HostApp).
    BOOL DoMaxOpenDialog(HWND parent, const std::wstring& title, std::wstring& fileName, std::wstring& initialDir,
                         FilterList& filters);
    BOOL DoMaxSaveAsDialog(HWND parent, const std::wstring& title, std::wstring& fileName, std::wstring& initialDir,
                           FilterList& filters);

protected:
    Interface8() = default;
    friend Interface8* GetCOREInterface8();
};

// The host's one interface object; valid for the life of the process.
Interface* GetCOREInterface();
Interface8* GetCOREInterface8();

#pragma GCC visibility pop
