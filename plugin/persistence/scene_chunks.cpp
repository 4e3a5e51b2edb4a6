/*
 * Implements the typed chunk writer and reader and the version chunk on top of the host's ISave
 * and ILoad. Every host result other than IO_OK, and every short transfer, becomes an IOErrorT.
 * The reader tracks the bytes left in its chunk, so counts read from the data can be bounded
 * before anything is allocated for them.
 */
#include "scene_chunks.h"

namespace nelmora
{

// Values are copied as raw memory, so the stored little-endian layout holds only on little-endian
// machines; other targets fail to build.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "scene values are stored in the machine's byte order");

void ChunkWriterT::writeBool(bool value)
{
    const std::uint8_t byte = value ? 1 : 0;
    writeBytes(&byte, sizeof byte);
}

void ChunkWriterT::writeBytes(const void* bytes, ULONG count)
{
    ULONG written = 0;
    const IOResult result = m_pSave->Write(bytes, count, &written);
    if (result != IO_OK)
    {
        throw IOErrorT(result);
    }
    // A write that reports IO_OK but transfers fewer bytes is still treated as a failure.
    if (written != count)
    {
        throw IOErrorT(IO_ERROR);
    }
}

ChunkReaderT::ChunkReaderT(ILoad* iload) : m_pLoad(iload), m_Left(iload->CurChunkLength()) {}

void ChunkReaderT::readBytes(void* bytes, ULONG count)
{
    ULONG read = 0;
    const IOResult result = m_pLoad->Read(bytes, count, &read);
    if (result != IO_OK)
    {
        throw IOErrorT(result);
    }
    if (read != count)
    {
        throw IOErrorT(IO_ERROR);
    }
    // Clamps at zero rather than wrapping when reads go past the length recorded at construction.
    m_Left = m_Left >= count ? m_Left - count : 0;
}

std::size_t ChunkReaderT::readCount(std::size_t bytesPerItem, std::size_t maximum)
{
    const std::uint64_t count = readU64();
    checkCount(count, bytesPerItem, maximum);
    return static_cast<std::size_t>(count);
}

void ChunkReaderT::checkCount(std::uint64_t count, std::size_t bytesPerItem, std::size_t maximum) const
{
    // Dividing m_Left avoids multiplying a huge count: with 100 bytes left and 8 bytes per item,
    // at most 12 items pass. bytesPerItem must not be 0.
    if (count > maximum || count > m_Left / bytesPerItem)
    {
        throw InvalidDataFormatExceptionT();
    }
}

void openChunk(ILoad* iload)
{
    const IOResult result = iload->OpenChunk();
    if (result != IO_OK)
    {
        throw IOErrorT(result);
    }
}

void closeChunk(ILoad* iload)
{
    const IOResult result = iload->CloseChunk();
    if (result != IO_OK)
    {
        throw IOErrorT(result);
    }
}

void writeVersionChunk(ISave* isave)
{
    isave->BeginChunk(CHUNK_VERSION);
    ChunkWriterT writer(isave);
    writer.writeInt(currentDataVersion.versionMajor);
    writer.writeInt(currentDataVersion.versionMinor);
    writer.writeInt(currentDataVersion.versionPatch);
    isave->EndChunk();
}

VersionT readVersionChunk(ILoad* iload)
{
    openChunk(iload);
    if (iload->CurChunkID() != CHUNK_VERSION)
    {
        throw InvalidDataFormatExceptionT();
    }
    ChunkReaderT reader(iload);
    VersionT version{};
    version.versionMajor = reader.readInt();
    version.versionMinor = reader.readInt();
    version.versionPatch = reader.readInt();
    closeChunk(iload);
    return version;
}

} // namespace nelmora
