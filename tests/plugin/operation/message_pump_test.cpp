// The message pump: status lines, ESC, the hang prompt, message handling and release, and the
// placement matrices built from pack solutions.
#include "executor_fixture.h"
#include "plugin/operation/message_pump.h"
#include "plugin/operation/op_executors.h"

#include <nelcore/codes.h>

#include <hostsdk/win32_messages.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace nelmora;
using namespace fakeengine;
using namespace std::chrono_literals;

namespace
{

// Every status line written to the prompt starts with this.
const std::wstring PREFIX = L"[NELMORA STATUS]: ";

// A progress report for one phase, with one value per device. A secondsLeft of -1 leaves "Time
// left" out of the line, as the StatusLines cases show.
nelcore::NelMessageT* progressOf(int code, std::vector<int> values, int secondsLeft = -1, int iterations = -1)
{
    return counted<nelcore::NelProgressReportMessageT>(code, static_cast<int>(values.size()), values.data(),
                                                        secondsLeft, iterations);
}

// Builds the island flags message from the flags in order, one per island.
nelcore::NelMessageT* islandFlags(std::initializer_list<int> flags)
{
    nelcore::ArrayT<int> array;
    for (int flag : flags)
    {
        array.pushBack(flag);
    }
    return counted<nelcore::NelIslandFlagsMessageT>(std::move(array));
}

// A message of a code the engine does not have.
class StrangeMessageT : public nelcore::NelMessageT
{
public:
    // Code 42 matches no handler, so handleMessage rejects it.
    StrangeMessageT() : NelMessageT(42) {}

protected:
    // Writes nothing; only the code matters to these tests.
    void serializeSpecific(std::ostream&) const override {}
};

// Drives the executor's pump directly with scripted batches instead of a whole execute, so the
// effect of each batch can be checked.
class MessagePumpTest : public ExecutorTest
{
protected:
    // Pumps `messages` as one batch of a finished operation, `after` of fake time after the
    // previous batch (or the start of the run).
    void pumpBatch(OpExecutorT& run, std::vector<std::function<nelcore::NelMessageT*()>> messages,
                   std::chrono::milliseconds after = 1000ms)
    {
        ScriptT script;
        for (auto& make : messages)
        {
            script.steps.push_back(send(make));
        }
        setScript(script);
        // The clock moves before the pump reads it, so the throttle sees the given gap since the
        // previous batch.
        m_Clock.advance(after);
        // Only the opcode is set, since the runner needs an input to run the script.
        nelcore::NelOperationInputT input;
        input.m_Opcode = nelcore::OP_PACK;
        OperationRunnerT runner(input, false); // runs the script now: the whole batch is queued
        // Handles the whole queued batch in one call.
        run.pumpMessages(runner);
    }

    std::unique_ptr<OpExecutorT> startedPack()
    {
        auto run = executor(nelcore::OP_PACK);
        // The executor is readied for pumpMessages without calling execute, so each test feeds its
        // own batches.
        run->initEngineParams();
        run->resetRun();
        return run;
    }

