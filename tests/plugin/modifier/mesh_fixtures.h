// Tiny meshes for the plug-in's tests.
#pragma once

#include <hostsdk/object.h>

#include <algorithm>
#include <vector>

using Corners = std::vector<std::vector<int>>;

// Fills `mesh` with `faces` (vertex i at (i, 2i, 0)) and map channel `channel` with `mapFaces`
// over `mapVerts`.
inline void fillMesh(MeshData& mesh, const Corners& faces, const Corners& mapFaces, const std::vector<UVVert>& mapVerts,
                     int channel = 1)
{
    int vertCount = 0;
    for (const auto& face : faces)
    {
        vertCount = std::max(vertCount, *std::max_element(face.begin(), face.end()) + 1);
    }
    for (int i = 0; i < vertCount; ++i)
    {
        mesh.verts.emplace_back(static_cast<float>(i), static_cast<float>(2 * i), 0.0f);
    }
    for (const auto& face : faces)
    {
        mesh.addFace(face);
    }
    MapChannel& map = mesh.maps[channel];
    map.verts = mapVerts;
    map.faces = mapFaces;
}

// A mesh object of type T (TriObject, PolyObject, PatchObject or ParametricObject).
template <typename T>
T* makeMeshObject(const Corners& faces, const Corners& mapFaces, const std::vector<UVVert>& mapVerts, int channel = 1)
{
    auto* object = new T;
    fillMesh(object->mesh, faces, mapFaces, mapVerts, channel);
    return object;
}

// Two triangles over a unit square, map channel 1 mirroring the vertices.
template <typename T = TriObject> T* makeSquare()
{
    return makeMeshObject<T>({{0, 1, 2}, {2, 1, 3}}, {{0, 1, 2}, {2, 1, 3}},
                             {UVVert(0, 0, 0), UVVert(1, 0, 0), UVVert(0, 1, 0), UVVert(1, 1, 0)});
}
