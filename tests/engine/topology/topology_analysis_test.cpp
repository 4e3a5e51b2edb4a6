/*
 * Builds small UV meshes with the fixture, runs the topology analysis on them as an overlap check
 * would, and checks the islands it finds, their order, faces and vertices, the metadata copied
 * from faces, boundary vertices, face loops, per-thread extra vertices and the vertex helper
 * functions. Analysed assembles the input, parameters, options and analysis in that order, each
 * made from the ones before. A test may pass a callback that sets input switches before the mesh
 * is attached.
 */
#include <nelcore/codes.h>

#include "engine/operation/operation_params.h"
#include "engine/topology/topology_analysis.h"
#include "engine/topology/topology_options.h"
#include "engine/topology/vertex_tests.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace nelcore;
using nelcore::testing::UvMeshFixture;

namespace
{

// Members are destroyed in reverse order of declaration, so the analysis goes before the options
// and parameters it was built from.
struct Analysed
{
    NelOperationInputT input;
    std::unique_ptr<NelParams> params;
    std::unique_ptr<TopologyOptionsT> options;
    std::unique_ptr<TopologyAnalysisT> topology;

    Analysed(UvMeshFixture& mesh, void (*configure)(NelOperationInputT&) = nullptr)
    {
        input.m_Opcode = OP_OVERLAP_CHECK;
        // The callback runs before the parameters and options are made from the input, so the
        // switches it sets reach both.
        if (configure != nullptr)
        {
            configure(input);
        }
        input.m_UvData = mesh.data();
        params = createOperationParams(input);
        options = std::make_unique<TopologyOptionsT>(input);
        topology = std::make_unique<TopologyAnalysisT>(*params, input.m_UvData, *options);
    }

    std::vector<int> islandFaces(std::size_t island) const
    {
        // at() throws std::out_of_range for an island index past the end, which fails the test
        // instead of reading past the list.
        const auto& faces = topology->m_IslandFaces.at(island);
        return std::vector<int>(faces.begin(), faces.end());
    }
};

} // namespace

TEST(TopologyAnalysisT, SharedCornerIndexJoinsButSamePositionDoesNot)
{
    UvMeshFixture shared;
    shared.addTrianglesSharingACorner();
    Analysed one(shared);
    EXPECT_EQ(one.topology->islandCount(), 1u);
    EXPECT_EQ(one.topology->m_MovableIslandCount, 1);

    UvMeshFixture touching = shared;
    // Face 1's first corner now names a new vertex, so the two faces share no index and the
    // analysis gives two islands.
    const int copy = touching.addVertex(1, 1);
    touching.faces[1].m_VertIndices[0] = copy;
    Analysed two(touching);
    EXPECT_EQ(two.topology->islandCount(), 2u);
}

