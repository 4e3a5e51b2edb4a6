// Seeded random small meshes through the whole engine: the UV shapes that real models bring
// (collinear, repeated, coincident, folded and mirrored corners; shared and separate indices) must
// never crash it, and every island it packs must have all its faces inside the box, as the placed
// faces themselves show.
#include "capturing_handler.h"
#include "packed_layout.h"
#include "uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace nelcore;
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

} // namespace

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
