// The UV map of an OBJ file as engine input: one UV vertex per texture coordinate (with the 3D
// position of a corner that uses it), one UV face per polygon whose corners all carry distinct
// texture coordinates; other polygons are counted and left out.
#pragma once

#include "tests/engine/operation/uv_mesh_fixture.h"

#include <nelcore/uv_data.h>

#include <tiny_obj_loader.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace nelcore::tools
{

// Appends the file's UV map to mesh and adds the polygons left out to skipped. Returns false, with
// the reader's message in error, when the file cannot be read or parsed.
inline bool loadObjUvMesh(const std::string& path, testing::UvMeshFixture& mesh, std::size_t& skipped,
                          std::string& error)
{
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, config))
    {
        error = reader.Error();
        return false;
    }
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const std::size_t uvCount = attrib.texcoords.size() / 2;
    std::vector<UvVertT>& verts = mesh.verts;
    for (std::size_t t = 0; t < uvCount; ++t)
    {
        verts.emplace_back(attrib.texcoords[2 * t], attrib.texcoords[2 * t + 1]);
    }
    std::vector<UvFaceT>& faces = mesh.faces;
    for (const tinyobj::shape_t& shape : reader.GetShapes())
    {
        std::size_t offset = 0;
        for (unsigned char corners : shape.mesh.num_face_vertices)
        {
            std::set<int> seen;
            UvFaceT face(static_cast<int>(faces.size()));
            bool usable = corners >= 3;
            for (std::size_t k = 0; k < corners; ++k)
            {
                const tinyobj::index_t& index = shape.mesh.indices[offset + k];
                const int t = index.texcoord_index;
                usable = usable && t >= 0 && static_cast<std::size_t>(t) < uvCount && seen.insert(t).second;
                if (usable)
                {
                    face.m_VertIndices.pushBack(t);
                    if (index.vertex_index >= 0 && 3 * static_cast<std::size_t>(index.vertex_index) + 2 < attrib.vertices.size())
                    {
                        for (int c = 0; c < 3; ++c)
                            verts[static_cast<std::size_t>(t)].m_Vert3dCoords[c] = attrib.vertices[3 * index.vertex_index + c];
                    }
                }
            }
            offset += corners;
            if (usable)
                faces.push_back(face);
            else
                ++skipped;
        }
    }
    return true;
}

} // namespace nelcore::tools
