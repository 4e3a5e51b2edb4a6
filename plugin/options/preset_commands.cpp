/*
 * Wraps the preset file reader and writer so each command returns a PresetCommandResultT with the
 * text to show, rather than throwing. Also gives the folder the preset dialogs start in.
 */
#include "preset_commands.h"

#include "preset_file.h"
#include "plugin/common/text_conversion.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace nelmora
{

namespace
{

// Runs one preset file operation and turns its outcome into the command's result.
template <typename OperationT> PresetCommandResultT runPresetCommand(const wchar_t* successText, OperationT operation)
{
    try
    {
        operation();
        return {true, successText};
    }
    catch (const std::bad_alloc&)
    {
        // A memory failure is passed on unchanged instead of being turned into the "Unexpected
        // error" result.
        throw;
    }
    catch (const std::runtime_error& error)
    {
        return {false, utf8ToUtf16(error.what())};
    }
    catch (...)
    {
        return {false, L"Unexpected error"};
    }
}

} // namespace

std::wstring presetStartFolder()
{
    const char* folder = std::getenv("USERPROFILE");
    return folder == nullptr ? std::wstring() : utf8ToUtf16(folder);
}

PresetCommandResultT openPresetFile(PackerOptionsT& options, const std::wstring& path)
{
    // PresetLoaderT writes into options only after the whole file has been read, so a failed load
    // changes nothing.
    return runPresetCommand(L"Preset loaded", [&] { PresetLoaderT(options).load(utf16ToUtf8(path)); });
}

PresetCommandResultT savePresetFile(const PackerOptionsT& options, const std::wstring& path)
{
    return runPresetCommand(L"Preset saved", [&] { savePreset(options, utf16ToUtf8(path)); });
}

} // namespace nelmora
