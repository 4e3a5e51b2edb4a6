/*
 * Tests run NelOperationT from construction through entry(), capture every message the engine
 * sends with a CapturingHandler, and check the order of message codes, the result code and
 * failureText(). MeshFixture builds a two-triangle square and attach() points the record's
 * m_UvData at its vectors. record() fills in the opcode and routes messages to the handler, and
 * the expect helpers check captured messages by their index. OperationSettingsT and
 * checkOperationData are also tested directly, for how the thread count is chosen and which inputs
 * are rejected.
 */
#include "engine/operation/input_check.h"
#include "engine/operation/operation_context.h"

#include "tests/engine/core/capturing_handler.h"
#include "uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace nelcore;

namespace
{

// Two triangles sharing an edge, as a caller would hand them in.
struct MeshFixture
{
    std::vector<UvVertT> verts{UvVertT(0.0f, 0.0f), UvVertT(1.0f, 0.0f), UvVertT(1.0f, 1.0f), UvVertT(0.0f, 1.0f)};
    std::vector<UvFaceT> faces;

    // Builds face 0 over vertices (0, 1, 2) and face 1 over (0, 2, 3), so the two triangles share
    // the diagonal edge 0-2 and form one island.
    MeshFixture()
    {
        addFace(0, {0, 1, 2});
        addFace(1, {0, 2, 3});
    }

    // Appends a copy of the face, which can reallocate `faces` and leave any pointer that attach()
    // stored earlier pointing at freed memory.
    void addFace(int id, std::vector<int> indices)
    {
        UvFaceT face(id);
        for (int index : indices)
        {
            face.m_VertIndices.pushBack(index);
        }
        faces.push_back(face);
    }

    // Stores raw pointers into the vectors, so call it after the last addFace or vertex change, or
    // call it again. The empty-mesh cases never call it and expect NO_UVS.
    void attach(NelOperationInputT& input)
    {
        input.m_UvData.m_FaceCount = faces.size();
        input.m_UvData.m_pFaceArray = faces.data();
        input.m_UvData.m_VertCount = verts.size();
        input.m_UvData.m_pVertArray = verts.data();
    }
};

// Only the handler's address is stored, so the handler must outlive the operation built from this
// record.
NelOperationInputT record(int opcode, CapturingHandler& handler)
{
    NelOperationInputT input;
    input.m_Opcode = opcode;
    input.m_pMessageHandler = CapturingHandler::handle;
    input.m_pMessageHandlerData = &handler;
    input.m_pDeviceId = "cpu";
    return input;
}

void expectProgress(CapturingHandler& handler, std::size_t index, int code)
{
    // A progress report must carry exactly one entry, and that entry must be 0.
    auto& progress = handler.at<NelProgressReportMessageT>(index);
    EXPECT_EQ(progress.m_ProgressCode, code);
    ASSERT_EQ(progress.m_ProgressSize, 1);
    EXPECT_EQ(progress.m_ProgressArray[0], 0);
}

// The version message lists the CPU first, whatever GPUs the machine has after it.
void expectVersionWithCpuFirst(CapturingHandler& handler, std::size_t index)
{
    auto& version = handler.at<NelVersionMessageT>(index);
    EXPECT_EQ(version.m_VersionMajor, 2);
    EXPECT_EQ(version.m_VersionMinor, 5);
    EXPECT_EQ(version.m_VersionPatch, 7);
    // ASSERT rather than EXPECT, so that an empty device list stops the check before m_Devices[0]
    // is read.
    ASSERT_GE(version.m_Devices.size(), 1u);
    EXPECT_STREQ(version.m_Devices[0].m_Id.c_str(), "cpu");
    EXPECT_STREQ(version.m_Devices[0].m_Name.c_str(), "Cpu");
    EXPECT_TRUE(version.m_Devices[0].m_Supported);
    EXPECT_TRUE(version.m_Devices[0].m_SupportsGroupsTogether);
}

} // namespace