    // The latest status line; promptHistory holds all of them.
    static const std::wstring& prompt() { return host().prompt(); }
};

TEST_F(MessagePumpTest, StatusLines)
{
    struct LineCaseT
    {
        const char* name;
        bool heuristic;
        std::vector<std::function<nelcore::NelMessageT*()>> messages;
        std::wstring line;
    };
    // Values are padded to three digits (45 becomes 045) but never cut (1234 stays 1234). The area
    // shows three decimals (0.734512 becomes 0.734), and several device values are joined with ",
    // ". In these cases "apply result" appears where an area has arrived, and "cancel" otherwise.
    const std::vector<LineCaseT> cases = {
        {"topology analysis", false, {[] { return progressOf(nelcore::TOPOLOGY_ANALYSIS, {45}); }},
         PREFIX + L"Topology analysis: 045% (press ESC to cancel)"},
        {"heuristic packing with an area",
         true,
         {[] { return area(0.734512f); }, [] { return progressOf(nelcore::PACKING, {7, 100}, 12, 3); }},
         PREFIX + L"Current area: 0.734. Iter. done: 3. Time left: 12 sec. Pack progress: 007%, 100% (press ESC to "
                  L"apply result) "},
        {"heuristic packing without an area",
         true,
         {[] { return progressOf(nelcore::PACKING, {50}, -1, 0); }},
         PREFIX + L"Current area: none. Iter. done: 0. Pack progress: 050% (press ESC to cancel)"},
        {"packing", false, {[] { return progressOf(nelcore::PACKING, {50}); }},
         PREFIX + L"Pack progress: 050% (press ESC to cancel)"},
        {"pixel margin adjustment", false,
         {[] { return area(0.5f); }, [] { return progressOf(nelcore::PIXEL_MARGIN_ADJUSTMENT, {1, 2}, 4); }},
         PREFIX + L"Pixel margin adjustment. Time left: 4 sec. Pack progress: 001%, 002% (press ESC to apply result) "},
        {"no device values", false, {[] { return progressOf(nelcore::PACKING, {}); }},
         PREFIX + L"Pack progress:  (press ESC to cancel)"},
        {"render presentation", false, {[] { return progressOf(nelcore::RENDER_PRESENTATION, {}); }},
         PREFIX + L"Operation done, close the render window to continue (WARNING: OS may open the window in background)"},
        {"similar aligning", false, {[] { return progressOf(nelcore::SIMILAR_ALIGNING, {}); }},
         PREFIX + L"Similar islands aligning (press ESC to cancel)"},
        {"validation", false, {[] { return progressOf(nelcore::VALIDATION, {1234}); }},
         PREFIX + L"Per-face overlap check: 1234% (press ESC to cancel)"},
        {"done", false, {[] { return progressOf(nelcore::DONE, {}); }}, PREFIX + L"Operation done"},
    };
    for (const LineCaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh executor per case, so no area from an earlier case reaches the next.
        options().heuristicEnable = c.heuristic;
        auto run = startedPack();
        pumpBatch(*run, c.messages);
        EXPECT_EQ(prompt(), c.line);
    }
}

TEST_F(MessagePumpTest, PercentagePhasesAreThrottled)
{
    auto run = startedPack();
    // 50 ms after the start, a percentage phase shows nothing.
    pumpBatch(*run, {[] { return progressOf(nelcore::TOPOLOGY_ANALYSIS, {10}); }}, 50ms);
    EXPECT_TRUE(host().promptHistory().empty()) << "within 100 ms of the start";
    // Initialization is not throttled and shows at once, with a 0 ms gap.
    pumpBatch(*run, {[] { return progressOf(nelcore::INITIALIZATION, {}); }}, 0ms);
    // 100 ms later the first report shows. The second shares its clock reading and is dropped.
    pumpBatch(*run, {[] { return progressOf(nelcore::TOPOLOGY_ANALYSIS, {20}); },
                     [] { return progressOf(nelcore::TOPOLOGY_ANALYSIS, {30}); }},
              100ms);
    // 99 ms after the last shown line, so this one is dropped too.
    pumpBatch(*run, {[] { return progressOf(nelcore::TOPOLOGY_ANALYSIS, {40}); }}, 99ms);
    // Done is shown at once.
    pumpBatch(*run, {[] { return progressOf(nelcore::DONE, {}); }}, 0ms);
    EXPECT_EQ(host().promptHistory(),
              (std::vector<std::wstring>{PREFIX + L"Initialization (press ESC to cancel)",
                                         PREFIX + L"Topology analysis: 020% (press ESC to cancel)",
                                         PREFIX + L"Operation done"}));
}

TEST_F(MessagePumpTest, HandlersFillTheRunResult)
{
    auto run = startedPack();
    pumpBatch(*run, {[] { return islandFlags({3, 0, 2, 4}); },
                     [] {
                         return counted<nelcore::NelInvalidIslandIndiciesMessageT>(1, 2, nelcore::ArrayT<int>());
                     },
                     [] { return counted<nelcore::NelInvalidFacesMessageT>(5, nelcore::ArrayT<int>()); },
                     [] { return counted<nelcore::NelSimilarIslandIndiciesMessageT>(0, nelcore::ArrayT<int>()); },
                     [] { return counted<nelcore::NelIslandsMetadataMessageT>(nelcore::ArrayT<nelcore::IslandMetadataT>()); }});
    const OperationResultT& result = run->runResult();
    // The flags act as bits: 3 marks island 0 both overlapping and outside, 2 marks island 2
    // outside, and 0 and 4 set neither.
    EXPECT_EQ(result.overlappingIslands, (std::vector<int>{0}));
    EXPECT_EQ(result.outsideIslands, (std::vector<int>{0, 2}));
    // The invalid-island message's two values land as kind and parameter.
    EXPECT_EQ(result.invalidIslandKind, 1);
    EXPECT_EQ(result.invalidIslandParameter, 2);
    EXPECT_EQ(result.invalidFaceCount, 5);
    // All five messages are released after handling, including the similar-islands and metadata
    // ones whose effect this test does not read.
    EXPECT_EQ(counters().messagesDestroyed, 5);

    const auto errorOf = [&](OpExecutorT& executor, nelcore::NelMessageT* message) {
        // Owned here so the message is released whether or not handleMessage throws.
        MessagePtrT owned(message);
        try
        {
            executor.handleMessage(*owned);
        }
        catch (const std::runtime_error& e)
        {
            return std::string(e.what());
        }
        return std::string();
    };
    // A valid code, but not one a pack run handles.
    EXPECT_EQ(errorOf(*run, version({{"cpu", "Cpu"}})), "Unexpected message");
    EXPECT_EQ(errorOf(*run, new StrangeMessageT), "Undefined message code!");
    // Phases outside the known ones, above or below, are refused.
    EXPECT_EQ(errorOf(*run, progressOf(12, {})), "Unexpected packing phase encountered");
    EXPECT_EQ(errorOf(*run, progressOf(-1, {})), "Unexpected packing phase encountered");
    auto display = executor(nelcore::OP_DISPLAY_UVS, 0);
    EXPECT_EQ(errorOf(*display, counted<nelcore::NelPackSolutionMessageT>(
                                    nelcore::ArrayT<nelcore::NelIslandPackSolutionT>())),
              "Undefined message code!")
        << "nobody takes pack solutions in a display run";
}

TEST_F(MessagePumpTest, EveryMessageIsReleasedWhenAHandlerFails)
{
    auto run = startedPack();
    try
    {
        // The second message throws, so the first area is handled and the rest are only released.
        pumpBatch(*run, {[] { return area(0.5f); }, [] { return version({{"cpu", "Cpu"}}); },
                         [] { return area(0.25f); }, [] { return progressOf(nelcore::DONE, {}); }});
        ADD_FAILURE() << "the version message must fail";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Unexpected message");
    }
    EXPECT_FLOAT_EQ(run->runResult().area, 0.5f) << "messages after the failing one are not handled";
    // The made and destroyed counts match, so all four messages are released despite the throw.
    EXPECT_EQ(counters().messagesMade, 4);
    EXPECT_EQ(counters().messagesDestroyed, 4);
    // Done is never handled, so no status line is written.
    EXPECT_TRUE(host().promptHistory().empty());
}

TEST_F(MessagePumpTest, EscapeAmongOtherKeyPresses)
{
    // Five queued messages: two Escapes among two other key presses and a character message.
    host().postKeyDown('A');
    PostMessageW(nullptr, WM_CHAR, 'a', 0);
    host().postKeyDown(VK_ESCAPE);
    host().postKeyDown('B');
    host().postKeyDown(VK_ESCAPE);
    // Each true result removes one Escape from the queue.
    EXPECT_TRUE(m_Mod->isEscapePressed());
    EXPECT_EQ(host().queuedMessages(), 4u) << "one Escape taken";
    EXPECT_TRUE(m_Mod->isEscapePressed());
    // Both Escapes are gone, so the third call returns false.
    EXPECT_FALSE(m_Mod->isEscapePressed());
    std::vector<std::pair<UINT, WPARAM>> left;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        left.emplace_back(message.message, message.wParam);
    }
    // A, the character message and B remain.
    EXPECT_EQ(left.size(), 3u);
    // Key presses keep their order among themselves.
    std::vector<WPARAM> keys;
    for (const auto& [code, key] : left)
    {
        if (code == WM_KEYDOWN)
        {
            keys.push_back(key);
        }
    }
    EXPECT_EQ(keys, (std::vector<WPARAM>{'A', 'B'}));

