// The stand-in host's dialogs: rollup pages of the command panel with their procedures, control
// texts and combo boxes.
#include "host_state.h"

#include <hostsdk/host_app.h>
#include <hostsdk/interface.h>
#include <hostsdk/win32_dialogs.h>

#include <algorithm>

using hostsim::DialogState;
using hostsim::hostState;

namespace hostsim
{

DialogState* findDialog(HWND hwnd)
{
    auto& dialogs = hostState().dialogs;
    const auto it = dialogs.find(hwnd);
    return it == dialogs.end() ? nullptr : &it->second;
}

namespace
{

// Makes the page's dialog, puts it at `position` of the panel and initialises it.
HWND createPage(std::size_t position, int dialogId, DLGPROC proc, const wchar_t* title, LPARAM param, DWORD flags,
                int category)
{
    HostState& state = hostState();
    HWND page = reinterpret_cast<HWND>(state.nextWindow);
    state.nextWindow += 0x10;
    DialogState dialog;
    dialog.proc = proc;
    dialog.title = title != nullptr ? title : L"";
    dialog.dialogId = dialogId;
    dialog.category = category;
    dialog.open = (flags & APPENDROLL_CLOSED) == 0;
    state.dialogs[page] = std::move(dialog);
    auto& pages = state.rollupPages;
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(std::min(position, pages.size())), page);
    if (proc != nullptr)
    {
        proc(page, WM_INITDIALOG, 0, param);
    }
    return page;
}

const DialogState* dialogOf(HWND hwnd)
{
    return findDialog(hwnd);
}

} // namespace

std::vector<HWND> HostApp::rollupPages() const
{
    return hostState().rollupPages;
}

std::wstring HostApp::rollupTitle(HWND page) const
{
    const DialogState* dialog = dialogOf(page);
    return dialog != nullptr ? dialog->title : std::wstring();
}

int HostApp::rollupDialogId(HWND page) const
{
    const DialogState* dialog = dialogOf(page);
    return dialog != nullptr ? dialog->dialogId : 0;
}

int HostApp::rollupCategory(HWND page) const
{
    const DialogState* dialog = dialogOf(page);
    return dialog != nullptr ? dialog->category : 0;
}

void HostApp::setRollupOpen(HWND page, bool open)
{
    if (DialogState* dialog = findDialog(page))
    {
        dialog->open = open;
    }
}

std::wstring HostApp::dialogItemText(HWND hwnd, int id) const
{
    const DialogState* dialog = dialogOf(hwnd);
    if (dialog == nullptr)
    {
        return std::wstring();
    }
    const auto it = dialog->texts.find(id);
    return it == dialog->texts.end() ? std::wstring() : it->second;
}

std::vector<std::wstring> HostApp::comboRows(HWND hwnd, int id) const
{
    const DialogState* dialog = dialogOf(hwnd);
    if (dialog == nullptr)
    {
        return {};
    }
    const auto it = dialog->combos.find(id);
    return it == dialog->combos.end() ? std::vector<std::wstring>() : it->second.rows;
}

} // namespace hostsim

HWND Interface::AddRollupPage(HINSTANCE, int dialogId, DLGPROC proc, const wchar_t* title, LPARAM param, DWORD flags,
                              int category)
{
    return hostsim::createPage(hostState().rollupPages.size(), dialogId, proc, title, param, flags, category);
}

HWND Interface::ReplaceRollupPage(HWND old, HINSTANCE, int dialogId, DLGPROC proc, const wchar_t* title, LPARAM param,
                                  DWORD flags, int category)
{
    auto& pages = hostState().rollupPages;
    const auto it = std::find(pages.begin(), pages.end(), old);
    const std::size_t position = static_cast<std::size_t>(it - pages.begin());
    if (it != pages.end())
    {
        if ((flags & ROLLUP_USEREPLACEDCAT) != 0)
        {
            category = hostsim::findDialog(old)->category;
        }
        DeleteRollupPage(old);
    }
    return hostsim::createPage(position, dialogId, proc, title, param, flags, category);
}

void Interface::DeleteRollupPage(HWND page)
{
    DialogState* dialog = hostsim::findDialog(page);
    if (dialog == nullptr)
    {
        return;
    }
    if (dialog->proc != nullptr)
    {
        dialog->proc(page, WM_DESTROY, 0, 0);
    }
    auto& pages = hostState().rollupPages;
    pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
    hostState().dialogs.erase(page);
}

bool Interface::IsRollupPanelOpen(HWND page) const
{
    const DialogState* dialog = hostsim::findDialog(page);
    return dialog != nullptr && dialog->open;
}

BOOL SetDlgItemTextW(HWND hwnd, int id, const wchar_t* text)
{
    DialogState* dialog = hostsim::findDialog(hwnd);
    if (dialog == nullptr)
    {
        return FALSE;
    }
    dialog->texts[id] = text != nullptr ? text : L"";
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogState* dialog = hostsim::findDialog(hwnd);
    if (dialog == nullptr || dialog->proc == nullptr)
    {
        return 0;
    }
    return dialog->proc(hwnd, message, wParam, lParam);
}

LRESULT SendDlgItemMessageW(HWND hwnd, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogState* dialog = hostsim::findDialog(hwnd);
    if (dialog == nullptr)
    {
        return 0;
    }
    DialogState::Combo& combo = dialog->combos[id];
    const auto count = static_cast<LRESULT>(combo.rows.size());
    switch (message)
    {
    case CB_ADDSTRING:
        combo.rows.emplace_back(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        return count;
    case CB_RESETCONTENT:
        combo.rows.clear();
        combo.selection = -1;
        return 0;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return combo.selection;
    case CB_SETCURSEL:
    {
        const auto row = static_cast<LRESULT>(wParam);
        combo.selection = row >= 0 && row < count ? static_cast<int>(row) : -1;
        return combo.selection >= 0 ? row : CB_ERR;
    }
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    DialogState* dialog = hostsim::findDialog(hwnd);
    if (dialog == nullptr || index != GWLP_USERDATA)
    {
        return 0;
    }
    const LONG_PTR old = dialog->userData;
    dialog->userData = value;
    return old;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    const DialogState* dialog = hostsim::findDialog(hwnd);
    return dialog != nullptr && index == GWLP_USERDATA ? dialog->userData : 0;
}