TEST(NelOperationT, ReportVersionRunsEndToEndAndSetsTheThreadCount)
{
    // entry() changes the process-wide OpenMP thread count, as the check below shows, so the old
    // value is saved and restored at the end to keep later tests unaffected.
    const int threadsBefore = omp_get_max_threads();
    for (bool cancelFirst : {false, true})
    {
        SCOPED_TRACE(cancelFirst ? "cancelled before entry" : "plain");
        CapturingHandler handler;
        NelOperationInputT input = record(OP_REPORT_VERSION, handler);
        input.m_ThreadCount = 3;
        NelOperationT operation(input);
        if (cancelFirst)
        {
            operation.cancel();  // report version polls nothing, so it still completes
        }
        EXPECT_EQ(operation.entry(), SUCCESS);
        EXPECT_STREQ(operation.failureText(), "");
        // The requested m_ThreadCount of 3 has been applied to OpenMP by entry().
        EXPECT_EQ(omp_get_max_threads(), 3);
        ASSERT_EQ(handler.codes(), (std::vector<int>{MSG_PROGRESS_REPORT, MSG_VERSION, MSG_PROGRESS_REPORT}));
        expectProgress(handler, 0, INITIALIZATION);
        expectVersionWithCpuFirst(handler, 1);
        expectProgress(handler, 2, DONE);
    }
    omp_set_num_threads(threadsBefore);
}

// Input rejected before the operation's body runs still yields the INITIALIZATION and DONE
// progress reports and nothing between them.
TEST(NelOperationT, FailuresBeforeTheBodyEndWithTheirCodeAfterInitializationAndDone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        int opcode;
        std::function<void(MeshFixture&, NelOperationInputT&)> setUp;
        int result;
        // Empty for NO_UVS; only the GENERAL_ERROR cases give a reason.
        const char* failureText; // why, for the caller to show
    };
    const std::vector<Case> cases = {
        {"empty mesh, overlap check", OP_OVERLAP_CHECK, [](MeshFixture&, NelOperationInputT&) {}, NO_UVS, ""},
        {"empty mesh, pack", OP_PACK, [](MeshFixture&, NelOperationInputT&) {}, NO_UVS, ""},
        {"empty mesh, metadata", OP_GET_ISLANDS_METADATA, [](MeshFixture&, NelOperationInputT&) {}, NO_UVS, ""},
        {"vertex index out of range", OP_OVERLAP_CHECK,
         [](MeshFixture& mesh, NelOperationInputT& in) {
             // Vertex 4 does not exist among the fixture's four vertices (0..3), so the index is
             // out of range. The face is added before attach(), so the stored pointers see it.
             mesh.addFace(2, {1, 2, 4});
             mesh.attach(in);
         },
         GENERAL_ERROR, "Vertex index greater or equal m_VertCount encountered in a UV face"},
        {"NaN coordinate", OP_MEASURE_AREA,
         [nan](MeshFixture& mesh, NelOperationInputT& in) {
             // Sets the v coordinate of vertex (1, 1) to NaN.
             mesh.verts[2].m_UvCoords[1] = nan;
             mesh.attach(in);
         },
         GENERAL_ERROR, "Non-finite UV coordinate encountered"},
        {"zero aspect ratio", OP_PACK,
         [](MeshFixture& mesh, NelOperationInputT& in) {
             mesh.attach(in);
             // Set after attach(), which does not touch m_AspectRatio.
             in.m_AspectRatio = 0.0f;
         },
         GENERAL_ERROR, "Invalid value: m_AspectRatio"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CapturingHandler handler;
        MeshFixture mesh;
        NelOperationInputT input = record(c.opcode, handler);
        c.setUp(mesh, input);
        // Constructed only after setUp, so the operation sees the finished record.
        NelOperationT operation(input);
        EXPECT_EQ(operation.entry(), c.result);
        EXPECT_STREQ(operation.failureText(), c.failureText);
        ASSERT_EQ(handler.codes(), (std::vector<int>{MSG_PROGRESS_REPORT, MSG_PROGRESS_REPORT}));
        expectProgress(handler, 0, INITIALIZATION);
        expectProgress(handler, 1, DONE);
    }
}

TEST(NelOperationT, UnknownOpcodeThrowsFromTheConstructorAndSendsNothing)
{
    // Both opcodes are rejected by the constructor. The handler must stay empty, so nothing is
    // sent before the opcode is checked.
    for (int opcode : {-1, 9})
    {
        CapturingHandler handler;
        const NelOperationInputT input = record(opcode, handler);
        try
        {
            NelOperationT operation(input);
            // Reached only if the constructor accepted the opcode.
            ADD_FAILURE() << "opcode " << opcode << " accepted";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Invalid opcode provided");
        }
        EXPECT_TRUE(handler.messages.empty());
    }
}