    // With Escape ahead of another key, only the Escape is taken.
    host().postKeyDown(VK_ESCAPE);
    host().postKeyDown('C');
    EXPECT_TRUE(m_Mod->isEscapePressed());
    EXPECT_EQ(host().queuedMessages(), 1u);
    EXPECT_FALSE(m_Mod->isEscapePressed());
    // A false result removes nothing.
    EXPECT_EQ(host().queuedMessages(), 1u);
}

TEST_F(MessagePumpTest, EscapeStopsTheEngine)
{
    ScriptT script;
    // The engine reports once, blocks until it is cancelled, then finishes.
    script.steps = {send([] { return progress(nelcore::INITIALIZATION); }), waitForCancel(),
                    send([] { return progress(nelcore::DONE); })};
    setScript(script);
    // Q is queued ahead of Escape and must stay queued while the pump searches for Escape.
    host().postKeyDown('Q');
    host().postKeyDown(VK_ESCAPE);
    std::vector<std::unique_ptr<NelModDataT>> records;
    records.push_back(makeSquareRecord());
    auto pack = executor(nelcore::OP_PACK);
    pack->execute(listOf(records));
    EXPECT_TRUE(pack->stopRequested());
    // The pump asked the engine to cancel at least once.
    EXPECT_GE(counters().cancels, 1);
    EXPECT_EQ(records[0]->result.status, nelcore::CANCELLED);
    // A cancelled run leaves no packed snapshot.
    EXPECT_EQ(records[0]->uvSnapshots[SNAPSHOT_PACKED], nullptr);
    EXPECT_EQ(host().queuedMessages(), 1u) << "the other key press stays queued";
    EXPECT_EQ(host().prompt(), PREFIX + L"Operation done") << "the pump ran to the engine's end";
}

