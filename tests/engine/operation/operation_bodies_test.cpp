// The operation bodies through the operation's entry: their messages in order, their results and
// their preview windows (over a fake window factory, or the real one without a display).
#include "engine/core/constants.h"
#include "engine/operation/operation_context.h"

#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/renderer/fake_window_factory.h"
#include "uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace nelcore;
using nelcore::testing::FakeWindowFactory;
using nelcore::testing::FakeWindowState;
using nelcore::testing::UvMeshFixture;

namespace
{

using ClockT = std::chrono::steady_clock;

// A message handler that may be read while the operation still runs.
struct LockedHandler
{
    // Guards `kept`, since the operation's thread appends while the test reads.
    std::mutex mutex;
    // Notified after each message is stored, so `waitFor` re-checks the codes.
    std::condition_variable arrived;
    CapturingHandler kept;

    // Matches the operation's C-style handler signature, with `data` pointing at this object. It
    // stores the message pointer itself under the lock; `kept` holds pointers and no copies.
    static void handle(void* data, NelMessageT* message)
    {
        auto* self = static_cast<LockedHandler*>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->kept.messages.push_back(message);
        self->arrived.notify_all();
    }
    // Waits up to `limit` for a message of the code.
    bool waitFor(int code, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is re-checked on every notification and on spurious wakes. The result is
        // false only when `limit` passes without a message of `code`.
        return arrived.wait_for(lock, limit, [&] {
            const std::vector<int> codes = kept.codes();
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        });
    }
};

// The mesh's data is taken at this call. A test that adds to the mesh afterwards sets `m_UvData`
// again, as the window test does after `configure`.
NelOperationInputT record(int opcode, UvMeshFixture& mesh, CapturingHandler& handler)
{
    NelOperationInputT input = handledRecord(opcode, handler);
    input.m_pDeviceId = "cpu";
    input.m_UvData = mesh.data();
    return input;
}

// Message codes with each progress report written as its progress code plus 100, so that a whole
// sequence reads as one list.
constexpr int progressOf(int code) { return 100 + code; }

// For example, a progress report with code DONE is recorded as 100 + DONE, while an area message
// is recorded as MSG_AREA.
std::vector<int> sequence(const CapturingHandler& handler)
{
    std::vector<int> result;
    for (const NelMessageT* message : handler.messages)
    {
        const auto* progress = dynamic_cast<const NelProgressReportMessageT*>(message);
        result.push_back(progress ? progressOf(progress->m_ProgressCode) : message->m_Code);
    }
    return result;
}

// The sequence without the progress of the topology, packing and validation phases, whose count
// depends on the mesh and on timing.
std::vector<int> sequenceWithoutPhases(const CapturingHandler& handler)
{
    std::vector<int> result = sequence(handler);
    // The erase-remove pair drops every phase progress entry and keeps the order of the rest.
    result.erase(std::remove_if(result.begin(), result.end(),
                                [](int code) {
                                    return code == progressOf(TOPOLOGY_ANALYSIS) || code == progressOf(PACKING) || code == progressOf(VALIDATION) ||
                                           code == progressOf(TOPOLOGY_VALIDATION);
                                }),
                 result.end());
    return result;
}

// Returns pointers to the messages of dynamic type T, in arrival order; the handler still owns
// them.
template <typename T> std::vector<T*> all(const CapturingHandler& handler)
{
    std::vector<T*> found;
    for (NelMessageT* message : handler.messages)
    {
        if (auto* typed = dynamic_cast<T*>(message))
        {
            found.push_back(typed);
        }
    }
    return found;
}

std::vector<int> flagsOf(const CapturingHandler& handler)
{
    const std::vector<NelIslandFlagsMessageT*> messages = all<NelIslandFlagsMessageT>(handler);
    // More or fewer than one flags message is a failure. The empty result then also makes any
    // comparison with expected flags fail.
    if (messages.size() != 1)
    {
        ADD_FAILURE() << messages.size() << " island flags messages";
        return {};
    }
    return std::vector<int>(messages[0]->m_IslandFlags.begin(), messages[0]->m_IslandFlags.end());
}

// A UV point moved by an island's placement, in the order the record documents.
std::array<double, 2> place(const NelIslandPackSolutionT& s, double u, double v)
{
    // The point is scaled, moved relative to the pivot, turned by the angle, moved back and
    // offset, divided by the divisor and then post-offset. With scale 1, angle 0, divisor 1,
    // offset 0.2 and no post-offset, u = 0.1 lands at 0.3 whatever the pivot.
    const double x = u * s.m_Scale - s.m_Pivot[0];
    const double y = v * s.m_Scale - s.m_Pivot[1];
    const double c = std::cos(s.m_Angle);
    const double n = std::sin(s.m_Angle);
    return {(s.m_Pivot[0] + c * x - n * y + s.m_Offset[0]) / s.m_Divisor + s.m_PostOffset[0],
            (s.m_Pivot[1] + n * x + c * y + s.m_Offset[1]) / s.m_Divisor + s.m_PostOffset[1]};
}

struct RectT
{
    double minX, minY, maxX, maxY;
};

// The placed bounds of a square island of the mesh (its four corners are vertices 4i .. 4i+3 of
// a one-quad grid).
RectT placedSquare(const UvMeshFixture& mesh, const NelIslandPackSolutionT& s)
{
    // Inverted start values, so the first corner sets all four bounds.
    RectT r{1e9, 1e9, -1e9, -1e9};
    // This assumes every island is a one-quad grid added in order, so island i owns vertices 4i to
    // 4i + 3.
    const auto first = static_cast<std::size_t>(4 * s.m_IslandIndex);
    for (std::size_t k = first; k < first + 4; ++k)
    {
        const auto p = place(s, mesh.verts[k].m_UvCoords[0], mesh.verts[k].m_UvCoords[1]);
        r = {std::min(r.minX, p[0]), std::min(r.minY, p[1]), std::max(r.maxX, p[0]), std::max(r.maxY, p[1])};
    }
    return r;
}

// Two overlapping squares of side 0.4: island 0 at (0.1, 0.1), island 1 at (0.3, 0.3).
UvMeshFixture twoSquares()
{
    UvMeshFixture mesh;
    // The squares share the region 0.3..0.5 on both axes, so the islands overlap.
    mesh.addGrid(1, 1, 0.1f, 0.1f, 0.4f);
    mesh.addGrid(1, 1, 0.3f, 0.3f, 0.4f);
    return mesh;
}

// Runs the operation on a thread of its own, as the plug-in does.
struct RunningOperation
{
    OperationContextT& context;
    int result = -1;
    std::thread thread;

