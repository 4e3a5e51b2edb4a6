// Runs the engine's topology on the UVs of an OBJ file through the operation entry and prints one
// line: islands, islands refused with their reason, invalid faces, result code and time.
// Usage: obj_topology FILE.obj [--opcode N] [--level L]
#include "capturing_handler.h"

#include <nelcore/codes.h>
#include <nelcore/operation.h>
#include <nelcore/uv_data.h>

#include <tiny_obj_loader.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace nelcore;

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FILE.obj [--opcode N] [--level L]\n", argv[0]);
        return 2;
    }
    int opcode = OP_VALIDATE_UVS;
    int level = 3;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];
        (flag == "--opcode" ? opcode : level) = std::atoi(argv[i + 1]);
    }

    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(argv[1], config))
    {
        std::printf("%s: unreadable: %s\n", argv[1], reader.Error().c_str());
        return 1;
    }
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    const std::size_t uvCount = attrib.texcoords.size() / 2;
    std::vector<UvVertT> verts;
    for (std::size_t t = 0; t < uvCount; ++t)
    {
        verts.emplace_back(attrib.texcoords[2 * t], attrib.texcoords[2 * t + 1]);
    }
    // One UV vertex per texture coordinate; faces without a full, repeat-free set of them are left out.
    std::vector<UvFaceT> faces;
    std::size_t skipped = 0;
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
    if (faces.empty())
    {
        std::printf("%s: no UV faces\n", argv[1]);
        return 0;
    }

    CapturingHandler handler;
    NelOperationInputT input = handledRecord(opcode, handler);
    input.m_TopoAnalysisLevel = level;
    input.m_UvData.m_FaceCount = faces.size();
    input.m_UvData.m_pFaceArray = faces.data();
    input.m_UvData.m_VertCount = verts.size();
    input.m_UvData.m_pVertArray = verts.data();
    const auto start = std::chrono::steady_clock::now();
    int result = GENERAL_ERROR;
    {
        NelOperationT operation(input);
        result = operation.entry();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    long long islands = -1;
    std::string refused = "none";
    long long invalidFaces = -1;
    for (NelMessageT* message : handler.messages)
    {
        if (auto* m = dynamic_cast<NelIslandsMessageT*>(message))
            islands = static_cast<long long>(m->m_Islands.size());
        if (auto* m = dynamic_cast<NelInvalidIslandIndiciesMessageT*>(message))
        {
            refused = std::to_string(m->m_IslandIndices.size()) +
                      (m->m_InvalidityKind == INVALID_TOPOLOGY ? " (invalid topology:" : " (inconsistent parameter:");
            for (std::size_t k = 0; k < m->m_IslandIndices.size() && k < 8; ++k)
                refused += " " + std::to_string(m->m_IslandIndices[k]);
            refused += m->m_IslandIndices.size() > 8 ? " ...)" : ")";
        }
        if (auto* m = dynamic_cast<NelInvalidFacesMessageT*>(message))
            invalidFaces = m->m_InvalidFaceCount;
    }
    std::printf("%s: faces %zu (skipped %zu) islands %lld refused %s invalid-faces %lld result %d time %.3fs\n", argv[1],
                faces.size(), skipped, islands, refused.c_str(), invalidFaces, result, seconds);
    return 0;
}
