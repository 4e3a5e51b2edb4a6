#include "obj_io.h"

#include <hostsdk/object_wrapper.h>

#include <tiny_obj_loader.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace nelhost
{

PolyObject* readObjFile(const std::string& path)
{
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, config))
    {
        throw std::runtime_error("cannot read " + path + ": " + reader.Error());
    }
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const std::size_t vertexCount = attrib.vertices.size() / 3;
    const std::size_t uvCount = attrib.texcoords.size() / 2;

    auto* object = new PolyObject;
    MeshData& mesh = object->mesh;
    for (std::size_t i = 0; i < vertexCount; ++i)
    {
        mesh.verts.emplace_back(attrib.vertices[3 * i], attrib.vertices[3 * i + 1], attrib.vertices[3 * i + 2]);
    }
    MapChannel uvs;
    for (std::size_t i = 0; i < uvCount; ++i)
    {
        uvs.verts.emplace_back(attrib.texcoords[2 * i], attrib.texcoords[2 * i + 1], 0.0f);
    }
    bool everyCornerMapped = uvCount > 0;
    for (const tinyobj::shape_t& shape : reader.GetShapes())
    {
        std::size_t offset = 0;
        const auto& sizes = shape.mesh.num_face_vertices;
        for (std::size_t f = 0; f < sizes.size(); ++f)
        {
            std::vector<int> corners;
            std::vector<int> mapCorners;
            for (std::size_t c = 0; c < sizes[f]; ++c)
            {
                const tinyobj::index_t& index = shape.mesh.indices.at(offset + c);
                corners.push_back(index.vertex_index);
                mapCorners.push_back(index.texcoord_index);
                everyCornerMapped = everyCornerMapped && index.texcoord_index >= 0;
            }
            offset += sizes[f];
            const int face = mesh.addFace(corners);
            const int material = f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
            mesh.mtlIds[static_cast<std::size_t>(face)] = static_cast<MtlID>(material < 0 ? 0 : material);
            uvs.faces.push_back(std::move(mapCorners));
        }
    }
    if (everyCornerMapped)
    {
        mesh.maps[1] = std::move(uvs);
    }
    if (mesh.faces.empty() || !mesh.isConsistent())
    {
        delete object;
        throw std::runtime_error(path + ": no usable faces");
    }
    return object;
}

void writeObjFile(const std::string& path, const std::string& name, ObjectState& os, int channel)
{
    ObjectWrapper wrapper;
    if (!wrapper.Init(0, os, true))
    {
        throw std::runtime_error("cannot open the object " + name);
    }
    std::ofstream out(path);
    if (!out)
    {
        throw std::runtime_error("cannot write " + path);
    }
    char line[200];
    out << "o " << name << "\n";
    const Point3* verts = wrapper.Verts();
    for (int i = 0; i < wrapper.NumVerts(); ++i)
    {
        std::snprintf(line, sizeof(line), "v %.6f %.6f %.6f\n", verts[i].x, verts[i].y, verts[i].z);
        out << line;
    }
    const bool mapped = wrapper.GetChannelSupport(channel) != FALSE;
    for (int m = 0; mapped && m < wrapper.NumMapVerts(channel); ++m)
    {
        const UVVert uv = wrapper.GetMapVert(channel, m);
        std::snprintf(line, sizeof(line), "vt %.7f %.7f\n", uv.x, uv.y);
        out << line;
    }
    for (int i = 0; i < wrapper.NumFaces(); ++i)
    {
        const GenFace face = wrapper.GetFace(i);
        const GenFace mapFace = mapped ? wrapper.GetMapFace(channel, i) : GenFace();
        out << "f";
        for (int c = 0; c < face.numVerts; ++c)
        {
            out << " " << face.verts[c] + 1;
            if (c < mapFace.numVerts)
            {
                out << "/" << mapFace.verts[c] + 1;
            }
        }
        out << "\n";
    }
    if (!out.flush())
    {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace nelhost