    // `thread` is declared last and so is constructed after `context` and `result`, which the
    // thread's body uses. `join` must be called before destruction, or the std::thread destructor
    // calls std::terminate.
    explicit RunningOperation(OperationContextT& c) : context(c), thread([this] { result = context.run(); }) {}
    int join()
    {
        thread.join();
        return result;
    }
};

} // namespace

TEST(PackBody, TwoSquaresArePlacedApartInsideTheBox)
{
    UvMeshFixture mesh = twoSquares();
    CapturingHandler handler;
    NelOperationInputT input = record(OP_PACK, mesh, handler);
    input.m_Margin = 0.01f;
    NelOperationT operation(input);
    ASSERT_EQ(operation.entry(), SUCCESS);

    // The order a successful pack must report, once the phase progress is dropped.
    EXPECT_EQ(sequenceWithoutPhases(handler),
              (std::vector<int>{progressOf(INITIALIZATION), MSG_ISLANDS, MSG_AREA, MSG_PACK_SOLUTION,
                                progressOf(OVERLAP_CHECK), MSG_ISLAND_FLAGS, progressOf(DONE)}));
    EXPECT_EQ(flagsOf(handler), (std::vector<int>{0, 0}));

    const std::vector<NelPackSolutionMessageT*> solutions = all<NelPackSolutionMessageT>(handler);
    ASSERT_EQ(solutions.size(), 1u);
    const ArrayT<NelIslandPackSolutionT>& placements = solutions[0]->m_IslandSolutions;
    ASSERT_EQ(placements.size(), 2u);
    RectT rects[2];
    for (std::size_t i = 0; i < 2; ++i)
    {
        const NelIslandPackSolutionT& p = placements[i];
        // Squares only turn by quarter turns, so their placed bounds are the squares themselves.
        const double quarters = p.m_Angle / (kPi / 2);
        EXPECT_NEAR(quarters, std::round(quarters), 1e-4);
        rects[p.m_IslandIndex == 0 ? 0 : 1] = placedSquare(mesh, p);
    }
    for (const RectT& r : rects)
    {
        EXPECT_GE(r.minX, -1e-5);
        EXPECT_GE(r.minY, -1e-5);
        EXPECT_LE(r.maxX, 1.0 + 1e-5);
        EXPECT_LE(r.maxY, 1.0 + 1e-5);
        // Two squares in the unit box: scaled up from their side of 0.4.
        EXPECT_GT(r.maxX - r.minX, 0.4);
    }
    // The squares are apart if they are separated along x or along y, with a slack of 1e-6.
    const bool apart = rects[0].maxX <= rects[1].minX + 1e-6 || rects[1].maxX <= rects[0].minX + 1e-6 ||
                       rects[0].maxY <= rects[1].minY + 1e-6 || rects[1].maxY <= rects[0].minY + 1e-6;
    EXPECT_TRUE(apart);
}

