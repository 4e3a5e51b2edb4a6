/*
 * Copies an object's faces, material ids and vertices into a snapshot, and on request groups the
 * faces into parts that share vertices. buildMeshParts maps each vertex to the faces that use it,
 * then floods from the smallest unvisited face through the faces that share its vertices. Each
 * face ends up in exactly one part.
 */
#include "mesh_snapshot.h"

#include "object_access.h"

#include <hostsdk/object_wrapper.h>

#include <set>

namespace nelmora
{

MeshSnapshotT::MeshSnapshotT(const MeshSnapshotT& other)
    : faces(other.faces), vertices(other.vertices),
      meshParts(other.meshParts ? std::make_unique<MeshPartsT>(*other.meshParts) : nullptr)
{
}

void MeshSnapshotT::buildMeshParts()
{
    if (meshParts)
    {
        return;
    }
    auto parts = std::make_unique<MeshPartsT>();
    const int faceCount = static_cast<int>(faces.size());
    for (int f = 0; f < faceCount; ++f)
    {
        for (int v : faces[static_cast<std::size_t>(f)].vertIndices)
        {
            // f rises, so each vertex's face list is in increasing order.
            parts->vertexToFaces[v].push_back(f);
        }
    }
    std::set<int> unvisited;
    for (int f = 0; f < faceCount; ++f)
    {
        // Faces arrive in ascending order, so the end hint places each one directly.
        unvisited.insert(unvisited.end(), f);
    }
    int part = 0;
    std::set<int> work;
    while (!unvisited.empty())
    {
        work.insert(*unvisited.begin());
        unvisited.erase(unvisited.begin());
        while (!work.empty())
        {
            const int f = *work.begin();
            work.erase(work.begin());
            parts->faceToPart[f] = part;
            for (int v : faces[static_cast<std::size_t>(f)].vertIndices)
            {
                for (int g : parts->vertexToFaces[v])
                {
                    // erase answers 1 only for a face not yet queued, so each face enters work
                    // once. Example: faces {0,1,2}, {5,6,7}, {2,3,4} make part 0 from faces 0 and
                    // 2 and part 1 from face 1.
                    if (unvisited.erase(g) != 0)
                    {
                        work.insert(g);
                    }
                }
            }
        }
        ++part;
    }
    parts->partCount = part;
    meshParts = std::move(parts);
}

std::unique_ptr<MeshSnapshotT> readMeshSnapshot(ObjectState& os)
{
    auto snapshot = std::make_unique<MeshSnapshotT>();
    ObjectWrapper wrapper;
    if (!openObject(wrapper, os))
    {
        // An object that cannot be opened gives an empty snapshot.
        return snapshot;
    }
    const int faceCount = wrapper.NumFaces();
    snapshot->faces.resize(static_cast<std::size_t>(faceCount));
    for (int i = 0; i < faceCount; ++i)
    {
        const GenFace face = wrapper.GetFace(i);
        MeshFaceT& out = snapshot->faces[static_cast<std::size_t>(i)];
        out.vertIndices.assign(face.verts, face.verts + face.numVerts);
        out.materialId = wrapper.GetMtlID(i);
    }
    const Point3* verts = wrapper.Verts();
    // With no vertex array, the faces are still filled but the vertex list stays empty.
    if (verts != nullptr)
    {
        snapshot->vertices.assign(verts, verts + wrapper.NumVerts());
    }
    return snapshot;
}

} // namespace nelmora
