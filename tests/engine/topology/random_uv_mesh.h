// Seeded random small UV meshes with the shapes real models bring: collinear, repeated,
// coincident, folded and mirrored corners; faces with no area, corners a hair off a line and faces
// that name one UV vertex twice; shared and separate indices; copies of the islands turned and
// moved. Each comes as the plug-in hands it to the engine, and can be written as an OBJ file.
#pragma once

#include "tests/engine/operation/uv_mesh_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nelcore::testing
{

// A mesh as an exporter hands it over: UV positions, and faces over them that may name one
// position at two corners.
struct ExportedMeshT
{
    std::vector<std::pair<float, float>> positions;
    std::vector<std::vector<int>> faces;
};

// Draws a random mesh of 1 to 14 faces over a small pool of corner positions.
class ExportDrawT
{
public:
    explicit ExportDrawT(std::mt19937& random) : m_Random(random) {}

    ExportedMeshT draw()
    {
        drawPositions();
        // Shared indices: one vertex per position, faces join through them. Separate: every face
        // corner a position of its own, so equal positions stay apart in the topology.
        const bool shared = pick(2) == 0;
        drawFaces(shared ? 4 : 6);
        if (pick(4) == 0)
        {
            collapseACorner();
        }
        if (pick(4) == 0)
        {
            addAFaceAlongAnEdge();
        }
        mirror(pick(3));
        if (pick(3) == 0)
        {
            addATurnedCopy();
        }
        if (!shared)
        {
            for (std::vector<int>& face : m_Mesh.faces)
            {
                for (int& position : face)
                {
                    position = copyOf(position);
                }
            }
        }
        return std::move(m_Mesh);
    }

private:
    int pick(int n) { return static_cast<int>(m_Random() % static_cast<unsigned>(n)); }
    float coordinate() { return static_cast<float>(pick(1001)) / 1000.0f; }
    std::pair<float, float>& position(int index) { return m_Mesh.positions[static_cast<std::size_t>(index)]; }
    int addPosition(float u, float v)
    {
        m_Mesh.positions.emplace_back(u, v);
        return static_cast<int>(m_Mesh.positions.size()) - 1;
    }
    int copyOf(int index)
    {
        const auto [u, v] = position(index);
        return addPosition(u, v);
    }

    // Anywhere, on one line, on a coarse lattice (coincident and touching edges), very close to
    // one another, or within 1e-6 of one line.
    void drawPositions()
    {
        const int kind = pick(5);
        const int count = 3 + pick(6);
        const float ax = coordinate(), ay = coordinate(), bx = coordinate(), by = coordinate();
        const float length = std::max(std::hypot(bx - ax, by - ay), 1e-3f);
        const float acrossX = -(by - ay) / length, acrossY = (bx - ax) / length;
        for (int i = 0; i < count; ++i)
        {
            // Each coordinate drawn in its own statement, so that a seed makes the same mesh
            // whatever order a compiler evaluates arguments in.
            float u = 0.0f, v = 0.0f;
            switch (kind)
            {
            case 0:
                u = coordinate();
                v = coordinate();
                break;
            case 1:
            {
                const float t = static_cast<float>(pick(5)) / 4.0f;
                u = ax + t * (bx - ax);
                v = ay + t * (by - ay);
                break;
            }
            case 2:
                u = static_cast<float>(pick(3)) * 0.5f;
                v = static_cast<float>(pick(3)) * 0.5f;
                break;
            case 3:
                u = ax + static_cast<float>(pick(3)) * 1e-4f;
                v = ay + static_cast<float>(pick(3)) * 1e-4f;
                break;
            default:
            {
                const float t = coordinate();
                const float off = static_cast<float>(pick(5) - 2) * 5e-7f;
                u = ax + t * (bx - ax) + off * acrossX;
                v = ay + t * (by - ay) + off * acrossY;
                break;
            }
            }
            addPosition(u, v);
        }
    }

    // 1 to mostFaces faces of 3 to 5 distinct positions in random order.
    void drawFaces(int mostFaces)
    {
        const int count = static_cast<int>(m_Mesh.positions.size());
        const int faceCount = 1 + pick(mostFaces);
        for (int f = 0; f < faceCount; ++f)
        {
            const int corners = std::min(3 + pick(3), count);
            std::vector<int> order(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
            {
                order[static_cast<std::size_t>(i)] = i;
            }
            std::shuffle(order.begin(), order.end(), m_Random);
            order.resize(static_cast<std::size_t>(corners));
            m_Mesh.faces.push_back(order);
        }
    }

    std::vector<int>& someFace() { return m_Mesh.faces[static_cast<std::size_t>(pick(static_cast<int>(m_Mesh.faces.size())))]; }

    // A face names one position at two corners, as exporters write a collapsed corner.
    void collapseACorner()
    {
        std::vector<int>& face = someFace();
        const std::size_t k = static_cast<std::size_t>(pick(static_cast<int>(face.size())));
        face[k] = face[(k + 1 + static_cast<std::size_t>(pick(static_cast<int>(face.size()) - 1))) % face.size()];
    }

    // A face with no area along an edge of another: its two further corners lie on that edge, or
    // up to 3e-7 off it.
    void addAFaceAlongAnEdge()
    {
        const std::vector<int> face = someFace();
        const std::size_t k = static_cast<std::size_t>(pick(static_cast<int>(face.size())));
        const int a = face[k];
        const int b = face[(k + 1) % face.size()];
        auto along = [&](float t) {
            const auto [fx, fy] = position(a);
            const auto [tx, ty] = position(b);
            const float jitter = static_cast<float>(pick(5) - 2) * 1.5e-7f;
            return addPosition(fx + t * (tx - fx) + jitter, fy + t * (ty - fy) - jitter);
        };
        const int nearA = along(static_cast<float>(pick(3)) / 4.0f);
        const int nearB = along(1.0f - static_cast<float>(pick(3)) / 4.0f);
        m_Mesh.faces.push_back({a, nearA, nearB, b});
    }

    // Mode 1 or 2: the faces again with the opposite winding, over the same positions (1) or new
    // ones at the same places (2).
    void mirror(int mode)
    {
        const std::size_t count = m_Mesh.faces.size();
        for (std::size_t f = 0; mode > 0 && f < count && m_Mesh.faces.size() < 7; ++f)
        {
            std::vector<int> reversed(m_Mesh.faces[f].rbegin(), m_Mesh.faces[f].rend());
            for (int& position : reversed)
            {
                position = mode == 2 ? copyOf(position) : position;
            }
            m_Mesh.faces.push_back(std::move(reversed));
        }
    }

    // A copy of every face beside the mesh, turned by a multiple of 30 degrees: islands for Align
    // Similar to find.
    void addATurnedCopy()
    {
        const double angle = static_cast<double>(pick(12)) * 3.14159265358979 / 6.0;
        const double c = std::cos(angle), n = std::sin(angle);
        const std::size_t count = m_Mesh.faces.size();
        for (std::size_t f = 0; f < count; ++f)
        {
            std::vector<int> copy;
            for (int index : m_Mesh.faces[f])
            {
                const double u = position(index).first - 0.5;
                const double v = position(index).second - 0.5;
                copy.push_back(addPosition(static_cast<float>(1.7 + c * u - n * v), static_cast<float>(0.5 + n * u + c * v)));
            }
            m_Mesh.faces.push_back(std::move(copy));
        }
    }

    std::mt19937& m_Random;
    ExportedMeshT m_Mesh;
};

// The engine's mesh of an exported one, with vertices made as the plug-in makes them: one per
// position, and for a position that a face names again, a further vertex at the same place,
// shared by the faces that repeat that position too.
inline UvMeshFixture engineMesh(const ExportedMeshT& exported)
{
    UvMeshFixture mesh;
    std::vector<std::vector<int>> made(exported.positions.size());
    for (const std::vector<int>& corners : exported.faces)
    {
        UvFaceT& face = mesh.addFace({});
        for (int position : corners)
        {
            std::vector<int>& vertices = made[static_cast<std::size_t>(position)];
            auto unused = std::find_if(vertices.begin(), vertices.end(), [&](int vertex) {
                return std::find(face.m_VertIndices.begin(), face.m_VertIndices.end(), vertex) == face.m_VertIndices.end();
            });
            int vertex = unused != vertices.end() ? *unused : -1;
            if (vertex < 0)
            {
                const auto [u, v] = exported.positions[static_cast<std::size_t>(position)];
                vertex = mesh.addVertex(u, v);
                vertices.push_back(vertex);
            }
            face.m_VertIndices.pushBack(vertex);
        }
    }
    return mesh;
}

inline UvMeshFixture randomMesh(std::mt19937& random) { return engineMesh(ExportDrawT(random).draw()); }

// The mesh as an OBJ file that the command-line host reads: one position and one UV per vertex.
inline std::string objText(const UvMeshFixture& mesh)
{
    std::ostringstream out;
    out.precision(9);
    for (const UvVertT& vert : mesh.verts)
    {
        out << "v " << vert.m_UvCoords[0] << ' ' << vert.m_UvCoords[1] << " 0\n";
    }
    for (const UvVertT& vert : mesh.verts)
    {
        out << "vt " << vert.m_UvCoords[0] << ' ' << vert.m_UvCoords[1] << '\n';
    }
    for (const UvFaceT& face : mesh.faces)
    {
        out << 'f';
        for (int index : face.m_VertIndices)
        {
            out << ' ' << index + 1 << '/' << index + 1;
        }
        out << '\n';
    }
    return out.str();
}

} // namespace nelcore::testing
