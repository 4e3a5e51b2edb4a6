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

// The snapshot vertices made for each map vertex, in the order made. Most map vertices get one;
// only a map vertex that some face uses at several corners gets more, kept apart. A face takes the
// first one it does not use yet at each corner, so the ones it uses are always the first few made:
// how many it has taken says which comes next, with no search of its corners.
class MadeVerticesT
{
public:
    explicit MadeVerticesT(int mapVertCount)
        : m_First(static_cast<std::size_t>(mapVertCount), -1), m_Face(static_cast<std::size_t>(mapVertCount), -1),
          m_Taken(static_cast<std::size_t>(mapVertCount), 0)
    {
    }

    // Takes, for the next corner of face `face` at map vertex m, the first vertex made for m that
    // the face does not use yet; -1 when it uses them all (then record a new one for m).
    int take(int m, int face)
    {
        const std::size_t i = static_cast<std::size_t>(m);
        if (m_Face[i] != face)
        {
            m_Face[i] = face;
            m_Taken[i] = 0;
        }
        const std::size_t taken = static_cast<std::size_t>(m_Taken[i]++);
        if (taken == 0)
        {
            return m_First[i];
        }
        const auto more = m_More.find(m);
        return more != m_More.end() && taken - 1 < more->second.size() ? more->second[taken - 1] : -1;
    }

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
    std::vector<int> m_Face;   // per map vertex, the last face that took one of its vertices
    std::vector<int> m_Taken;  // how many that face took
};

} // namespace

UvSnapshotT::UvSnapshotT() : id(randomSnapshotId()) {}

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

namespace
{

// Writes every snapshot vertex as a map vertex and every face over them: for results whose placed
// faces are not known (kept by older versions).
void writeWholeChannel(const UvSnapshotT& snapshot, ObjectWrapper& wrapper, int channel)
{
    wrapper.SetNumMapVerts(channel, static_cast<int>(snapshot.vertices.size()));
    for (std::size_t m = 0; m < snapshot.vertices.size(); ++m)
    {
        const nelcore::UvVertT& vertex = snapshot.vertices[m];
        wrapper.SetMapVert(channel, static_cast<int>(m), UVVert(vertex.m_UvCoords[0], vertex.m_UvCoords[1], 0.0f));
    }
    const int faceCount = std::min(static_cast<int>(snapshot.faces.size()), wrapper.NumFaces());
    for (int i = 0; i < faceCount; ++i)
    {
        // Refused (and left alone) when the face's corner count differs from the snapshot's.
        wrapper.SetMapFace(channel, i, snapshot.faces[static_cast<std::size_t>(i)].vertIndices);
    }
}

// Writes the placed faces of the snapshot over the object's own channel and leaves every other
// face, with its map vertices, as the object brought it. A map vertex that only placed faces use
// takes its snapshot vertex's place; where it is shared with a face that stays, or stands for two
// snapshot vertices, the placed faces get a map vertex of their own. The third coordinate of a
// moved map vertex is kept.
void writePlacedFaces(const UvSnapshotT& snapshot, ObjectWrapper& wrapper, int channel)
{
    const int faceCount = std::min(static_cast<int>(snapshot.faces.size()), wrapper.NumFaces());
    const int mapVertCount = wrapper.NumMapVerts(channel);
    const auto placed = [&](int face) { return snapshot.placedFaces[static_cast<std::size_t>(face)] != 0; };
    const auto valid = [&](int m) { return m >= 0 && m < mapVertCount; };

    std::vector<char> kept(static_cast<std::size_t>(mapVertCount), 0);
    for (int i = 0; i < faceCount; ++i)
    {
        if (!placed(i))
        {
            const GenFace mapFace = wrapper.GetMapFace(channel, i);
            for (int c = 0; c < mapFace.numVerts; ++c)
            {
                if (valid(mapFace.verts[c]))
                {
                    kept[static_cast<std::size_t>(mapFace.verts[c])] = 1;
                }
            }
        }
    }

    std::vector<int> writtenFrom(static_cast<std::size_t>(mapVertCount), -1); // snapshot vertex
    std::vector<int> ownMapVertex(snapshot.vertices.size(), -1);
    std::vector<UVVert> added;
    std::vector<std::pair<int, std::vector<int>>> newFaces;
    for (int i = 0; i < faceCount; ++i)
    {
        const std::vector<int>& corners = snapshot.faces[static_cast<std::size_t>(i)].vertIndices;
        const GenFace mapFace = wrapper.GetMapFace(channel, i);
        if (!placed(i) || mapFace.numVerts != static_cast<int>(corners.size()))
        {
            continue;
        }
        std::vector<int> mapCorners(corners.size());
        for (std::size_t c = 0; c < corners.size(); ++c)
        {
            const int m = mapFace.verts[c];
            const int v = corners[c];
            if (v < 0 || v >= static_cast<int>(snapshot.vertices.size()))
            {
                mapCorners.clear();
                break;
            }
            const nelcore::UvVertT& vertex = snapshot.vertices[static_cast<std::size_t>(v)];
            const float w = valid(m) ? wrapper.GetMapVert(channel, m).z : 0.0f;
            const UVVert uv(vertex.m_UvCoords[0], vertex.m_UvCoords[1], w);
            if (valid(m) && kept[static_cast<std::size_t>(m)] == 0 &&
                (writtenFrom[static_cast<std::size_t>(m)] < 0 || writtenFrom[static_cast<std::size_t>(m)] == v))
            {
                writtenFrom[static_cast<std::size_t>(m)] = v;
                wrapper.SetMapVert(channel, m, uv);
                mapCorners[c] = m;
                continue;
            }
            int& own = ownMapVertex[static_cast<std::size_t>(v)];
            if (own < 0)
            {
                own = mapVertCount + static_cast<int>(added.size());
                added.push_back(uv);
            }
            mapCorners[c] = own;
        }
        if (!mapCorners.empty())
        {
            newFaces.emplace_back(i, std::move(mapCorners));
        }
    }
    wrapper.SetNumMapVerts(channel, mapVertCount + static_cast<int>(added.size()));
    for (std::size_t k = 0; k < added.size(); ++k)
    {
        wrapper.SetMapVert(channel, mapVertCount + static_cast<int>(k), added[k]);
    }
    for (const auto& [face, mapCorners] : newFaces)
    {
        wrapper.SetMapFace(channel, face, mapCorners);
    }
}

} // namespace

bool UvSnapshotT::writeToObject(ObjectState& os, int channel, const Interval& validity) const
{
    ObjectWrapper wrapper;
    if (!openObject(wrapper, os))
    {
        return false;
    }
    if (placedFaces.size() == faces.size() && wrapper.GetChannelSupport(channel))
    {
        writePlacedFaces(*this, wrapper, channel);
    }
    else
    {
        wrapper.SetChannelSupport(channel, true);
        writeWholeChannel(*this, wrapper, channel);
    }
    os.obj->SetChannelValidity(TEXMAP_CHAN_NUM, validity);
    return true;
}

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
            if (m < 0 || m >= mapVertCount)
            {
                return std::make_unique<UvSnapshotT>();
            }
            int vertex = made.take(m, i);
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
    snapshot->mapChannel = channel;
    snapshot->objectType = objectTypeOf(os.obj);
    return snapshot;
}

std::uint64_t randomSnapshotId()
{
    std::random_device device;
    std::mt19937 generator(device());
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    return (high << 32) | low;
}

} // namespace nelmora
