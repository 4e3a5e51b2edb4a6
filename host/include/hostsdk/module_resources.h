// How a module gets its entry point called and its string table found by the stand-in host.
// The platform's loader calls a module's entry point with its instance handle when the module is
// loaded and unloaded, and its resource compiler puts the string table into the module image; a
// module built for the stand-in declares both with the two macros below, once per module.
#pragma once

#include <hostsdk/win32.h>

#include <cstddef>

#pragma GCC visibility push(default)

struct StringResource
{
    UINT id;
    const wchar_t* text;
};

// The instance handle (load address) of the module that holds `address`; null when unknown.
HINSTANCE HostModuleHandleOf(const void* address);
// Makes `entries` (kept, not copied) the string table of `module`, replacing an earlier one.
void HostRegisterStringTable(HINSTANCE module, const StringResource* entries, std::size_t count);
void HostUnregisterStringTable(HINSTANCE module);

#pragma GCC visibility pop

// Calls `entry` (a function of the entry point's signature
// BOOL (HINSTANCE module, DWORD reason, void* reserved)) with DLL_PROCESS_ATTACH when the module
// is loaded and DLL_PROCESS_DETACH when it is unloaded.
#define HOST_MODULE_ENTRY_POINT(entry)                                                                  \
    __attribute__((constructor)) static void hostsdkModuleAttach()                                      \
    {                                                                                                  \
        entry(HostModuleHandleOf(reinterpret_cast<const void*>(&hostsdkModuleAttach)), DLL_PROCESS_ATTACH, \
              nullptr);                                                                                \
    }                                                                                                  \
    __attribute__((destructor)) static void hostsdkModuleDetach()                                       \
    {                                                                                                  \
        entry(HostModuleHandleOf(reinterpret_cast<const void*>(&hostsdkModuleDetach)), DLL_PROCESS_DETACH, \
              nullptr);                                                                                \
    }

// Declares the module's string table from a braced list of {id, L"text"} entries.
#define HOST_STRING_TABLE(...)                                                                          \
    namespace                                                                                          \
    {                                                                                                  \
    const StringResource hostsdkStringTable[] = __VA_ARGS__;                                           \
    struct HostsdkStringTableRegistrar                                                                 \
    {                                                                                                  \
        HostsdkStringTableRegistrar()                                                                  \
        {                                                                                              \
            HostRegisterStringTable(HostModuleHandleOf(hostsdkStringTable), hostsdkStringTable,        \
                                    sizeof(hostsdkStringTable) / sizeof(hostsdkStringTable[0]));      \
        }                                                                                              \
        ~HostsdkStringTableRegistrar() { HostUnregisterStringTable(HostModuleHandleOf(hostsdkStringTable)); } \
    } hostsdkStringTableRegistrar;                                                                     \
    }
