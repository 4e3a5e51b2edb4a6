// The modifier's copy of an object's mesh: faces with their material ids, vertex positions and,
// built on first use, the mesh parts (groups of faces connected through shared vertices).
#pragma once

#include <hostsdk/geom.h>
#include <hostsdk/object.h>

#include <map>
#include <memory>
#include <vector>

namespace nelmora
{

struct MeshFaceT
{
    std::vector<int> vertIndices; // into MeshSnapshotT::vertices, in corner order
    MtlID materialId = 0;
};

struct MeshPartsT
{
    int partCount = 0;
    std::map<int, int> faceToPart;
    // Per vertex index, the faces that use it in increasing order.
    std::map<int, std::vector<int>> vertexToFaces;
};

struct MeshSnapshotT
{
    MeshSnapshotT() = default;
    // Deep copy, mesh parts included.
    MeshSnapshotT(const MeshSnapshotT& other);
    MeshSnapshotT& operator=(const MeshSnapshotT&) = delete;

    // Numbers the mesh parts 0, 1, ... in the order of each part's smallest face index; nothing
    // when they are already built.
    void buildMeshParts();

    std::vector<MeshFaceT> faces;  // in the object's face order
    std::vector<Point3> vertices;
    std::unique_ptr<MeshPartsT> meshParts; // absent until buildMeshParts
};

// Reads the faces, material ids and vertex positions of the object of `os` (converting it to a
// triangle mesh when it is not a mesh object; see openObject). An object that cannot be opened
// gives an empty snapshot.
std::unique_ptr<MeshSnapshotT> readMeshSnapshot(ObjectState& os);

} // namespace nelmora
