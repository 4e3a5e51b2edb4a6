/*
 * Emulates a few Win32 calls against the shared host state: module records and string tables under
 * moduleMutex, a posted-message queue under queueMutex, a processor-count override, and message
 * boxes answered from a queue of scripted answers and recorded for inspection. HostModuleHandleOf
 * maps an address to the base of its loaded module through dladdr. HostRegisterStringTable ties a
 * string table to a module handle so that LoadStringW can find it.
 */
#include "host_state.h"

#include <hostsdk/module_resources.h>
#include <hostsdk/win32.h>
#include <hostsdk/win32_messages.h>

#include <dlfcn.h>

#include <algorithm>
#include <cwchar>
#include <thread>

using hostsim::hostState;

BOOL DisableThreadLibraryCalls(HMODULE module)
{
    if (module == nullptr)
    {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    // The modules are kept in a set, so registering one twice has no further effect.
    hostState().threadCallsDisabled.insert(module);
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info)
{
    unsigned count = hostState().processorCount;
    if (count == 0)
    {
        // hardware_concurrency may answer 0, so the count is at least 1.
        count = std::max(1u, std::thread::hardware_concurrency());
    }
    // Only the processor count is filled in.
    info->dwNumberOfProcessors = count;
}

int LoadStringW(HINSTANCE instance, UINT id, wchar_t* buffer, int bufferMax)
{
    if (buffer == nullptr || bufferMax < 1)
    {
        return 0;
    }
    // The buffer is emptied first, so every miss leaves an empty string.
    buffer[0] = L'\0';
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    const auto table = hostState().stringTables.find(instance);
    if (table == hostState().stringTables.end())
    {
        return 0;
    }
    for (std::size_t i = 0; i < table->second.count; ++i)
    {
        const StringResource& entry = table->second.entries[i];
        if (entry.id == id && entry.text != nullptr)
        {
            // The first entry with the id wins, and text is cut to fit. Example: bufferMax 4 and
            // "Hello" copy "Hel", end it with a null and return 3.
            const std::size_t length = std::min(std::wcslen(entry.text), static_cast<std::size_t>(bufferMax - 1));
            std::wmemcpy(buffer, entry.text, length);
            buffer[length] = L'\0';
            return static_cast<int>(length);
        }
    }
    return 0;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    std::lock_guard<std::mutex> lock(hostState().queueMutex);
    auto& queue = hostState().queue;
    // A filter of 0 and 0 accepts any message code; a null hwnd accepts any window.
    const bool anyCode = filterMin == 0 && filterMax == 0;
    for (auto it = queue.begin(); it != queue.end(); ++it)
    {
        if ((hwnd != nullptr && it->hwnd != hwnd) ||
            (!anyCode && (it->message < filterMin || it->message > filterMax)))
        {
            continue;
        }
        if (msg != nullptr)
        {
            *msg = *it;
        }
        if (removeFlags & PM_REMOVE)
        {
            // The loop returns right after erase, so the invalidated iterator is never used again.
            queue.erase(it);
        }
        return TRUE;
    }
    return FALSE;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> lock(hostState().queueMutex);
    // Messages go to the back, and PeekMessageW scans from the front, so they come out in the
    // order they were posted.
    hostState().queue.push_back(MSG{hwnd, message, wParam, lParam});
    return TRUE;
}

namespace
{

// True when a box of `type` has the button that gives `answer`.
bool hasButton(UINT type, int answer)
{
    // Any type not listed counts as an OK-only box.
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return answer == IDOK || answer == IDCANCEL;
    case MB_YESNO:
        return answer == IDYES || answer == IDNO;
    case MB_YESNOCANCEL:
        return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    default:
        return answer == IDOK;
    }
}

int defaultButton(UINT type)
{
    // MB_DEFBUTTON2 picks the second button; an OK-only box has only IDOK.
    const bool second = (type & MB_DEFBUTTON2) != 0;
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return second ? IDCANCEL : IDOK;
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return second ? IDNO : IDYES;
    default:
        return IDOK;
    }
}

} // namespace

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type)
{
    auto& state = hostState();
    hostsim::MessageBoxRecord record{owner, text ? text : L"", caption ? caption : L"", type, defaultButton(type), false};
    // Each box uses up one scripted answer, even one it has no button for. Example: MB_YESNO |
    // MB_DEFBUTTON2 given IDOK answers IDNO and records IDOK as unfitAnswer.
    if (!state.answers.empty())
    {
        const int scripted = state.answers.front();
        state.answers.pop_front();
        if (hasButton(type, scripted))
        {
            record.answer = scripted;
            record.scripted = true;
        }
        else
        {
            record.unfitAnswer = scripted;
        }
    }
    state.boxes.push_back(record);
    if (state.boxObserver)
    {
        // The observer sees the record after it has been stored.
        state.boxObserver(record);
    }
    return record.answer;
}

HINSTANCE HostModuleHandleOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0)
    {
        return nullptr;
    }
    // dli_fbase is the base address of the loaded object that contains the address.
    return static_cast<HINSTANCE>(info.dli_fbase);
}

void HostRegisterStringTable(HINSTANCE module, const StringResource* entries, std::size_t count)
{
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    // Only the pointer and count are kept, so the entries must outlive the registration;
    // registering again replaces the earlier table.
    hostState().stringTables[module] = hostsim::StringTable{entries, count};
}

void HostUnregisterStringTable(HINSTANCE module)
{
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    hostState().stringTables.erase(module);
}
