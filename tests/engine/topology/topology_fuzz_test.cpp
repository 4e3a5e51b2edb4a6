// Seeded random small meshes through the whole engine: the UV shapes that real models bring
// (collinear, repeated, coincident, folded and mirrored corners; shared and separate indices) must
// never crash it, and every island it packs must have all its faces inside the box, as the placed
// faces themselves show.
#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
#include "engine/topology/topology_processor.h"

#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/core/loop_threads_scope.h"
#include "tests/engine/pack/packed_layout.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace nelcore;
using nelcore::test::LoopThreadsScopeT;
using nelcore::testing::PackedLayoutT;
using nelcore::testing::UvMeshFixture;

namespace
{

// How far a placed corner may lie outside the box: the packer's own rounding, far below the
// 1e-3 and more by which an outline that misses a face lets a corner out.
constexpr double kBoxTolerance = 1e-5;

// A random mesh of 1 to 6 faces over a small pool of corner positions.
UvMeshFixture randomMesh(std::mt19937& random)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto coordinate = [&] { return static_cast<float>(pick(1001)) / 1000.0f; };

    // The corner positions: anywhere, on one line, on a coarse lattice (coincident and touching
    // edges), or very close to one another.
    std::vector<std::pair<float, float>> positions;
    const int kind = pick(4);
    const int positionCount = 3 + pick(6);
    const float ax = coordinate(), ay = coordinate(), bx = coordinate(), by = coordinate();
    for (int i = 0; i < positionCount; ++i)
    {
        switch (kind)
        {
        case 0:
            positions.emplace_back(coordinate(), coordinate());
            break;
        case 1:
        {
            const float t = static_cast<float>(pick(5)) / 4.0f;
            positions.emplace_back(ax + t * (bx - ax), ay + t * (by - ay));
            break;
        }
        case 2:
            positions.emplace_back(static_cast<float>(pick(3)) * 0.5f, static_cast<float>(pick(3)) * 0.5f);
            break;
        default:
            positions.emplace_back(ax + static_cast<float>(pick(3)) * 1e-4f, ay + static_cast<float>(pick(3)) * 1e-4f);
            break;
        }
    }

    UvMeshFixture mesh;
    // Shared indices: one vertex per position, faces join through them. Separate: every face
    // corner a vertex of its own, so equal positions stay apart in the topology.
    const bool shared = pick(2) == 0;
    if (shared)
    {
        for (const auto& [u, v] : positions)
        {
            mesh.addVertex(u, v);
        }
    }
    const int faceCount = 1 + pick(shared ? 4 : 6);
    std::vector<std::vector<int>> faces;
    for (int f = 0; f < faceCount; ++f)
    {
        const int corners = std::min(3 + pick(3), positionCount);
        std::vector<int> order(static_cast<std::size_t>(positionCount));
        for (int i = 0; i < positionCount; ++i)
        {
            order[static_cast<std::size_t>(i)] = i;
        }
        std::shuffle(order.begin(), order.end(), random);
        order.resize(static_cast<std::size_t>(corners));
        faces.push_back(order);
    }
    // Mirrored: the faces again with the opposite winding, over the same vertices or new ones.
    const int mirror = pick(3);
    if (mirror > 0)
    {
        const std::size_t count = faces.size();
        for (std::size_t f = 0; f < count && faces.size() < 6; ++f)
        {
            faces.emplace_back(faces[f].rbegin(), faces[f].rend());
        }
    }
    for (const std::vector<int>& corners : faces)
    {
        UvFaceT& face = mesh.addFace({});
        for (int position : corners)
        {
            const int vertex = shared && mirror != 2
                                   ? position
                                   : mesh.addVertex(positions[static_cast<std::size_t>(position)].first,
                                                    positions[static_cast<std::size_t>(position)].second);
            face.m_VertIndices.pushBack(vertex);
        }
    }
    return mesh;
}

std::string describe(const UvMeshFixture& mesh)
{
    std::ostringstream out;
    out.precision(9);
    for (const UvVertT& vert : mesh.verts)
    {
        out << "vt " << vert.m_UvCoords[0] << ' ' << vert.m_UvCoords[1] << '\n';
    }
    for (const UvFaceT& face : mesh.faces)
    {
        out << 'f';
        for (int index : face.m_VertIndices)
        {
            out << ' ' << index + 1;
        }
        out << '\n';
    }
    return out.str();
}

template <typename MessageT> const MessageT* findMessage(const CapturingHandler& handler)
{
    for (const NelMessageT* message : handler.messages)
    {
        if (const auto* found = dynamic_cast<const MessageT*>(message))
        {
            return found;
        }
    }
    return nullptr;
}