TEST_F(MessagePumpTest, HangPromptAnsweredNoThenYes)
{
    // The engine says nothing until it is cancelled; every clock reading is 6 s later.
    ScriptT script;
    script.steps = {waitForCancel()};
    setScript(script);
    m_Clock.setStep(6000ms);
    // The first hang prompt is answered No, to keep waiting, and the second Yes, to halt.
    host().scriptAnswer(IDNO);
    host().scriptAnswer(IDYES);
    std::vector<std::unique_ptr<NelModDataT>> records;
    records.push_back(makeSquareRecord());
    auto pack = executor(nelcore::OP_PACK);
    // Answering Yes ends execute with this exception rather than a result status.
    EXPECT_THROW(pack->execute(listOf(records)), HangDetectedExceptionT);

    ASSERT_EQ(host().messageBoxes().size(), 2u);
    for (const hostsim::MessageBoxRecord& box : host().messageBoxes())
    {
        EXPECT_EQ(box.caption, L"Nelmora - Warning");
        EXPECT_EQ(box.type, MB_YESNO | MB_ICONWARNING);
        EXPECT_EQ(box.owner, m_Mod->hostInterface()->GetMainHWnd());
        EXPECT_EQ(box.text,
                  L"The Nelmora engine is not responding for a longer time. You can continue waiting for the engine "
                  L"to be responsive or halt the operation now.\n\nDo you want to halt the operation? (Press NO in "
                  L"order to continue waiting for some time).");
    }
    // The halted record keeps NOT_RUN.
    EXPECT_EQ(records[0]->result.status, NOT_RUN);
    EXPECT_EQ(counters().cancels, 1) << "the halted engine is asked to stop";

    // The modifier keeps the executor, and with it the running engine's input, until it goes.
    m_Mod->retainHaltedExecutor(std::move(pack));
    EXPECT_EQ(m_Mod->haltedExecutorCount(), 1u);
    // Destroying the modifier releases the retained executor. The counters show its engine entry
    // returned and its operation destroyed once each.
    m_Mod.reset();
    EXPECT_EQ(counters().entriesReturned, 1);
    EXPECT_EQ(counters().operationsDestroyed, 1);
}

