// The Operators rollup's commands that change the modifier without running the engine: Copy From
// Previous, Reset To Defaults, Discard UVs, and loading a preset file.
#include "plugin/modifier/nel_mod.h"

#include "plugin/module/nel_mod_class_desc.h"
#include "preset_commands.h"
#include "plugin/ui/rollup_controls.h"
#include "plugin/ui/rollups.h"
#include "plugin/common/text_conversion.h"

#include <hostsdk/win32_messages.h>

#include <exception>
#include <stdexcept>

namespace
{

// discardUvs indexes this array only after checking the index against nelmora::SNAPSHOT_COUNT, and
// the name at index i is the one shown in both its question and its result box for snapshot slot
// i.
constexpr const wchar_t* snapshotNames[] = {L"Original", L"Aligned", L"Packed"};

// Runs an option command; its failures end in a warning box and never reach the host.
template <typename CommandT> void guardedCommand(HWND owner, CommandT command) noexcept
{
    // The inner handlers call MessageBoxW and utf8ToUtf16, which can throw in turn. This outer
    // catch stops such an exception from leaving a noexcept function, which would call
    // std::terminate.
    try
    {
        try
        {
            // Whatever the command changed before it threw stays changed, and so does any result
            // flag it had already set. Callers read their flag after this returns.
            command();
        }
        catch (const std::runtime_error& error)
        {
            MessageBoxW(owner, utf8ToUtf16(error.what()).c_str(), L"Nelmora - Warning", MB_OK);
        }
        catch (...)
        {
            MessageBoxW(owner, L"Unexpected error", L"Nelmora - Warning", MB_OK);
        }
    }
    catch (...)
    {
        // Even the box failed; the command ends.
    }
}

// The one file type of the preset dialogs.
FilterList presetFilters()
{
    FilterList filters;
    filters.Append(nelmora::presetFilterDescription);
    filters.Append(nelmora::presetFilterPattern);
    return filters;
}

} // namespace

// The result is null when the node is null, when its object reference is not a DerivedObject (no
// modifier stack), or when fewer than two modifiers of this class are on the stack.
NelModT* NelModT::findPreviousModifier(INode* node)
{
    auto* derived = node != nullptr ? dynamic_cast<DerivedObject*>(node->GetObjectRef()) : nullptr;
    if (derived == nullptr)
    {
        return nullptr;
    }
    // The second modifier of this class from the top of the stack, whichever of them is edited:
    // editing the middle one of three thus finds itself and copies nothing new.
    bool firstSkipped = false;
    for (int i = 0; i < derived->NumModifiers(); ++i)
    {
        Modifier* mod = derived->GetModifier(i);
        if (mod == nullptr || mod->ClassID() != NELMOD_CLASS_ID)
        {
            continue;
        }
        if (!firstSkipped)
        {
            firstSkipped = true;
            continue;
        }
        return dynamic_cast<NelModT*>(mod);
    }
    return nullptr;
}

bool NelModT::copyFromPrevious()
{
    bool copied = false;
    HWND owner = mainWindow();
    // The lambda captures owner, copied and this by reference; guardedCommand runs it before
    // returning, so the references stay valid.
    guardedCommand(owner, [&] {
        if (m_pInterface != nullptr)
        {
            // The first selected node that yields a previous modifier supplies the options. The
            // return inside skips both the other nodes and the not-found box.
            for (int i = 0; i < m_pInterface->GetSelNodeCount(); ++i)
            {
                if (NelModT* previous = findPreviousModifier(m_pInterface->GetSelNode(i)))
                {
                    // assignFrom keeps this modifier's mapChannel and deviceIndex. Copying options
                    // therefore never switches the channel, which changeMapChannel handles only
                    // after asking the user.
                    m_Options.assignFrom(previous->options());
                    nelmora::refreshAllRollups(*this);
                    copied = true;
                    return;
                }
            }
        }
        // Reached when there is no interface, no node is selected, or no selected node has a
        // second modifier of this class.
        MessageBoxW(owner, L"Previous modifier not found on the stack.", L"Nelmora - Warning", MB_ICONWARNING | MB_OK);
    });
    return copied;
}

bool NelModT::resetToDefaults()
{
    bool reset = false;
    HWND owner = mainWindow();
    guardedCommand(owner, [&] {
        // Any answer but Yes, including a failed box that returns 0, leaves the options as they
        // were.
        if (MessageBoxW(owner, L"Are you sure you want to reset packer options to default settings?",
                        L"Nelmora - Warning", MB_ICONWARNING | MB_YESNO) != IDYES)
        {
            return;
        }
        // Defaults are built in a fresh record and then applied through assignFrom, so mapChannel
        // and deviceIndex survive the reset. threadCount is written afterwards because its default
        // of 1 is replaced by the processor count.
        nelmora::PackerOptionsT defaults;
        defaults.setDefaults();
        m_Options.assignFrom(defaults);
        m_Options.threadCount = m_ProcessorCount;
        // The flag is set before the refresh: if the refresh throws, the options have still been
        // replaced, and the command reports that.
        reset = true;
        nelmora::refreshAllRollups(*this);
        if (m_pInterface != nullptr)
        {
            m_pInterface->ReplacePrompt(L"Reset successful");
        }
    });
    return reset;
}