TEST(TopologyAnalysisT, SelectedFacesFormTheFirstIslandsWhenSplit)
{
    UvMeshFixture mesh;
    mesh.addGrid(3, 1, 0, 0);  // faces 0, 1, 2 in a row
    mesh.addGrid(1, 1, 5, 0);  // face 3 apart
    mesh.faces[1].m_InputFlags = FACE_INPUT_FLAG_SELECTED;
    mesh.faces[3].m_InputFlags = FACE_INPUT_FLAG_SELECTED;

    Analysed split(mesh, [](NelOperationInputT& in) { in.m_SplitSelectedFaces = true; });
    // The selected faces 1 and 3 become islands 0 and 1. Taking face 1 out leaves faces 0 and 2
    // apart, so they follow as islands 2 and 3.
    ASSERT_EQ(split.topology->islandCount(), 4u);
    EXPECT_EQ(split.topology->m_MovableIslandCount, 2);
    EXPECT_EQ(split.islandFaces(0), (std::vector<int>{1}));
    EXPECT_EQ(split.islandFaces(1), (std::vector<int>{3}));
    EXPECT_EQ(split.islandFaces(2), (std::vector<int>{0}));
    EXPECT_EQ(split.islandFaces(3), (std::vector<int>{2}));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(split.topology->m_IslandMetadata[i].m_IslandIndex, i);
    }

    Analysed together(mesh);
    ASSERT_EQ(together.topology->islandCount(), 2u);
    EXPECT_EQ(together.topology->m_MovableIslandCount, 2);
    EXPECT_EQ(together.islandFaces(0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(together.islandFaces(1), (std::vector<int>{3}));
    // The 3 by 1 grid has 4 by 2 vertices, numbered 0 to 7, so the separate quad's vertices are 8
    // to 11.
    EXPECT_EQ(std::vector<int>(together.topology->m_IslandVertices[1].begin(),
                               together.topology->m_IslandVertices[1].end()),
              (std::vector<int>{8, 9, 10, 11}));
}

TEST(TopologyAnalysisT, IslandsAreListedOnceForEachDisagreeingParameter)
{
    UvMeshFixture mesh;
    mesh.addGrid(3, 1, 0, 0);
    mesh.addGrid(1, 1, 5, 0);
    const int steps[] = {90, 90, 45, 30};
    for (int f = 0; f < 4; ++f)
    {
        mesh.faces[f].m_RotationStep = steps[f];
        mesh.faces[f].m_GroupId = 7;
    }
    mesh.faces[0].m_LockGroupId = 1;  // the island's first face differs from the other two

    Analysed on(mesh, [](NelOperationInputT& in) {
        in.m_UseFaceRotationStep = true;
        in.m_UseFaceLockGroup = true;
        in.m_GroupingMethod = 1;
    });
    // Island 0 has rotation steps 90, 90, 45 and lock groups 1, 0, 0, so two of the lists name it
    // and one stays empty. The island keeps its first face's values, 90 and 1.
    EXPECT_TRUE(on.options->m_InconsistentIslands[0].empty());
    EXPECT_EQ(on.options->m_InconsistentIslands[1], (std::vector<int>{0}));
    EXPECT_EQ(on.options->m_InconsistentIslands[2], (std::vector<int>{0}));
    EXPECT_EQ(on.topology->m_IslandMetadata[0].m_RotationStep, 90);
    EXPECT_EQ(on.topology->m_IslandMetadata[0].m_LockGroupId, 1);
    EXPECT_EQ(on.topology->m_IslandMetadata[1].m_RotationStep, 30);
    EXPECT_EQ(on.topology->m_IslandMetadata[1].m_GroupId, 7);

    Analysed off(mesh);
    for (const auto& list : off.options->m_InconsistentIslands)
    {
        EXPECT_TRUE(list.empty());
    }
    // With the switches off, the island metadata reads 0 whatever the faces hold.
    EXPECT_EQ(off.topology->m_IslandMetadata[0].m_RotationStep, 0);
    EXPECT_EQ(off.topology->m_IslandMetadata[0].m_GroupId, 0);
}

TEST(TopologyAnalysisT, AspectRatioScalesOnlyU)
{
    UvMeshFixture mesh;
    mesh.addGrid(1, 1, 0.25f, 0.5f);
    Analysed wide(mesh, [](NelOperationInputT& in) { in.m_AspectRatio = 2.0f; });
    // An aspect ratio of 2 doubles only U: 0.25 becomes 0.5, while V stays 0.5.
    EXPECT_DOUBLE_EQ(wide.topology->pointX(0), 0.5);
    EXPECT_DOUBLE_EQ(wide.topology->pointY(0), 0.5);
    Analysed square(mesh);
    EXPECT_DOUBLE_EQ(square.topology->pointX(0), 0.25);
    EXPECT_TRUE(square.topology->m_Points3d.empty());
}

TEST(TopologyAnalysisT, BoundaryVertices)
{
    UvMeshFixture quad;
    quad.addGrid(1, 1, 0, 0);
    quad.addVertex(5, 5);  // used by no face
    Analysed single(quad);
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_TRUE(single.topology->isBoundaryVertex(v)) << v;
    }
    // A vertex that no face uses is not a boundary vertex.
    EXPECT_FALSE(single.topology->isBoundaryVertex(4));

    UvMeshFixture fan;
    fan.addGrid(2, 2, 0, 0);  // vertex 4 is the centre of a closed fan of four quads
    Analysed grid(fan);
    for (int v = 0; v < 9; ++v)
    {
        // The 3 by 3 vertices are numbered row by row, so the centre is 4 and its neighbours are
        // 1, 3, 5 and 7.
        EXPECT_EQ(grid.topology->isBoundaryVertex(v), v != 4) << v;
    }
    EXPECT_EQ(grid.topology->m_VertexFaces[4], (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(grid.topology->m_VertexNeighbours[4], (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(grid.topology->sharedFaceCount(4, 1, 2), 2);
    EXPECT_EQ(grid.topology->sharedFaceCount(0, 1, 2), 1);
    // A face loop repeats its first vertex at the end.
    EXPECT_EQ(std::vector<int>(grid.topology->m_FaceLoops[0].begin(), grid.topology->m_FaceLoops[0].end()),
              (std::vector<int>{0, 1, 4, 3, 0}));
}

TEST(TopologyAnalysisT, RefusesAnOutOfRangeVertexIndex)
{
    UvMeshFixture mesh;
    mesh.addGrid(1, 1, 0, 0);
    // Index 4 is one past the quad's four vertices, and -1 is below zero; each is refused with
    // std::out_of_range.
    mesh.faces[0].m_VertIndices[2] = 4;
    EXPECT_THROW(Analysed bad(mesh), std::out_of_range);
    mesh.faces[0].m_VertIndices[2] = -1;
    EXPECT_THROW(Analysed bad(mesh), std::out_of_range);
}

TEST(TopologyAnalysisT, ExtraVerticesBelongToTheirThread)
{
    UvMeshFixture mesh;
    mesh.addGrid(1, 1, 0, 0);
    Analysed analysed(mesh);
    TopologyAnalysisT copy(*analysed.topology);
    copy.resetThreadVertices(1);
    const int extra = copy.addThreadVertex(0.5, 0.25);
    // Extra vertices are numbered after the mesh's four, and the original analysis's thread list
    // stays empty.
    EXPECT_EQ(extra, 4);
    EXPECT_DOUBLE_EQ(copy.pointX(extra), 0.5);
    EXPECT_DOUBLE_EQ(copy.pointY(extra), 0.25);
    EXPECT_TRUE(analysed.topology->m_ThreadVertices.empty());
}

TEST(VertexTests, ParallelAndFoldBack)
{
    const double xs[] = {0, 1, 0.5, 0.5, 2};
    const double ys[] = {0, 0, 0, 0, 1};
    auto x = [&](int v) { return xs[v]; };
    auto y = [&](int v) { return ys[v]; };
    // Vertices 2 and 3 are both at (0.5, 0), so the segment has zero length and counts as parallel
    // to any other.
    EXPECT_TRUE(segmentsParallel(2, 3, 0, 4, x, y));  // zero length
    EXPECT_TRUE(segmentsParallel(0, 1, 2, 1, x, y));
    EXPECT_FALSE(segmentsParallel(0, 1, 0, 4, x, y));
    // The walk goes out to (1, 0) and comes back to (0.5, 0) on the same line.
    EXPECT_TRUE(isFoldBack(0, 1, 2, x, y));   // (0,0) (1,0) (0.5,0)
    EXPECT_FALSE(isFoldBack(0, 2, 1, x, y));  // (0,0) (0.5,0) (1,0)
    EXPECT_FALSE(isFoldBack(0, 1, 4, x, y));
    // The distance from (0, 0) to (2, 1) is the square root of 4 + 1.
    EXPECT_DOUBLE_EQ(vertexDistance(0, 4, x, y), std::sqrt(5.0));
}