TEST_F(MessagePumpTest, NoHangPromptAfterTheFirstProgressReport)
{
    ScriptT script;
    // After the first progress report no hang prompt appears, even though each clock reading is 6
    // s later.
    script.steps = {send([] { return progress(nelcore::INITIALIZATION); }), sleepFor(600)};
    setScript(script);
    m_Clock.setStep(6000ms);
    std::vector<std::unique_ptr<NelModDataT>> records;
    records.push_back(makeSquareRecord());
    auto pack = executor(nelcore::OP_PACK);
    pack->execute(listOf(records));
    EXPECT_TRUE(host().messageBoxes().empty());
    EXPECT_EQ(records[0]->result.status, nelcore::SUCCESS);
}

// The place of (u, v) after `s`, following the engine interface's order of steps, for UVs of a
// texture of aspect ratio a.
std::pair<double, double> referencePlacement(const nelcore::NelIslandPackSolutionT& s, double a, bool adjust, double u,
                                             double v)
{
    // Computed in double for comparison with the float placedUv. Without adjusting, u is first
    // stretched to texture units by a.
    if (!adjust)
    {
        u *= a;
    }
    // Scaled about the origin, then shifted so the pivot becomes the centre of the rotation.
    double x = u * s.m_Scale - s.m_Pivot[0];
    double y = v * s.m_Scale - s.m_Pivot[1];
    const double c = std::cos(s.m_Angle);
    const double n = std::sin(s.m_Angle);
    // Rotated about the pivot and moved back.
    const double rx = x * c - y * n + s.m_Pivot[0];
    const double ry = x * n + y * c + s.m_Pivot[1];
    // Offset, divisor and post-offset follow in that order. X then returns to UV units by dividing
    // by a, in both modes.
    x = (rx + s.m_Offset[0]) / s.m_Divisor + s.m_PostOffset[0];
    y = (ry + s.m_Offset[1]) / s.m_Divisor + s.m_PostOffset[1];
    return {x / a, y};
}

