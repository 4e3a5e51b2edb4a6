/*
 * Tests OperationRunnerT over the fake engine, whose script, counters and event log are global and
 * are reset before and after each test. A runner built with false runs the engine entry inside its
 * constructor. One made by createOperationRunner runs it on a worker thread. In both cases
 * fetchMessages appends the queued messages to the caller's list and returns true while the
 * operation is still running. The caller then owns the fetched messages and must destroy them. The
 * tests also cover how result, failureText, cancel and destruction behave around those calls.
 */
#include "plugin/operation/operation_runner.h"

#include <fake_engine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using nelmora::OperationRunnerT;
using namespace fakeengine;

namespace
{

class OperationRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Only the opcode is set; all other fields keep their default-constructed values.
    static nelcore::NelOperationInputT packInput()
    {
        nelcore::NelOperationInputT input;
        input.m_Opcode = nelcore::OP_PACK;
        return input;
    }

    // Runs `script` on a new asynchronous runner and fetches its messages into `out` until the
    // operation has ended; returns the runner, for its result.
    std::unique_ptr<OperationRunnerT> runToEnd(const ScriptT& script, std::list<nelcore::NelMessageT*>& out)
    {
        setScript(script);
        // The input is stored in a member so it outlives this call together with the runner built
        // from it.
        m_Input = packInput();
        auto runner = nelmora::createOperationRunner(m_Input);
        // Fetching continues until fetchMessages returns false, which means the operation has
        // ended and the queue has been drained.
        while (runner->fetchMessages(out))
        {
        }
        return runner;
    }

    nelcore::NelOperationInputT m_Input;
};

std::vector<int> codesOf(const std::list<nelcore::NelMessageT*>& messages)
{
    std::vector<int> codes;
    for (const nelcore::NelMessageT* message : messages)
    {
        codes.push_back(message->m_Code);
    }
    return codes;
}

void destroyAll(std::list<nelcore::NelMessageT*>& messages)
{
    for (nelcore::NelMessageT* message : messages)
    {
        // Fetched messages belong to the caller and must be released through NelMessageT::destroy,
        // which the fake engine counts.
        nelcore::NelMessageT::destroy(message);
    }
    messages.clear();
}

