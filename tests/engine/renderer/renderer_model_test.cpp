/*
 * Checks RendererT's model and its render-thread lifecycle by drawing through FakeWindowBackend
 * instead of a display. FakeWindow ties together a RendererScene, a FakeWindowState shared with
 * the backend, the renderer and a close-callback counter. Constructing it opens nothing; the first
 * show call starts the render thread. Tests push input with inject, which the render thread runs
 * inside its next waitEvents, and they synchronise through the state's waitFor and settle before
 * reading records, views or frame counts. The last two tests build the renderer through
 * OperationContextT to check when its close callback cancels the operation.
 */
#include "engine/operation/operation_context.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/view_math.h"
#include "fake_window_backend.h"
#include "renderer_scene.h"

#include <nelcore/codes.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

using namespace nelcore;
using nelcore::testing::FakeWindowBackend;
using nelcore::testing::FakeWindowState;
using nelcore::testing::RendererScene;

namespace
{

// Builds one placement per listed island, in list order, all with the same arguments. Tests read
// the 0.1 back as the record's m_Matrix[12]. Indices that the topology lacks are passed through as
// given.
ArrayT<NelIslandPackSolutionT> placements(std::initializer_list<int> islands)
{
    ArrayT<NelIslandPackSolutionT> solution;
    for (int island : islands)
    {
        solution.pushBack(
            NelIslandPackSolutionT(island, 1.0f, 0.0f, {{0.0f, 0.0f}}, {{0.1f, 0.0f}}, 1.0f, {{0.0f, 0.0f}}));
    }
    return solution;
}

// Counts close-callback calls and notes whether the latest call ran on a thread other than the one
// that constructed it, which in FakeWindow is the test thread.
struct CloseCount
{
    std::atomic<int> calls{0};
    std::atomic<bool> onOtherThread{false};
    std::thread::id owner = std::this_thread::get_id();

    // Fits the function-pointer-plus-context form that setCloseCallback takes, so context must
    // point at a live CloseCount. onOtherThread is stored before calls rises, so a reader that
    // sees the new count also sees that call's thread check.
    static void callback(void* context)
    {
        auto* self = static_cast<CloseCount*>(context);
        self->onOtherThread = std::this_thread::get_id() != self->owner;
        ++self->calls;
    }
};

// A window over the test scene drawn by a fake backend.
struct FakeWindow
{
    RendererScene scene;
    // Shared with the backend that the renderer owns; this copy lets the test read closed and
    // frames after the renderer is gone.
    std::shared_ptr<FakeWindowState> fake = std::make_shared<FakeWindowState>();
    std::unique_ptr<RendererT> renderer;
    CloseCount closed;

    explicit FakeWindow(FakeWindowState::FailureT failure = FakeWindowState::NO_FAILURE,
                        const std::function<void(NelOperationInputT&)>& configure = {},
                        BoxT content = BoxT{0.2, 0.2, 0.4, 0.4})
        : scene(configure)
    {
        // Set before the renderer exists, so no render thread can read it yet; open and
        // buildProgram check it later under the lock.
        fake->failure = failure;
        // Building the renderer opens no window: its state stays RENDERER_NOT_STARTED until a show
        // call.
        renderer = std::make_unique<RendererT>("Result", *scene.params, *scene.topology, content,
                                               std::make_unique<FakeWindowBackend>(fake));
        renderer->setCloseCallback(&CloseCount::callback, &closed);
    }