TEST_F(MessagePumpTest, PlacementFollowsTheInterfaceOrder)
{
    const std::vector<std::pair<double, double>> points = {{0, 0}, {1, 0}, {0.3, 0.9}, {-2, 5}};
    // 3 aspect ratios × 2 modes × 4 angles × 4 points give 96 comparisons, including the point
    // (-2, 5) far outside the unit square.
    for (float a : {1.0f, 2.0f, 0.5f})
    {
        for (bool adjust : {true, false})
        {
            for (float angle : {0.0f, 1.5707964f, 0.7f, -2.1f})
            {
                SCOPED_TRACE(std::to_string(a) + (adjust ? " adjusted " : " kept ") + std::to_string(angle));
                // Every step gets a value that shows in the result: scale 0.5, non-zero pivot and
                // offsets, and divisor 2.
                const nelcore::NelIslandPackSolutionT s(3, 0.5f, angle, {{0.3f, 0.2f}}, {{1.5f, -0.25f}}, 2.0f,
                                                        {{0.1f, 0.05f}});
                const IslandTransformT t{nelcore::PlacedIslandT(s), a, adjust};
                for (const auto& [u, v] : points)
                {
                    const std::array<float, 2> placed =
                        placedUv(t, static_cast<float>(u), static_cast<float>(v));
                    const auto expected = referencePlacement(s, a, adjust, u, v);
                    EXPECT_NEAR(placed[0], expected.first, 2e-5);
                    EXPECT_NEAR(placed[1], expected.second, 2e-5);
                }
            }
        }
    }

    // The appliers keep the same placements from pack-solution messages, with the run's aspect ratio.
    options().textureWidth = 2048;
    options().textureHeight = 1024;
    options().adjustUvMapToTexture = false;
    auto pack = startedPack();
    // Without adjusting, the run's aspect ratio is width / height = 2048 / 1024.
    ASSERT_FLOAT_EQ(pack->aspectRatio(), 2.0f);
    pumpBatch(*pack, {[] {
                  nelcore::ArrayT<nelcore::NelIslandPackSolutionT> solutions;
                  solutions.pushBack(nelcore::NelIslandPackSolutionT(5, 1.0f, 1.5707964f, {{0.0f, 0.0f}},
                                                                     {{0.0f, 0.0f}}, 1.0f, {{2.0f, 0.0f}}));
                  return counted<nelcore::NelPackSolutionMessageT>(std::move(solutions));
              }});
    // The pack executor also acts as the solution applier; dynamic_cast on a reference throws
    // std::bad_cast if it does not.
    const auto& placements = dynamic_cast<OpExecutorSolutionApplierT&>(*pack).placements();
    ASSERT_EQ(placements.size(), 1u);
    // The island index is kept as the solution message sent it.
    EXPECT_EQ(placements[0].islandIndex(), 5);
    // (1, 0) is measured as (2, 0), turned to (0, 2), moved to (2, 2) and narrowed to (1, 2).
    const std::array<float, 2> placed = placedUv(placements[0], 1.0f, 0.0f);
    EXPECT_NEAR(placed[0], 1.0, 1e-5);
    EXPECT_NEAR(placed[1], 2.0, 1e-5);
}

TEST_F(MessagePumpTest, PlacementOfASmallIslandFarFromTheOriginKeepsItsShape)
{
    // An island 1e-5 across at (0.5, 0.5), turned and scaled by 33,000 into the box: scaled, its
    // points lie near 16,500, where floats are 1/512 apart, so only the island's own frame keeps
    // the placed points within a float step of the box's coordinates.
    const float scale = 33000.0f;
    // 0.5 × 33000 = 16500, and since 2^14 ≤ 16500 < 2^15, floats there are 2^-9 = 1/512 apart.
    const float pivot = 0.5f * scale;
    for (float angle : {0.0f, 1.5707964f, 0.3f})
    {
        SCOPED_TRACE(angle);
        const nelcore::NelIslandPackSolutionT s(0, scale, angle, {{pivot, pivot}},
                                                {{0.25f - pivot, 0.125f - pivot}}, 1.0f, {{0.0f, 0.0f}});
        // With aspect ratio 1 and no adjusting, u is multiplied by 1, so only the solution's own
        // steps act.
        const IslandTransformT t{nelcore::PlacedIslandT(s), 1.0f, false};
        for (const auto& [u, v] : {std::pair<float, float>{0.5f, 0.5f},
                                   {0.50001f, 0.5f},
                                   {0.5f, 0.500007f},
                                   {0.499996f, 0.500003f}})
        {
            const std::array<float, 2> placed = placedUv(t, u, v);
            const auto expected = referencePlacement(s, 1.0, false, u, v);
            // 1e-7 is far below the 1/512 spacing at 16500, so a placement computed there in
            // floats would miss it.
            EXPECT_NEAR(placed[0], expected.first, 1e-7);
            EXPECT_NEAR(placed[1], expected.second, 1e-7);
        }
    }
}

} // namespace