TEST(PackBody, APixelMarginRunOfFewLargeIslandsPacksThemAtTheirOwnRows)
{
    // Ten squares of 16.9 square units in all: scaled down to 16, as every run scales large UV
    // units. Ten islands cost the margin search next to nothing, so they are packed at that size
    // and its rows, which pack denser than coarser ones, not scaled further down.
    UvMeshFixture mesh;
    for (int i = 0; i < 10; ++i)
    {
        mesh.addGrid(1, 1, 1.5f * static_cast<float>(i), 0.0f, 1.3f);
    }
    CapturingHandler handler;
    NelOperationInputT input = record(OP_PACK, mesh, handler);
    // A 2-pixel margin on a 1024 texture. A single thread makes the run deterministic.
    input.m_PixelMargin = 2.0f;
    input.m_PixelMarginTextureSize = 1024;
    input.m_ThreadCount = 1;
    NelOperationT operation(input);
    ASSERT_EQ(operation.entry(), SUCCESS);
    const std::vector<NelPackSolutionMessageT*> solutions = all<NelPackSolutionMessageT>(handler);
    ASSERT_EQ(solutions.size(), 1u);
    ASSERT_EQ(solutions[0]->m_IslandSolutions.size(), 10u);
    // 10 x 1.3 x 1.3 = 16.9 square units. Bringing the area to 16 takes a scale of sqrt(16 /
    // 16.9), about 0.973, for every island.
    const float ownScale = static_cast<float>(std::sqrt(16.0 / (10 * 1.3 * 1.3)));
    for (const NelIslandPackSolutionT& placement : solutions[0]->m_IslandSolutions)
    {
        EXPECT_NEAR(placement.m_Scale, ownScale, 1e-6f);
    }
}

TEST(PackBody, IslandsRestingOnTheBoxAtMarginZeroAreNotFlaggedOutside)
{
    // Turned triangles packed without a margin rest on the box's sides; rebuilding them through
    // their transforms lands some a rounding error outside, which is no island outside the box.
    UvMeshFixture mesh;
    // 24 triangles with radii 0.05 to 0.09, turned by 0.37 rad per island and centred on a 6 x 4
    // grid with a spacing of 0.1.
    for (int i = 0; i < 24; ++i)
    {
        const double a = 0.37 * i;
        const double r = 0.05 + 0.01 * (i % 5);
        const double cx = 0.1 * (i % 6);
        const double cy = 0.1 * (i / 6);
        auto corner = [&](double turn)
        {
            return std::pair<float, float>(static_cast<float>(cx + r * std::cos(a + turn)),
                                           static_cast<float>(cy + r * std::sin(a + turn)));
        };
        mesh.addPolygon({corner(0.0), corner(2.3), corner(4.1)});
    }
    // Quarter turns only, and then finer 15 degree turns, which give more slanted sides resting on
    // the box.
    for (const int step : {90, 15})
    {
        CapturingHandler handler;
        NelOperationInputT input = record(OP_PACK, mesh, handler);
        input.m_Margin = 0.0f;
        input.m_RotationStep = step;
        NelOperationT operation(input);
        ASSERT_EQ(operation.entry(), SUCCESS);
        for (const int flags : flagsOf(handler))
        {
            // Only the outside bit is checked; overlap flags do not matter here.
            EXPECT_EQ(flags & ISLAND_FLAG_OUTSIDE_TARGET_BOX, 0) << "rotation step " << step;
        }
    }
}