    // True once the render thread has entered waitEvents at least once (passes counts those
    // entries) and the renderer reports running; waitFor gives up after two seconds.
    bool running()
    {
        return fake->waitFor([](FakeWindowState& s) { return s.passes > 0; }) &&
               renderer->state() == RENDERER_RUNNING;
    }
};

// Polls `predicate` for up to two seconds.
bool eventually(const std::function<bool()>& predicate)
{
    // Polls instead of waiting on FakeWindowState's condition variable, because values such as the
    // close count or the context's cancel flag change without any notify.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `call` on another thread; true when it returned within two seconds.
bool returnsPromptly(const std::function<void()>& call)
{
    // std::launch::async runs the call on its own thread so the test thread can time it; only
    // readiness within two seconds is checked.
    auto done = std::async(std::launch::async, call);
    return done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

} // namespace

TEST(RendererModel, ConstructionBuildsRecordsVerticesAndTitle)
{
    FakeWindow window;
    RendererT& renderer = *window.renderer;
    // Construction alone leaves the renderer not started.
    EXPECT_EQ(renderer.state(), RENDERER_NOT_STARTED);
    EXPECT_STREQ(renderer.viewName(), "Result");
    EXPECT_EQ(renderer.status(), "");

    const std::vector<IslandRecordT> records = renderer.records();
    // The two islands of the scene, then the packing box outline last.
    ASSERT_EQ(records.size(), 3u);
    for (int island = 0; island < 2; ++island)
    {
        // One quad: four lines, each a pair of consecutive loop vertices, the loop closed.
        const std::list<int>& loop = window.scene.topology->m_FaceLoops[static_cast<std::size_t>(island)];
        std::vector<unsigned> expected;
        // Stops one short of the end, so a list of n entries yields n-1 lines; eight indices mean
        // the list holds five entries, with its first vertex repeated at the end.
        for (auto it = loop.begin(); std::next(it) != loop.end(); ++it)
        {
            expected.push_back(static_cast<unsigned>(*it));
            expected.push_back(static_cast<unsigned>(*std::next(it)));
        }
        EXPECT_EQ(records[static_cast<std::size_t>(island)].m_Indices, expected);
        EXPECT_EQ(expected.size(), 8u);
        // Islands stay hidden until a solution places them; only islands draw their points.
        EXPECT_FALSE(records[static_cast<std::size_t>(island)].m_Visible);
        EXPECT_TRUE(records[static_cast<std::size_t>(island)].m_DrawPoints);
    }
    const IslandRecordT& outline = records[2];
    EXPECT_TRUE(outline.m_Visible);
    EXPECT_FALSE(outline.m_DrawPoints);
    // The outline takes colour 18 at depth -10, below every island depth that the table test uses
    // (-1 to 1).
    EXPECT_EQ(outline.m_ColorIndex, 18);
    EXPECT_EQ(outline.m_ZCoord, -10.0f);
    // The outline's corners are UV points 8 to 11, after the two islands' four points each, walked
    // as a closed loop.
    EXPECT_EQ(outline.m_Indices, (std::vector<unsigned>{8, 9, 9, 10, 10, 11, 11, 8}));

    const std::vector<float> vertices = renderer.vertices();
    // Two floats per point: 8 island UV points plus 4 box corners give 24.
    ASSERT_EQ(vertices.size(), 2u * (8 + 4));
    EXPECT_EQ(vertices[2], 0.2f); // the second UV point: (0.2, 0)
    const std::vector<float> corners(vertices.end() - 8, vertices.end());
    // The unit box corners (0,0), (0,1), (1,1), (1,0), in the order the outline indices visit
    // them.
    EXPECT_EQ(corners, (std::vector<float>{0, 0, 0, 1, 1, 1, 1, 0}));

    int width = 0;
    int height = 0;
    renderer.windowSize(width, height);
    // This is the planned size for this content's square home view; nothing has been opened yet.
    EXPECT_EQ(width, 900);
    EXPECT_EQ(height, 900);
}

TEST(RendererModel, ColorDepthAndVisibilityTable)
{
    // Each row sets up island 1. Island 0 is always placed without flags and is checked every
    // round as a control.
    struct Case
    {
        const char* name;
        int packingMode;
        int groupId;
        int flags;
        bool placed;
        bool isStatic;
        bool showAll;
        bool visible;
        int color;
        float depth;
    };
    // Grouped modes 2 and 3 colour by group id, and modes 0 and 1 ignore it. The rows match the id
    // taken as unsigned modulo 18: 20 gives 2, 17 gives 17, and -1, read as 4294967295, gives 3.
    // Flags outrank everything: overlap or outside gives 19 at depth 1, similar alone gives 1 at
    // 0.5, and a static island gives 17 at -1.
    const Case cases[] = {
        {"ordinary", 0, 20, 0, true, false, false, true, 0, 0.0f},
        {"tiles ignore groups", 1, 20, 0, true, false, false, true, 0, 0.0f},
        {"groups together", 2, 20, 0, true, false, false, true, 2, 0.0f},
        {"group -1 as unsigned", 3, -1, 0, true, false, false, true, 3, 0.0f},
        {"group 17", 2, 17, 0, true, false, false, true, 17, 0.0f},
        {"overlapping", 2, 20, ISLAND_FLAG_OVERLAPPING, true, false, false, true, 19, 1.0f},
        {"outside the box", 0, 0, ISLAND_FLAG_OUTSIDE_TARGET_BOX, true, false, false, true, 19, 1.0f},
        {"similar", 0, 0, ISLAND_FLAG_SIMILAR, true, false, false, true, 1, 0.5f},
        {"overlap wins over similar", 0, 0, ISLAND_FLAG_SIMILAR | ISLAND_FLAG_OVERLAPPING, true, false, false,
         true, 19, 1.0f},
        {"not placed", 0, 0, 0, false, false, false, false, 0, 0.0f},
        {"not placed, show all", 0, 0, 0, false, false, true, true, 0, 0.0f},
        {"static", 2, 20, 0, false, true, false, true, 17, -1.0f},
        {"static and flagged", 0, 0, ISLAND_FLAG_OVERLAPPING, false, true, false, true, 19, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeWindow window(FakeWindowState::NO_FAILURE,
                          [&](NelOperationInputT& input) { input.m_PackingMode = c.packingMode; });
        // Changed after the renderer was built; the expected colours rest on showSolution reading
        // the metadata when it runs.
        window.scene.topology->m_IslandMetadata[1].m_GroupId = c.groupId;
        if (c.isStatic)
        {
            // With one movable island, island 1 falls outside the movable range and is treated as
            // static.
            window.scene.topology->m_MovableIslandCount = 1;
        }
        const std::vector<int> flags = {0, c.flags};
        // Unplaced rows leave island 1 out of the solution.
        window.renderer->showSolution(false, 0, c.placed ? placements({0, 1}) : placements({0}), -1.0, &flags,
                                      c.showAll);
        const std::vector<IslandRecordT> records = window.renderer->records();
        EXPECT_EQ(records[1].m_Visible, c.visible);
        EXPECT_EQ(records[1].m_ColorIndex, c.color);
        EXPECT_EQ(records[1].m_ZCoord, c.depth);
        EXPECT_TRUE(records[0].m_Visible);
        // The placed island carries its placement; the box outline is never touched.
        EXPECT_FLOAT_EQ(records[0].m_Matrix[12], 0.1f);
        EXPECT_EQ(records[2].m_ColorIndex, 18);
        EXPECT_TRUE(records[2].m_Visible);
    }
}

TEST(RendererModel, ShowingAgainResetsTheIslandsAndIgnoresForeignIndices)
{
    FakeWindow window;
    // The first show flags island 0 as overlapping, so the second show has to clear it.
    const std::vector<int> flags = {ISLAND_FLAG_OVERLAPPING, 0};
    window.renderer->showSolution(false, 0, placements({0, 1}), -1.0, &flags, false);
    // Island 7 and the flag of island 2 do not exist in a two-island topology.
    const std::vector<int> longFlags = {0, 0, ISLAND_FLAG_OVERLAPPING};
    window.renderer->showSolution(false, 0, placements({1, 7}), -1.0, &longFlags, false);
    const std::vector<IslandRecordT> records = window.renderer->records();
    // Island 0, absent from the second solution, goes back to hidden, colour 0, depth 0 and no
    // offset, instead of keeping the first show's overlap.
    EXPECT_FALSE(records[0].m_Visible);
    EXPECT_EQ(records[0].m_ColorIndex, 0);
    EXPECT_EQ(records[0].m_ZCoord, 0.0f);
    EXPECT_EQ(records[0].m_Matrix[12], 0.0f);
    EXPECT_TRUE(records[1].m_Visible);
    EXPECT_EQ(records[2].m_ColorIndex, 18);
    // The status is empty: the flag for the nonexistent island 2 is not counted as an incorrect
    // island.
    EXPECT_EQ(window.renderer->status(), "");
}

TEST(RendererModel, StatusTexts)
{
    struct Case
    {
        double area;
        int status;
        std::vector<int> flags;
        const char* text;
    };
    // Parts join with " | ". The area appears with three decimals (1.23456 shows as 1.235) unless
    // it is negative. The warning appears for status 2 and not for status 1. The incorrect-island
    // count begins with its own space. Flag values 1, 2 and 3 count as incorrect and 4 does not; a
    // null flags pointer counts nothing.
    const Case cases[] = {
        {-1.0, 0, {0, 0}, ""},
        {0.5,
         2,
         {1, 2},
         "islands area: 0.500 | WARNING: no enough space to pack all islands! |  Incorrect islands "
         "detected: 2 (displayed in red)"},
        {1.23456, 0, {4, 0}, "islands area: 1.235"},
        {-1.0, 2, {0, 0}, "WARNING: no enough space to pack all islands!"},
        {-1.0, 0, {3, 0}, " Incorrect islands detected: 1 (displayed in red)"},
        {0.0, 1, {}, "islands area: 0.000"},
    };
    for (const Case& c : cases)
    {
        FakeWindow window;
        window.renderer->showSolution(false, c.status, placements({0}), c.area,
                                      c.flags.empty() ? nullptr : &c.flags, false);
        EXPECT_EQ(window.renderer->status(), c.text);
    }

    FakeWindow window;
    window.renderer->showInvalidIslands(false, INVALID_TOPOLOGY, 0, {1});
    EXPECT_EQ(window.renderer->status(), "islands with invalid topology (red)");
    // The parameter index picks the name: 0 is Group, 1 is Rotation Step, 2 is Lock Group.
    const char* const parameters[] = {"Group", "Rotation Step", "Lock Group"};
    for (int index = 0; index < 3; ++index)
    {
        window.renderer->showInvalidIslands(false, INCONSISTENT_PARAMETER, index, {1});
        EXPECT_EQ(window.renderer->status(),
                  std::string("inconsistent island parameter: ") + parameters[index]);
    }
    // A reason code of 5 with index 0 is expected to give the Lock Group text as well.
    window.renderer->showInvalidIslands(false, 5, 0, {1});
    EXPECT_EQ(window.renderer->status(), "inconsistent island parameter: Lock Group");
}

TEST(RendererModel, TitleCarriesTheStatusOnlyWhenThereIsOne)
{
    FakeWindow window;
    window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
    ASSERT_TRUE(window.running());
    // settle waits for a whole pass of the render loop, so the title it sets is in place.
    ASSERT_TRUE(window.fake->settle());
    // With an empty status, the title is "NEL " followed by the view name alone.
    EXPECT_EQ(window.fake->get(&FakeWindowState::title), "NEL Result");
    window.renderer->showSolution(false, 2, placements({0}), 0.25, nullptr, false);
    // The title changes on the render thread when it redraws, so the test waits for the second
    // frame before reading it.
    ASSERT_TRUE(window.fake->waitFor([](FakeWindowState& s) { return s.frames >= 2; }));
    EXPECT_EQ(window.fake->get(&FakeWindowState::title),
              "NEL Result - islands area: 0.250 | WARNING: no enough space to pack all islands!");
}

TEST(RendererModel, InvalidIslandsAreRedOverEverything)
{
    FakeWindow window;
    const std::vector<int> flags = {0, ISLAND_FLAG_SIMILAR};
    window.renderer->showSolution(false, 0, placements({0, 1}), -1.0, &flags, false);
    // Indices 9 and -1 lie outside the two-island topology and are ignored.
    window.renderer->showInvalidIslands(false, INVALID_TOPOLOGY, 0, {0, 9, -1});
    const std::vector<IslandRecordT> records = window.renderer->records();
    EXPECT_TRUE(records[0].m_Visible);
    EXPECT_EQ(records[0].m_ColorIndex, 19);
    EXPECT_EQ(records[0].m_ZCoord, 1.0f);
    // An island not listed turns ordinary but keeps its depth.
    EXPECT_TRUE(records[1].m_Visible);
    EXPECT_EQ(records[1].m_ColorIndex, 0);
    EXPECT_EQ(records[1].m_ZCoord, 0.5f);
}

TEST(RendererLifecycle, RunsDrawsOnDemandAndRedrawsForANewSolution)
{
    FakeWindow window;
    window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
    ASSERT_TRUE(window.running());
    ASSERT_TRUE(window.fake->settle());
    // One frame for the first show; the loop draws only when something changed.
    EXPECT_EQ(window.fake->get(&FakeWindowState::frames), 1);
    EXPECT_EQ(window.fake->get(&FakeWindowState::lastFrameRecords), 2); // island 0 and the box outline
    // uploadGrid stores half the float count, so 8 means 16 floats: four grid lines of two
    // endpoints each.
    EXPECT_EQ(window.fake->get(&FakeWindowState::lastGridPoints), 8u);  // x = 0, x = 1, y = 0, y = 1

    // A wake-up without a change draws nothing.
    window.fake->inject([](const WindowCallbacksT&) {});
    // The empty event wakes the loop, and settle returns after that pass; the frame count must
    // still be 1.
    ASSERT_TRUE(window.fake->settle());
    EXPECT_EQ(window.fake->get(&FakeWindowState::frames), 1);

    window.renderer->showSolution(false, 0, placements({0, 1}), -1.0, nullptr, false);
    ASSERT_TRUE(window.fake->waitFor([](FakeWindowState& s) { return s.frames == 2; }));
    EXPECT_EQ(window.fake->get(&FakeWindowState::lastFrameRecords), 3);
}

TEST(RendererLifecycle, InitFailureReleasesAWaitingShowWithAQueryableReason)
{
    FakeWindow window(FakeWindowState::FAIL_OPEN);
    // With the wait flag set, a failed open must still release the caller instead of leaving it
    // waiting for a window that never exists.
    ASSERT_TRUE(returnsPromptly(
        [&] { window.renderer->showSolution(true, 0, placements({0}), 0.5, nullptr, false); }));
    EXPECT_EQ(window.renderer->state(), RENDERER_FINISHED);
    EXPECT_EQ(window.renderer->failureReason(), "Solution renderer: glfw initialization failed");
    // close runs on the backend even though open threw.
    EXPECT_TRUE(window.fake->waitFor([](FakeWindowState& s) { return s.closed; }));
    // The window never opened: nobody closed it, so the operation it shows goes on.
    EXPECT_EQ(window.closed.calls, 0);
    // The model still takes the solution, so the area part of the status is set.
    EXPECT_EQ(window.renderer->status(), "islands area: 0.500");
}

TEST(RendererLifecycle, ShaderFailureClosesTheWindowWithItsLog)
{
    FakeWindow window(FakeWindowState::FAIL_PROGRAM);
    ASSERT_TRUE(
        returnsPromptly([&] { window.renderer->showInvalidIslands(true, INVALID_TOPOLOGY, 0, {0}); }));
    EXPECT_EQ(window.renderer->state(), RENDERER_FINISHED);
    EXPECT_EQ(window.renderer->failureReason(),
              "Solution renderer: vertex shader compilation failed: 0:1(1): error");
    // The window opened, then building the program threw, and the loop ended before drawing any
    // frame.
    EXPECT_TRUE(window.fake->get(&FakeWindowState::opened));
    EXPECT_TRUE(window.fake->waitFor([](FakeWindowState& s) { return s.closed; }));
    EXPECT_EQ(window.fake->get(&FakeWindowState::frames), 0);
    // A failure is not a user close, so the callback is not called.
    EXPECT_EQ(window.closed.calls, 0);
}

TEST(RendererLifecycle, EscapeClosesAndAFinishedWindowStillTakesSolutions)
{
    FakeWindow window;
    // With wait set, this show blocks until the window closes, so it runs on its own thread.
    std::future<void> waiting =
        std::async(std::launch::async,
                   [&] { window.renderer->showSolution(true, 0, placements({0}), -1.0, nullptr, false); });
    ASSERT_TRUE(window.running());
    // Still blocked 50 ms after the loop started running.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    window.fake->inject([](const WindowCallbacksT& input) { input.onKey(keyEscape, actionPress); });
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(window.renderer->state(), RENDERER_FINISHED);
    EXPECT_TRUE(window.fake->waitFor([](FakeWindowState& s) { return s.closed; }));
    EXPECT_EQ(window.renderer->failureReason(), "");
    // eventually polls because the close count changes without notifying the fake state.
    ASSERT_TRUE(eventually([&] { return window.closed.calls == 1; }));
    // The close callback ran on the render thread, not on the test thread.
    EXPECT_TRUE(window.closed.onOtherThread);

    // Shown in the finished window: the model changes, nothing waits, nothing is drawn.
    const int frames = window.fake->get(&FakeWindowState::frames);
    // Even with wait set, a show into a finished window returns at once.
    ASSERT_TRUE(returnsPromptly(
        [&] {
            window.renderer->showSolution(true, 2, placements({0, 1}), -1.0, nullptr, false);
        }));
    EXPECT_TRUE(window.renderer->records()[1].m_Visible);
    EXPECT_EQ(window.renderer->status(), "WARNING: no enough space to pack all islands!");
    EXPECT_EQ(window.fake->get(&FakeWindowState::frames), frames);
    window.renderer.reset();
    // Destroying the finished renderer does not run the callback a second time.
    EXPECT_EQ(window.closed.calls, 1);
}

TEST(RendererLifecycle, KeyRepeatsReleasesAndOtherKeysDoNothing)
{
    FakeWindow window;
    window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
    ASSERT_TRUE(window.running());
    // None of these is an Escape press or a middle-button press, so neither closing nor panning
    // may start.
    window.fake->inject(
        [](const WindowCallbacksT& input)
        {
            input.onKey(keyEscape, actionRepeat);
            input.onKey(keyEscape, actionRelease);
            input.onKey(65, actionPress);
            input.onMouseButton(0, actionPress);
        });
    ASSERT_TRUE(window.fake->settle());
    EXPECT_EQ(window.renderer->state(), RENDERER_RUNNING);
    // No pan started, so the crosshair cursor was never set.
    EXPECT_FALSE(window.fake->get(&FakeWindowState::panCursor));
}

TEST(RendererLifecycle, DestroyingARunningWindowJoinsPromptlyAndRunsTheCloseCallback)
{
    FakeWindow window;
    window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
    ASSERT_TRUE(window.running());
    ASSERT_TRUE(window.fake->settle());
    // Destruction must wake the render thread out of its event wait and join it within half a
    // second.
    const auto began = std::chrono::steady_clock::now();
    window.renderer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500));
    EXPECT_TRUE(window.fake->waitFor([](FakeWindowState& s) { return s.closed; }));
    EXPECT_EQ(window.closed.calls, 1);
    // The callback runs on the render thread as it closes, not in the destructor's thread.
    EXPECT_TRUE(window.closed.onOtherThread);
}

TEST(RendererLifecycle, DestroyingAStartingWindowEndsIt)
{
    // Destroyed right after the start, before the thread may have opened anything.
    for (int round = 0; round < 20; ++round)
    {
        FakeWindow window;
        window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
        // Repeated so the reset meets the thread's start-up at different points; it must return
        // promptly at each of them.
        ASSERT_TRUE(returnsPromptly([&] { window.renderer.reset(); }));
    }
}

TEST(RendererLifecycle, PlannedSizeBelowTheMinimumIsRaisedAndTheViewRescaled)
{
    // A home view of 5.4484 by 1.06 plans 1800 by 350 pixels; the window opens 1800 by 400.
    FakeWindow window(FakeWindowState::NO_FAILURE, {}, BoxT{0.0, 0.0, 5.3884, 1.0});
    int width = 0;
    int height = 0;
    // 5.4484 and 1.06 are the content's 5.3884 and 1.0 plus 0.06. A width of 1800 gives a height
    // of 1800 × 1.06 / 5.4484 ≈ 350.2, so 350.
    window.renderer->windowSize(width, height);
    ASSERT_EQ(width, 1800);
    ASSERT_EQ(height, 350);
    const BoxT home = window.renderer->homeView();

    window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
    ASSERT_TRUE(window.running());
    EXPECT_EQ(window.fake->get(&FakeWindowState::openWidth), 1800);
    EXPECT_EQ(window.fake->get(&FakeWindowState::openHeight), 400);
    // The 50 extra pixels go to the height: the view grows by 400/350 about its centre and its
    // width is untouched, so the scale stays 5.4484/1800 units per pixel.
    const BoxT view = window.renderer->view();
    EXPECT_NEAR(viewWidth(view), viewWidth(home), 1e-12);
    EXPECT_NEAR(viewHeight(view), viewHeight(home) * 400.0 / 350.0, 1e-12);
    EXPECT_NEAR(viewCentreY(view), viewCentreY(home), 1e-12);
    window.renderer->windowSize(width, height);
    // windowSize now reports the height that was actually opened.
    EXPECT_EQ(height, 400);
}

TEST(RendererLifecycle, FarOutContentOpensABoundedWindowWithABoundedGrid)
{
    for (const nelcore::testing::FarOutContentT& c : nelcore::testing::farOutContents)
    {
        SCOPED_TRACE(c.name);
        FakeWindow window(FakeWindowState::NO_FAILURE, {}, c.content);
        window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
        ASSERT_TRUE(window.running());
        ASSERT_TRUE(window.fake->settle());
        const BoxT view = window.renderer->view();
        EXPECT_TRUE(std::isfinite(viewWidth(view)) && viewWidth(view) > 0.0);
        EXPECT_TRUE(std::isfinite(viewHeight(view)) && viewHeight(view) > 0.0);
        EXPECT_GT(window.fake->get(&FakeWindowState::frames), 0);
        // Each grid line is stored as two points, and lines run along both axes, so at most
        // maxGridLines + 1 lines per axis gives 4 × (maxGridLines + 1) points.
        EXPECT_LE(window.fake->get(&FakeWindowState::lastGridPoints), 4u * (maxGridLines + 1));
        // Zooming out and fitting keep it so.
        window.fake->inject([](const WindowCallbacksT& input) { input.onScroll(-5.0); });
        // Both events run in the same event wait, before the single settle below.
        window.fake->inject([](const WindowCallbacksT& input) { input.onKey(keyZ, actionPress); });
        ASSERT_TRUE(window.fake->settle());
        EXPECT_LE(window.fake->get(&FakeWindowState::lastGridPoints), 4u * (maxGridLines + 1));
        EXPECT_TRUE(std::isfinite(viewWidth(window.renderer->view())));
    }
}

TEST(RendererLifecycle, AMinimisedWindowKeepsItsViewAndSize)
{
    FakeWindow window;
    window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
    ASSERT_TRUE(window.running());
    ASSERT_TRUE(window.fake->settle());
    const BoxT before = window.renderer->view();
    const int frames = window.fake->get(&FakeWindowState::frames);
    {
        std::lock_guard<std::mutex> lock(window.fake->mutex);
        // A zero framebuffer, as a minimised window reports. It is set under the lock because the
        // render thread reads it.
        window.fake->framebufferWidth = 0;
        window.fake->framebufferHeight = 0;
    }
    window.fake->inject([](const WindowCallbacksT&) {});
    ASSERT_TRUE(window.fake->settle());
    // The second settle adds one more full pass after the pass that took the events.
    ASSERT_TRUE(window.fake->settle());
    const BoxT after = window.renderer->view();
    EXPECT_EQ(after.m_MinX, before.m_MinX);
    EXPECT_EQ(after.m_MaxY, before.m_MaxY);
    // No frame is drawn at zero size.
    EXPECT_EQ(window.fake->get(&FakeWindowState::frames), frames);
    int width = 0;
    int height = 0;
    window.renderer->windowSize(width, height);
    EXPECT_EQ(width, 900);
    // windowSize keeps the last real size instead of 0 by 0.
    EXPECT_EQ(height, 900);
    // Z still gives a sound view.
    window.fake->inject([](const WindowCallbacksT& input) { input.onKey(keyZ, actionPress); });
    ASSERT_TRUE(window.fake->settle());
    EXPECT_GT(viewWidth(window.renderer->view()), 0.0);
}

TEST(RendererLifecycle, InputPansZoomsAndFits)
{
    FakeWindow window;
    window.renderer->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
    ASSERT_TRUE(window.running());
    const BoxT home = window.renderer->homeView(); // 1.06 square in 900 by 900 pixels

    window.fake->inject(
        [](const WindowCallbacksT& input)
        {
            input.onCursorPos(300.0, 300.0); // not panning yet: ignored
        });
    {
        // cursorPos reads these inside waitEvents, where the backend already holds the lock, so
        // the test thread sets them under that lock.
        std::lock_guard<std::mutex> lock(window.fake->mutex);
        window.fake->cursorX = 100.0;
        window.fake->cursorY = 100.0;
    }
    window.fake->inject(
        [](const WindowCallbacksT& input)
        {
            input.onMouseButton(mouseButtonMiddle, actionPress);
            // The drag from (100, 100) to (190, 55) is 90 pixels right and 45 pixels up in window
            // coordinates, where y counts from the top.
            input.onCursorPos(190.0, 55.0);
        });
    ASSERT_TRUE(window.fake->settle());
    EXPECT_TRUE(window.fake->get(&FakeWindowState::panCursor));
    BoxT view = window.renderer->view();
    // At 1.06/900 units per pixel, the view moves 90 × 1.06/900 ≈ 0.106 left and 45 × 1.06/900 ≈
    // 0.053 down, so the drawing follows the cursor.
    EXPECT_NEAR(view.m_MinX, home.m_MinX - 90.0 * 1.06 / 900.0, 1e-9);
    EXPECT_NEAR(view.m_MinY, home.m_MinY - 45.0 * 1.06 / 900.0, 1e-9);

    window.fake->inject(
        [](const WindowCallbacksT& input)
        {
            input.onMouseButton(mouseButtonMiddle, actionRelease);
            input.onCursorPos(500.0, 500.0); // released: ignored
            input.onScroll(1.0);             // about the cursor at (100, 100)
        });
    ASSERT_TRUE(window.fake->settle());
    EXPECT_FALSE(window.fake->get(&FakeWindowState::panCursor));
    const BoxT zoomed = window.renderer->view();
    // One notch scales the view width by 1.2^-1.2 ≈ 0.80.
    const double f = std::pow(1.2, -1.2);
    EXPECT_NEAR(viewWidth(zoomed), viewWidth(view) * f, 1e-9);
    // The u under pixel column 100 is the same before and after, because the zoom is about the
    // cursor.
    EXPECT_NEAR(zoomed.m_MinX + viewWidth(zoomed) * 100.0 / 900.0,
                view.m_MinX + viewWidth(view) * 100.0 / 900.0, 1e-9);

    // Z returns the view to home.
    window.fake->inject([](const WindowCallbacksT& input) { input.onKey(keyZ, actionPress); });
    ASSERT_TRUE(window.fake->settle());
    view = window.renderer->view();
    EXPECT_NEAR(view.m_MinX, home.m_MinX, 1e-12);
    EXPECT_NEAR(view.m_MaxY, home.m_MaxY, 1e-12);
}

TEST(RendererLifecycle, WithoutADisplayAKeptWindowFailsWithoutCancellingTheOperation)
{
    // The real window factory, no display to open a window on.
    const char* display = std::getenv("DISPLAY");
    // Both display variables are saved and removed so that the real GLFW open fails; they are put
    // back before the checks.
    const std::optional<std::string> savedDisplay =
        display ? std::optional<std::string>(display) : std::nullopt;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::optional<std::string> savedWayland =
        wayland ? std::optional<std::string>(wayland) : std::nullopt;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    RendererScene scene;
    // The metadata opcode runs first, so the context has finished a run before it makes a
    // renderer.
    NelOperationInputT input = scene.input;
    input.m_Opcode = OP_GET_ISLANDS_METADATA;
    OperationContextT context(input);
    ASSERT_EQ(context.run(), SUCCESS);
    context.keepRenderer(context.makeRenderer("Result", BoxT{0.0, 0.0, 0.7, 0.7}));
    // The same wiring the operation uses: a closed window cancels it.
    context.renderer()->setCloseCallback(&OperationContextT::cancelOperation, &context);
    const bool returned = returnsPromptly(
        [&] {
            context.renderer()->showSolution(true, 0, placements({0, 1}), 0.1, nullptr, false);
        });
    // Read before keepRenderer(nullptr) destroys the renderer.
    const std::string reason = context.renderer()->failureReason();
    context.keepRenderer(nullptr);

    // Restored before the expectations so that later tests see the original environment.
    if (savedDisplay)
    {
        setenv("DISPLAY", savedDisplay->c_str(), 1);
    }
    if (savedWayland)
    {
        setenv("WAYLAND_DISPLAY", savedWayland->c_str(), 1);
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(reason, "Solution renderer: glfw initialization failed");
    // A window that never opened never closed, so cancelOperation never ran.
    EXPECT_FALSE(context.isCancelled());
}

TEST(RendererLifecycle, TheContextsCloseCallbackCancelsTheOperation)
{
    RendererScene scene;
    NelOperationInputT input = scene.input;
    input.m_Opcode = OP_GET_ISLANDS_METADATA;
    OperationContextT context(input);
    ASSERT_EQ(context.run(), SUCCESS);
    auto fake = std::make_shared<FakeWindowState>();
    // The context keeps a renderer built from its own params and topology, drawn through the fake.
    context.keepRenderer(std::make_unique<RendererT>("Heuristic search", context.params(), context.topology(),
                                                     BoxT{0, 0, 1, 1}, std::make_unique<FakeWindowBackend>(fake)));
    context.renderer()->setCloseCallback(&OperationContextT::cancelOperation, &context);
    context.renderer()->showSolution(false, 0, placements({0}), -1.0, nullptr, false);
    // Wait until the loop is running before pressing Escape.
    ASSERT_TRUE(fake->waitFor([](FakeWindowState& s) { return s.passes > 0; }));
    EXPECT_FALSE(context.isCancelled());
    fake->inject([](const WindowCallbacksT& input) { input.onKey(keyEscape, actionPress); });
    ASSERT_TRUE(fake->waitFor([](FakeWindowState& s) { return s.closed; }));
    context.renderer()->waitForClose();
    // The cancel flag is polled because it changes without notifying the fake state.
    EXPECT_TRUE(eventually([&] { return context.isCancelled(); }));
}