double millisecondsOf(const std::function<void()>& action)
{
    // steady_clock is monotonic, so wall-clock changes cannot distort the measured wait.
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Waits until the fake engine has made `count` messages.
void waitForMessagesMade(int count)
{
    // Polls every millisecond and has no timeout, so the test waits for as long as the worker
    // takes.
    while (counters().messagesMade < count)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST_F(OperationRunnerTest, SynchronousRunQueuesTheWholeSequenceInOrder)
{
    ScriptT script;
    script.steps = {send([] { return progress(nelcore::INITIALIZATION); }), send([] { return area(0.5f); }),
                    send([] { return progress(nelcore::DONE); })};
    script.result = nelcore::NO_SPACE;
    setScript(script);
    nelcore::NelOperationInputT input = packInput();
    OperationRunnerT runner(input, false);
    // The constructor sets the input's handler data to the runner itself.
    EXPECT_EQ(input.m_pMessageHandlerData, &runner);
    EXPECT_EQ(counters().entriesReturned, 1) << "ran inside the constructor";
    EXPECT_EQ(runner.result(), nelcore::NO_SPACE);

    // Fetched messages are appended after whatever the list already holds; the caller's PACKING
    // message stays first.
    std::list<nelcore::NelMessageT*> out{progress(nelcore::PACKING)}; // the caller's own earlier message
    bool running = true;
    EXPECT_LT(millisecondsOf([&] { running = runner.fetchMessages(out); }), 50.0) << "a finished runner never waits";
    EXPECT_FALSE(running);
    EXPECT_EQ(codesOf(out), (std::vector<int>{nelcore::MSG_PROGRESS_REPORT, nelcore::MSG_PROGRESS_REPORT,
                                              nelcore::MSG_AREA, nelcore::MSG_PROGRESS_REPORT}));
    EXPECT_EQ(static_cast<nelcore::NelProgressReportMessageT*>(out.front())->m_ProgressCode, nelcore::PACKING);
    EXPECT_EQ(static_cast<nelcore::NelProgressReportMessageT*>(out.back())->m_ProgressCode, nelcore::DONE);
    destroyAll(out);

    std::list<nelcore::NelMessageT*> empty;
    // Once the queue has been drained, a finished runner returns false and adds nothing.
    EXPECT_FALSE(runner.fetchMessages(empty));
    EXPECT_TRUE(empty.empty());
}

TEST_F(OperationRunnerTest, ExceptionOutOfEntryGivesGeneralError)
{
    ScriptT script;
    script.steps = {send([] { return progress(nelcore::INITIALIZATION); }), throwFromEntry()};
    std::list<nelcore::NelMessageT*> out;
    auto runner = runToEnd(script, out);
    EXPECT_EQ(runner->result(), nelcore::GENERAL_ERROR);
    // The message sent before the throw is still delivered.
    EXPECT_EQ(out.size(), 1u);
    destroyAll(out);
}

TEST_F(OperationRunnerTest, WhyTheOperationFailedComesWithItsResult)
{
    // The engine tells why once entry has returned, on the worker thread, while the owner waits
    // for messages on its own.
    ScriptT script;
    script.steps = {send([] { return progress(nelcore::INITIALIZATION); }), sleepFor(20),
                    send([] { return progress(nelcore::DONE); })};
    script.result = nelcore::GENERAL_ERROR;
    script.failureText = "Islands too small \xC3\xA9";
    std::list<nelcore::NelMessageT*> out;
    auto runner = runToEnd(script, out);
    EXPECT_EQ(runner->result(), nelcore::GENERAL_ERROR);
    // The failure text is readable from the runner after the operation has ended, alongside its
    // result.
    EXPECT_EQ(runner->failureText(), "Islands too small \xC3\xA9");
    destroyAll(out);
}

TEST_F(OperationRunnerTest, FetchWaitsOnlyOnAnEmptyQueueOfARunningOperation)
{
    ScriptT script;
    script.steps = {send([] { return progress(nelcore::INITIALIZATION); }),
                    send([] { return progress(nelcore::PACKING); }), waitForCancel(),
                    send([] { return progress(nelcore::DONE); })};
    script.result = nelcore::SUCCESS;
    setScript(script);
    nelcore::NelOperationInputT input = packInput();
    auto runner = nelmora::createOperationRunner(input);
    // Waiting until two messages exist makes the first fetch below find a non-empty queue and
    // return at once.
    waitForMessagesMade(2);

    std::list<nelcore::NelMessageT*> out;
    bool running = false;
    EXPECT_LT(millisecondsOf([&] { running = runner->fetchMessages(out); }), 50.0);
    EXPECT_TRUE(running);
    EXPECT_EQ(out.size(), 2u);

    // Nothing arrives while the engine waits: one bounded wait, then back to the caller.
    const double waited = millisecondsOf([&] { running = runner->fetchMessages(out); });
    EXPECT_TRUE(running);
    EXPECT_EQ(out.size(), 2u);
    // A fetch on an empty queue of a running operation blocks for one bounded wait of at least 80
    // ms, then returns true with nothing new.
    EXPECT_GE(waited, 80.0);
    EXPECT_LT(waited, 1000.0);

    runner->cancel();
    while (runner->fetchMessages(out))
    {
    }
    EXPECT_EQ(runner->result(), nelcore::CANCELLED);
    ASSERT_EQ(out.size(), 3u);
    // After the cancel, the engine's final DONE message is still delivered, and the result becomes
    // CANCELLED.
    EXPECT_EQ(static_cast<nelcore::NelProgressReportMessageT*>(out.back())->m_ProgressCode, nelcore::DONE);
    destroyAll(out);
}

TEST_F(OperationRunnerTest, DestroyingARunningRunnerCancelsJoinsAndReleasesTheQueue)
{
    ScriptT script;
    script.steps = {send([] { return progress(nelcore::INITIALIZATION); }),
                    send([] { return progress(nelcore::PACKING); }), waitForCancel(), sleepFor(20),
                    send([] { return progress(nelcore::DONE); })};
    setScript(script);
    nelcore::NelOperationInputT input = packInput();
    {
        auto runner = nelmora::createOperationRunner(input);
        waitForMessagesMade(2);
    }
    const CountersT after = counters();
    EXPECT_EQ(after.cancels, 1);
    EXPECT_EQ(after.entriesReturned, 1);
    EXPECT_EQ(after.operationsDestroyed, 1);
    EXPECT_EQ(after.messagesMade, 3) << "the message sent after the cancel was queued as well";
    EXPECT_EQ(after.messagesDestroyed, 3);
    // Destruction cancels first, waits for the entry to return, destroys the operation, and then
    // destroys the three messages no one fetched.
    EXPECT_EQ(events(), (std::vector<std::string>{"cancel", "entry returned", "operation destroyed",
                                                  "message destroyed", "message destroyed", "message destroyed"}));
}

TEST_F(OperationRunnerTest, InvalidOpcodeStartsNothing)
{
    nelcore::NelOperationInputT input; // opcode -1
    try
    {
        // The opcode is checked in the constructor, before any engine operation is created or
        // started.
        OperationRunnerT runner(input, true);
        FAIL() << "the runner was made";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Invalid opcode provided");
    }
    EXPECT_EQ(counters().operationsMade, 0);
    EXPECT_EQ(counters().entriesReturned, 0);
}