TEST(PackBody, EndsBeforeTheRunWhenNothingCanMoveOrPreValidationFailsOrSizesCannotBeHeld)
{
    struct CaseT
    {
        const char* name;
        std::function<void(UvMeshFixture&, NelOperationInputT&)> configure;
        int result;
        std::vector<int> messages;
        // An empty `failureText` means the whole failure text must be empty.
        std::string failureText = {}; // how the caller's text for the user begins
    };
    // Each case must end before the pack run, with its own result code and message sequence.
    const std::vector<CaseT> cases = {
        {"no selected face: no movable island",
         [](UvMeshFixture&, NelOperationInputT& in) { in.m_SplitSelectedFaces = true; }, NO_SELECTED_UVS,
         {progressOf(INITIALIZATION), MSG_ISLANDS, progressOf(DONE)}},
        {"pre-validation of overlapping islands",
         [](UvMeshFixture&, NelOperationInputT& in) { in.m_PreValidate = true; }, PRE_VALIDATION_FAILED,
         {progressOf(INITIALIZATION), MSG_ISLANDS, MSG_INVALID_FACES, progressOf(DONE)}},
        // Valid islands whose rasters or 3D areas the engine cannot hold: an error that says so,
        // no island reported invalid.
        {"a precision whose rows no raster can hold",
         [](UvMeshFixture&, NelOperationInputT& in) { in.m_Precision = 400000000; }, GENERAL_ERROR,
         {progressOf(INITIALIZATION), MSG_ISLANDS, progressOf(DONE)},
         "The precision is too fine for the size of the islands"},
        {"3D areas beyond the float range, normalised",
         [](UvMeshFixture& mesh, NelOperationInputT& in) {
             // 3D coordinates of about 0.4e22 give areas of about 1.6e43, beyond a float's largest
             // value of about 3.4e38.
             for (UvVertT& v : mesh.verts)
             {
                 v.m_Vert3dCoords = {{v.m_UvCoords[0] * 1e22f, v.m_UvCoords[1] * 1e22f, 0.0f}};
             }
             in.m_NormalizeIslands = true;
         },
         GENERAL_ERROR, {progressOf(INITIALIZATION), MSG_ISLANDS, progressOf(DONE)},
         "An island's 3D or UV area is beyond the range the engine holds"},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        UvMeshFixture mesh = twoSquares();
        CapturingHandler handler;
        NelOperationInputT input = record(OP_PACK, mesh, handler);
        c.configure(mesh, input);
        NelOperationT operation(input);
        EXPECT_EQ(operation.entry(), c.result);
        // The whole text when none is expected, else how it begins.
        const std::string failureText = operation.failureText();
        // For an empty expectation, `npos` compares the whole text with the empty string;
        // otherwise only the text's first `c.failureText.size()` characters are compared.
        EXPECT_EQ(failureText.substr(0, c.failureText.empty() ? std::string::npos : c.failureText.size()),
                  c.failureText);
        EXPECT_EQ(sequenceWithoutPhases(handler), c.messages);
        // The full sequence is used here, since `sequenceWithoutPhases` drops the PACKING progress
        // this loop looks for.
        for (int code : sequence(handler))
        {
            EXPECT_NE(code, progressOf(PACKING)) << "the pack run started";
        }
    }
}

TEST(PackBody, PreValidationNamesTheOverlappingFaces)
{
    UvMeshFixture mesh = twoSquares();
    // The third square is far from both others, so only the faces of islands 0 and 1, one face
    // each, are invalid.
    mesh.addGrid(1, 1, 2.0f, 2.0f, 0.4f); // apart from both
    CapturingHandler handler;
    NelOperationInputT input = record(OP_PACK, mesh, handler);
    input.m_PreValidate = true;
    NelOperationT operation(input);
    ASSERT_EQ(operation.entry(), PRE_VALIDATION_FAILED);
    const std::vector<NelInvalidFacesMessageT*> faces = all<NelInvalidFacesMessageT>(handler);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(std::vector<int>(faces[0]->m_InvalidFaceIndices.begin(), faces[0]->m_InvalidFaceIndices.end()),
              (std::vector<int>{0, 1}));
}

