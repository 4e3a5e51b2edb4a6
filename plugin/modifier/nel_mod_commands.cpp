/*
 * Maps the modifier's published function names onto NelModT calls. Invoke checks each name's
 * argument count and shape, turns the single-digit snapshot argument into an index through
 * snapshotArgument, and translates boolean outcomes into FPS codes.
 */
#include "nel_mod_commands.h"

#include "nel_mod.h"
#include "nel_mod_data.h"

#include <nelcore/codes.h>

namespace nelmora
{

namespace
{

// The snapshot index an argument names, within [first, SNAPSHOT_COUNT); -1 for anything else.
int snapshotArgument(const std::vector<std::wstring>& args, int first)
{
    // Only a single one-character argument is accepted. "12" fails here, and "a" gives 49, which
    // is outside the range.
    if (args.size() != 1 || args[0].size() != 1)
    {
        return -1;
    }
    const int index = args[0][0] - L'0';
    // The lower bound differs per caller: displayUvs starts at SNAPSHOT_ORIGINAL, while discardUvs
    // starts at SNAPSHOT_ALIGNED so that "0" is refused.
    return index >= first && index < SNAPSHOT_COUNT ? index : -1;
}

} // namespace

std::vector<std::wstring> NelModCommandsT::FunctionNames() const
{
    return {L"packUvs", L"alignSimilarUvs", L"displayUvs", L"copyFromPrevious", L"resetToDefaults", L"discardUvs",
            L"openPreset"};
}

int NelModCommandsT::Invoke(const std::wstring& name, const std::vector<std::wstring>& args)
{
    const bool noArgs = args.empty();
    if (name == L"packUvs" || name == L"alignSimilarUvs")
    {
        if (!noArgs)
        {
            return FPS_FAIL;
        }
        // runOperation never throws and reports its own failures in a message box, so this always
        // answers FPS_OK.
        m_pModifier->runOperation(name == L"packUvs" ? nelcore::OP_PACK : nelcore::OP_ALIGN_SIMILAR, -1);
        return FPS_OK;
    }
    if (name == L"displayUvs")
    {
        const int index = snapshotArgument(args, SNAPSHOT_ORIGINAL);
        if (index < 0)
        {
            return FPS_FAIL;
        }
        m_pModifier->runOperation(nelcore::OP_DISPLAY_UVS, index);
        return FPS_OK;
    }
    if (name == L"copyFromPrevious" || name == L"resetToDefaults")
    {
        if (!noArgs)
        {
            return FPS_FAIL;
        }
        const bool done =
            name == L"copyFromPrevious" ? m_pModifier->copyFromPrevious() : m_pModifier->resetToDefaults();
        // FPS_NOT_DONE separates a well-formed call that did no work from a malformed call
        // (FPS_FAIL).
        return done ? FPS_OK : FPS_NOT_DONE;
    }
    if (name == L"discardUvs")
    {
        const int index = snapshotArgument(args, SNAPSHOT_ALIGNED);
        if (index < 0)
        {
            return FPS_FAIL;
        }
        return m_pModifier->discardUvs(index) ? FPS_OK : FPS_NOT_DONE;
    }
    if (name == L"openPreset")
    {
        if (args.size() != 1)
        {
            return FPS_FAIL;
        }
        // The path is passed through unchecked; loadPreset reports any failure itself, so the
        // answer is FPS_OK either way.
        m_pModifier->loadPreset(args[0]);
        return FPS_OK;
    }
    return FPS_NO_SUCH_FUNCTION;
}

} // namespace nelmora
