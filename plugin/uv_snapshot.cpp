/*
 * Copies one map channel of an object into a snapshot of UV vertices and faces, and writes a
 * snapshot back to an object. readUvSnapshot walks the faces in order. It makes a snapshot vertex
 * the first time a map vertex is met and reuses it on later faces. It makes an extra copy when one
 * face uses the same map vertex at several corners, tracked by MadeVerticesT. matches compares a
 * stored snapshot by id, then by structure, and adopts this id on a structural match.
 */
#include "uv_snapshot.h"

#include "nel_mod_data.h"
#include "object_access.h"

#include <hostsdk/object_wrapper.h>

#include <algorithm>
#include <random>
#include <unordered_map>

namespace nelmora
{

namespace
{

// The checks run in this order and the first match wins: 1 tri, 2 poly, 3 patch, and 0 for any
// other object.
int objectTypeOf(Object* object)
{
    if (object->IsSubClassOf(triObjectClassID))
    {
        return 1;
    }
    if (object->IsSubClassOf(polyObjectClassID))
    {
        return 2;
    }
    if (object->IsSubClassOf(patchObjectClassID))
    {
        return 3;
    }
    return 0;
}

bool uses(const std::vector<int>& corners, int vertex)
{
    return std::find(corners.begin(), corners.end(), vertex) != corners.end();
}

// The snapshot vertices made for each map vertex, in the order made. Most map vertices get one;
// only a map vertex that some face uses at several corners gets more, kept apart.
class MadeVerticesT
{
public:
    // Each map vertex starts with -1, meaning no snapshot vertex made yet.
    explicit MadeVerticesT(int mapVertCount) : m_First(static_cast<std::size_t>(mapVertCount), -1) {}

    // The first vertex made for m that `corners` does not use yet, or -1.
    int reusable(int m, const std::vector<int>& corners) const
    {
        // The caller checks that m is within [0, mapVertCount). For example, a face with map
        // corners 4,4 makes vertex 0, then vertex 1, because vertex 0 is already in the face. A
        // later face using map vertex 4 once gets vertex 0 back.
        const int first = m_First[static_cast<std::size_t>(m)];
        if (first < 0 || !uses(corners, first))
        {
            return first;
        }
        const auto more = m_More.find(m);
        if (more != m_More.end())
        {
            for (int vertex : more->second)
            {
                if (!uses(corners, vertex))
                {
                    return vertex;
                }
            }
        }
        return -1;
    }

    // The first vertex made goes into m_First; only later copies create an m_More entry, which
    // keeps the map small.
    void record(int m, int vertex)
    {
        int& first = m_First[static_cast<std::size_t>(m)];
        if (first < 0)
        {
            first = vertex;
        }
        else
        {
            m_More[m].push_back(vertex);
        }
    }

private:
    std::vector<int> m_First;
    std::unordered_map<int, std::vector<int>> m_More;
};

} // namespace

UvSnapshotT::UvSnapshotT() : id(randomSnapshotId()) {}

// The structural comparison covers counts, each vertex's m_ControlId, and each face's hidden flag
// and corners; UV coordinates and selection are not compared. On a match, `stored` takes this id,
// so the next comparison succeeds on the id alone.
bool UvSnapshotT::matches(UvSnapshotT& stored) const
{
    if (stored.id == id)
    {
        return true;
    }
    if (stored.vertices.size() != vertices.size() || stored.faces.size() != faces.size() ||
        stored.visibleFaceCount != visibleFaceCount)
    {
        return false;
    }
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        if (stored.vertices[i].m_ControlId != vertices[i].m_ControlId)
        {
            return false;
        }
    }
    for (std::size_t i = 0; i < faces.size(); ++i)
    {
        if (stored.faces[i].hidden != faces[i].hidden || stored.faces[i].vertIndices != faces[i].vertIndices)
        {
            return false;
        }
    }
    stored.id = id;
    return true;
}

// Returns false, writing nothing, when the object cannot be opened. The vertex count is replaced
// by the snapshot's, and each UV is written with w 0.
bool UvSnapshotT::writeToObject(ObjectState& os, int channel, const Interval& validity) const
{
    ObjectWrapper wrapper;
    if (!openObject(wrapper, os))
    {
        return false;
    }
    wrapper.SetChannelSupport(channel, true);
    wrapper.SetNumMapVerts(channel, static_cast<int>(vertices.size()));
    for (std::size_t m = 0; m < vertices.size(); ++m)
    {
        const nelcore::UvVertT& vertex = vertices[m];
        wrapper.SetMapVert(channel, static_cast<int>(m), UVVert(vertex.m_UvCoords[0], vertex.m_UvCoords[1], 0.0f));
    }
    // Only faces present in both the snapshot and the object are written.
    const int faceCount = std::min(static_cast<int>(faces.size()), wrapper.NumFaces());
    for (int i = 0; i < faceCount; ++i)
    {
        // Refused (and left alone) when the face's corner count differs from the snapshot's.
        wrapper.SetMapFace(channel, i, faces[static_cast<std::size_t>(i)].vertIndices);
    }
    os.obj->SetChannelValidity(TEXMAP_CHAN_NUM, validity);
    return true;
}

// Failure returns an empty snapshot, never null.
std::unique_ptr<UvSnapshotT> readUvSnapshot(ObjectState& os, int channel)
{
    auto snapshot = std::make_unique<UvSnapshotT>();
    ObjectWrapper wrapper;
    if (!openObject(wrapper, os) || !wrapper.GetChannelSupport(channel))
    {
        return snapshot;
    }
    const BitArray selection = wrapper.GetFaceSel();
    const int faceCount = wrapper.NumFaces();
    const int mapVertCount = wrapper.NumMapVerts(channel);
    MadeVerticesT made(mapVertCount);
    snapshot->faces.resize(static_cast<std::size_t>(faceCount));
    for (int i = 0; i < faceCount; ++i)
    {
        UvSnapshotFaceT& face = snapshot->faces[static_cast<std::size_t>(i)];
        face.selected = selection[static_cast<std::size_t>(i)];
        face.hidden = wrapper.GetFaceHidden(i) != 0;
        if (!face.hidden)
        {
            ++snapshot->visibleFaceCount;
        }
        const GenFace mapFace = wrapper.GetMapFace(channel, i);
        face.vertIndices.reserve(static_cast<std::size_t>(mapFace.numVerts));
        for (int corner = 0; corner < mapFace.numVerts; ++corner)
        {
            const int m = mapFace.verts[corner];
            // An out-of-range map index discards everything read so far and returns a fresh empty
            // snapshot, so no partial snapshot escapes.
            if (m < 0 || m >= mapVertCount)
            {
                return std::make_unique<UvSnapshotT>();
            }
            int vertex = made.reusable(m, face.vertIndices);
            if (vertex < 0)
            {
                const UVVert uv = wrapper.GetMapVert(channel, m);
                vertex = static_cast<int>(snapshot->vertices.size());
                snapshot->vertices.emplace_back(uv.x, uv.y);
                made.record(m, vertex);
            }
            face.vertIndices.push_back(vertex);
        }
    }
    // The channel and object type are set only after a full read, so empty results keep their
    // defaults.
    snapshot->mapChannel = channel;
    snapshot->objectType = objectTypeOf(os.obj);
    return snapshot;
}

// Each mt19937 output fits in 32 bits, so the two halves do not overlap. For example, high 1 and
// low 2 give 0x100000002.
std::uint64_t randomSnapshotId()
{
    std::random_device device;
    std::mt19937 generator(device());
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    return (high << 32) | low;
}

} // namespace nelmora
