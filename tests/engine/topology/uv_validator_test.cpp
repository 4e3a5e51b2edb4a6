/*
 * Tests the UV validator. Each test builds a small UV mesh with the fixture and, in most tests,
 * runs OP_VALIDATE_UVS through NelOperationT with a capturing handler. The captured messages are
 * then read back: the face indices of the invalid-faces message, and the first value of each
 * VALIDATION progress report. The last test instead runs topology analysis, the topology processor
 * and UvValidatorT one after another on an OP_OVERLAP_CHECK record, and reads the validator's set
 * of invalid faces.
 */
#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
#include "engine/topology/topology_processor.h"
#include "engine/topology/uv_validator.h"

#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace nelcore;
using nelcore::testing::UvMeshFixture;

namespace
{

// Builds the validate-UVs record around the handler and points it at the fixture's current UV
// data.
NelOperationInputT validateRecord(UvMeshFixture& mesh, CapturingHandler& handler)
{
    NelOperationInputT input = handledRecord(OP_VALIDATE_UVS, handler);
    input.m_UvData = mesh.data();
    return input;
}

// Keeps the order in which the handler received the reports and skips every other message kind, so
// the result can be compared against a whole sequence.
std::vector<int> validationPercents(CapturingHandler& handler)
{
    std::vector<int> percents;
    for (nelcore::NelMessageT* message : handler.messages)
    {
        auto* progress = dynamic_cast<NelProgressReportMessageT*>(message);
        if (progress != nullptr && progress->m_ProgressCode == VALIDATION)
        {
            percents.push_back(progress->m_ProgressArray[0]);
        }
    }
    return percents;
}

// Only the first invalid-faces message counts. A run that finds nothing must still send one, with
// an empty list, or the test fails here.
std::vector<int> invalidFaces(CapturingHandler& handler)
{
    for (nelcore::NelMessageT* message : handler.messages)
    {
        if (auto* faces = dynamic_cast<NelInvalidFacesMessageT*>(message))
        {
            return std::vector<int>(faces->m_InvalidFaceIndices.begin(), faces->m_InvalidFaceIndices.end());
        }
    }
    ADD_FAILURE() << "no invalid-faces message";
    return {};
}

} // namespace

TEST(UvValidatorT, TouchingAndOverlappingIslandsMarkTheFacesThatMeetTheOtherIsland)
{
    UvMeshFixture mesh;
    mesh.addGrid(2, 1, 0, 0);  // island 0: faces 0, 1
    mesh.addGrid(2, 1, 2, 0);  // island 1: faces 2, 3, touching island 0 along x = 2
    mesh.addPolygon({{0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 1.5f}, {0.25f, 1.5f}});  // island 2: face 4, over the top edge of face 0

    CapturingHandler handler;
    const NelOperationInputT input = validateRecord(mesh, handler);
    NelOperationT operation(input);
    EXPECT_EQ(operation.entry(), SUCCESS);
    // Face 3 lies beside face 2 only; faces 0 and 1 meet island 2 and island 1, face 2 island 0.
    EXPECT_EQ(invalidFaces(handler), (std::vector<int>{0, 1, 2, 4}));
    // Two overlapping pairs: one step per pair and side.
    EXPECT_EQ(validationPercents(handler), (std::vector<int>{0, 25, 50, 75, 100}));
}

TEST(UvValidatorT, SeparateIslandsGiveNoFaceAndNoValidationProgress)
{
    UvMeshFixture mesh;
    mesh.addGrid(2, 2, 0, 0);
    // The 2×2 grid ends at x = 2 and this quad starts at x = 3, so a gap of 1 keeps the two
    // islands apart.
    mesh.addGrid(1, 1, 3, 0);
    CapturingHandler handler;
    const NelOperationInputT input = validateRecord(mesh, handler);
    NelOperationT operation(input);
    EXPECT_EQ(operation.entry(), SUCCESS);
    EXPECT_TRUE(invalidFaces(handler).empty());
    // With no overlapping pair there is no step to report, so not even 0 or 100 is sent.
    EXPECT_TRUE(validationPercents(handler).empty());
}

TEST(UvValidatorT, ValidationNeedsTheSlowPath)
{
    UvMeshFixture mesh;
    mesh.addGrid(1, 1, 0, 0);
    CapturingHandler handler;
    NelOperationInputT input = validateRecord(mesh, handler);
    // At level 0 the validate operation is expected to fail with GENERAL_ERROR instead of running.
    input.m_TopoAnalysisLevel = 0;
    NelOperationT operation(input);
    EXPECT_EQ(operation.entry(), GENERAL_ERROR);
}

TEST(UvValidatorT, RepeatedPositionCountsOnlyInIslandsThatOverlapAnother)
{
    UvMeshFixture mesh;
    // Island 0: a unit quad and, beside it, a pentagon with two corners at (2, 0).
    mesh.addGrid(1, 1, 0, 0);
    // Adds three new vertices, two of them at the same position (x0 + 1, 0), and closes a pentagon
    // through the two given vertices.
    auto addPentagon = [&](float x0, int left0, int left1) {
        const int p = mesh.addVertex(x0 + 1, 0);
        const int q = mesh.addVertex(x0 + 1, 0);
        const int r = mesh.addVertex(x0 + 1, 1);
        mesh.addFace({left0, p, q, r, left1});
    };
    // Reuses vertices 1 and 3 of the grid quad, so the pentagon joins the quad's island.
    addPentagon(1, 1, 3);
    // Island 1: a quad over the left edge of island 0's quad.
    mesh.addPolygon({{-0.5f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.75f}, {-0.5f, 0.75f}});
    // Island 2: the same pentagon far away, overlapping nothing.
    const int e = mesh.addVertex(10, 0);
    const int f = mesh.addVertex(10, 1);
    // Island 2's pentagon has its own copy of the repeated corner, at (11, 0).
    addPentagon(10, e, f);

    CapturingHandler handler;
    NelOperationInputT input = handledRecord(OP_OVERLAP_CHECK, handler);
    input.m_UvData = mesh.data();
    OperationContextT context(input);
    TopologyAnalysisT analysis(context.params(), input.m_UvData, context.topologyOptions());
    ASSERT_EQ(analysis.islandCount(), 3u);
    IslandSetT islandSet(context.params());
    std::vector<int> invalidIslands;
    TopologyProcessorT(context.cancelFlag(), analysis, context.connection(), 3, false)
        .run(islandSet, invalidIslands, nullptr);
    // The repeated corner alone does not make any island invalid at this stage.
    ASSERT_TRUE(invalidIslands.empty());

    std::set<int> invalid;
    UvValidatorT(analysis, islandSet, invalid, context.connection()).run();
    // Expects faces 0 and 2 for the overlap and face 1 for the repeated corner of an overlapping
    // island. Face 3, the far pentagon, has the same repeated corner but its island overlaps
    // nothing, so it is not marked.
    EXPECT_EQ(invalid, (std::set<int>{0, 1, 2}));
}