TEST(PackBody, CancelDuringTheHeuristicSearchKeepsTheBestSolution)
{
    UvMeshFixture mesh;
    // 12 islands of one to three quads with a side of 0.3, placed 4 units apart.
    for (int i = 0; i < 12; ++i)
    {
        mesh.addGrid(1 + i % 3, 1, static_cast<float>(i) * 4.0f, 0.0f, 0.3f);
    }
    LockedHandler handler;
    NelOperationInputT input = record(OP_PACK, mesh, handler.kept);
    input.m_pMessageHandler = LockedHandler::handle;
    input.m_pMessageHandlerData = &handler;
    // A 60 s search limit, so that the test's timing can show the cancel ending the search and not
    // the limit.
    input.m_HeuristicSearchTime = 60;
    NelOperationT operation(input);

    std::atomic<bool> firstResult{false};
    ClockT::time_point cancelledAt;
    // Waits up to 300 s for the first area message and then cancels. `cancelledAt` is read only
    // after `join`, which orders the write before the read.
    std::thread canceller([&] {
        // The first result has arrived once its area is reported.
        firstResult = handler.waitFor(MSG_AREA, std::chrono::seconds(300));
        cancelledAt = ClockT::now();
        operation.cancel();
    });
    const int result = operation.entry();
    canceller.join();
    const double afterCancel = std::chrono::duration<double>(ClockT::now() - cancelledAt).count();

    ASSERT_TRUE(firstResult.load());
    // A cancelled search still succeeds, with the best solution so far: all 12 islands placed and
    // none flagged.
    EXPECT_EQ(result, SUCCESS);
    // Far from the search's 60 s: the run ends as soon as it sees the flag.
    EXPECT_LT(afterCancel, 20.0);
    const std::vector<NelPackSolutionMessageT*> solutions = all<NelPackSolutionMessageT>(handler.kept);
    ASSERT_EQ(solutions.size(), 1u);
    EXPECT_EQ(solutions[0]->m_IslandSolutions.size(), 12u);
    EXPECT_EQ(flagsOf(handler.kept), std::vector<int>(12, 0));
}

TEST(Bodies, MessagesAndResultsOfTheCheckingOperations)
{
    // Islands: 0 and 1 overlap, 2 lies apart, 3 is a copy of 2 turned by a quarter turn.
    UvMeshFixture mesh;
    // Island 0 covers 0..0.5 x 0..0.25, area 0.125. Island 1 covers 0.1..0.2 x 0.1..0.6, area
    // 0.05, and overlaps face 0 only. Islands 2 and 3 each have an area of 0.125.
    mesh.addGrid(2, 1, 0.0f, 0.0f, 0.25f);                                  // 0: faces 0, 1
    mesh.addPolygon({{0.1f, 0.1f}, {0.2f, 0.1f}, {0.2f, 0.6f}, {0.1f, 0.6f}}); // 1: face 2
    mesh.addGrid(1, 2, 2.0f, 0.0f, 0.25f);                                  // 2: faces 3, 4
    mesh.addGrid(2, 1, 3.0f, 0.0f, 0.25f);                                  // 3: faces 5, 6

    struct CaseT
    {
        int opcode;
        std::vector<int> messages;
        std::function<void(CapturingHandler&)> check;
        bool selectFirstIsland = false;
    };
    const int init = progressOf(INITIALIZATION);
    const int done = progressOf(DONE);
    const std::vector<CaseT> cases = {
        {OP_OVERLAP_CHECK,
         {init, MSG_ISLANDS, progressOf(OVERLAP_CHECK), MSG_ISLAND_FLAGS, done},
         [](CapturingHandler& h) {
             EXPECT_EQ(flagsOf(h), (std::vector<int>{ISLAND_FLAG_OVERLAPPING, ISLAND_FLAG_OVERLAPPING, 0, 0}));
         }},
        {OP_MEASURE_AREA,
         {init, MSG_ISLANDS, progressOf(AREA_MEASUREMENT), MSG_AREA, done},
         [](CapturingHandler& h) {
             // 0.125 + 0.05 + 0.125 + 0.125, the overlap counted in both islands.
             EXPECT_NEAR(all<NelAreaMessageT>(h).at(0)->m_Area, 0.425, 1e-6);
         }},
        {OP_VALIDATE_UVS,
         {init, MSG_ISLANDS, MSG_INVALID_FACES, done},
         [](CapturingHandler& h) {
             const auto& faces = all<NelInvalidFacesMessageT>(h).at(0)->m_InvalidFaceIndices;
             // Face 0, at 0..0.25, meets island 1's face 2. Face 1, at 0.25..0.5, does not.
             EXPECT_EQ(std::vector<int>(faces.begin(), faces.end()), (std::vector<int>{0, 2}));
         }},
        {OP_SELECT_SIMILAR,
         {init, MSG_ISLANDS, progressOf(SIMILAR_SELECTION), MSG_SIMILAR_ISLAND_INDICIES, done},
         [](CapturingHandler& h) {
             const auto& similar = all<NelSimilarIslandIndiciesMessageT>(h).at(0)->m_SimilarIslandIndices;
             // The unselected islands shaped like the selected island 0.
             EXPECT_EQ(std::vector<int>(similar.begin(), similar.end()), (std::vector<int>{2, 3}));
         },
         true},
        {OP_DISPLAY_UVS,
         {init, MSG_ISLANDS, progressOf(AREA_MEASUREMENT), MSG_AREA, progressOf(OVERLAP_CHECK), MSG_ISLAND_FLAGS,
          done},
         [](CapturingHandler& h) {
             EXPECT_EQ(flagsOf(h), (std::vector<int>{ISLAND_FLAG_OVERLAPPING, ISLAND_FLAG_OVERLAPPING, 0, 0}));
         }},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE("opcode " + std::to_string(c.opcode));
        CapturingHandler handler;
        NelOperationInputT input = record(c.opcode, mesh, handler);
        // The similarity threshold only affects the selection and alignment cases; the other
        // operations are given it all the same.
        input.m_SimilarityThreshold = 0.5f;
        input.m_SplitSelectedFaces = c.selectFirstIsland;
        // Faces 0 and 1 make up island 0, which is the selected island in the select-similar case.
        mesh.faces[0].m_InputFlags = mesh.faces[1].m_InputFlags = FACE_INPUT_FLAG_SELECTED;
        NelOperationT operation(input);
        EXPECT_EQ(operation.entry(), SUCCESS);
        EXPECT_EQ(sequenceWithoutPhases(handler), c.messages);
        c.check(handler);
    }
}

