// Scene bodies of the per-object data: UV snapshots in their current and their pre-2.2.0 form,
// and the chunk loops of both local-data revisions. Every count and index read here comes from a
// file: counts are checked against what the chunk can hold before anything is made for them.
#include "plugin/modifier/nel_mod_data.h"
#include "scene_chunks.h"
#include "plugin/modifier/uv_snapshot.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace nelmora
{

namespace
{

constexpr std::size_t storedVertexBytes = 12;   // control id, u, v
constexpr std::size_t storedFaceMinBytes = 12;  // flags or face index, index count
constexpr std::size_t storedIndexBytes = 4;
constexpr std::size_t meshFaceMinBytes = 10;    // index count, material id
constexpr std::size_t maxStoredCount = INT_MAX; // faces and vertices are counted in ints

constexpr std::int32_t faceFlagSelected = 1;
constexpr std::int32_t faceFlagHidden = 2;

// Which face used each vertex last, to find a vertex that one face names twice.
class VertexUseT
{
public:
    explicit VertexUseT(std::size_t vertexCount) : m_LastFace(vertexCount, -1) {}

    // Reads the index count and indices of face `faceIndex` into `face`.
    void readIndices(ChunkReaderT& reader, UvSnapshotFaceT& face, int faceIndex)
    {
        face.vertIndices.resize(reader.readCount(storedIndexBytes, maxStoredCount));
        for (int& index : face.vertIndices)
        {
            index = reader.readInt();
            if (index < 0 || static_cast<std::size_t>(index) >= m_LastFace.size() ||
                m_LastFace[static_cast<std::size_t>(index)] == faceIndex)
            {
                throw InvalidDataFormatExceptionT();
            }
            m_LastFace[static_cast<std::size_t>(index)] = faceIndex;
        }
    }

private:
    std::vector<int> m_LastFace;
};

void readVertices(ChunkReaderT& reader, std::vector<nelcore::UvVertT>& vertices)
{
    vertices.resize(reader.readCount(storedVertexBytes, maxStoredCount));
    for (nelcore::UvVertT& vertex : vertices)
    {
        vertex.m_ControlId = reader.readInt();
        vertex.m_UvCoords[0] = reader.readFloat();
        vertex.m_UvCoords[1] = reader.readFloat();
    }
}

int readObjectType(ChunkReaderT& reader)
{
    const int objectType = reader.readInt();
    if (objectType < 0 || objectType > 3)
    {
        throw InvalidDataFormatExceptionT();
    }
    return objectType;
}

// Older versions saved the mesh too; it is read again from the object now, so its body is only
// walked through.
void skipMeshSnapshot(ChunkReaderT& reader)
{
    const std::size_t faceCount = reader.readCount(meshFaceMinBytes, SIZE_MAX);
    for (std::size_t i = 0; i < faceCount; ++i)
    {
        const std::size_t indexCount = reader.readCount(storedIndexBytes, SIZE_MAX);
        for (std::size_t k = 0; k < indexCount; ++k)
        {
            reader.readInt();
        }
        reader.readU16();
    }
}

// Opens the next chunk: true when one opened, false at the end of the data.
bool openNextChunk(ILoad* iload)
{
    const IOResult result = iload->OpenChunk();
    if (result == IO_END)
    {
        return false;
    }
    if (result != IO_OK)
    {
        throw IOErrorT(result);
    }
    return true;
}

// Reads the open chunk's snapshot body into a fresh snapshot that replaces slot `index` once the
// whole body was read.
void loadSnapshot(ILoad* iload, NelModDataT& data, int index, void (UvSnapshotT::*read)(ChunkReaderT&))
{
    auto snapshot = std::make_unique<UvSnapshotT>();
    ChunkReaderT reader(iload);
    ((*snapshot).*read)(reader);
    data.uvSnapshots[static_cast<std::size_t>(index)] = std::move(snapshot);
}

// Reads the placed faces of the result in slot `index`, which the chunk follows: a count, then
// one byte per face. The chunk only adds to the result, so a body that does not fit the result
// read before it (or no result) is passed over and leaves the placed faces unknown: the result is
// then written back whole, as older versions did.
void loadPlacedFaces(ILoad* iload, NelModDataT& data, int index)
{
    ChunkReaderT reader(iload);
    UvSnapshotT* result = data.uvSnapshots[static_cast<std::size_t>(index)].get();
    if (result == nullptr || reader.bytesLeft() < sizeof(std::uint64_t))
    {
        return;
    }
    const std::uint64_t count = reader.readU64();
    if (count != result->faces.size() || reader.bytesLeft() != count)
    {
        return;
    }
    std::vector<char> placed(result->faces.size());
    for (char& face : placed)
    {
        face = reader.readByte() != 0 ? 1 : 0;
    }
    result->placedFaces = std::move(placed);
}

// Reads the open chunk of local data by its id: a mesh snapshot is walked through, UV snapshots
// are read with `read` (the aligned one only when the revision stores it), other chunks are left
// for closing to skip. Returns the chunk's id.
USHORT loadChunk(ILoad* iload, NelModDataT& data, void (UvSnapshotT::*read)(ChunkReaderT&), bool alignedStored)
{
    const USHORT id = iload->CurChunkID();
    switch (id)
    {
    case CHUNK_MESH_SNAPSHOT:
    {
        ChunkReaderT reader(iload);
        skipMeshSnapshot(reader);
        break;
    }
    case CHUNK_SNAPSHOT_ORIGINAL:
        loadSnapshot(iload, data, SNAPSHOT_ORIGINAL, read);
        break;
    case CHUNK_SNAPSHOT_PACKED:
        loadSnapshot(iload, data, SNAPSHOT_PACKED, read);
        break;
    case CHUNK_SNAPSHOT_ALIGNED:
        if (alignedStored)
        {
            loadSnapshot(iload, data, SNAPSHOT_ALIGNED, read);
        }
        break;
    case CHUNK_PLACED_FACES_PACKED:
        if (alignedStored)
        {
            loadPlacedFaces(iload, data, SNAPSHOT_PACKED);
        }
        break;
    case CHUNK_PLACED_FACES_ALIGNED:
        if (alignedStored)
        {
            loadPlacedFaces(iload, data, SNAPSHOT_ALIGNED);
        }
        break;
    default:
        break;
    }
    return id;
}

} // namespace

void UvSnapshotT::write(ISave* isave) const
{
    ChunkWriterT writer(isave);
    writer.writeU64(vertices.size());
    for (const nelcore::UvVertT& vertex : vertices)
    {
        writer.writeInt(vertex.m_ControlId);
        writer.writeFloat(vertex.m_UvCoords[0]);
        writer.writeFloat(vertex.m_UvCoords[1]);
    }
    writer.writeU64(faces.size());
    for (const UvSnapshotFaceT& face : faces)
    {
        writer.writeInt((face.selected ? faceFlagSelected : 0) | (face.hidden ? faceFlagHidden : 0));
        writer.writeU64(face.vertIndices.size());
        for (int index : face.vertIndices)
        {
            writer.writeInt(index);
        }
    }
    writer.writeInt(mapChannel);
    writer.writeInt(objectType);
    writer.writeFloat(aspectRatio);
    writer.writeU64(id);
}

void UvSnapshotT::read(ChunkReaderT& reader)
{
    readVertices(reader, vertices);
    faces.assign(reader.readCount(storedFaceMinBytes, maxStoredCount), UvSnapshotFaceT());
    VertexUseT use(vertices.size());
    visibleFaceCount = 0;
    for (std::size_t i = 0; i < faces.size(); ++i)
    {
        UvSnapshotFaceT& face = faces[i];
        const std::int32_t flags = reader.readInt();
        if ((flags & ~(faceFlagSelected | faceFlagHidden)) != 0)
        {
            throw InvalidDataFormatExceptionT();
        }
        face.selected = (flags & faceFlagSelected) != 0;
        face.hidden = (flags & faceFlagHidden) != 0;
        if (!face.hidden)
        {
            ++visibleFaceCount;
        }
        use.readIndices(reader, face, static_cast<int>(i));
    }
    mapChannel = reader.readInt();
    objectType = readObjectType(reader);
    aspectRatio = reader.readFloat();
    id = reader.readU64();
}

void UvSnapshotT::readRevision1(ChunkReaderT& reader)
{
    readVertices(reader, vertices);
    faces.assign(reader.readCount(storedFaceMinBytes, maxStoredCount), UvSnapshotFaceT());
    VertexUseT use(vertices.size());
    for (std::size_t i = 0; i < faces.size(); ++i)
    {
        if (reader.readInt() != static_cast<std::int32_t>(i))
        {
            throw InvalidDataFormatExceptionT();
        }
        use.readIndices(reader, faces[i], static_cast<int>(i));
    }
    const std::int32_t selectionCount = reader.readInt();
    if (selectionCount > 0)
    {
        reader.checkCount(static_cast<std::uint64_t>(selectionCount), storedIndexBytes, maxStoredCount);
        for (std::int32_t entry = 0; entry < selectionCount; ++entry)
        {
            const std::int32_t value = reader.readInt();
            if (static_cast<std::size_t>(entry) < faces.size() && value == 1)
            {
                faces[static_cast<std::size_t>(entry)].selected = true;
            }
        }
    }
    mapChannel = reader.readInt();
    objectType = readObjectType(reader);
    aspectRatio = reader.readFloat();
    id = randomSnapshotId();
    visibleFaceCount = static_cast<int>(faces.size());
}

void NelModDataT::saveChunks(ISave* isave) const
{
    struct SnapshotChunkT
    {
        int index;
        USHORT chunk;
        USHORT placedChunk; // 0: none
    };
    constexpr SnapshotChunkT order[] = {
        {SNAPSHOT_ORIGINAL, CHUNK_SNAPSHOT_ORIGINAL, 0},
        {SNAPSHOT_PACKED, CHUNK_SNAPSHOT_PACKED, CHUNK_PLACED_FACES_PACKED},
        {SNAPSHOT_ALIGNED, CHUNK_SNAPSHOT_ALIGNED, CHUNK_PLACED_FACES_ALIGNED},
    };
    for (const SnapshotChunkT& entry : order)
    {
        const UvSnapshotT* snapshot = uvSnapshots[static_cast<std::size_t>(entry.index)].get();
        if (snapshot == nullptr)
        {
            continue;
        }
        isave->BeginChunk(entry.chunk);
        snapshot->write(isave);
        isave->EndChunk();
        // A chunk of its own, which older versions skip.
        if (entry.placedChunk != 0 && !snapshot->placedFaces.empty())
        {
            isave->BeginChunk(entry.placedChunk);
            ChunkWriterT writer(isave);
            writer.writeU64(snapshot->placedFaces.size());
            for (char face : snapshot->placedFaces)
            {
                writer.writeBool(face != 0);
            }
            isave->EndChunk();
        }
    }
}

void NelModDataT::loadRevision1(ILoad* iload)
{
    if (iload->OpenChunk() != IO_OK)
    {
        throw InvalidDataFormatExceptionT();
    }
    bool meshSeen = false;
    bool originalSeen = false;
    do
    {
        const USHORT id = loadChunk(iload, *this, &UvSnapshotT::readRevision1, false);
        meshSeen = meshSeen || id == CHUNK_MESH_SNAPSHOT;
        originalSeen = originalSeen || id == CHUNK_SNAPSHOT_ORIGINAL;
        closeChunk(iload);
    } while (openNextChunk(iload));
    if (!meshSeen || !originalSeen)
    {
        throw InvalidDataFormatExceptionT();
    }
}

void NelModDataT::loadRevision2(ILoad* iload)
{
    while (openNextChunk(iload))
    {
        loadChunk(iload, *this, &UvSnapshotT::read, true);
        closeChunk(iload);
    }
}

} // namespace nelmora
