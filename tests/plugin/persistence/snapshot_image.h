// Test helpers: UV snapshot bodies of the scene laid down item by item, in the current form and in
// the form written before 2.2.0, from a plain description of the snapshot.
#pragma once

#include "scene_image.h"

#include "plugin/modifier/uv_snapshot.h"

#include <memory>
#include <vector>

namespace nelmora::test
{

struct FaceSpecT
{
    int flags; // current form: bit 0 selected, bit 1 hidden
    std::vector<int> indices;
};

struct VertexSpecT
{
    int controlId;
    float u, v;
};

struct SnapshotSpecT
{
    std::vector<VertexSpecT> vertices;
    std::vector<FaceSpecT> faces;
    int mapChannel;
    int objectType;
    float aspectRatio;
    std::uint64_t id;
};

// Four vertices, four faces with every combination of flags.
inline SnapshotSpecT sampleSpec(std::uint64_t id, float shift = 0.0f)
{
    return {{{10, 0.0f + shift, 0.0f}, {11, 1.0f + shift, 0.0f}, {12, 0.0f + shift, 1.0f}, {13, 1.0f + shift, 1.0f}},
            {{1, {0, 1, 2}}, {2, {2, 1, 3}}, {3, {3, 0, 2}}, {0, {1, 3, 0}}},
            3,
            2,
            1.5f,
            id};
}

inline std::unique_ptr<UvSnapshotT> snapshotOf(const SnapshotSpecT& desc)
{
    auto snapshot = std::make_unique<UvSnapshotT>();
    for (const VertexSpecT& v : desc.vertices)
    {
        snapshot->vertices.emplace_back(v.u, v.v);
        snapshot->vertices.back().m_ControlId = v.controlId;
    }
    for (const FaceSpecT& f : desc.faces)
    {
        snapshot->faces.push_back({(f.flags & 1) != 0, (f.flags & 2) != 0, f.indices});
        snapshot->visibleFaceCount += (f.flags & 2) != 0 ? 0 : 1;
    }
    snapshot->mapChannel = desc.mapChannel;
    snapshot->objectType = desc.objectType;
    snapshot->aspectRatio = desc.aspectRatio;
    snapshot->id = desc.id;
    return snapshot;
}

inline ImageT verticesImage(const std::vector<VertexSpecT>& vertices)
{
    ImageT image;
    image.u64(vertices.size());
    for (const VertexSpecT& v : vertices)
    {
        image.i32(v.controlId).f32(v.u).f32(v.v);
    }
    return image;
}

// The current form of a snapshot body, laid down item by item.
inline ImageT currentBody(const SnapshotSpecT& desc)
{
    ImageT image = verticesImage(desc.vertices);
    image.u64(desc.faces.size());
    for (const FaceSpecT& f : desc.faces)
    {
        image.i32(f.flags).u64(f.indices.size());
        for (int index : f.indices)
        {
            image.i32(index);
        }
    }
    return image.i32(desc.mapChannel).i32(desc.objectType).f32(desc.aspectRatio).u64(desc.id);
}

// The form written before 2.2.0: stored face indices, a selection list, no flags and no id.
inline ImageT olderBody(const SnapshotSpecT& desc, const std::vector<int>& selection, int firstFaceIndex = 0)
{
    ImageT image = verticesImage(desc.vertices);
    image.u64(desc.faces.size());
    for (std::size_t i = 0; i < desc.faces.size(); ++i)
    {
        image.i32(firstFaceIndex + static_cast<int>(i)).u64(desc.faces[i].indices.size());
        for (int index : desc.faces[i].indices)
        {
            image.i32(index);
        }
    }
    image.i32(static_cast<int>(selection.size()));
    for (int entry : selection)
    {
        image.i32(entry);
    }
    return image.i32(desc.mapChannel).i32(desc.objectType).f32(desc.aspectRatio);
}

// A mesh snapshot body of two triangles with material ids.
inline ImageT meshBody()
{
    return ImageT().u64(2).u64(3).i32(0).i32(1).i32(2).u16(4).u64(3).i32(2).i32(1).i32(3).u16(5);
}

} // namespace nelmora::test