bool NelModT::discardUvs(int index)
{
    // The range check also guards the snapshotNames lookup below. An early failure here returns
    // false without showing any box.
    if (!m_Ready || index < 0 || index >= nelmora::SNAPSHOT_COUNT)
    {
        return false;
    }
    bool discarded = false;
    HWND owner = mainWindow();
    guardedCommand(owner, [&] {
        const std::wstring name = snapshotNames[index];
        const std::wstring question = L"Are you sure you want to discard " + name + L" UVs?";
        if (MessageBoxW(owner, question.c_str(), L"Nelmora - Warning", MB_ICONWARNING | MB_YESNO) != IDYES)
        {
            return;
        }
        // collectTargets refills m_TargetList. With no targets nothing is discarded, no box
        // follows, and the command returns false.
        collectTargets();
        if (m_TargetList.empty())
        {
            return;
        }
        for (nelmora::NelModDataT* target : m_TargetList)
        {
            target->uvSnapshots[static_cast<std::size_t>(index)].reset();
        }
        discarded = true;
        // Dependents are told the texture-map part changed, so the pipeline re-evaluates with the
        // snapshot slots now empty.
        NotifyDependents(FOREVER, PART_TEXMAP, REFMSG_CHANGE);
        MessageBoxW(owner, (name + L" UVs discarded").c_str(), L"Nelmora - Info", MB_OK);
    });
    return discarded;
}

void NelModT::loadPreset(const std::wstring& path)
{
    // On failure openPresetFile leaves m_Options unchanged, so the rollups are refreshed only on
    // success.
    const nelmora::PresetCommandResultT result = nelmora::openPresetFile(m_Options, path);
    if (result.ok)
    {
        nelmora::refreshAllRollups(*this);
        if (m_pInterface != nullptr)
        {
            m_pInterface->ReplacePrompt(result.text.c_str());
        }
        return;
    }
    MessageBoxW(mainWindow(), result.text.c_str(),
                L"Nelmora - ERROR", MB_OK);
}

void NelModT::openPreset()
{
    if (m_pInterface == nullptr)
    {
        return;
    }
    std::wstring fileName;
    std::wstring folder = nelmora::presetStartFolder();
    FilterList filters = presetFilters();
    // The dialog fills fileName. FALSE (cancel) ends the command with nothing loaded.
    if (m_pInterface->DoMaxOpenDialog(mainWindow(), nelmora::openPresetDialogTitle, fileName, folder,
                                      filters) == FALSE)
    {
        return;
    }
    loadPreset(fileName);
}

void NelModT::savePresetAs()
{
    if (m_pInterface == nullptr)
    {
        return;
    }
    std::wstring fileName = nelmora::presetDefaultFileName;
    std::wstring folder = nelmora::presetStartFolder();
    FilterList filters = presetFilters();
    if (m_pInterface->DoMaxSaveAsDialog(mainWindow(), nelmora::savePresetDialogTitle, fileName, folder,
                                        filters) == FALSE)
    {
        return;
    }
    const nelmora::PresetCommandResultT result = nelmora::savePresetFile(m_Options, fileName);
    if (result.ok)
    {
        m_pInterface->ReplacePrompt(result.text.c_str());
        return;
    }
    MessageBoxW(mainWindow(), result.text.c_str(), L"Nelmora - ERROR", MB_OK);
}

void NelModT::changeMapChannel(int channel)
{
    // Choosing the current channel again asks nothing and keeps the per-object data.
    if (channel == m_Options.mapChannel)
    {
        return;
    }
    const int answer = MessageBoxW(
        mainWindow(),
        L"Changing the channel will cause the packed UV map to be abandoned. Are you sure you want to continue?",
        L"Nelmora - Warning", MB_ICONWARNING | MB_YESNO);
    if (answer == IDNO)
    {
        // On No, the value control with id 3010 is set back to the stored channel, so it does not
        // show a value that was never applied.
        if (ICustomValueControl* spinner = m_pRollupState->valueControl(3010))
        {
            spinner->SetValue(m_Options.mapChannel, TRUE);
        }
        return;
    }
    // Any other answer, such as 0 from a failed box, changes nothing, not even the control.
    if (answer != IDYES)
    {
        return;
    }
    // Each mod context's local data is deleted and its pointer nulled. The target list and set are
    // cleared too, so the next collectTargets starts from nothing.
    forEachModContext([](INode*, ModContext* mc) {
        if (mc != nullptr && mc->localData != nullptr)
        {
            delete mc->localData;
            mc->localData = nullptr;
        }
    });
    m_TargetList.clear();
    m_TargetSet.clear();
    // The new channel is stored only after the old per-object data is gone, and the notification
    // that follows makes the pipeline rebuild from it.
    m_Options.mapChannel = channel;
    NotifyDependents(FOREVER, PART_TEXMAP, REFMSG_CHANGE);
}
