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
// Kinds of the controls of a dialog template.
enum class HostControlKind
{
    STATIC,
    BUTTON, // a push button; an icon button shows the image BM_SETIMAGE gave it
    CHECKBOX,
    COMBOBOX,
    LISTBOX,
    EDIT,
    SLIDER,
    SPINNER,
};

// The id of a template's labels: static texts that no code addresses.
constexpr int HOST_LABEL_ID = -1;

// One control of a dialog template: its id, kind, caption, and x and width in dialog units.
struct HostControlTemplate
{
    int id;
    HostControlKind kind;
    const wchar_t* caption;
    int x;
    int width;
};

// A dialog template of a module: the dialog's id, width in dialog units and its controls. The
// stand-in lays the controls out one per row; one dialog unit across is 1.5 pixels.
struct HostDialogTemplate
{
    int id;
    int width;
    const HostControlTemplate* controls;
    std::size_t count;
};

// Makes `templates` (kept, not copied) the dialog templates of `module`.
void HostRegisterDialogTemplates(HINSTANCE module, const HostDialogTemplate* templates, std::size_t count);
void HostUnregisterDialogTemplates(HINSTANCE module);

// Makes `ids` the icon resources of `module`, replacing earlier ones; LoadImageW finds no other.
void HostRegisterIcons(HINSTANCE module, const int* ids, std::size_t count);
void HostUnregisterIcons(HINSTANCE module);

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

// Declares the module's icon resources from a braced list of ids.
#define HOST_ICON_RESOURCES(...)                                                                        \
    namespace                                                                                          \
    {                                                                                                  \
    const int hostsdkIconIds[] = __VA_ARGS__;                                                          \
    struct HostsdkIconRegistrar                                                                        \
    {                                                                                                  \
        HostsdkIconRegistrar()                                                                         \
        {                                                                                              \
            HostRegisterIcons(HostModuleHandleOf(hostsdkIconIds), hostsdkIconIds,                      \
                              sizeof(hostsdkIconIds) / sizeof(hostsdkIconIds[0]));                     \
        }                                                                                              \
        ~HostsdkIconRegistrar() { HostUnregisterIcons(HostModuleHandleOf(hostsdkIconIds)); }           \
    } hostsdkIconRegistrar;                                                                            \
    }

// Declares the module's dialog templates from an array `templates` of HostDialogTemplate.
#define HOST_DIALOG_TEMPLATES(templates)                                                                \
    namespace                                                                                          \
    {                                                                                                  \
    struct HostsdkDialogRegistrar                                                                      \
    {                                                                                                  \
        HostsdkDialogRegistrar()                                                                       \
        {                                                                                              \
            HostRegisterDialogTemplates(HostModuleHandleOf(templates), templates,                      \
                                        sizeof(templates) / sizeof(templates[0]));                    \
        }                                                                                              \
        ~HostsdkDialogRegistrar() { HostUnregisterDialogTemplates(HostModuleHandleOf(templates)); }    \
    } hostsdkDialogRegistrar;                                                                          \
    }
