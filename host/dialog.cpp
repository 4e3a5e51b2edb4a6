// The stand-in host's dialogs: rollup pages of the command panel with their procedures, made
// from the modules' dialog templates, and the file dialogs.
#include "host_state.h"

#include <hostsdk/custom_controls.h>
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
    // Returns a pointer into the host's dialog table, or null for a handle that is not a dialog.
    auto& dialogs = hostState().dialogs;
    const auto it = dialogs.find(hwnd);
    return it == dialogs.end() ? nullptr : &it->second;
}

HWND newWindow()
{
    // Handles come from one counter stepped by 0x10, so dialogs, controls and tooltips never share
    // a handle as long as the counter does not wrap.
    HostState& state = hostState();
    HWND window = reinterpret_cast<HWND>(state.nextWindow);
    state.nextWindow += 0x10;
    return window;
}

namespace
{

// Pixels of `units` horizontal dialog units of the templates' font.
int pixelsOf(int units)
{
    // Integer arithmetic truncates: 40 units give 60 pixels, and 5 units give 7.
    return units * 3 / 2;
}

const HostDialogTemplate* findTemplate(HINSTANCE instance, int dialogId)
{
    // Modules register and unregister templates under moduleMutex, so the lookup takes it. The
    // pointer returned points into the array registered for the module.
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    const auto it = hostState().dialogTemplates.find(instance);
    if (it == hostState().dialogTemplates.end())
    {
        return nullptr;
    }
    // If a module lists the same id twice, the first template with that id wins.
    for (std::size_t i = 0; i < it->second.count; ++i)
    {
        if (it->second.templates[i].id == dialogId)
        {
            return &it->second.templates[i];
        }
    }
    return nullptr;
}

void addControl(HWND page, DialogState& dialog, int id, HostControlKind kind, const wchar_t* caption, int width)
{
    ControlState control;
    control.id = id;
    control.kind = kind;
    control.hwnd = newWindow();
    control.text = caption != nullptr ? caption : L"";
    control.width = width;
    // The handle is mapped to the page and id so that findControlWindow can resolve it. A
    // duplicate id replaces the earlier control, and the earlier handle then resolves to the later
    // control.
    hostState().controlWindows[control.hwnd] = {page, id};
    dialog.controls[id] = std::move(control);
}

// Makes the page's dialog with its controls, puts it at `position` of the panel and initialises it.
HWND createPage(std::size_t position, HINSTANCE instance, int dialogId, DLGPROC proc, const wchar_t* title,
                LPARAM param, DWORD flags, int category)
{
    HostState& state = hostState();
    // As the platform's dialog functions, the host makes no dialog the module has no template for.
    const HostDialogTemplate* layout = findTemplate(instance, dialogId);
    if (layout == nullptr)
    {
        return nullptr;
    }
    HWND page = newWindow();
    DialogState& dialog = state.dialogs[page];
    dialog.proc = proc;
    dialog.title = title != nullptr ? title : L"";
    dialog.dialogId = dialogId;
    dialog.category = category;
    dialog.flags = flags;
    // APPENDROLL_CLOSED makes the page start closed; without it, the page starts open.
    dialog.open = (flags & APPENDROLL_CLOSED) == 0;
    for (std::size_t i = 0; i < layout->count; ++i)
    {
        const HostControlTemplate& control = layout->controls[i];
        // Entries with HOST_LABEL_ID become text labels for dialogLabels and get no control or
        // handle.
        if (control.id == HOST_LABEL_ID)
        {
            dialog.labels.emplace_back(control.caption != nullptr ? control.caption : L"");
            continue;
        }
        addControl(page, dialog, control.id, control.kind, control.caption, pixelsOf(control.width));
    }
    auto& pages = state.rollupPages;
    // A position past the end appends the page. The page is inserted before WM_INITDIALOG, so the
    // procedure already finds itself among the rollup pages and can reach its controls.
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(std::min(position, pages.size())), page);
    if (proc != nullptr)
    {
        // The caller's param arrives as the lParam of WM_INITDIALOG; the procedure's return value
        // is not used.
        proc(page, WM_INITDIALOG, 0, param);
    }
    return page;
}

