// Small UV meshes for engine tests: faces and vertices kept alive together, handed to the engine
// as a UvDataT.
#pragma once

#include <nelcore/uv_data.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace nelcore::testing
{

struct UvMeshFixture
{
    std::vector<UvVertT> verts;
    std::vector<UvFaceT> faces;

    int addVertex(float u, float v)
    {
        verts.emplace_back(u, v);
        return static_cast<int>(verts.size()) - 1;
    }

    UvFaceT& addFace(std::initializer_list<int> indices)
    {
        faces.emplace_back(static_cast<int>(faces.size()));
        for (int index : indices)
        {
            faces.back().m_VertIndices.pushBack(index);
        }
        return faces.back();
    }

    // A mesh of the given vertices and of faces over their indices.
    static UvMeshFixture of(const std::vector<std::pair<float, float>>& uvs,
                            const std::vector<std::vector<int>>& faceCorners)
    {
        UvMeshFixture mesh;
        for (const auto& [u, v] : uvs)
        {
            mesh.addVertex(u, v);
        }
        for (const std::vector<int>& corners : faceCorners)
        {
            UvFaceT& face = mesh.addFace({});
            for (int corner : corners)
            {
                face.m_VertIndices.pushBack(corner);
            }
        }
        return mesh;
    }

    // One face over new vertices at the given positions, in order.
    UvFaceT& addPolygon(std::initializer_list<std::pair<float, float>> corners)
    {
        UvFaceT& face = addFace({});
        for (const auto& [u, v] : corners)
        {
            face.m_VertIndices.pushBack(addVertex(u, v));
        }
        return face;
    }

    // A grid of columns x rows unit quads with its lower left corner at (x0, y0), sharing its
    // inner vertices; `skip` lists quads (column, row) to leave out.
    void addGrid(int columns, int rows, float x0, float y0, float size = 1.0f,
                 std::vector<std::pair<int, int>> skip = {})
    {
        const int base = static_cast<int>(verts.size());
        for (int j = 0; j <= rows; ++j)
        {
            for (int i = 0; i <= columns; ++i)
            {
                addVertex(x0 + static_cast<float>(i) * size, y0 + static_cast<float>(j) * size);
            }
        }
        auto at = [&](int i, int j) { return base + j * (columns + 1) + i; };
        for (int j = 0; j < rows; ++j)
        {
            for (int i = 0; i < columns; ++i)
            {
                bool skipped = false;
                for (auto [si, sj] : skip)
                {
                    skipped = skipped || (si == i && sj == j);
                }
                if (!skipped)
                {
                    addFace({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
                }
            }
        }
    }

    // Two triangles that share only their corner vertex 2, (1, 1).
    void addTrianglesSharingACorner()
    {
        const int base = static_cast<int>(verts.size());
        addVertex(0, 0);
        addVertex(1, 0);
        addVertex(1, 1);
        addVertex(2, 1);
        addVertex(2, 2);
        addFace({base, base + 1, base + 2});
        addFace({base + 2, base + 3, base + 4});
    }

    // A strip mapped twice with mirrored winding over the same four vertices, so that every UV
    // edge is used twice; from a real model.
    void addMirroredStrip()
    {
        const int base = static_cast<int>(verts.size());
        addVertex(0.647f, 0.998f);
        addVertex(0.973f, 0.998f);
        addVertex(0.642f, 0.987f);
        addVertex(0.977f, 0.987f);
        addFace({base, base + 1, base + 2});
        addFace({base + 3, base + 2, base + 1});
        addFace({base + 2, base + 1, base});
        addFace({base + 1, base + 2, base + 3});
    }

    UvDataT data()
    {
        UvDataT uv;
        uv.m_FaceCount = faces.size();
        uv.m_pFaceArray = faces.empty() ? nullptr : faces.data();
        uv.m_VertCount = verts.size();
        uv.m_pVertArray = verts.empty() ? nullptr : verts.data();
        return uv;
    }
};

} // namespace nelcore::testing
