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

// A dialog of the stand-in host: a rollup page with its procedure and the state of its controls.
struct DialogState
{
    DLGPROC proc = nullptr;
    LONG_PTR userData = 0;
    std::wstring title;
    int dialogId = 0;
    int category = 0;
    bool open = true;
    std::map<int, std::wstring> texts;
    struct Combo
    {
        std::vector<std::wstring> rows;
        int selection = -1;
    };
    std::map<int, Combo> combos;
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
    std::vector<HWND> rollupPages;
    std::uintptr_t nextWindow = 0x10000;

    std::mutex queueMutex;
    std::deque<MSG> queue;

    unsigned processorCount = 0;
    std::atomic<bool> failNextAllocation{false};

    bool refuseNotifications = false;
    std::vector<Registration> registrations;

    std::mutex moduleMutex;
    std::map<HINSTANCE, StringTable> stringTables;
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

} // namespace hostsim
