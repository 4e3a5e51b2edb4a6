// Running an operation: the targets, the warnings, Process Separately with ESC, the failures by
// kind, and a halted engine through the real executor.
#include "executor_fixture.h"
#include "plugin/operation/message_pump.h"
#include "plugin/operation/op_executor.h"
#include "plugin/operation/operation_summary.h"
#include "plugin/operation/run_operation.h"
#include "tests/plugin/modifier/scene_fixture.h"

#include <nelcore/codes.h>

#include <hostsdk/win32_messages.h>

#include <future>
#include <stdexcept>
#include <thread>

using namespace nelmora;
using namespace std::chrono_literals;

namespace
{

// An executor whose runs are scripted: `run` is called for every execute.
class FakeExecutorT : public OpExecutorT
{
public:
    using RunT = std::function<void(FakeExecutorT&, const std::list<NelModDataT*>&)>;

    // The display index is fixed to -1. `destroyed` points at a counter owned by the test, which
    // must outlive the executor.
    FakeExecutorT(NelModT* mod, int opcode, int channels, bool heuristic, RunT run, int* destroyed)
        : OpExecutorT(mod, opcode, -1), m_Channels(channels), m_Heuristic(heuristic), m_Run(std::move(run)),
          m_pDestroyed(destroyed)
    {
    }
    // Lets a test see whether the modifier destroyed the executor or kept it, as it does with a
    // halted one.
    ~FakeExecutorT() override { ++*m_pDestroyed; }

    // Every object is accepted, so the targets alone decide what runs.
    bool acceptObject(NelModDataT&) override { return true; }
    int channelsChanged() const override { return m_Channels; }
    bool heuristicEnabled() const override { return m_Heuristic; }
    // Each execute call hands the records to the scripted run, which may set results, set the stop
    // flag or throw.
    void execute(const std::list<NelModDataT*>& records) override { m_Run(*this, records); }

private:
    int m_Channels;
    bool m_Heuristic;
    RunT m_Run;
    int* m_pDestroyed;
};

class RunOperationTest : public SceneTest
{
protected:
    // Every executor the modifier makes from now on shares `run`. The lambda reaches m_Destroyed
    // through the fixture's this, so the fixture must outlive those executors.
    void useFakeExecutor(int channels, bool heuristic, FakeExecutorT::RunT run)
    {
        m_Mod->setExecutorFactory([=](NelModT* mod, int opcode, int) {
            return std::make_unique<FakeExecutorT>(mod, opcode, channels, heuristic, run, &m_Destroyed);
        });
    }

    // Makes Pack run the real executor over an engine that never answers and runs `silence`;
    // every reading of `clock` is 6 s later, and the user answers the hang prompt with halt.
    // Returns the one object.
    INode* haltSilentEngine(FakeClockT& clock, fakeengine::StepT silence)
    {
        // Each clock reading comes 6 s after the last one, so the executor sees the engine stay
        // silent without the test waiting.
        clock.setStep(6000ms);
        // The clock is captured by reference, so it must live until the modifier and its executors
        // are gone; each test keeps it for its whole body.
        m_Mod->setExecutorFactory([&clock](NelModT* mod, int opcode, int displayIndex) {
            auto executor = createOpExecutor(mod, opcode, displayIndex);
            executor->setClock(clock.reader());
            return executor;
        });
        fakeengine::ScriptT script;
        script.steps = {std::move(silence)};
        fakeengine::setScript(script);
        INode* node = addObject(L"object");
        host().scriptAnswer(IDYES); // halt
        return node;
    }