// Runs the opcode on the mesh; returns an empty string when all is well, else what went wrong.
std::string runOperation(UvMeshFixture& mesh, int opcode, int level)
{
    CapturingHandler handler;
    NelOperationInputT input = handledRecord(opcode, handler);
    input.m_pDeviceId = "cpu";
    input.m_ThreadCount = 1;
    input.m_TopoAnalysisLevel = level;
    input.m_Precision = 100;
    input.m_UvData = mesh.data();
    NelOperationT operation(input);
    const int result = operation.entry();
    const bool known = result == SUCCESS || result == INVALID_ISLANDS || result == GENERAL_ERROR;
    if (!known)
    {
        return "result " + std::to_string(result);
    }
    if (opcode != OP_PACK || result != SUCCESS)
    {
        return {};
    }
    const auto* islands = findMessage<NelIslandsMessageT>(handler);
    const auto* solution = findMessage<NelPackSolutionMessageT>(handler);
    if (islands == nullptr || solution == nullptr)
    {
        return "a successful pack without islands or solution";
    }
    const PackedLayoutT layout = PackedLayoutT::fromSolutions(mesh.verts.data(), mesh.verts.size(), mesh.faces.data(),
                                                              mesh.faces.size(), islands->m_Islands,
                                                              solution->m_IslandSolutions);
    if (layout.faceCount() < mesh.faces.size())
    {
        return "faces without a placement";
    }
    const double outside = layout.farthestOutside();
    if (outside > kBoxTolerance)
    {
        return "a face corner " + std::to_string(outside) + " outside the box";
    }
    return {};
}

// The outlines of every island, in order, as built with or without the loop index.
std::vector<std::vector<PolygonT>> outlines(UvMeshFixture& mesh, int level, bool indexed)
{
    CapturingHandler handler;
    NelOperationInputT input = handledRecord(OP_OVERLAP_CHECK, handler);
    input.m_TopoAnalysisLevel = level;
    input.m_ThreadCount = 1;
    input.m_UvData = mesh.data();
    OperationContextT context(input);
    TopologyAnalysisT analysis(context.params(), input.m_UvData, context.topologyOptions());
    TopologyProcessorT processor(context.cancelFlag(), analysis, context.connection(), level, false);
    processor.setIndexedMergeFaces(indexed ? 0 : static_cast<std::size_t>(-1));
    IslandSetT islands(context.params());
    std::vector<int> invalid;
    processor.run(islands, invalid, nullptr);
    context.connection().stop();
    std::vector<std::vector<PolygonT>> result;
    for (std::size_t i = 0; i < islands.islands().size(); ++i)
    {
        const bool failed = std::find(invalid.begin(), invalid.end(), static_cast<int>(i)) != invalid.end();
        result.push_back(failed ? std::vector<PolygonT>{} : islands.islands()[i].m_Polygons.polygons());
    }
    return result;
}

bool sameOutlines(const std::vector<std::vector<PolygonT>>& a, const std::vector<std::vector<PolygonT>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].size() != b[i].size())
            return false;
        for (std::size_t k = 0; k < a[i].size(); ++k)
        {
            if (!boost::geometry::equals(a[i][k], b[i][k]) || a[i][k].outer().size() != b[i][k].outer().size())
                return false;
        }
    }
    return true;
}

} // namespace

TEST(TopologyFuzz, TheLoopIndexBuildsTheSameOutlines)
{
    // Random meshes and random grids with holes, shuffled faces and mixed triangles: the merge
    // through the loop index must give exactly what walking the loops gives.
    const int threadsBefore = omp_get_max_threads();
    omp_set_num_threads(1);  // islands this small gain nothing from a team
    int failures = 0;
    for (unsigned seed = 1; seed <= 400 && failures < 3; ++seed)
    {
        std::mt19937 random(seed);
        UvMeshFixture mesh;
        if (seed % 2 == 0)
        {
            mesh = randomMesh(random);
        }
        else
        {
            const int size = 2 + static_cast<int>(random() % 7);
            std::vector<std::pair<int, int>> skip;
            for (int j = 0; j < size; ++j)
                for (int i = 0; i < size; ++i)
                    if (random() % 4 == 0)
                        skip.emplace_back(i, j);
            mesh.addGrid(size, size, 0, 0, 1.0f / static_cast<float>(size), skip);
            std::vector<UvFaceT> faces;
            for (UvFaceT& face : mesh.faces)
            {
                std::vector<int> corners(face.m_VertIndices.begin(), face.m_VertIndices.end());
                std::rotate(corners.begin(), corners.begin() + static_cast<long>(random() % 4), corners.end());
                if (random() % 5 == 0)
                    std::reverse(corners.begin(), corners.end());
                std::vector<std::vector<int>> pieces{corners};
                if (random() % 2 == 0)
                    pieces = {{corners[0], corners[1], corners[2]}, {corners[0], corners[2], corners[3]}};
                for (const std::vector<int>& piece : pieces)
                {
                    faces.emplace_back(static_cast<int>(faces.size()));
                    for (int index : piece)
                        faces.back().m_VertIndices.pushBack(index);
                }
            }
            std::shuffle(faces.begin(), faces.end(), random);
            mesh.faces = std::move(faces);
        }
        if (mesh.faces.empty())
            continue;
        const int level = 1 + static_cast<int>(random() % 3);
        if (!sameOutlines(outlines(mesh, level, true), outlines(mesh, level, false)))
        {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", level " << level << "\n" << describe(mesh);
        }
    }
    omp_set_num_threads(threadsBefore);
}

