#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
#include "engine/topology/loop_index.h"
#include "engine/topology/topology_processor.h"
#include "engine/topology/vertex_tests.h"

#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <boost/geometry.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

using namespace nelcore;
using nelcore::testing::UvMeshFixture;

namespace
{

using ConfigureT = std::function<void(NelOperationInputT&)>;

// An operation context with its own analysis of the mesh and a processor over it; the island set
// and the two result lists are the ones run() fills.
struct Processed
{
    CapturingHandler handler;
    NelOperationInputT input;
    std::unique_ptr<OperationContextT> context;
    std::unique_ptr<TopologyAnalysisT> analysis;
    std::unique_ptr<TopologyProcessorT> processor;
    std::unique_ptr<IslandSetT> islandSet;
    std::vector<int> invalidIslands;
    std::set<int> invalidFaces;
    bool validate;

    Processed(UvMeshFixture& mesh, int level, bool validateFaces = false, const ConfigureT& configure = {})
        : validate(validateFaces)
    {
        input = handledRecord(validateFaces ? OP_VALIDATE_UVS : OP_OVERLAP_CHECK, handler);
        input.m_TopoAnalysisLevel = level;
        if (configure)
        {
            configure(input);
        }
        input.m_UvData = mesh.data();
        context = std::make_unique<OperationContextT>(input);
        analysis = std::make_unique<TopologyAnalysisT>(context->params(), input.m_UvData, context->topologyOptions());
        processor = std::make_unique<TopologyProcessorT>(context->cancelFlag(), *analysis, context->connection(), level, validate);
        islandSet = std::make_unique<IslandSetT>(context->params());
        processor->topology().resetThreadVertices(1);
    }

    void run() { processor->run(*islandSet, invalidIslands, validate ? &invalidFaces : nullptr); }

    // The slow path alone on island 0, before simplification and merging.
    IslandT mergeIsland(int index = 0)
    {
        IslandT island;
        TopologyAnalysisT& copy = processor->topology();
        processor->mergeFaceLoops(copy.m_IslandFaces.at(index), copy.m_IslandMetadata.at(index), island);
        return island;
    }