    int m_Destroyed = 0;
};

// An instance shares A's record, so A is targeted once. Unselected objects and selected ones
// without data are left out.
TEST_F(RunOperationTest, TargetsAreSelectedObjectsWithDataOncePerPipeline)
{
    INode* a = addObject(L"A");
    INode* shared = host().createInstance(a, L"A instance");
    host().select(shared);
    INode* unselected = addObject(L"unselected", false);
    addObject(L"no data yet", true, false);
    INode* e = addObject(L"E");

    m_Mod->collectTargets();
    const std::list<NelModDataT*> expected{dataOf(a), dataOf(e)};
    EXPECT_EQ(m_Mod->targets(), expected);
    EXPECT_EQ(dataOf(a)->node, a) << "the shared record keeps the first node";
    EXPECT_EQ(dataOf(e)->node, e);
    // collectTargets sets node only on targeted records.
    EXPECT_EQ(dataOf(unselected)->node, nullptr);

    // Nothing to run: no executor, no box, earlier results stay.
    host().clearSelection();
    dataOf(a)->result.status = nelcore::SUCCESS;
    m_Mod->runOperation(nelcore::OP_PACK, -1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(dataOf(a)->result.status, nelcore::SUCCESS);
    EXPECT_EQ(m_Mod->summary(), nullptr);
}

// Processing separately with heuristic search: after ESC ends a run, the modifier asks before each
// further object. NO goes on; YES stops and marks the rest NOT_RUN, and the summary still shows.
TEST_F(RunOperationTest, ProcessSeparatelyAsksBeforeEachObjectAfterEscape)
{
    m_Mod->options().multiObjectPackMode = 1;
    m_Mod->options().renderResult = false;
    m_Mod->options().heuristicEnable = true;
    INode* nodes[] = {addObject(L"first"), addObject(L"second"), addObject(L"third")};
    std::vector<NelModDataT*> runs;
    // Every object's run ends as heuristic search does when the user presses ESC: its result is
    // applied and the stop flag is set.
    useFakeExecutor(TEXMAP_CHANNEL, true, [&](FakeExecutorT& executor, const std::list<NelModDataT*>& records) {
        ASSERT_EQ(records.size(), 1u);
        runs.push_back(records.front());
        records.front()->result.status = nelcore::SUCCESS;
        records.front()->result.area = 0.25f;
        executor.setStopRequested(true);
    });
    host().scriptAnswer(IDYES); // the warnings
    host().scriptAnswer(IDNO);  // before the second object: go on
    host().scriptAnswer(IDYES); // before the third: give up

    m_Mod->runOperation(nelcore::OP_PACK, -1);

    // The third object never ran, because it was refused at the second prompt.
    EXPECT_EQ(runs, (std::vector<NelModDataT*>{dataOf(nodes[0]), dataOf(nodes[1])}));
    EXPECT_EQ(dataOf(nodes[2])->result.status, NOT_RUN);
    // The boxes come in order: the warnings, two cancel prompts, then the summary.
    ASSERT_EQ(boxes().size(), 4u);
    EXPECT_EQ(boxes()[0].text, L"WARNINGS:\n\nYou are going to process 3 objects separately. Heuristic search is "
                               L"enabled. Every object will be processed until you manually apply the result by "
                               L"pressing ESC. Only then the packer will procceed to the next object.\n\nDo you want "
                               L"to continue?");
    for (std::size_t i = 1; i <= 2; ++i)
    {
        // Objects left: 2 before the second object, 1 before the third.
        EXPECT_EQ(boxes()[i].text, L"There are still " + std::to_wstring(3 - i) +
                                       L" objects to process. Are you sure you want to cancel the operation? (Press "
                                       L"NO to continue processing).");
        EXPECT_EQ(boxes()[i].caption, L"Nelmora - Warning");
        EXPECT_EQ(boxes()[i].type, MB_ICONWARNING | MB_YESNO);
    }
    EXPECT_EQ(boxes()[3].caption, L"Nelmora - Operation Summary");
    EXPECT_NE(boxes()[3].text.find(L"Name: third\nResult: Not run\n"), std::wstring::npos) << boxes()[3].text;
    ASSERT_NE(m_Mod->summary(), nullptr);
    EXPECT_EQ(m_Mod->summary()->statusCounts[NOT_RUN], 1u);
    // One executor served all three objects and was destroyed once.
    EXPECT_EQ(m_Destroyed, 1);
    for (INode* node : nodes)
    {
        EXPECT_TRUE(node->NeedsEvaluation()) << "Pack notifies the host";
    }
}

// An exception kind thrown from execute and the expected outcome: box text and caption, whether
// the node is notified, and whether the executor is kept as halted instead of destroyed.
struct FailureCaseT
{
    const char* kind;
    int channels;
    const wchar_t* text; // null: no box
    const wchar_t* caption;
    bool notified;
    bool retained;
};

TEST_F(RunOperationTest, FailuresByKind)
{
    // A hang keeps the executor and notifies nothing. An abort shows no box. A runtime error shows
    // its message in wide form, and with channels 0 it notifies nothing. Any other thrown value
    // shows a generic text.
    const FailureCaseT cases[] = {
        {"hang", TEXMAP_CHANNEL, hangHaltedText, L"Nelmora - Warning", false, true},
        {"abort", TEXMAP_CHANNEL, nullptr, nullptr, true, false},
        {"runtime", TEXMAP_CHANNEL, L"Bad input \u00e9", L"Nelmora - ERROR", true, false},
        {"runtime", 0, L"Bad input \u00e9", L"Nelmora - ERROR", false, false},
        {"other", TEXMAP_CHANNEL, L"Unexpected error", L"Nelmora - ERROR", true, false},
    };
    INode* node = addObject(L"object");
    for (const FailureCaseT& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " channels " + std::to_string(c.channels));
        host().clearMessageBoxes();
        // Evaluating the node clears its pending evaluation, so each case sees only its own
        // notification.
        node->EvalWorldState(0);
        m_Destroyed = 0;
        const std::string kind = c.kind;
        useFakeExecutor(c.channels, false, [kind](FakeExecutorT&, const std::list<NelModDataT*>&) {
            if (kind == "hang")
            {
                throw HangDetectedExceptionT();
            }
            if (kind == "abort")
            {
                throw AbortOperationExceptionT();
            }
            if (kind == "runtime")
            {
                throw std::runtime_error("Bad input \xC3\xA9");
            }
            // A thrown value of no exception type.
            throw 42;
        });
        // The halted count carries over from earlier cases, so it is checked relative to its value
        // before this run.
        const std::size_t haltedBefore = m_Mod->haltedExecutorCount();

        m_Mod->runOperation(nelcore::OP_PACK, -1);

        if (c.text == nullptr)
        {
            EXPECT_TRUE(boxes().empty());
        }
        else
        {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].text, c.text);
            EXPECT_EQ(boxes()[0].caption, c.caption);
            EXPECT_EQ(boxes()[0].type, MB_OK);
        }
        EXPECT_EQ(node->NeedsEvaluation(), c.notified);
        EXPECT_EQ(m_Destroyed, c.retained ? 0 : 1);
        EXPECT_EQ(m_Mod->haltedExecutorCount(), haltedBefore + (c.retained ? 1 : 0));
        EXPECT_EQ(m_Mod->summary(), nullptr) << "no run reached its summary";
    }
}