TEST(NelOperationT, HandlerThatThrowsDoesNotChangeTheResult)
{
    // Frees each message before throwing, so nothing leaks. Exactly one call is expected: after
    // the handler throws, no later message reaches it, and entry() still returns SUCCESS.
    struct ThrowingHandler
    {
        std::atomic<int> calls{0};
        static void handle(void* data, NelMessageT* message)
        {
            NelMessageT::destroy(message);
            ++static_cast<ThrowingHandler*>(data)->calls;
            throw std::runtime_error("receiver failed");
        }
    } handler;
    // No device id is set here, unlike records built by record().
    NelOperationInputT input;
    input.m_Opcode = OP_REPORT_VERSION;
    input.m_pMessageHandler = ThrowingHandler::handle;
    input.m_pMessageHandlerData = &handler;
    NelOperationT operation(input);
    EXPECT_EQ(operation.entry(), SUCCESS);
    EXPECT_EQ(handler.calls.load(), 1);
}

TEST(NelOperationT, CancelFromAnotherThreadWhileEntryRuns)
{
    // Three hundred islands at the finest precision: a pack whose first result takes far longer
    // than the moment the cancel comes. With one-degree rotations most of that time goes into
    // turning and rasterising the islands before any island is placed, at each scale tried.
    struct Row
    {
        // Degrees between rotations tried; 1 multiplies the work of each scale.
        int rotationStep;
        // Delay after `started` before cancel() is called.
        int cancelAfterMs;
    };
    for (const Row& row : {Row{90, 200}, Row{1, 500}})
    {
        SCOPED_TRACE("rotation step " + std::to_string(row.rotationStep));
        nelcore::testing::UvMeshFixture mesh;
        // Builds 300 small grids on a 20-wide lattice. For example, i = 37 gives size 0.05 + 0.001
        // * (37 % 17 = 3) = 0.053, 2 columns, 2 rows, and its corner at (17, 1).
        for (int i = 0; i < 300; ++i)
        {
            const float size = 0.05f + 0.001f * static_cast<float>(i % 17);
            mesh.addGrid(1 + i % 3, 1 + i % 2, static_cast<float>(i % 20), static_cast<float>(i / 20), size);
        }
        CapturingHandler handler;
        NelOperationInputT input = record(OP_PACK, handler);
        input.m_UvData = mesh.data();
        input.m_Precision = 10000;
        input.m_RotationStep = row.rotationStep;
        NelOperationT operation(input);
        // The canceller waits for this flag, so its delay is measured from just before entry()
        // starts rather than from when the thread is created.
        std::atomic<bool> started{false};
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread canceller([&] {
            while (!started.load())
            {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(row.cancelAfterMs));
            cancelledAt = std::chrono::steady_clock::now();
            operation.cancel();
        });
        started.store(true);
        const int result = operation.entry();
        const auto ended = std::chrono::steady_clock::now();
        // Joining before cancelledAt is read orders the canceller's write to it before the read.
        canceller.join();
        EXPECT_EQ(result, CANCELLED);
        EXPECT_STREQ(operation.failureText(), "");
        // Less than two seconds between cancel() and the return of entry().
        EXPECT_LT(std::chrono::duration<double>(ended - cancelledAt).count(), 2.0) << "the pack stops soon after";
        // A cancelled run still ends with a progress report.
        EXPECT_EQ(handler.codes().back(), MSG_PROGRESS_REPORT);
    }
}

TEST(OperationSettingsT, ThreadCountFromTheRecordOrTheMachine)
{
    struct Row
    {
        int requested;
        unsigned hardware;
        std::size_t expected;
    };
    // A positive request wins even when the hardware count is 0. A zero or negative request falls
    // back to the hardware count, so -2 with 6 gives 6.
    for (const Row& row : {Row{0, 8, 8}, Row{3, 8, 3}, Row{3, 0, 3}, Row{-2, 6, 6}})
    {
        NelOperationInputT input;
        input.m_ThreadCount = row.requested;
        EXPECT_EQ(OperationSettingsT(input, row.hardware).m_ThreadCount, row.expected) << row.requested;
    }
    // A default record requests no count, and a hardware count of 0 leaves nothing to fall back
    // on, so the constructor throws.
    NelOperationInputT input;
    try
    {
        OperationSettingsT settings(input, 0);
        ADD_FAILURE() << "no core count accepted";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Count not determine number of cores in the system");
    }
}

