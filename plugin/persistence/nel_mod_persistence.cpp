// The modifier's scene data: its options, and each object's UV snapshots.
#include "plugin/modifier/nel_mod.h"

#include "data_version.h"
#include "options_chunk.h"
#include "plugin/common/plugin_exceptions.h"
#include "scene_chunks.h"

#include <exception>
#include <stdexcept>

using nelmora::IOErrorT;

namespace
{

// Runs a scene write: the failing write's result, IO_ERROR for any other failure.
template <typename WriteT> IOResult guardedSave(WriteT&& write)
{
    try
    {
        write();
        return IO_OK;
    }
    catch (const IOErrorT& error)
    {
        return error.result;
    }
    catch (...)
    {
        return IO_ERROR;
    }
}

// Runs a scene read, reporting every failure on the modifier: an I/O error answers its result,
// other runtime errors IO_OK (the scene loads, the modifier is marked failed), anything else
// `unexpectedResult`.
template <typename ReadT> IOResult guardedLoad(NelModT& mod, IOResult unexpectedResult, ReadT&& read)
{
    try
    {
        read();
        return IO_OK;
    }
    catch (const IOErrorT& error)
    {
        mod.reportError(error.what());
        return error.result;
    }
    catch (const std::runtime_error& error)
    {
        mod.reportError(error.what());
        return IO_OK;
    }
    catch (...)
    {
        mod.reportError("Unexpected error");
        return unexpectedResult;
    }
}

} // namespace

IOResult NelModT::Save(ISave* isave)
{
    return guardedSave([&] {
        nelmora::writeVersionChunk(isave);
        nelmora::writeOptionsChunk(isave, m_Options);
    });
}

IOResult NelModT::Load(ILoad* iload)
{
    return guardedLoad(*this, IO_OK, [&] {
        const int revision = nelmora::dataRevisionForVersion(nelmora::readVersionChunk(iload));
        nelmora::PackerOptionsT loaded = m_Options;
        nelmora::loadOptionsRevision(iload, revision, loaded);
        if (loaded.deviceIndex < 0 || loaded.deviceIndex >= static_cast<int>(m_Devices.size()))
        {
            loaded.deviceIndex = 0;
        }
        if (loaded.threadCount < 0 || loaded.threadCount > m_ProcessorCount)
        {
            loaded.threadCount = m_ProcessorCount;
        }
        m_Options = loaded;
    });
}

IOResult NelModT::SaveLocalData(ISave* isave, LocalModData* data)
{
    return guardedSave([&] {
        nelmora::writeVersionChunk(isave);
        if (const auto* record = dynamic_cast<const nelmora::NelModDataT*>(data))
        {
            record->saveChunks(isave);
        }
    });
}

IOResult NelModT::LoadLocalData(ILoad* iload, LocalModData** data)
{
    if (data == nullptr)
    {
        return IO_ERROR;
    }
    auto* record = new nelmora::NelModDataT;
    *data = record;
    return guardedLoad(*this, IO_ERROR, [&] {
        switch (nelmora::localDataRevisionForVersion(nelmora::readVersionChunk(iload)))
        {
        case 1:
            record->loadRevision1(iload);
            break;
        case 2:
            record->loadRevision2(iload);
            break;
        default:
            throw std::runtime_error("Unexpected data revision encountered");
        }
    });
}