// The engine blocks until cancelled. Halting cancels it once and the modifier keeps the executor.
// Deleting the modifier then waits for the engine's entry to return and destroys the operation.
TEST_F(RunOperationTest, AHaltedEngineIsCancelledAndJoinedWithTheModifier)
{
    FakeClockT clock;
    INode* node = haltSilentEngine(clock, fakeengine::waitForCancel());
    const fakeengine::CountersT before = fakeengine::counters();

    m_Mod->runOperation(nelcore::OP_PACK, -1);

    // The first box is the hang prompt, answered with halt; the second is the halted notice.
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].text, hangHaltedText);
    EXPECT_FALSE(node->NeedsEvaluation());
    EXPECT_EQ(m_Mod->haltedExecutorCount(), 1u);
    EXPECT_EQ(fakeengine::counters().cancels, before.cancels + 1);
    host().reset(); // the scene goes, and with it the modifier, which waits for the engine
    EXPECT_EQ(fakeengine::counters().entriesReturned, before.entriesReturned + 1);
    EXPECT_EQ(fakeengine::counters().operationsDestroyed, before.operationsDestroyed + 1);
    fakeengine::reset();
    m_Mod = new NelModT; // for TearDown
}

// An engine that ignores cancel: deleting the modifier must finish within 5 s while the engine is
// still inside its entry. After its release the entry returns, but the operation is never
// destroyed.
TEST_F(RunOperationTest, AnEngineThatIgnoresCancelDoesNotHoldUpTheModifiersDeletion)
{
    FakeClockT clock;
    haltSilentEngine(clock, fakeengine::ignoreCancel());
    const fakeengine::CountersT before = fakeengine::counters();
    m_Mod->runOperation(nelcore::OP_PACK, -1);
    ASSERT_EQ(m_Mod->haltedExecutorCount(), 1u);

    // Should the deletion wait for the engine, the watchdog lets the engine go, so that the test
    // fails on the time taken instead of hanging.
    std::promise<void> done;
    // Releases the engine if host().reset() is still blocked after 10 s; a quick reset sets `done`
    // first, so the thread exits at once.
    std::thread watchdog([future = done.get_future()] {
        if (future.wait_for(10s) == std::future_status::timeout)
        {
            fakeengine::releaseBlocked();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    host().reset(); // the scene goes, and with it the modifier
    const auto took = std::chrono::steady_clock::now() - start;
    // Read before any release, so it shows whether the entry was still running when reset
    // returned.
    const int returned = fakeengine::counters().entriesReturned;
    done.set_value();
    watchdog.join();

    EXPECT_LT(took, 5s);
    EXPECT_EQ(returned, before.entriesReturned) << "the engine was still running";
    fakeengine::releaseBlocked();
    // Polls up to 500 × 10 ms, about 5 s, for the released entry to return on its own thread.
    for (int i = 0; i < 500 && fakeengine::counters().entriesReturned == before.entriesReturned; ++i)
    {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(fakeengine::counters().entriesReturned, before.entriesReturned + 1);
    EXPECT_EQ(fakeengine::counters().operationsDestroyed, before.operationsDestroyed)
        << "the abandoned operation stays with the process";
    fakeengine::reset();
    m_Mod = new NelModT; // for TearDown
}

// With no core interface at construction, hostInterface stays null and both boxes have a null
// owner.
TEST_F(RunOperationTest, WarningsAndSummaryNeedNoHostInterface)
{
    // A modifier made while the host had no core interface owns its boxes by no window.
    host().setCoreInterfaceAvailable(false);
    // The version script is in force only while the modifier is built; the run sees an empty
    // script.
    fakeengine::setScript(fakeengine::versionScript());
    NelModT* mod = new NelModT;
    fakeengine::setScript(fakeengine::ScriptT{});
    host().setCoreInterfaceAvailable(true);
    ASSERT_TRUE(mod->isReady());
    ASSERT_EQ(mod->hostInterface(), nullptr);
    mod->options().packingMode = 2; // the groups warning
    mod->options().alwaysShowSummary = true;
    // The fake sets SUCCESS on the first record only, and exactly one object is added.
    mod->setExecutorFactory([this](NelModT* owner, int opcode, int) {
        return std::make_unique<FakeExecutorT>(
            owner, opcode, TEXMAP_CHANNEL, false,
            [](FakeExecutorT&, const std::list<NelModDataT*>& records) {
                records.front()->result.status = nelcore::SUCCESS;
            },
            &m_Destroyed);
    });
    addObject(L"object", true, true, mod);
    // Answers the groups warning, so the run goes ahead.
    host().scriptAnswer(IDYES);

    mod->runOperation(nelcore::OP_PACK, -1);

    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].caption, L"Nelmora - Warning");
    EXPECT_EQ(boxes()[0].owner, nullptr);
    EXPECT_EQ(boxes()[1].caption, L"Nelmora - Operation Summary");
    EXPECT_EQ(boxes()[1].owner, nullptr);
    EXPECT_EQ(m_Destroyed, 1);
}

// After reportError the modifier is not ready, so runOperation shows nothing and calls no
// executor. The boxes reportError itself raised are cleared first.
TEST_F(RunOperationTest, NothingRunsOnAModifierThatIsNotReady)
{
    addObject(L"object");
    int runs = 0;
    useFakeExecutor(TEXMAP_CHANNEL, false, [&](FakeExecutorT&, const std::list<NelModDataT*>&) { ++runs; });
    m_Mod->reportError("broken");
    host().clearMessageBoxes();
    m_Mod->runOperation(nelcore::OP_PACK, -1);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(boxes().empty());
}

// Inputs to preOperationWarningText, and the warnings it should list in order; targets is the
// object count.
struct WarningCaseT
{
    int mode;
    std::size_t targets;
    int opcode;
    bool heuristic;
    bool render;
    int searchTime;
    int packingMode;
    std::vector<std::wstring> warnings; // without the frame
};

TEST(PreOperationWarnings, TextAssembly)
{
    const std::wstring two = L"You are going to process 2 objects separately. ";
    const std::wstring render =
        L"The 'Render Result' option is on. After processing of every object you will have to close the UV render "
        L"window in order to continue. It is recommended to disable the 'Render Result' option when processing a "
        L"large number of objects.";
    const std::wstring untimed = L"Heuristic search is enabled. Every object will be processed until you manually "
                                 L"apply the result by pressing ESC. Only then the packer will procceed to the next "
                                 L"object.";
    const std::wstring timed = L"Heuristic search with timeout is enabled. Every object will be processed for 30 s. "
                               L"(unless you manually apply the result earlier by pressing ESC). Only then the "
                               L"operation will procceed to the next object.";
    const std::wstring groups = L"Packing groups together requires heuristic searching to produce an optimal result "
                                L"- it is strongy recommended to enable it before continuing.";
    // Separate mode with two or more objects adds the render text and one heuristic text, timed at
    // 30 s. packingMode 2 adds the groups warning only for Pack without heuristic search. Mode 0
    // or one object gives no separate-mode text. Each separate-mode text repeats the "2 objects"
    // opening.
    const WarningCaseT cases[] = {
        {0, 5, nelcore::OP_PACK, true, true, 0, 0, {}},
        {1, 1, nelcore::OP_PACK, true, true, 0, 0, {}},
        {1, 2, nelcore::OP_ALIGN_SIMILAR, false, true, 0, 0, {two + render}},
        {1, 2, nelcore::OP_PACK, true, false, 0, 0, {two + untimed}},
        {1, 2, nelcore::OP_PACK, true, true, 30, 0, {two + render, two + timed}},
        {0, 1, nelcore::OP_PACK, false, false, 0, 2, {groups}},
        {0, 1, nelcore::OP_PACK, true, false, 0, 2, {}},
        {0, 1, nelcore::OP_ALIGN_SIMILAR, false, false, 0, 2, {}},
        {1, 2, nelcore::OP_PACK, false, true, 0, 2, {two + render, groups}},
    };
    for (const WarningCaseT& c : cases)
    {
        PackerOptionsT options;
        options.setDefaults();
        options.multiObjectPackMode = c.mode;
        options.renderResult = c.render;
        options.heuristicSearchTime = c.searchTime;
        options.packingMode = c.packingMode;
        std::wstring expected;
        // No warnings expects an empty string, not the frame alone.
        if (!c.warnings.empty())
        {
            expected = L"WARNINGS:\n\n";
            for (const std::wstring& warning : c.warnings)
            {
                expected += warning + L"\n\n";
            }
            expected += L"Do you want to continue?";
        }
        // The heuristic flag comes from the argument, not from the options.
        EXPECT_EQ(preOperationWarningText(options, c.targets, c.opcode, c.heuristic), expected)
            << "mode " << c.mode << " targets " << c.targets << " opcode " << c.opcode;
    }
}

// Declining the groups warning runs nothing and leaves no summary, but it marks the object NOT_RUN
// and still notifies the node.
TEST_F(RunOperationTest, DecliningTheWarningsRunsNothingAndShowsNoSummary)
{
    m_Mod->options().packingMode = 2;
    INode* node = addObject(L"object");
    int runs = 0;
    useFakeExecutor(TEXMAP_CHANNEL, false, [&](FakeExecutorT&, const std::list<NelModDataT*>&) { ++runs; });
    host().scriptAnswer(IDNO);
    m_Mod->runOperation(nelcore::OP_PACK, -1);
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].type, MB_ICONWARNING | MB_YESNO);
    EXPECT_EQ(dataOf(node)->result.status, NOT_RUN);
    EXPECT_EQ(m_Mod->summary(), nullptr);
    EXPECT_TRUE(node->NeedsEvaluation()) << "Pack notifies also after an abort";
}

} // namespace
