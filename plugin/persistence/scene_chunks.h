// Typed writing and reading of the modifier's scene chunks, and the version chunk that leads both
// the modifier's own data and each object's local data. Values are little-endian: ints signed
// 32-bit, floats 32-bit IEEE, bools one byte, counts unsigned 64-bit.
#pragma once

#include "data_version.h"
#include "plugin/common/plugin_exceptions.h"

#include <hostsdk/save_load.h>

#include <cstddef>
#include <cstdint>

namespace nelmora
{

// Chunk ids at the top level of the modifier's data and of an object's local data.
enum SCENE_CHUNK_ID : USHORT
{
    CHUNK_VERSION = 0,
    CHUNK_OPTIONS = 1,
    CHUNK_MESH_SNAPSHOT = 2, // written by older versions only
    CHUNK_SNAPSHOT_ORIGINAL = 3,
    CHUNK_SNAPSHOT_PACKED = 4,
    CHUNK_SNAPSHOT_ALIGNED = 5,
    // Since 2.5.3 (local data of revision 2 only): which faces a result moved, after its chunk.
    CHUNK_PLACED_FACES_PACKED = 16,
    CHUNK_PLACED_FACES_ALIGNED = 17,
};

// Writes values into the chunk open in a host writer. Every write throws IOErrorT with the
// host's result when the host does not answer IO_OK.
class ChunkWriterT
{
public:
    explicit ChunkWriterT(ISave* isave) : m_pSave(isave) {}

    void writeInt(std::int32_t value) { writeBytes(&value, sizeof value); }
    void writeFloat(float value) { writeBytes(&value, sizeof value); }
    void writeBool(bool value);
    void writeU64(std::uint64_t value) { writeBytes(&value, sizeof value); }

private:
    void writeBytes(const void* bytes, ULONG count);
    ISave* m_pSave;
};

// Reads values from the chunk opened last in a host reader, keeping count of the bytes the chunk
// has left so that counts read from it can be checked before anything is made for them.
class ChunkReaderT
{
public:
    // A reader of the chunk just opened, of which nothing has been read yet.
    explicit ChunkReaderT(ILoad* iload);

    // Each throws IOErrorT with the host's result when the read fails (also when the chunk ends
    // before the value does).
    std::int32_t readInt() { return readValue<std::int32_t>(); }
    float readFloat() { return readValue<float>(); }
    // Any byte but 0 is true.
    bool readBool() { return readValue<std::uint8_t>() != 0; }
    std::uint8_t readByte() { return readValue<std::uint8_t>(); }
    std::uint16_t readU16() { return readValue<std::uint16_t>(); }
    std::uint64_t readU64() { return readValue<std::uint64_t>(); }

    // An unsigned 64-bit count of items that take at least bytesPerItem bytes each. Throws
    // InvalidDataFormatExceptionT when the chunk cannot hold that many or the count is above
    // maximum; IOErrorT when the read fails.
    std::size_t readCount(std::size_t bytesPerItem, std::size_t maximum);
    // Checks a count already read the same way as readCount.
    void checkCount(std::uint64_t count, std::size_t bytesPerItem, std::size_t maximum) const;

    ULONGLONG bytesLeft() const { return m_Left; }

private:
    template <typename T> T readValue()
    {
        T value{};
        readBytes(&value, sizeof value);
        return value;
    }
    void readBytes(void* bytes, ULONG count);

    ILoad* m_pLoad;
    ULONGLONG m_Left;
};

// Opens the next chunk; throws IOErrorT with the host's result when none opens.
void openChunk(ILoad* iload);
// Closes the chunk opened last; throws IOErrorT with the host's result on failure.
void closeChunk(ILoad* iload);

// Writes chunk 0 holding the current version (2, 5, 3). Throws IOErrorT on a failed write.
void writeVersionChunk(ISave* isave);

// Reads the version chunk, which must be the next chunk: IOErrorT when no chunk opens, a read
// fails or the chunk does not close; InvalidDataFormatExceptionT when its id is not 0.
VersionT readVersionChunk(ILoad* iload);

} // namespace nelmora
