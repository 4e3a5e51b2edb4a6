// The stand-in host's state, shared by the SDK functions and the host's controls. Everything but
// the message queue and the heap switch belongs to the UI thread.
#pragma once

#include <hostsdk/host_app.h>
#include <hostsdk/module_resources.h>
#include <hostsdk/node.h>
#include <hostsdk/plugin.h>
#include <hostsdk/win32_dialogs.h>
#include <hostsdk/win32_messages.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hostsim
{

struct Registration
{
    NOTIFYPROC proc;
    void* param;
    int code;
};

struct StringTable
{
    const StringResource* entries;
    std::size_t count;
};

struct DialogTemplates
{
    const HostDialogTemplate* templates;
    std::size_t count;
};

// One control of a dialog.
struct ControlState
{
    int id = 0;
    HostControlKind kind = HostControlKind::STATIC;
    HWND hwnd = nullptr;
    std::wstring text;
    bool enabled = true;
    bool shown = true;
    int width = 0;  // pixels
    int height = 21;
    bool checked = false;
    HANDLE image = nullptr;
    std::vector<std::wstring> rows;
    int selection = -1;
    // Sliders and spinners (set up by the plug-in); the edit field shows the value.
    bool setUp = false;
    bool isFloat = false;
    double minimum = 0.0;
    double maximum = 0.0;
    double value = 0.0;
    double resetValue = 0.0;
    double step = 0.0;
    int segments = 0;
    int linkedId = 0; // slider or spinner <-> its edit field
};

// A dialog of the stand-in host: a rollup page with its procedure and its controls. Every dialog is
// made from a module's template and has exactly the template's controls; its labels (static
// texts with the id -1) are kept apart, in template order.
struct DialogState
{
    DLGPROC proc = nullptr;
    LONG_PTR userData = 0;
    std::wstring title;
    int dialogId = 0;
    int category = 0;
    DWORD flags = 0;
    bool open = true;
    std::map<int, ControlState> controls;
    std::vector<std::wstring> labels;
};

// A tooltip window: its owner dialog, style, tools and timing.
struct TooltipState
{
    HWND owner = nullptr;
    DWORD style = 0;
    struct Tool
    {
        HWND window;
        UINT flags;
        std::wstring text;
    };
    std::vector<Tool> tools;
    int maxWidth = -1;
    int autoPop = -1;
    int initial = -1; // -1: the usual delay
};

struct HostState
{
    std::vector<INode*> nodes;
    std::vector<std::unique_ptr<Mtl>> materials;
    TimeValue time = 0;

    std::deque<int> answers;
    std::vector<MessageBoxRecord> boxes;
    std::function<void(const MessageBoxRecord&)> boxObserver;
    std::wstring prompt;
    std::vector<std::wstring> promptHistory;
    std::function<void(const std::wstring&)> promptObserver;

    std::map<HWND, DialogState> dialogs;
    std::map<HWND, std::pair<HWND, int>> controlWindows; // control window -> (dialog, id)
    std::map<HWND, TooltipState> tooltips;
    std::vector<HWND> rollupPages;
    std::map<HINSTANCE, DialogTemplates> dialogTemplates;
    int liveControlInterfaces = 0;
    bool failNextTooltip = false;
    std::deque<std::optional<std::wstring>> fileAnswers;
    std::vector<FileDialogRecord> fileDialogs;
    std::vector<ShellExecuteRecord> shellExecutes;
    std::uintptr_t nextWindow = 0x10000;

    std::mutex queueMutex;
    std::deque<MSG> queue;

    unsigned processorCount = 0;
    std::atomic<bool> failNextAllocation{false};
    bool coreInterfaceAvailable = true;

    bool refuseNotifications = false;
    std::vector<Registration> registrations;

    std::mutex moduleMutex;
    std::map<HINSTANCE, StringTable> stringTables;
    std::map<HINSTANCE, std::vector<int>> iconResources;
    std::set<HINSTANCE> localeModules;
    std::set<HINSTANCE> threadCallsDisabled;
};

// The one state of the process, made on first use and never destroyed: modules unloaded at
// exit may still call into the host.
HostState& hostState();

// The main window's handle: an address no other window has.
HWND mainWindow();

// The dialog of `hwnd`; null for an unknown window.
DialogState* findDialog(HWND hwnd);
// Control `id` of `dialog`; null for an unknown dialog or an id its template lacks.
ControlState* findControl(HWND dialog, int id);
// Dialog template `dialogId` of the module `instance`; null when the module has none of that id.
const HostDialogTemplate* findTemplateOf(HINSTANCE instance, int dialogId);
// The control of a control window, with its dialog; null for any other window.
ControlState* findControlWindow(HWND hwnd, HWND* dialog = nullptr);
// A new window handle.
HWND newWindow();
// Destroys the tooltips `owner` owns and the windows of its controls.
void destroyOwnedWindows(HWND owner);

} // namespace hostsim
