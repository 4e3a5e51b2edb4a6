/*
 * Wraps preset loading and saving as commands that report success or an error text instead of
 * throwing. Wide paths from the caller are converted to UTF-8 before the preset file code sees
 * them, and runtime error texts are converted back to wide text for display.
 */
#include "plugin/preset_commands.h"

#include "plugin/preset_file.h"
#include "plugin/text_convert.h"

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
        // Allocation failure is passed on to the caller rather than shown as a message.
        throw;
    }
    catch (const std::runtime_error& error)
    {
        // The what() text is UTF-8 and is decoded for the wide message.
        return {false, fromUtf8(error.what())};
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
    // An unset variable gives an empty start folder.
    return folder == nullptr ? std::wstring() : fromUtf8(folder);
}

PresetCommandResultT openPresetFile(PackerOptionsT& options, const std::wstring& path)
{
    return runPresetCommand(L"Preset loaded", [&] { PresetLoaderT(options).load(toUtf8(path)); });
}

PresetCommandResultT savePresetFile(const PackerOptionsT& options, const std::wstring& path)
{
    return runPresetCommand(L"Preset saved", [&] { savePreset(options, toUtf8(path)); });
}

} // namespace nelmora