TEST(CheckOperationData, RejectsWhatWouldMakeTheEngineReadOutsideOrComputeWithNonFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::function<void(MeshFixture&, NelOperationInputT&)> setUp;
        const char* failure;  // null: accepted
    };
    // Case 0 is the unchanged square and must be accepted. The other cases each change one thing.
    const std::vector<Case> cases = {
        {[](MeshFixture&, NelOperationInputT&) {}, nullptr},
        {[](MeshFixture& m, NelOperationInputT& in) {
             // addFace can reallocate `faces`, so attach() is called again to refresh the pointers
             // stored by the loop's first attach().
             m.addFace(2, {0, 1, 4});
             m.attach(in);
         },
         "Vertex index greater or equal m_VertCount encountered in a UV face"},
        {[](MeshFixture& m, NelOperationInputT& in) {
             m.addFace(2, {0, -1, 2});
             m.attach(in);
         },
         "Vertex index less than 0 encountered in a UV face"},
        {[](MeshFixture&, NelOperationInputT& in) { in.m_UvData.m_pVertArray = nullptr; },
         "Invalid value: m_pVertArray"},
        {[nan](MeshFixture& m, NelOperationInputT&) { m.verts[0].m_UvCoords[0] = nan; },
         "Non-finite UV coordinate encountered"},
        {[inf](MeshFixture& m, NelOperationInputT&) { m.verts[3].m_UvCoords[1] = -inf; },
         "Non-finite UV coordinate encountered"},
        {[](MeshFixture&, NelOperationInputT& in) { in.m_AspectRatio = 0.0f; }, "Invalid value: m_AspectRatio"},
        {[](MeshFixture&, NelOperationInputT& in) { in.m_AspectRatio = -2.0f; }, "Invalid value: m_AspectRatio"},
        {[nan](MeshFixture&, NelOperationInputT& in) { in.m_AspectRatio = nan; }, "Invalid value: m_AspectRatio"},
        {[inf](MeshFixture&, NelOperationInputT& in) { in.m_AspectRatio = inf; }, "Invalid value: m_AspectRatio"},
        {[nan](MeshFixture&, NelOperationInputT& in) { in.m_Margin = nan; }, "Invalid value: m_Margin"},
        {[nan](MeshFixture&, NelOperationInputT& in) { in.m_GroupingCompactness = nan; },
         "Invalid value: m_GroupingCompactness"},
        {[inf](MeshFixture&, NelOperationInputT& in) { in.m_LockDistance = inf; }, "Invalid value: m_LockDistance"},
        {[nan](MeshFixture&, NelOperationInputT& in) {
             in.m_UseTargetBox = true;
             in.m_TargetBox[2] = nan;
         },
         "Invalid value: m_TargetBox"},
        {[nan](MeshFixture&, NelOperationInputT& in) { in.m_TargetBox[2] = nan; }, nullptr},
        {[](MeshFixture&, NelOperationInputT& in) {
             in.m_UseTargetBox = true;
             // A box whose second and fourth values are equal is rejected.
             in.m_TargetBox = {{0.0f, 0.25f, 1.0f, 0.25f}};
         },
         "Invalid value: m_TargetBox"},
        {[](MeshFixture&, NelOperationInputT& in) {
             in.m_UseTargetBox = true;
             // A narrow box with 1/64 as its third value is still accepted.
             in.m_TargetBox = {{0.0f, 0.0f, 1.0f / 64.0f, 1.0f}};
         },
         nullptr},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        MeshFixture mesh;
        NelOperationInputT input;
        mesh.attach(input);
        cases[i].setUp(mesh, input);
        const char* failure = checkOperationData(input);
        // Mapping null to "accepted" on both sides gives each side readable text, so a mismatch
        // shows which result came out.
        EXPECT_STREQ(failure == nullptr ? "accepted" : failure,
                     cases[i].failure == nullptr ? "accepted" : cases[i].failure);
    }
}

