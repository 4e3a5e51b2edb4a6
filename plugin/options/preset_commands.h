// The host-independent half of the "Open Preset" and "Save Preset" commands: the texts of their
// file dialogs, the folder the dialogs start in, and the file operation with the text the
// command shows afterwards. The modifier adds the dialogs, the rollup refresh after a load, the
// prompt line and the error box.
#pragma once

#include "packer_options.h"

#include <string>

namespace nelmora
{

constexpr const wchar_t* openPresetDialogTitle = L"Open Preset";
constexpr const wchar_t* savePresetDialogTitle = L"Save Preset";
constexpr const wchar_t* presetDefaultFileName = L"preset";
constexpr const wchar_t* presetFilterDescription = L"Nelmora preset (*.nlmps)";
constexpr const wchar_t* presetFilterPattern = L"*.nlmps";

// The folder the preset dialogs start in: the "USERPROFILE" environment variable converted from
// UTF-8, or empty (the dialog's own default folder) when it is not set.
std::wstring presetStartFolder();

// What a preset command ended with.
struct PresetCommandResultT
{
    bool ok;
    std::wstring text; // ok: the prompt-line text; else the text of the error box
};

// Loads the preset file at path (a path from the host's dialog, converted to UTF-8) into options.
// Success: {true, "Preset loaded"}. Failure leaves options unchanged and gives {false, text}:
// a runtime error's text converted from UTF-8, or "Unexpected error" for any other exception.
// Never throws but std::bad_alloc.
PresetCommandResultT openPresetFile(PackerOptionsT& options, const std::wstring& path);

// Saves options as a preset file at path. Success: {true, "Preset saved"}; failure leaves an
// existing file unchanged and gives {false, text} as openPresetFile does. Never throws but
// std::bad_alloc.
PresetCommandResultT savePresetFile(const PackerOptionsT& options, const std::wstring& path);

} // namespace nelmora