BOOL fileDialog(bool save, HWND parent, const std::wstring& title, std::wstring& fileName, std::wstring& initialDir,
                FilterList& filters)
{
    HostState& state = hostState();
    // Each call is recorded, answered or not, with the filter texts as given.
    state.fileDialogs.push_back({save, parent, title, fileName, initialDir, filters.texts()});
    // Answers queued by scriptFileDialog are used first in, first out. An empty queue or a queued
    // nullopt acts as a cancel, returning FALSE with fileName untouched. initialDir is never
    // changed.
    if (state.fileAnswers.empty())
    {
        return FALSE;
    }
    const std::optional<std::wstring> answer = state.fileAnswers.front();
    state.fileAnswers.pop_front();
    if (!answer)
    {
        return FALSE;
    }
    fileName = *answer;
    return TRUE;
}

} // namespace

ControlState* findControl(HWND hwnd, int id)
{
    DialogState* dialog = findDialog(hwnd);
    if (dialog == nullptr)
    {
        return nullptr;
    }
    const auto it = dialog->controls.find(id);
    return it != dialog->controls.end() ? &it->second : nullptr;
}

ControlState* findControlWindow(HWND hwnd, HWND* dialog)
{
    const auto it = hostState().controlWindows.find(hwnd);
    if (it == hostState().controlWindows.end())
    {
        return nullptr;
    }
    // The dialog is reported even when the control has since gone from it.
    if (dialog != nullptr)
    {
        *dialog = it->second.first;
    }
    return findControl(it->second.first, it->second.second);
}

void destroyOwnedWindows(HWND owner)
{
    HostState& state = hostState();
    // Erasing returns the next iterator, so removal during the walk skips nothing. Tooltips are
    // removed first, then the owner's control handles.
    for (auto it = state.tooltips.begin(); it != state.tooltips.end();)
    {
        it = it->second.owner == owner ? state.tooltips.erase(it) : std::next(it);
    }
    for (auto it = state.controlWindows.begin(); it != state.controlWindows.end();)
    {
        it = it->second.first == owner ? state.controlWindows.erase(it) : std::next(it);
    }
}

const HostDialogTemplate* findTemplateOf(HINSTANCE instance, int dialogId)
{
    return findTemplate(instance, dialogId);
}

std::vector<std::wstring> HostApp::dialogLabels(HWND page) const
{
    const DialogState* dialog = findDialog(page);
    return dialog != nullptr ? dialog->labels : std::vector<std::wstring>();
}

std::vector<HWND> HostApp::rollupPages() const
{
    return hostState().rollupPages;
}

std::wstring HostApp::rollupTitle(HWND page) const
{
    const DialogState* dialog = findDialog(page);
    return dialog != nullptr ? dialog->title : std::wstring();
}

int HostApp::rollupDialogId(HWND page) const
{
    const DialogState* dialog = findDialog(page);
    return dialog != nullptr ? dialog->dialogId : 0;
}

int HostApp::rollupCategory(HWND page) const
{
    const DialogState* dialog = findDialog(page);
    return dialog != nullptr ? dialog->category : 0;
}

DWORD HostApp::rollupFlags(HWND page) const
{
    const DialogState* dialog = findDialog(page);
    return dialog != nullptr ? dialog->flags : 0;
}

bool HostApp::rollupOpen(HWND page) const
{
    const DialogState* dialog = findDialog(page);
    return dialog != nullptr && dialog->open;
}

HWND HostApp::rollupPageOf(int dialogId) const
{
    // Returns the first page built from this dialog id.
    for (HWND page : hostState().rollupPages)
    {
        if (rollupDialogId(page) == dialogId)
        {
            return page;
        }
    }
    return nullptr;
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
    const DialogState* dialog = findDialog(hwnd);
    if (dialog == nullptr)
    {
        return std::wstring();
    }
    const auto it = dialog->controls.find(id);
    return it == dialog->controls.end() ? std::wstring() : it->second.text;
}