// When faces of one island disagree in a per-face parameter, the operation still reports the
// islands, then the invalid island indices, and returns INVALID_ISLANDS.
TEST(NelOperationT, IslandsDisagreeingInAParameterAreReportedAfterTheIslands)
{
    struct Case
    {
        const char* name;
        std::function<void(MeshFixture&, NelOperationInputT&)> setUp;
        int reportedParam;
    };
    const std::vector<Case> cases = {
        {"rotation step",
         [](MeshFixture& mesh, NelOperationInputT& in) {
             in.m_UseFaceRotationStep = true;
             // Only face 1 gets step 45, so the two faces of island 0 disagree.
             mesh.faces[1].m_RotationStep = 45;
         },
         ISLAND_PARAM_ROTATION_STEP},
        {"group and lock group: only the group is reported",
         [](MeshFixture& mesh, NelOperationInputT& in) {
             in.m_GroupingMethod = 1;
             in.m_UseFaceLockGroup = true;
             mesh.faces[1].m_GroupId = 3;
             // Both ids differ from face 0's in the same way, yet only ISLAND_PARAM_GROUP is
             // expected, so only one inconsistency is reported per island.
             mesh.faces[1].m_LockGroupId = 3;
         },
         ISLAND_PARAM_GROUP},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CapturingHandler handler;
        MeshFixture mesh;
        NelOperationInputT input = record(OP_GET_ISLANDS_METADATA, handler);
        c.setUp(mesh, input);
        // Attached after setUp here: setUp only changes fields, so nothing is reallocated.
        mesh.attach(input);
        NelOperationT operation(input);
        EXPECT_EQ(operation.entry(), INVALID_ISLANDS);
        ASSERT_EQ(handler.codes(), (std::vector<int>{MSG_PROGRESS_REPORT, MSG_ISLANDS, MSG_INVALID_ISLAND_INDICIES,
                                                     MSG_PROGRESS_REPORT}));
        auto& invalid = handler.at<NelInvalidIslandIndiciesMessageT>(2);
        EXPECT_EQ(invalid.m_InvalidityKind, INCONSISTENT_PARAMETER);
        EXPECT_EQ(invalid.m_ParamIndex, c.reportedParam);
        ASSERT_EQ(invalid.m_IslandIndices.size(), 1u);
        EXPECT_EQ(invalid.m_IslandIndices[0], 0);
        expectProgress(handler, 3, DONE);
    }
}

TEST(NelOperationT, IslandMetadataNeedsNoIslandSet)
{
    CapturingHandler handler;
    MeshFixture mesh;
    // Vertices 4, 5 and 6 form a triangle apart from the square, so it becomes a second island.
    mesh.verts.emplace_back(5.0f, 5.0f);
    mesh.verts.emplace_back(6.0f, 5.0f);
    mesh.verts.emplace_back(6.0f, 6.0f);
    mesh.addFace(7, {4, 5, 6});
    mesh.faces[2].m_GroupId = 9;
    NelOperationInputT input = record(OP_GET_ISLANDS_METADATA, handler);
    input.m_GroupingMethod = 1;
    mesh.attach(input);
    NelOperationT operation(input);
    EXPECT_EQ(operation.entry(), SUCCESS);
    ASSERT_EQ(handler.codes(),
              (std::vector<int>{MSG_PROGRESS_REPORT, MSG_ISLANDS, MSG_ISLANDS_METADATA, MSG_PROGRESS_REPORT}));
    auto& islands = handler.at<NelIslandsMessageT>(1);
    EXPECT_EQ(islands.m_MovableIslandCount, 2);
    ASSERT_EQ(islands.m_Islands.size(), 2u);
    EXPECT_EQ(islands.m_Islands[0].size(), 2u);
    // Islands list positions in the face array: the new face has id 7 but sits at position 2.
    EXPECT_EQ(islands.m_Islands[1][0], 2);
    auto& metadata = handler.at<NelIslandsMetadataMessageT>(2);
    ASSERT_EQ(metadata.m_IslandsMetadata.size(), 2u);
    EXPECT_EQ(metadata.m_IslandsMetadata[1].m_IslandIndex, 1);
    EXPECT_EQ(metadata.m_IslandsMetadata[1].m_GroupId, 9);
    // The square's faces keep the default group, which the metadata reports as 0.
    EXPECT_EQ(metadata.m_IslandsMetadata[0].m_GroupId, 0);
}
