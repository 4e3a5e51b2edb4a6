// Pack UVs from the modifier through the real engine.
#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"
#include "plugin/operation/op_executor.h"

#include <nelcore/codes.h>

#include <hostsdk/host_app.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <memory>

using namespace nelmora;

namespace
{

using TriangleT = std::array<std::array<float, 2>, 3>;

// A square island of two triangles at (x, y) with side `side`, and a mesh snapshot to match.
std::unique_ptr<NelModDataT> squareObject(float x, float y, float side)
{
    auto record = std::make_unique<NelModDataT>();
    auto uv = std::make_unique<UvSnapshotT>();
    auto mesh = std::make_unique<MeshSnapshotT>();
    // Corner order is bottom-left, bottom-right, top-left, top-right. Faces {0,1,2} and {2,1,3}
    // thus split the square along the diagonal from vertex 1 to vertex 2.
    const float corners[4][2] = {{x, y}, {x + side, y}, {x, y + side}, {x + side, y + side}};
    for (const auto& corner : corners)
    {
        uv->vertices.emplace_back(corner[0], corner[1]);
        // The mesh uses the UV corners with z = 0, so the 3D faces have the same shape and size as
        // the island.
        mesh->vertices.emplace_back(corner[0], corner[1], 0.0f);
    }
    for (const std::vector<int>& face : {std::vector<int>{0, 1, 2}, std::vector<int>{2, 1, 3}})
    {
        UvSnapshotFaceT uvFace;
        uvFace.vertIndices = face;
        uv->faces.push_back(uvFace);
        mesh->faces.push_back({face, 0});
    }
    uv->visibleFaceCount = 2;
    record->uvSnapshots[SNAPSHOT_ORIGINAL] = std::move(uv);
    record->meshSnapshot = std::move(mesh);
    return record;
}

// Reads the first three vertex indices of each face as one UV triangle; squareObject builds only
// triangles.
std::vector<TriangleT> trianglesOf(const UvSnapshotT& snapshot)
{
    std::vector<TriangleT> triangles;
    for (const UvSnapshotFaceT& face : snapshot.faces)
    {
        TriangleT triangle;
        for (std::size_t k = 0; k < 3; ++k)
        {
            const auto& vertex = snapshot.vertices[static_cast<std::size_t>(face.vertIndices[k])];
            triangle[k] = {vertex.m_UvCoords[0], vertex.m_UvCoords[1]};
        }
        triangles.push_back(triangle);
    }
    return triangles;
}

// True when the interiors of two triangles overlap by more than `tolerance` (separating axes).
bool overlap(const TriangleT& a, const TriangleT& b, float tolerance)
{
    for (const TriangleT* t : {&a, &b})
    {
        for (std::size_t i = 0; i < 3; ++i)
        {
            const auto& p = (*t)[i];
            const auto& q = (*t)[(i + 1) % 3];
            // (nx, ny) is the edge p→q turned by a quarter turn. For the edge (0,0)→(1,0) it is
            // (0,-1). It is not normalized, so the tolerance scales with the edge's length.
            const float nx = q[1] - p[1];
            const float ny = p[0] - q[0];
            float minA = 1e30f, maxA = -1e30f, minB = 1e30f, maxB = -1e30f;
            for (const auto& v : a)
            {
                minA = std::min(minA, nx * v[0] + ny * v[1]);
                maxA = std::max(maxA, nx * v[0] + ny * v[1]);
            }
            for (const auto& v : b)
            {
                minB = std::min(minB, nx * v[0] + ny * v[1]);
                maxB = std::max(maxB, nx * v[0] + ny * v[1]);
            }
            // Projections that only touch, or overlap by no more than the tolerance, count as
            // separated. Triangles sharing an edge therefore do not overlap.
            if (maxA <= minB + tolerance || maxB <= minA + tolerance)
            {
                return false;
            }
        }
    }
    // None of the six edge normals separates the triangles.
    return true;
}

TEST(PackEndToEnd, TwoObjectsEndInsideTheBoxWithoutOverlaps)
{
    // Resets the simulated host and runs the file-open hook before the modifier is created.
    hostsim::HostApp::instance().reset();
    onFilePreOpen(nullptr, nullptr);
    NelModT mod;
    ASSERT_TRUE(mod.isReady()) << mod.errorText();
    // No UV render window to close after the run.
    mod.options().renderResult = false;
    mod.options().threadCount = 2;

    // Both squares start on top of each other and reach beyond the unit square.
    std::vector<std::unique_ptr<NelModDataT>> records;
    // Side 0.8 at (0.5,0.5) and at (0.6,0.4): the squares overlap and reach 1.3 and 1.4. Two 0.8
    // sides side by side need 1.6, so packing into the unit square has to move and shrink both.
    records.push_back(squareObject(0.5f, 0.5f, 0.8f));
    records.push_back(squareObject(0.6f, 0.4f, 0.8f));
    auto pack = createOpExecutor(&mod, nelcore::OP_PACK, -1);
    pack->execute({records[0].get(), records[1].get()});
    ASSERT_EQ(pack->runResult().status, nelcore::SUCCESS) << "an engine failure is a failure here, never a skip";
    ASSERT_EQ(records[0]->result.status, nelcore::SUCCESS);
    ASSERT_EQ(records[1]->result.status, nelcore::SUCCESS);

    std::vector<TriangleT> placed[2];
    for (std::size_t i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(records[i]->uvSnapshots[SNAPSHOT_PACKED]) << i;
        const UvSnapshotT& packed = *records[i]->uvSnapshots[SNAPSHOT_PACKED];
        for (const nelcore::UvVertT& vertex : packed.vertices)
        {
            // Every packed UV must lie within the unit square, allowing 1e-4 of slack.
            EXPECT_GE(vertex.m_UvCoords[0], -1e-4f);
            EXPECT_LE(vertex.m_UvCoords[0], 1.0f + 1e-4f);
            EXPECT_GE(vertex.m_UvCoords[1], -1e-4f);
            EXPECT_LE(vertex.m_UvCoords[1], 1.0f + 1e-4f);
        }
        placed[i] = trianglesOf(packed);
    }
    for (const TriangleT& a : placed[0])
    {
        for (const TriangleT& b : placed[1])
        {
            // Only pairs across the two objects are compared; each object's own two triangles
            // share an edge.
            EXPECT_FALSE(overlap(a, b, 1e-5f));
        }
    }
    // The islands keep their shape: the side of each square, scaled alike.
    const auto side = [](const UvSnapshotT& s) {
        const auto& p = s.vertices[0].m_UvCoords;
        const auto& q = s.vertices[1].m_UvCoords;
        return std::hypot(q[0] - p[0], q[1] - p[1]);
    };
    EXPECT_NEAR(side(*records[0]->uvSnapshots[SNAPSHOT_PACKED]), side(*records[1]->uvSnapshots[SNAPSHOT_PACKED]), 1e-3);
}

} // namespace
