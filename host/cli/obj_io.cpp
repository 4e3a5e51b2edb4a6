/*
 * Builds a host mesh from one object of a parsed OBJ file and later copies the evaluated mesh's
 * UVs back into that file. buildMeshObject renumbers the object's file positions and UVs into
 * dense local indices and returns, through meshFaces, the file face behind each mesh face.
 * takeMeshUvs relies on that list: mesh face i must still be file face meshFaces[i].
 * buildMeshObject must therefore run first, and its meshFaces must be passed on unchanged.
 */
#include "obj_io.h"

#include <hostsdk/object_wrapper.h>

#include <unordered_map>

namespace nelhost
{

namespace
{

// Lines about single faces stop after this many; the rest are counted.
constexpr std::size_t faceNoteLimit = 10;

// The local index of a file index, made on first use.
int localIndex(std::unordered_map<int, int>& map, int fileIndex)
{
    // map.size() is read before the insert, so a new file index gets the next dense number and a
    // known one keeps its own. File indices 7, 3, 7 give 0, 1, 0.
    return map.emplace(fileIndex, static_cast<int>(map.size())).first->second;
}

} // namespace

PolyObject* buildMeshObject(const ObjFileT& file, const ObjObjectT& object, int channel,
                            std::vector<std::size_t>& meshFaces, std::vector<std::string>& notes)
{
    const std::vector<ObjFaceT>& faces = file.faces();
    // This first pass only decides whether any polygon has UVs, because that choice fixes which
    // faces the second pass keeps.
    bool anyMapped = false;
    std::size_t notPolygons = 0;
    for (std::size_t f : object.faces)
    {
        if (faces[f].verts.size() < 3)
        {
            if (++notPolygons <= faceNoteLimit)
            {
                notes.push_back("line " + std::to_string(faces[f].line) + ": a face of " +
                                std::to_string(faces[f].verts.size()) +
                                (faces[f].verts.size() == 1 ? " corner" : " corners") +
                                " is no polygon; it is written back as it is, not packed");
            }
            continue;
        }
        // Only polygons count, so UVs on a dropped face of one or two corners never switch on
        // mapping.
        anyMapped = anyMapped || !faces[f].uvs.empty();
    }
    if (notPolygons > faceNoteLimit)
    {
        notes.push_back(std::to_string(notPolygons - faceNoteLimit) +
                        " more faces of fewer than three corners");
    }

    auto* mesh = new PolyObject;
    MeshData& data = mesh->mesh;
    MapChannel uvs;
    std::unordered_map<int, int> localVerts;
    std::unordered_map<int, int> localUvs;
    std::size_t unmapped = 0;
    meshFaces.clear();
    for (std::size_t f : object.faces)
    {
        const ObjFaceT& face = faces[f];
        if (face.verts.size() < 3)
        {
            continue;
        }
        // Once the object is mapped, every mesh face needs a map face, so uvs.faces stays parallel
        // to the mesh faces.
        if (anyMapped && face.uvs.empty())
        {
            ++unmapped;
            continue;
        }
        std::vector<int> corners;
        corners.reserve(face.verts.size());
        for (int v : face.verts)
        {
            corners.push_back(localIndex(localVerts, v));
        }
        const int meshFace = data.addFace(corners);
        // The material goes to the index addFace returned, not to the file face index f.
        data.mtlIds[static_cast<std::size_t>(meshFace)] = static_cast<MtlID>(face.material);
        if (anyMapped)
        {
            std::vector<int> mapCorners;
            mapCorners.reserve(face.uvs.size());
            for (int t : face.uvs)
            {
                mapCorners.push_back(localIndex(localUvs, t));
            }
            uvs.faces.push_back(std::move(mapCorners));
        }
        meshFaces.push_back(f);
    }
    // Local numbers run from 0 to size-1 with no gaps, so resizing and then filling by local
    // number sets every vertex.
    data.verts.resize(localVerts.size());
    for (const auto& [fileIndex, local] : localVerts)
    {
        const auto& p = file.positions()[static_cast<std::size_t>(fileIndex)];
        data.verts[static_cast<std::size_t>(local)] = Point3(p[0], p[1], p[2]);
    }
    if (anyMapped)
    {
        uvs.verts.resize(localUvs.size());
        for (const auto& [fileIndex, local] : localUvs)
        {
            const ObjUvT& uv = file.uvs()[static_cast<std::size_t>(fileIndex)];
            uvs.verts[static_cast<std::size_t>(local)] = UVVert(uv[0], uv[1], 0.0f);
        }
        // The channel is written only for a mapped object; otherwise the mesh has no map in it.
        data.maps[channel] = std::move(uvs);
    }
    if (unmapped > 0)
    {
        notes.push_back(std::to_string(unmapped) + (unmapped == 1 ? " face" : " faces") +
                        " without texture coordinates " + (unmapped == 1 ? "is" : "are") + " left as " +
                        (unmapped == 1 ? "it is" : "they are"));
    }
    return mesh;
}

bool takeMeshUvs(ObjectState& os, int channel, const std::vector<std::size_t>& meshFaces, ObjFileT& file)
{
    // buildMeshObject keeps only faces with UVs when any has them, so the first mesh face tells
    // for all.
    if (meshFaces.empty() || file.faces()[meshFaces[0]].uvs.empty())
    {
        return true; // the object had no UVs to give back
    }
    ObjectWrapper wrapper;
    // The face counts must be equal so that map face i lines up with meshFaces[i].
    if (!wrapper.Init(0, os, true) || wrapper.GetChannelSupport(channel) == FALSE ||
        wrapper.NumFaces() != static_cast<int>(meshFaces.size()))
    {
        return false;
    }
    const int mapVerts = wrapper.NumMapVerts(channel);
    std::vector<std::vector<ObjUvT>> taken(meshFaces.size());
    for (std::size_t i = 0; i < meshFaces.size(); ++i)
    {
        const GenFace mapFace = wrapper.GetMapFace(channel, static_cast<int>(i));
        // A different corner count could not be written back in place of the file face's UV
        // corners.
        if (mapFace.numVerts != static_cast<int>(file.faces()[meshFaces[i]].uvs.size()))
        {
            return false;
        }
        for (int c = 0; c < mapFace.numVerts; ++c)
        {
            const int m = mapFace.verts[c];
            if (m < 0 || m >= mapVerts)
            {
                return false;
            }
            const UVVert uv = wrapper.GetMapVert(channel, m);
            taken[i].push_back({uv.x, uv.y});
        }
    }
    // Every face is checked before any is written, so an early false leaves the file unchanged.
    for (std::size_t i = 0; i < meshFaces.size(); ++i)
    {
        file.setFaceUvs(meshFaces[i], taken[i]);
    }
    return true;
}

} // namespace nelhost