    const IslandT& island(std::size_t index) const { return islandSet->islands().at(index); }
};

// A quad ring around a square hole: a 3 x 3 grid of unit quads without its centre.
UvMeshFixture ringOfQuads()
{
    UvMeshFixture mesh;
    mesh.addGrid(3, 3, 0, 0, 1.0f, {{1, 1}});
    return mesh;
}

UvMeshFixture singleQuad()
{
    UvMeshFixture mesh;
    mesh.addGrid(1, 1, 0, 0);
    return mesh;
}

// Two unit quads that share only the corner vertex at (1, 1).
UvMeshFixture quadsSharingACorner()
{
    UvMeshFixture mesh;
    mesh.addGrid(1, 1, 0, 0);
    const int a = mesh.addVertex(2, 1);
    const int b = mesh.addVertex(2, 2);
    const int c = mesh.addVertex(1, 2);
    mesh.addFace({3, a, b, c});  // vertex 3 of the first grid is its corner (1, 1)
    return mesh;
}

// A closed surface: one triangle twice with opposite orientations, so no vertex is on a border.
UvMeshFixture closedPillow()
{
    UvMeshFixture mesh;
    mesh.addVertex(0, 0);
    mesh.addVertex(1, 0);
    mesh.addVertex(0, 1);
    mesh.addFace({0, 1, 2});
    mesh.addFace({0, 2, 1});
    return mesh;
}

// A quad whose outline crosses itself at (0.5, 0.5).
UvMeshFixture twistedQuad()
{
    UvMeshFixture mesh;
    mesh.addPolygon({{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    return mesh;
}

// A face whose last edge runs back along its first: split at (2, 0), it leaves the triangle
// (4,0) (4,4) (2,0) and a collinear triangle along (0,0)-(2,0).
UvMeshFixture faceWithCollinearLobe()
{
    UvMeshFixture mesh;
    mesh.addPolygon({{0, 0}, {4, 0}, {4, 4}, {2, 0}});
    return mesh;
}

// A face whose closing edge crosses its third edge at (0, 1): the split against the closing edge
// once walked past the end of the loop.
UvMeshFixture hexagonCrossingItsClosingEdge()
{
    UvMeshFixture mesh;
    mesh.addPolygon({{0, 0}, {-1, -1}, {-1, 1}, {1, 1}, {1, 3}, {0, 2}});
    return mesh;
}

// Two triangles and a quad of no area whose corners lie 3e-7 off the triangles' shared corners,
// along the first one's edge; from a real model.
UvMeshFixture zeroAreaQuadOffTheEdge()
{
    UvMeshFixture mesh;
    const float at[][2] = {{0.198877871f, 0.0881944373f}, {0.181183279f, 0.0409018807f},
                           {0.179216698f, 0.0556187741f}, {0.178005636f, 0.0715875477f},
                           {0.181183308f, 0.0409016348f}, {0.179216728f, 0.0556184612f}};
    for (const auto& p : at)
    {
        mesh.addVertex(p[0], p[1]);
    }
    mesh.addFace({0, 1, 2});
    mesh.addFace({0, 2, 3});
    mesh.addFace({1, 4, 5, 2});
    return mesh;
}

// Two quads whose corners all share one u but for about 1e-6 (what aligning a strip seen edge-on
// leaves), the second crossing itself; from a real model. `across` stretches the u offsets, `scale`
// the whole island.
UvMeshFixture facesAlongOneU(double across = 1.0, double scale = 1.0)
{
    UvMeshFixture mesh;
    const double u0 = 0.5430885;
    const double at[][2] = {{0.5430885, 0.036343306}, {0.5430888, 0.034886304}, {0.54308754, 0.041809604},
                            {0.5430875, 0.042150706}, {0.54308915, 0.032761704}, {0.5430895, 0.030616304}};
    for (const auto& p : at)
    {
        mesh.addVertex(static_cast<float>(scale * (u0 + across * (p[0] - u0))), static_cast<float>(scale * p[1]));
    }
    mesh.addFace({0, 1, 2, 3});
    mesh.addFace({4, 5, 1, 0});
    return mesh;
}

double islandArea(const IslandT& island) { return island.m_Polygons.sumAreas(); }

bool containsPoint(const IslandT& island, double x, double y)
{
    for (const PolygonT& polygon : island.m_Polygons.polygons())
    {
        for (const PointT& p : polygon.outer())
        {
            if (std::abs(p.x() - x) < 1e-6 && std::abs(p.y() - y) < 1e-6)
            {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(TopologyProcessorT, ConstructorRefusesRequestsTheLevelCannotServe)
{
    struct Case
    {
        const char* name;
        int level;
        bool validate;
        bool normalize;
        bool drop3d;
        const char* text;
    } cases[] = {
        {"validating at level 0", 0, true, false, false, "Validation requires using the slow path"},
        {"validating at a negative level", -1, true, false, false, "Validation requires using the slow path"},
        {"normalising at level 0", 0, false, true, false, "Face areas calculation requires using the slow path"},
        {"level 5, also validating", 5, true, false, false, "Invalid topology analysis level provided"},
        {"3D points missing before the level", 5, true, true, true, "Invalid number of 3d vertices provided"},
        {"level 1 validating", 1, true, true, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UvMeshFixture mesh = singleQuad();
        CapturingHandler handler;
        NelOperationInputT input = handledRecord(OP_OVERLAP_CHECK, handler);
        input.m_NormalizeIslands = c.normalize;
        input.m_UvData = mesh.data();
        OperationContextT context(input);
        TopologyAnalysisT analysis(context.params(), input.m_UvData, context.topologyOptions());
        if (c.drop3d)
        {
            analysis.m_Points3d.pop_back();
        }
        if (c.text == nullptr)
        {
            EXPECT_NO_THROW(TopologyProcessorT(context.cancelFlag(), analysis, context.connection(), c.level, c.validate));
            continue;
        }
        try
        {
            TopologyProcessorT(context.cancelFlag(), analysis, context.connection(), c.level, c.validate);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
}

TEST(TopologyProcessorT, OutlinesOfSmallMeshesAtEveryLevel)
{
    struct Case
    {
        const char* name;
        UvMeshFixture (*mesh)();
        int firstValidLevel;  // below it the island is invalid
        std::size_t polygons;
        std::size_t holes;  // of the first polygon
        double area;
    } cases[] = {
        {"single quad", singleQuad, 0, 1, 0, 1.0},
        {"ring of eight quads", ringOfQuads, 0, 1, 1, 8.0},
        {"quads sharing a corner", quadsSharingACorner, 1, 2, 0, 2.0},
        {"closed surface", closedPillow, 1, 1, 0, 0.5},
        {"twisted quad", twistedQuad, 2, 2, 0, 0.5},
        {"face with a collinear lobe", faceWithCollinearLobe, 2, 2, 0, 4.0 + 2.0 * 4e-4},
        {"hexagon crossing its closing edge", hexagonCrossingItsClosingEdge, 2, 2, 0, 3.0},
    };
    for (const Case& c : cases)
    {
        for (int level = 0; level <= 3; ++level)
        {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            UvMeshFixture mesh = c.mesh();
            Processed p(mesh, level);
            p.run();
            ASSERT_EQ(p.islandSet->islands().size(), 1u);
            EXPECT_EQ(p.island(0).m_Metadata.m_IslandIndex, 0);
            if (level < c.firstValidLevel)
            {
                EXPECT_EQ(p.invalidIslands, (std::vector<int>{0}));
                continue;
            }
            EXPECT_TRUE(p.invalidIslands.empty());
            const std::vector<PolygonT>& polygons = p.island(0).m_Polygons.polygons();
            ASSERT_EQ(polygons.size(), c.polygons);
            EXPECT_EQ(polygons[0].inners().size(), c.holes);
            EXPECT_NEAR(islandArea(p.island(0)), c.area, 1e-9);
        }
    }
}

TEST(TopologyProcessorT, FastPathRingOfAQuadHasFivePoints)
{
    UvMeshFixture mesh = singleQuad();
    Processed p(mesh, 0);
    p.run();
    ASSERT_EQ(p.island(0).m_Polygons.polygons().size(), 1u);
    EXPECT_EQ(p.island(0).m_Polygons.polygons()[0].outer().size(), 5u);
}

TEST(TopologyProcessorT, SplitAddsAVertexAtTheCrossing)
{
    UvMeshFixture mesh = twistedQuad();
    Processed p(mesh, 2);
    IslandT island = p.mergeIsland();
    ASSERT_EQ(island.m_Polygons.polygons().size(), 2u);
    EXPECT_TRUE(containsPoint(island, 0.5, 0.5));
    ASSERT_EQ(p.processor->topology().m_ThreadVertices[0].size(), 1u);
    EXPECT_FLOAT_EQ(p.processor->topology().m_ThreadVertices[0][0].u, 0.5f);
}

TEST(TopologyProcessorT, SlowPathMergesFacesJoinedByOppositeEdges)
{
    auto twoTriangles = [](bool flipped) {
        UvMeshFixture mesh;
        mesh.addVertex(0, 0);
        mesh.addVertex(1, 0);
        mesh.addVertex(1, 1);
        mesh.addVertex(0, 1);
        mesh.addFace({0, 1, 2});
        if (flipped)
            mesh.addFace({0, 2, 1});  // covers the first one, its shared edge in the same direction
        else
            mesh.addFace({0, 2, 3});
        return mesh;
    };
    auto fan = [] {
        UvMeshFixture mesh;
        const int centre = mesh.addVertex(0, 0);
        const int corners[] = {mesh.addVertex(1, 0), mesh.addVertex(0, 1), mesh.addVertex(-1, 0), mesh.addVertex(0, -1)};
        for (int k = 0; k < 4; ++k)
        {
            mesh.addFace({centre, corners[k], corners[(k + 1) % 4]});
        }
        return mesh;
    };
    auto cornerTriangles = [] {
        UvMeshFixture mesh;
        mesh.addTrianglesSharingACorner();
        return mesh;
    };
    struct Case
    {
        const char* name;
        UvMeshFixture mesh;
        std::vector<std::size_t> ringSizes;
    } cases[] = {
        {"two triangles, opposite edges", twoTriangles(false), {5}},
        {"two triangles, one flipped", twoTriangles(true), {4, 4}},
        {"triangles sharing a corner", cornerTriangles(), {4, 4}},
        {"closed fan of four triangles: the centre drops out", fan(), {5}},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Processed p(c.mesh, 3);
        IslandT island = p.mergeIsland();
        std::vector<std::size_t> sizes;
        for (const PolygonT& polygon : island.m_Polygons.polygons())
        {
            sizes.push_back(polygon.outer().size());
        }
        EXPECT_EQ(sizes, c.ringSizes);
    }
}

TEST(TopologyProcessorT, RingOfQuadsTouchesItselfTwiceAndStartsASecondLoop)
{
    UvMeshFixture mesh = ringOfQuads();
    Processed p(mesh, 3);
    IslandT island = p.mergeIsland();
    EXPECT_EQ(island.m_Polygons.polygons().size(), 2u);
    EXPECT_NEAR(islandArea(island), 8.0, 1e-9);
}

TEST(TopologyProcessorT, SharedRunRefusesARunOverEveryFaceEdge)
{
    // Face (c, b, a) against loops that hold a -> b -> c -> a: merging would leave the face nothing.
    UvMeshFixture mesh;
    for (int k = 0; k < 6; ++k)
    {
        mesh.addVertex(static_cast<float>(k), static_cast<float>(k * k));
    }
    mesh.addFace({0, 1, 2});
    Processed p(mesh, 3);
    const int a = 0, b = 1, c = 2, x = 3, y = 4;
    struct Case
    {
        const char* name;
        LoopT loop;
    } cases[] = {
        {"forward from inside the loop", {x, a, b, c, a, y, x}},
        {"forward after a backward extension across the closing point", {b, c, a, y, x, a, b}},
    };
    for (Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        LoopT face{c, b, a, c};
        LoopNodeT runStart, faceNode;
        EXPECT_EQ(p.processor->findSharedRun(k.loop, face, runStart, faceNode), 0);
    }

    // A face touching the loop along two separate edges: the second contact refuses the merge,
    // with or without an index of the loop (whose chains of shared edges must also stop at the
    // closing edge as the walk does).
    const int d = 5;
    struct ContactCase
    {
        const char* name;
        LoopT loop;
        LoopT face;
        int count;
    } contacts[] = {
        {"two separate contacts", {x, a, b, y, c, d, x}, {b, a, d, c, b}, 0},
        {"a run into the closing edge", {d, a, b, d}, {d, b, a, x, d}, 0},
        {"a run from the loop start across the closing edge", {a, b, d, a}, {x, b, a, d, x}, 2},
        {"one contact", {x, a, b, y, c, x}, {b, a, d, b}, 1},
    };
    for (ContactCase& k : contacts)
    {
        for (bool indexed : {false, true})
        {
            SCOPED_TRACE(std::string(k.name) + (indexed ? ", indexed" : ""));
            LoopT loop = k.loop;
            LoopT face = k.face;
            LoopIndexT index(p.processor->topology(), BoxT{0, 0, 5, 25}, 16);
            index.addLoop(0, loop);
            LoopNodeT runStart, faceNode;
            EXPECT_EQ(p.processor->findSharedRun(loop, face, runStart, faceNode, indexed ? &index : nullptr, 0),
                      k.count);
        }
    }

    LoopT loop{x, a, b, y, x};
    LoopT face{b, a, c, b};
    LoopNodeT runStart, faceNode;
    ASSERT_EQ(p.processor->findSharedRun(loop, face, runStart, faceNode), 1);
    EXPECT_EQ(*runStart, a);
    EXPECT_EQ(*faceNode, b);
}

TEST(TopologyProcessorT, NormalisedIslandsGetTheirFaceAreas)
{
    UvMeshFixture mesh;
    mesh.addVertex(0, 0);
    mesh.addVertex(1, 0);
    mesh.addVertex(1, 1);
    mesh.addVertex(0, 1);
    const float positions[][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    for (int v = 0; v < 4; ++v)
    {
        for (int k = 0; k < 3; ++k)
        {
            mesh.verts[v].m_Vert3dCoords[k] = positions[v][k];
        }
    }
    mesh.addFace({0, 1, 2});
    mesh.addFace({0, 2, 3});
    Processed p(mesh, 1, false, [](NelOperationInputT& in) { in.m_NormalizeIslands = true; });
    p.run();
    EXPECT_FLOAT_EQ(p.island(0).m_Metadata.m_UvArea, 1.0f);
    EXPECT_FLOAT_EQ(p.island(0).m_Metadata.m_Area3d, 4.0f);
    // The operation's own analysis is untouched.
    EXPECT_EQ(p.analysis->m_IslandMetadata[0].m_UvArea, 0.0f);
}

TEST(TopologyProcessorT, ValidationRecordsBadFacesAndStillMergesThem)
{
    UvMeshFixture mesh;
    mesh.addGrid(2, 1, 0, 0);  // faces 0, 1; vertex 1 at (1, 0), vertex 2 at (2, 0)
    const int inner = mesh.addVertex(0.5f, 0.5f);
    const int low = mesh.addVertex(0.5f, 0.2f);
    mesh.addFace({1, low, inner});  // face 2 lies over face 0, sharing its corner (1, 0)
    const int a = mesh.addVertex(3, 0);
    const int b = mesh.addVertex(4, 0);
    mesh.addFace({2, a, b});  // face 3 is flat
    Processed p(mesh, 3, true);
    p.run();
    EXPECT_EQ(p.invalidFaces, (std::set<int>{2, 3}));
    EXPECT_TRUE(p.invalidIslands.empty());
    EXPECT_NEAR(islandArea(p.island(0)), 2.0 + 2.0 * 4e-4, 1e-9);
}

TEST(TopologyProcessorT, ProgressAndMetadataForEveryIslandInvalidOnesToo)
{
    for (bool validate : {false, true})
    {
        SCOPED_TRACE(validate ? "validating" : "analysing");
        UvMeshFixture mesh = twistedQuad();  // island 0: invalid at level 1
        mesh.addGrid(1, 1, 5, 0);            // island 1
        Processed p(mesh, 1, validate);
        p.run();
        p.context->connection().stop();
        EXPECT_EQ(p.invalidIslands, (std::vector<int>{0}));
        EXPECT_EQ(p.island(1).m_Polygons.polygons().size(), 1u);
        EXPECT_EQ(p.island(1).m_Metadata.m_IslandIndex, 1);
        EXPECT_EQ(p.islandSet->movableCount(), 2);

        ASSERT_EQ(p.handler.messages.size(), 3u);
        const int phase = validate ? TOPOLOGY_VALIDATION : TOPOLOGY_ANALYSIS;
        const int expected[][2] = {{TOPOLOGY_ANALYSIS, 0}, {phase, 50}, {phase, 100}};
        for (std::size_t k = 0; k < 3; ++k)
        {
            auto& progress = p.handler.at<NelProgressReportMessageT>(k);
            EXPECT_EQ(progress.m_ProgressCode, expected[k][0]);
            EXPECT_EQ(progress.m_ProgressArray[0], expected[k][1]);
        }
    }
}

TEST(TopologyProcessorT, FailureInsideTheIslandLoopIsRethrownAfterIt)
{
    UvMeshFixture mesh;
    mesh.addGrid(1, 1, 0, 0);
    mesh.addGrid(4, 1, 5, 0);
    Processed p(mesh, 3);
    // The copy now names its last input vertex as if it were an extra vertex of the thread: the
    // checked read throws instead of reading outside the lists.
    p.processor->topology().m_UvPoints.pop_back();
    EXPECT_THROW(p.run(), std::out_of_range);
}

TEST(TopologyProcessorT, PolygonAreaOfRandomGridsEqualsTheirFaceArea)
{
    std::mt19937 random(20240611u);
    for (int trial = 0; trial < 40; ++trial)
    {
        const int size = 3 + static_cast<int>(random() % 6);
        std::vector<std::pair<int, int>> skip;
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
                if (random() % 3 == 0)
                    skip.emplace_back(i, j);
        UvMeshFixture mesh;
        mesh.addGrid(size, size, 0, 0, 1.0f, skip);
        if (mesh.faces.empty())
        {
            continue;
        }
        // Some quads become two triangles; every face starts at a random corner; faces come in a
        // random order.
        std::vector<std::vector<int>> faces;
        for (const UvFaceT& face : mesh.faces)
        {
            std::vector<int> corners(face.m_VertIndices.begin(), face.m_VertIndices.end());
            std::rotate(corners.begin(), corners.begin() + static_cast<long>(random() % 4), corners.end());
            if (random() % 2 == 0)
            {
                faces.push_back({corners[0], corners[1], corners[2]});
                faces.push_back({corners[0], corners[2], corners[3]});
            }
            else
            {
                faces.push_back(corners);
            }
        }
        std::shuffle(faces.begin(), faces.end(), random);
        const double faceArea = static_cast<double>(mesh.faces.size());
        mesh.faces.clear();
        for (const std::vector<int>& face : faces)
        {
            mesh.addFace({});
            for (int index : face)
            {
                mesh.faces.back().m_VertIndices.pushBack(index);
            }
        }

        for (int level : {1, 2, 3})
        {
            SCOPED_TRACE("trial " + std::to_string(trial) + " level " + std::to_string(level));
            Processed p(mesh, level);
            p.run();
            EXPECT_TRUE(p.invalidIslands.empty());
            double total = 0.0;
            for (const IslandT& island : p.islandSet->islands())
            {
                total += islandArea(island);
                // The area the outline was merged to is kept: measured later, it is not merged again.
                EXPECT_NO_THROW(EXPECT_DOUBLE_EQ(island.m_Polygons.getArea(), island.m_Polygons.sumAreas()));
            }
            EXPECT_NEAR(total, faceArea, 1e-9);
        }
    }
}

TEST(TopologyProcessorT, EntryReportsInvalidTopologyAndHonoursAnEarlyCancel)
{
    UvMeshFixture mesh = quadsSharingACorner();
    mesh.addGrid(1, 1, 5, 0);
    {
        CapturingHandler handler;
        NelOperationInputT input = handledRecord(OP_OVERLAP_CHECK, handler);
        input.m_TopoAnalysisLevel = 0;
        input.m_UvData = mesh.data();
        NelOperationT operation(input);
        EXPECT_EQ(operation.entry(), INVALID_ISLANDS);
        const std::vector<int> codes = handler.codes();
        ASSERT_GE(codes.size(), 2u);
        auto& invalid = handler.at<NelInvalidIslandIndiciesMessageT>(codes.size() - 2);
        EXPECT_EQ(invalid.m_InvalidityKind, INVALID_TOPOLOGY);
        EXPECT_EQ(invalid.m_ParamIndex, 0);
        ASSERT_EQ(invalid.m_IslandIndices.size(), 1u);
        EXPECT_EQ(invalid.m_IslandIndices[0], 0);
    }
    {
        CapturingHandler handler;
        NelOperationInputT input = handledRecord(OP_VALIDATE_UVS, handler);
        input.m_UvData = mesh.data();
        NelOperationT operation(input);
        operation.cancel();
        EXPECT_EQ(operation.entry(), CANCELLED);
        const std::vector<int> codes = handler.codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), MSG_INVALID_FACES), 0);
    }
}


TEST(TopologyProcessorT, OutlinesCoverEveryFaceOfFoldedAndFlatIslands)
{
    // A strip mapped twice with mirrored winding over the same four vertices: merging a mirrored
    // face once cut the corner (0.647, 0.998) out of the outline.
    auto mirroredStrip = [] {
        UvMeshFixture mesh;
        mesh.addMirroredStrip();
        return mesh;
    };
    // Flat faces along one line: the union of near-flat rings once dropped half of it.
    auto flatFaces = [] {
        return UvMeshFixture::of({{0.221f, 0.974f}, {0.61325f, 0.47075f}, {0.4825f, 0.6385f}, {0.35175f, 0.80625f}},
                                 {{1, 2, 0}, {3, 2, 1}});
    };
    // A self-crossing quad and a triangle folded over it along two of its edges.
    auto foldedOverTwistedQuad = [] {
        return UvMeshFixture::of({{0.27f, 0.005f}, {0.712f, 0.409f}, {0.228f, 0.167f}, {0.581f, 0.716f}},
                                 {{1, 2, 0, 3}, {3, 0, 2}});
    };
    // Four quads, two of whose vertices were dragged across the others: the outline that merging
    // leaves has a notch 0.03 deep that the edge (0.6, 0.6)-(0.3, 0.6) crosses, although both of
    // its ends lie inside the outline.
    auto edgeAcrossANotch = [] {
        UvMeshFixture mesh;
        mesh.addGrid(2, 2, 0, 0, 0.3f);
        mesh.verts[1] = UvVertT(0.4408f, 0.9879f);
        mesh.verts[4] = UvVertT(0.4228f, 0.6478f);
        return mesh;
    };
    // A face that runs back along its own edge after a turn, its corner (1.45, 0.067) 3e-8 off
    // the edge: Boost's validity check sees the outline touch itself there, a segment test does not.
    auto foldedBackAlongItsEdge = [] {
        UvMeshFixture mesh;
        mesh.addPolygon({{2.13301277f, 0.25f}, {1.45000005f, 0.0669872984f}, {1.01698732f, 0.316987306f},
                         {1.88301265f, -0.183012709f}});
        return mesh;
    };
    // Three triangles round (0.5, 0.4), as on a real model; the corner (0.49999997, 0.6) of the
    // first lies 3e-8 off the third's edge (0.5, 0.4)-(0.5, 0.9), on the first's side: the outline
    // runs down that edge past the corner and straight back up to it, a slit of no width that
    // Boost's validity check sees touch itself.
    auto cornerOffAnEdge = [] {
        return UvMeshFixture::of({{0.5f, 0.9f}, {0.1f, 0.2f}, {0.49999997f, 0.6f}, {0.5f, 0.4f}, {0.9f, 0.2f}},
                                 {{3, 2, 1}, {3, 1, 4}, {0, 3, 4}});
    };
    // Three faces wound the same way, two of them running along one edge the same way: the island
    // folds there, and the walk along its open boundary, which sees only the outer three edges,
    // once left out the corner the fold reaches.
    auto foldedAlongAnEdge = [] {
        return UvMeshFixture::of({{0.639f, 0.419f}, {0.778f, 0.326f}, {0.775f, 0.398f}, {0.636f, 0.825f}},
                                 {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}});
    };
    // A triangle and a slit from one corner to a point of the opposite edge, as a face of five
    // corners gives them, its corners turned 30 degrees: the crossing point, kept as a float, once
    // fell a float step beside that point, leaving a piece that crossed itself again.
    auto slitToTheOppositeEdge = [] {
        UvMeshFixture mesh;
        mesh.addPolygon({{1.88301265f, 1.18301272f},
                         {1.51698732f, -0.183012709f},
                         {1.26698732f, 0.25f},
                         {1.70000005f, 0.5f},
                         {1.26698732f, 0.25f}});
        return mesh;
    };
    // A tiny face of five corners crossing itself, one corner 8e-9 off the edge it crosses: the
    // crossing point, kept as a float, lands on the other side of that corner, and the piece left
    // crosses itself again.
    auto cornerAcrossACrossing = [] {
        UvMeshFixture mesh;
        mesh.addPolygon({{1.40328526f, 0.782275081f},
                         {1.40333521f, 0.782361627f},
                         {1.40314877f, 0.782238424f},
                         {1.40324867f, 0.782411635f},
                         {1.40332186f, 0.782138467f}});
        return mesh;
    };
    // A triangle 3.7e-4 wide, 470 units out, with a thin face folded back over its bottom edge: the
    // fold's corner lies two float steps (6e-5) inside, so the outline walked along the open
    // boundary runs through it and leaves out a sliver of the triangle. Its cover was once judged
    // to four float steps at 470, which let the sliver stay out: packed 4000 times larger, the
    // triangle came within a fifth of the margin of its neighbour.
    auto tinyFarTriangleFoldedOverItsEdge = [] {
        constexpr double kStep = 1.0 / 32768.0;  // between floats from 256 to 512
        return UvMeshFixture::of({{470.0f, 470.0f},
                                  {static_cast<float>(470.0 + 12.0 * kStep), 470.0f},
                                  {static_cast<float>(470.0 + 6.0 * kStep), static_cast<float>(470.0 + 10.0 * kStep)},
                                  {static_cast<float>(470.0 + 7.0 * kStep), static_cast<float>(470.0 + 2.0 * kStep)}},
                                 {{0, 1, 2}, {0, 3, 1}});
    };
    struct Case
    {
        const char* name;
        UvMeshFixture (*mesh)();
        int firstLevel;
    };
    auto alongOneU = [] { return facesAlongOneU(); };
    const Case cases[] = {{"mirrored strip", +mirroredStrip, 1},
                          {"flat faces", +flatFaces, 1},
                          {"folded over a twisted quad", +foldedOverTwistedQuad, 2},
                          {"a quad of no area 3e-7 off the shared edge", zeroAreaQuadOffTheEdge, 1},
                          {"faces along one u", +alongOneU, 1},
                          {"edge across a notch", +edgeAcrossANotch, 2},
                          {"folded back along its own edge", +foldedBackAlongItsEdge, 2},
                          {"a corner a hair off another face's edge", +cornerOffAnEdge, 2},
                          {"a slit to the opposite edge", +slitToTheOppositeEdge, 2},
                          {"folded along an edge two faces run the same way", +foldedAlongAnEdge, 0},
                          {"a corner across a crossing", +cornerAcrossACrossing, 2},
                          {"a tiny triangle far out folded over its edge", +tinyFarTriangleFoldedOverItsEdge, 0}};
    for (const Case& c : cases)
    {
        for (int level = c.firstLevel; level <= 3; ++level)
        {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            UvMeshFixture mesh = c.mesh();
            Processed p(mesh, level);
            p.run();
            ASSERT_TRUE(p.invalidIslands.empty());
            for (const UvVertT& vert : mesh.verts)
            {
                const PointT corner(vert.m_UvCoords[0], vert.m_UvCoords[1]);
                bool covered = false;
                for (const PolygonT& polygon : p.island(0).m_Polygons.polygons())
                {
                    // A sliver's chord ends on its short sides, up to the rounding of their union.
                    covered = covered || boost::geometry::distance(corner, polygon) < 1e-7;
                }
                EXPECT_TRUE(covered) << boost::geometry::wkt(corner);
            }
            // No point of a face edge lies off the outline (up to the rounding of the union).
            boost::geometry::model::multi_polygon<PolygonT> outline;
            for (const PolygonT& polygon : p.island(0).m_Polygons.polygons())
            {
                outline.push_back(polygon);
            }
            for (const UvFaceT& face : mesh.faces)
            {
                const std::size_t n = face.m_VertIndices.size();
                for (std::size_t k = 0; k < n; ++k)
                {
                    const UvVertT& a = mesh.verts.at(static_cast<std::size_t>(face.m_VertIndices[k]));
                    const UvVertT& b = mesh.verts.at(static_cast<std::size_t>(face.m_VertIndices[(k + 1) % n]));
                    double farthest = 0.0;
                    for (double t = 0.0; t <= 1.0; t += 1.0 / 64.0)
                    {
                        const PointT point(a.m_UvCoords[0] + t * (b.m_UvCoords[0] - a.m_UvCoords[0]),
                                           a.m_UvCoords[1] + t * (b.m_UvCoords[1] - a.m_UvCoords[1]));
                        farthest = std::max(farthest, static_cast<double>(boost::geometry::distance(point, outline)));
                    }
                    EXPECT_LT(farthest, 1e-6) << "edge " << k << " of a face from vertex " << face.m_VertIndices[0];
                }
            }
        }
    }
}

TEST(TopologyProcessorT, MergeRefusedForAFaceReachingIntoTheLoopOrOverIt)
{
    // The loop runs a -> c along y = 0; every face holds the run's reverse c -> a.
    UvMeshFixture mesh;
    const int a = mesh.addVertex(0, 0);
    const int c = mesh.addVertex(4, 0);
    const int top = mesh.addVertex(4, 4);
    const int left = mesh.addVertex(0, 4);
    const int below = mesh.addVertex(2, -1);  // under the run
    const int belowLeft = mesh.addVertex(0, -2);
    const int belowRight = mesh.addVertex(4, -2);
    const int inside = mesh.addVertex(2, 1);  // above the run, inside the square loop
    mesh.addFace({a, c, top});
    Processed p(mesh, 3);
    struct Case
    {
        const char* name;
        LoopT loop;
        LoopT face;
        bool refused;
    } cases[] = {
        {"a face beside the loop", {a, c, top, left, a}, {c, a, belowLeft, belowRight, c}, false},
        {"a free face vertex inside the loop", {a, c, top, left, a}, {c, a, inside, c}, true},
        {"a loop vertex inside the face", {a, c, below, a}, {c, a, belowLeft, belowRight, c}, true},
    };
    for (const Case& k : cases)
    {
        for (bool indexed : {false, true})
        {
            SCOPED_TRACE(std::string(k.name) + (indexed ? ", indexed" : ""));
            LoopT loop = k.loop;
            LoopT face = k.face;
            LoopIndexT index(p.processor->topology(), BoxT{0, -2, 4, 4}, 16);
            index.addLoop(0, loop);
            const LoopIndexT* used = indexed ? &index : nullptr;
            LoopNodeT runStart, faceNode;
            ASSERT_EQ(p.processor->findSharedRun(loop, face, runStart, faceNode, used, 0), 1);
            EXPECT_EQ(p.processor->isMergeInvalid(loop, face, runStart, faceNode, 1, used, 0), k.refused);
        }
    }
}

TEST(TopologyProcessorT, LoopIndexCountsPointsOnTheOutlineAsTheFullTestDoes)
{
    // A comb of nine teeth on a grid of points: most points lie on the loop's edges or corners,
    // where rays in different directions disagree; the index must give the full test's answer.
    UvMeshFixture mesh;
    std::vector<int> at;
    for (int j = 0; j <= 9; ++j)
    {
        for (int i = 0; i <= 10; ++i)
        {
            at.push_back(mesh.addVertex(static_cast<float>(i), static_cast<float>(j)));
        }
    }
    auto vertex = [&](int i, int j) { return at[static_cast<std::size_t>(j * 11 + i)]; };
    mesh.addFace({vertex(0, 0), vertex(1, 0), vertex(1, 1)});
    Processed p(mesh, 3);
    LoopT comb{vertex(0, 0)};
    for (int t = 0; t < 9; ++t)
    {
        for (int y : {9, 1})
        {
            comb.push_back(vertex(t + (y == 1 ? 1 : 0), y));
            comb.push_back(vertex(t + 1, y == 9 ? 9 : 1));
        }
    }
    comb.push_back(vertex(10, 0));
    comb.push_back(vertex(0, 0));
    for (std::size_t cells : {1u, 16u, 100u})
    {
        SCOPED_TRACE(cells);
        LoopIndexT index(p.processor->topology(), BoxT{0, 0, 10, 9}, cells);
        index.addLoop(0, comb);
        int inside = 0;
        for (int v : at)
        {
            const bool full = p.processor->pointInLoop(v, comb);
            EXPECT_EQ(index.pointInLoop(v, 0), full) << v;
            inside += full ? 1 : 0;
        }
        EXPECT_GT(inside, 0);
        EXPECT_LT(inside, static_cast<int>(at.size()));
    }
}

TEST(TopologyProcessorT, ValidationFindsFacesWhoseEdgesCross)
{
    UvMeshFixture mesh = twistedQuad();  // its first and third edges cross
    mesh.addGrid(1, 1, 3, 0);
    Processed p(mesh, 3, true);
    p.run();
    EXPECT_EQ(p.invalidFaces, (std::set<int>{0}));
}

TEST(TopologyProcessorT, LongFacesAreInvalidExactlyWhenSomePairOfTheirEdgesSaysSo)
{
    // Faces of many corners look for meeting edges through an index; judged against every pair.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> radius(0.3f, 1.0f);
    std::uniform_int_distribution<int> grid(0, 5);
    const double pi = std::acos(-1.0);
    int invalid = 0;
    int valid = 0;
    for (int round = 0; round < 120; ++round)
    {
        const int n = 33 + round % 90;
        UvMeshFixture mesh;
        UvFaceT& face = mesh.addFace({});
        for (int k = 0; k < n; ++k)
        {
            const double angle = 2.0 * pi * k / n;
            // A star around the origin (simple), on integer spokes (corners can land on edges), or
            // with two corners exchanged (its edges cross).
            const float r = round % 3 == 1 ? static_cast<float>(1 + grid(random)) : radius(random);
            face.m_VertIndices.pushBack(mesh.addVertex(r * static_cast<float>(std::cos(angle)),
                                                       r * static_cast<float>(std::sin(angle))));
        }
        if (round % 3 == 2)
        {
            const int first = grid(random) * 5;
            std::swap(mesh.verts[static_cast<std::size_t>(first)], mesh.verts[static_cast<std::size_t>(first + 1 + round % 4)]);
        }
        Processed p(mesh, 3);
        const LoopT& loop = p.processor->topology().m_FaceLoops.at(0);
        const std::vector<int> corners(loop.begin(), loop.end());
        auto x = [&](int v) { return static_cast<double>(mesh.verts.at(static_cast<std::size_t>(v)).m_UvCoords[0]); };
        auto y = [&](int v) { return static_cast<double>(mesh.verts.at(static_cast<std::size_t>(v)).m_UvCoords[1]); };
        bool expected = false;
        for (int i = 0; i < n; ++i)
        {
            expected = expected || isFoldBack(corners[static_cast<std::size_t>((i + n - 1) % n)],
                                              corners[static_cast<std::size_t>(i)], corners[static_cast<std::size_t>(i + 1)], x, y);
            for (int j = i + 2; j < n; ++j)
            {
                expected = expected || (!(i == 0 && j == n - 1) &&
                                        p.processor->segmentsIntersect(corners[static_cast<std::size_t>(i)], corners[static_cast<std::size_t>(i + 1)],
                                                                       corners[static_cast<std::size_t>(j)], corners[static_cast<std::size_t>(j + 1)]));
            }
        }
        EXPECT_EQ(p.processor->isFaceInvalid(loop), expected) << "round " << round;
        (expected ? invalid : valid) += 1;
    }
    // Both answers came up often enough to tell the ways apart.
    EXPECT_GT(invalid, 20);
    EXPECT_GT(valid, 20);
}

TEST(TopologyProcessorT, SplitsAStarAtEachCrossingAndSliversOnlyWhatNothingHolds)
{
    // A five-pointed star drawn as one face: five crossings.
    UvMeshFixture star;
    const double pi = std::acos(-1.0);
    UvFaceT& face = star.addFace({});
    for (int k = 0; k < 5; ++k)
    {
        const double angle = pi / 2 + 2.0 * pi * 2.0 * k / 5.0;
        face.m_VertIndices.pushBack(star.addVertex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))));
    }
    Processed p(star, 2);
    p.run();
    ASSERT_TRUE(p.invalidIslands.empty());
    const double inner = std::cos(2.0 * pi / 5.0) / std::cos(pi / 5.0);
    EXPECT_NEAR(islandArea(p.island(0)), 5.0 * inner * std::sin(pi / 5.0), 1e-5);
    // The first split already leaves a tip and a simple quadrilateral; they overlap, and the island
    // loop unites them into the star.
    Processed split(star, 2);
    EXPECT_EQ(split.mergeIsland().m_Polygons.polygons().size(), 2u);
    EXPECT_EQ(split.processor->topology().m_ThreadVertices[0].size(), 1u);

    // The collinear lobe of a split gets a sliver unless another polygon of the island holds it.
    UvMeshFixture bare = faceWithCollinearLobe();  // lobe along (0,0)-(2,0)
    UvMeshFixture covered = faceWithCollinearLobe();
    covered.addFace({0, covered.addVertex(3, -1), covered.addVertex(3, 1), covered.addVertex(1, 1)});
    Processed withSliver(bare, 2);
    EXPECT_EQ(withSliver.mergeIsland().m_Polygons.polygons().size(), 2u);  // the triangle and the sliver
    Processed held(covered, 2);
    EXPECT_EQ(held.mergeIsland().m_Polygons.polygons().size(), 2u);  // the triangle and the quad
}

TEST(TopologyProcessorT, OutlinesDropPointsOnStraightRuns)
{
    // Two quads side by side: the outline passes straight through (1, 0) and (1, 1).
    for (int level : {0, 3})
    {
        SCOPED_TRACE(level);
        UvMeshFixture mesh;
        mesh.addGrid(2, 1, 0, 0);
        Processed p(mesh, level);
        p.run();
        ASSERT_EQ(p.island(0).m_Polygons.polygons().size(), 1u);
        EXPECT_EQ(p.island(0).m_Polygons.polygons()[0].outer().size(), 5u);
    }
}

TEST(TopologyProcessorT, OnlyFacesThatOverlapWithAreaRefuseTheirIsland)
{
    // At level 1 (no splitting) a face that crosses itself or the outline refuses its island, unless
    // it has no area for the island: all its corners within a hundred-thousandth of the island's
    // extent of one line, however large the island.
    struct Case
    {
        const char* name;
        UvMeshFixture mesh;
        bool refused;
    } cases[] = {
        {"faces along one u", facesAlongOneU(), false},
        {"faces along one u, the island a tenth the size", facesAlongOneU(1.0, 0.1), false},
        {"faces along one u, spread a thousandfold across", facesAlongOneU(1000.0), true},
        {"twisted quad", twistedQuad(), true},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Processed p(c.mesh, 1);
        p.run();
        EXPECT_EQ(p.invalidIslands, c.refused ? std::vector<int>{0} : std::vector<int>{});
        if (!c.refused)
        {
            // The faces stand as slivers: as long as the island, thinner than 2e-4 of it.
            PolygonArrayT outline = p.island(0).m_Polygons;
            const BoxT box = outline.calcEnvelope();
            const double length = std::max(box.width(), box.height());
            EXPECT_GT(islandArea(p.island(0)), 0.0);
            EXPECT_LT(islandArea(p.island(0)), 2e-4 * length * length);
        }
    }
}