std::vector<std::wstring> HostApp::comboRows(HWND hwnd, int id) const
{
    const DialogState* dialog = findDialog(hwnd);
    if (dialog == nullptr)
    {
        return {};
    }
    const auto it = dialog->controls.find(id);
    return it == dialog->controls.end() ? std::vector<std::wstring>() : it->second.rows;
}

void HostApp::scriptFileDialog(std::optional<std::wstring> path)
{
    hostState().fileAnswers.push_back(std::move(path));
}

const std::vector<FileDialogRecord>& HostApp::fileDialogs() const
{
    return hostState().fileDialogs;
}

} // namespace hostsim

HWND Interface::AddRollupPage(HINSTANCE instance, int dialogId, DLGPROC proc, const wchar_t* title, LPARAM param,
                              DWORD flags, int category)
{
    // A new page goes to the end of the panel.
    return hostsim::createPage(hostState().rollupPages.size(), instance, dialogId, proc, title, param, flags,
                               category);
}

HWND Interface::ReplaceRollupPage(HWND old, HINSTANCE instance, int dialogId, DLGPROC proc, const wchar_t* title,
                                  LPARAM param, DWORD flags, int category)
{
    if (hostsim::findTemplateOf(instance, dialogId) == nullptr)
    {
        return nullptr; // the old page stays
    }
    auto& pages = hostState().rollupPages;
    const auto it = std::find(pages.begin(), pages.end(), old);
    // When old is not a page, position equals the page count, so the new page is appended and
    // nothing is deleted.
    const std::size_t position = static_cast<std::size_t>(it - pages.begin());
    if (it != pages.end())
    {
        if ((flags & ROLLUP_USEREPLACEDCAT) != 0)
        {
            // ROLLUP_USEREPLACEDCAT keeps the old page's category instead of the one passed in.
            category = hostsim::findDialog(old)->category;
        }
        // The old page gets WM_DESTROY before the new one gets WM_INITDIALOG.
        DeleteRollupPage(old);
    }
    return hostsim::createPage(position, instance, dialogId, proc, title, param, flags, category);
}

void Interface::DeleteRollupPage(HWND page)
{
    DialogState* dialog = hostsim::findDialog(page);
    if (dialog == nullptr)
    {
        return;
    }
    // WM_DESTROY is sent while the page, its controls and its tooltips still exist, so the
    // procedure can still read them. Afterwards the page leaves the panel, and then its owned
    // windows and its state are removed.
    if (dialog->proc != nullptr)
    {
        dialog->proc(page, WM_DESTROY, 0, 0);
    }
    auto& pages = hostState().rollupPages;
    pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
    hostsim::destroyOwnedWindows(page);
    hostState().dialogs.erase(page);
}

bool Interface::IsRollupPanelOpen(HWND page) const
{
    const DialogState* dialog = hostsim::findDialog(page);
    return dialog != nullptr && dialog->open;
}

BOOL Interface8::DoMaxOpenDialog(HWND parent, const std::wstring& title, std::wstring& fileName,
                                 std::wstring& initialDir, FilterList& filters)
{
    return hostsim::fileDialog(false, parent, title, fileName, initialDir, filters);
}

BOOL Interface8::DoMaxSaveAsDialog(HWND parent, const std::wstring& title, std::wstring& fileName,
                                   std::wstring& initialDir, FilterList& filters)
{
    return hostsim::fileDialog(true, parent, title, fileName, initialDir, filters);
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    DialogState* dialog = hostsim::findDialog(hwnd);
    // Only GWLP_USERDATA of a dialog is kept; other indexes and other handles give 0 and store
    // nothing.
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

void HostRegisterDialogTemplates(HINSTANCE module, const HostDialogTemplate* templates, std::size_t count)
{
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    // Registering again replaces the module's earlier templates.
    hostState().dialogTemplates[module] = hostsim::DialogTemplates{templates, count};
}

void HostUnregisterDialogTemplates(HINSTANCE module)
{
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    hostState().dialogTemplates.erase(module);
}