TEST(TopologyFuzz, OutlinesBuiltOnEightThreadsAreTheOnesOfOneThread)
{
    // Each thread keeps its own extra vertices while it splits loops: the islands must not notice.
    int failures = 0;
    for (unsigned seed = 1; seed <= 30 && failures < 3; ++seed)
    {
        std::mt19937 random(seed);
        UvMeshFixture mesh = randomMesh(random);
        if (mesh.faces.empty())
            continue;
        const int level = 1 + static_cast<int>(random() % 3);
        std::vector<std::vector<PolygonT>> serial;
        std::vector<std::vector<PolygonT>> parallel;
        {
            LoopThreadsScopeT threads(1);
            serial = outlines(mesh, level, true);
        }
        {
            LoopThreadsScopeT threads(8);
            parallel = outlines(mesh, level, true);
        }
        if (!sameOutlines(serial, parallel))
        {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", level " << level << "\n" << describe(mesh);
        }
    }
}

TEST(TopologyFuzz, RandomSmallMeshesNeverCrashAndPackInsideTheBox)
{
    // The seed of a failing case is printed; set it here to replay that case alone.
    const unsigned firstSeed = 1;
    const unsigned caseCount = 3000;
    int failures = 0;
    for (unsigned seed = firstSeed; seed < firstSeed + caseCount && failures < 5; ++seed)
    {
        std::mt19937 random(seed);
        UvMeshFixture mesh = randomMesh(random);
        const int level = static_cast<int>(random() % 4);
        for (int opcode : {OP_OVERLAP_CHECK, OP_VALIDATE_UVS, OP_PACK})
        {
            const std::string failure = runOperation(mesh, opcode, level);
            if (!failure.empty())
            {
                ++failures;
                ADD_FAILURE() << "seed " << seed << ", opcode " << opcode << ", level " << level << ": " << failure
                              << "\n"
                              << describe(mesh);
            }
        }
    }
}

TEST(TopologyFuzz, AMirroredStripPacksInsideTheBoxAndTheFlagsAgreeWithTheFaces)
{
    // A strip mapped twice with mirrored winding over the same four vertices, beside 30 small
    // squares: its outline once left a corner out, which then landed up to 0.003 outside the box
    // while no island was flagged.
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        SCOPED_TRACE(seed);
        UvMeshFixture mesh;
        mesh.addMirroredStrip();
        std::mt19937 random(seed);
        for (int k = 0; k < 30; ++k)
        {
            mesh.addGrid(1, 1, static_cast<float>(random() % 800) / 1000.0f, static_cast<float>(random() % 800) / 1000.0f,
                         0.05f);
        }
        CapturingHandler handler;
        NelOperationInputT input = handledRecord(OP_PACK, handler);
        input.m_pDeviceId = "cpu";
        input.m_ThreadCount = 2;
        input.m_UvData = mesh.data();
        NelOperationT operation(input);
        ASSERT_EQ(operation.entry(), SUCCESS);
        const auto* islands = findMessage<NelIslandsMessageT>(handler);
        const auto* solution = findMessage<NelPackSolutionMessageT>(handler);
        const auto* flags = findMessage<NelIslandFlagsMessageT>(handler);
        ASSERT_TRUE(islands != nullptr && solution != nullptr && flags != nullptr);
        const PackedLayoutT layout = PackedLayoutT::fromSolutions(mesh.verts.data(), mesh.verts.size(),
                                                                  mesh.faces.data(), mesh.faces.size(),
                                                                  islands->m_Islands, solution->m_IslandSolutions);
        EXPECT_LE(layout.farthestOutside(), kBoxTolerance);
        EXPECT_TRUE(layout.overlappingIslands().empty());
        for (int flag : flags->m_IslandFlags)
        {
            EXPECT_EQ(flag & (ISLAND_FLAG_OVERLAPPING | ISLAND_FLAG_OUTSIDE_TARGET_BOX), 0);
        }
    }
}
