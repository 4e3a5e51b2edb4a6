// The small part of the Win32 system interface that plug-in modules use: basic types, module
// handles, string tables, the processor count. Wide text is wchar_t.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// A module's instance handle is the address at which the module was loaded.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;

// Reasons of a module's entry point.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Turns off the thread attach and detach calls of a module's entry point (the stand-in host
// never makes them; it records the request). TRUE for a non-null module, else FALSE.
BOOL DisableThreadLibraryCalls(HMODULE module);

struct SYSTEM_INFO
{
    DWORD dwNumberOfProcessors;
};

// Fills the processor count (the stand-in host may override it; see hostsim::HostApp).
void GetSystemInfo(SYSTEM_INFO* info);

// Copies string `id` of `instance`'s string table into `buffer` (room for `bufferMax` characters
// including the terminating NUL), cutting it at bufferMax - 1 characters. Returns the number of
// characters copied without the NUL; 0 when the module or the string is unknown or bufferMax < 1.
int LoadStringW(HINSTANCE instance, UINT id, wchar_t* buffer, int bufferMax);

#pragma GCC visibility pop