TEST(Bodies, AlignSimilarMapsATurnedCopyOntoItsOriginal)
{
    // An L of three quads, and the same L turned by a quarter turn and moved.
    UvMeshFixture mesh;
    // Each grid is a 2 x 2 grid with one cell listed in the last argument, giving three quads. The
    // original's faces are 0..2, and the copy's are 3..5.
    mesh.addGrid(2, 2, 0.0f, 0.0f, 0.1f, {{1, 1}});
    mesh.addGrid(2, 2, 1.0f, 0.0f, 0.1f, {{0, 1}});
    CapturingHandler handler;
    NelOperationInputT input = record(OP_ALIGN_SIMILAR, mesh, handler);
    input.m_SimilarityThreshold = 0.5f;
    NelOperationT operation(input);
    ASSERT_EQ(operation.entry(), SUCCESS);
    EXPECT_EQ(sequenceWithoutPhases(handler), (std::vector<int>{progressOf(INITIALIZATION), MSG_ISLANDS, progressOf(SIMILAR_ALIGNING),
                                                   MSG_PACK_SOLUTION, progressOf(DONE)}));
    const auto& records = all<NelPackSolutionMessageT>(handler).at(0)->m_IslandSolutions;
    // Only the copy, island 1, gets a record: the transform that maps it onto island 0.
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].m_IslandIndex, 1);

    // Every vertex of the copy's faces lands on a vertex of the original.
    std::set<int> copyVertices;
    for (std::size_t f = 3; f < 6; ++f)
    {
        copyVertices.insert(mesh.faces[f].m_VertIndices.begin(), mesh.faces[f].m_VertIndices.end());
    }
    ASSERT_EQ(copyVertices.size(), 8u);
    for (const int vertex : copyVertices)
    {
        const auto k = static_cast<std::size_t>(vertex);
        const auto p = place(records[0], mesh.verts[k].m_UvCoords[0], mesh.verts[k].m_UvCoords[1]);
        double nearest = 1e9;
        // Vertices 0..8 are taken as the original L's 3 x 3 grid of corners.
        for (std::size_t q = 0; q < 9; ++q)
        {
            nearest = std::min(nearest, std::hypot(p[0] - mesh.verts[q].m_UvCoords[0],
                                                   p[1] - mesh.verts[q].m_UvCoords[1]));
        }
        // 0.004 is small against the grid spacing of 0.1, so each vertex must land on one
        // particular vertex of the original.
        EXPECT_LT(nearest, 0.004) << "vertex " << k;
    }
}

