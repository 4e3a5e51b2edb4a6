// The stand-in host's state, shared by the SDK functions and the host's controls. Everything but
// the message queue and the heap switch belongs to the UI thread.
#pragma once

#include <hostsdk/host_app.h>
#include <hostsdk/module_resources.h>
#include <hostsdk/node.h>
#include <hostsdk/plugin.h>
#include <hostsdk/win32_messages.h>

#include <atomic>
#include <cstddef>
#include <deque>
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

struct HostState
{
    std::vector<INode*> nodes;
    std::vector<std::unique_ptr<Mtl>> materials;
    TimeValue time = 0;

    std::deque<int> answers;
    std::vector<MessageBoxRecord> boxes;
    std::wstring prompt;
    std::vector<std::wstring> promptHistory;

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

} // namespace hostsim