TEST(BodyWindows, WaitingWindowsHoldTheOperationAfterRenderPresentation)
{
    struct CaseT
    {
        int opcode;
        std::function<void(UvMeshFixture&, NelOperationInputT&)> configure;
        const char* viewName;
        int result;
        std::vector<int> messages;
    };
    const int init = progressOf(INITIALIZATION);
    const int render = progressOf(RENDER_PRESENTATION);
    const std::vector<CaseT> cases = {
        {OP_DISPLAY_UVS, [](UvMeshFixture&, NelOperationInputT& in) { in.m_RenderResult = true; }, "Map display",
         SUCCESS,
         {init, MSG_ISLANDS, progressOf(AREA_MEASUREMENT), MSG_AREA, progressOf(OVERLAP_CHECK), MSG_ISLAND_FLAGS,
          render}},
        {OP_ALIGN_SIMILAR, [](UvMeshFixture&, NelOperationInputT& in) { in.m_RenderResult = true; },
         "Aligned islands", SUCCESS, {init, MSG_ISLANDS, progressOf(SIMILAR_ALIGNING), render}},
        {OP_OVERLAP_CHECK,
         [](UvMeshFixture& mesh, NelOperationInputT& in) {
             in.m_RenderInvalidIslands = true;
             in.m_UseFaceRotationStep = true;
             mesh.addGrid(2, 1, 3.0f, 3.0f, 0.2f);
             mesh.faces[3].m_RotationStep = 45;
         },
         "Invalid islands", INVALID_ISLANDS, {init, MSG_ISLANDS, MSG_INVALID_ISLAND_INDICIES, render}},
        {OP_PACK, [](UvMeshFixture&, NelOperationInputT& in) { in.m_RenderResult = true; }, "Result", SUCCESS,
         {init, MSG_ISLANDS, MSG_AREA, MSG_PACK_SOLUTION, progressOf(OVERLAP_CHECK), render}},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.viewName);
        UvMeshFixture mesh = twoSquares();
        LockedHandler handler;
        NelOperationInputT input = record(c.opcode, mesh, handler.kept);
        input.m_pMessageHandler = LockedHandler::handle;
        input.m_pMessageHandlerData = &handler;
        c.configure(mesh, input);
        // Set again after `configure`, which may have added to the mesh.
        input.m_UvData = mesh.data();
        OperationContextT context(input);
        auto factory = std::make_shared<FakeWindowFactory>(FakeWindowFactory::STAY_OPEN);
        context.setWindowFactoryForTest(factory);
        RunningOperation running(context);

        // The window opens and the operation waits on it: nothing follows the presentation.
        std::shared_ptr<FakeWindowState> window;
        // Polls every 10 ms, up to 500 times, about 5 s, for the factory to open a window.
        for (int tries = 0; tries < 500 && !window; ++tries)
        {
            const std::vector<FakeWindowFactory::WindowT> windows = factory->windows();
            if (!windows.empty())
            {
                window = windows.back().state;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->waitFor([](FakeWindowState& s) { return s.frames > 0; }));
        // After the first frame, a short wait gives any later message time to arrive; none must
        // have.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            // The operation's thread may still append, so the read holds the handler's lock.
            std::lock_guard<std::mutex> lock(handler.mutex);
            EXPECT_EQ(sequenceWithoutPhases(handler.kept), c.messages);
        }

        // Escape closes the window after the 100 ms close time, which lets `run` return.
        window->set(&FakeWindowState::closeTime, std::chrono::milliseconds(100));
        window->inject([](const WindowCallbacksT& in) { in.onKey(keyEscape, actionPress); });
        EXPECT_EQ(running.join(), c.result);
        EXPECT_EQ(factory->viewNames(), std::vector<std::string>{c.viewName});
        EXPECT_TRUE(window->get(&FakeWindowState::closed));
        EXPECT_EQ(sequence(handler.kept).back(), progressOf(DONE));
        if (c.opcode == OP_PACK)
        {
            // Flags follow the closing of the result window.
            EXPECT_EQ(handler.kept.codes().end()[-2], MSG_ISLAND_FLAGS);
        }
    }
}

TEST(BodyWindows, TheKeptWindowIsReusedForItsViewNameAndReplacedForAnother)
{
    UvMeshFixture mesh = twoSquares();
    CapturingHandler handler;
    NelOperationInputT input = record(OP_PACK, mesh, handler);
    // `run` returns NO_SELECTED_UVS but leaves the context usable for the `renderSolution` calls
    // below.
    input.m_SplitSelectedFaces = true; // no movable island: the body returns before packing
    OperationContextT context(input);
    auto factory = std::make_shared<FakeWindowFactory>(FakeWindowFactory::STAY_OPEN);
    context.setWindowFactoryForTest(factory);
    ASSERT_EQ(context.run(), NO_SELECTED_UVS);

    auto solutionOf = [&] {
        PackSolutionT solution;
        solution.resetToIdentity(2);
        solution.m_Status = PackSolutionT::STATUS_DONE;
        return solution;
    };
    // A flag vector shorter than the topology's island list.
    const std::vector<int> shortFlags{ISLAND_FLAG_OVERLAPPING};
    PackSolutionT first = solutionOf();
    context.renderSolution("Heuristic search", first, nullptr, false);
    PackSolutionT second = solutionOf();
    // The same view name reuses the open window, so the factory is asked for only one view. The
    // one-entry flag list, shorter than the two islands, is still reported in the status as 1
    // incorrect island.
    context.renderSolution("Heuristic search", second, &shortFlags, false);
    ASSERT_EQ(factory->viewNames(), std::vector<std::string>{"Heuristic search"});
    const std::shared_ptr<FakeWindowState> heuristic = factory->windows()[0].state;
    EXPECT_FALSE(heuristic->get(&FakeWindowState::closed));
    EXPECT_NE(context.renderer()->status().find("Incorrect islands detected: 1"), std::string::npos);

    PackSolutionT third = solutionOf();
    // A new view name makes the factory open a new window, and the kept window is closed.
    context.renderSolution("Result", third, &shortFlags, false);
    EXPECT_EQ(factory->viewNames(), (std::vector<std::string>{"Heuristic search", "Result"}));
    EXPECT_TRUE(heuristic->get(&FakeWindowState::closed));
    EXPECT_STREQ(context.renderer()->viewName(), "Result");

    // The kept window's closing, by the user, cancels the operation.
    const std::shared_ptr<FakeWindowState> result = factory->windows()[1].state;
    ASSERT_TRUE(result->waitFor([](FakeWindowState& s) { return s.frames > 0; }));
    // Escape closes the kept window. `waitForClose` blocks until it has closed, after which the
    // context must be cancelled.
    result->inject([](const WindowCallbacksT& in) { in.onKey(keyEscape, actionPress); });
    context.renderer()->waitForClose();
    EXPECT_TRUE(context.isCancelled());
}

TEST(BodyWindows, AWindowThatCannotOpenLetsTheHeuristicSearchRunItsTime)
{
    struct CaseT
    {
        const char* name;
        bool realFactory;
    };
    for (const CaseT& c : {CaseT{"fake window that fails to open", false}, CaseT{"real window, no display", true}})
    {
        SCOPED_TRACE(c.name);
        // The display variable is saved here so that it can be set again after the run.
        std::optional<std::string> savedDisplay;
        if (c.realFactory)
        {
            if (const char* display = std::getenv("DISPLAY"))
            {
                savedDisplay = display;
            }
            // Without these variables, the real factory has no display to open a window on.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        UvMeshFixture mesh = twoSquares();
        CapturingHandler handler;
        NelOperationInputT input = record(OP_PACK, mesh, handler);
        input.m_RenderResult = true;
        input.m_ReportIntermediateSolutions = true;
        input.m_HeuristicSearchTime = 1;
        OperationContextT context(input);
        auto factory = std::make_shared<FakeWindowFactory>(FakeWindowFactory::CANNOT_OPEN);
        if (!c.realFactory)
        {
            // The fake factory is installed only for the fake case; the other case uses the
            // context's own factory.
            context.setWindowFactoryForTest(factory);
        }
        const auto start = std::chrono::steady_clock::now();
        const int result = context.run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (savedDisplay)
        {
            setenv("DISPLAY", savedDisplay->c_str(), 1);
        }
        EXPECT_EQ(result, SUCCESS);
        // The search went on to its time limit, rather than ending with the first result.
        EXPECT_GE(seconds, 0.9);
        EXPECT_GE(all<NelPackSolutionMessageT>(handler).size(), 1u);
        // As in the waiting-window case, render presentation comes just before the last two
        // messages, the flags and DONE.
        EXPECT_EQ(sequence(handler).end()[-3], progressOf(RENDER_PRESENTATION));
        if (!c.realFactory)
        {
            // The fake factory is asked for both views, the search's and the result's, even though
            // neither window opens.
            EXPECT_EQ(factory->viewNames(), (std::vector<std::string>{"Heuristic search", "Result"}));
        }
    }
}
