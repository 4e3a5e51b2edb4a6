// Runs one engine operation for the plug-in and turns the engine's message callback into a queue
// that the host's UI thread polls.
#pragma once

#include <nelcore/messages.h>
#include <nelcore/operation.h>
#include <nelcore/operation_input.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <chrono>
#include <list>
#include <memory>
#include <string>

namespace nelmora
{

// Releases a message with NelMessageT::destroy.
struct MessageDeleterT
{
    void operator()(nelcore::NelMessageT* message) const { nelcore::NelMessageT::destroy(message); }
};
using MessagePtrT = std::unique_ptr<nelcore::NelMessageT, MessageDeleterT>;

// Releases every message of the list and empties it.
void releaseMessages(std::list<nelcore::NelMessageT*>& messages);

// Releases the messages still in a list when their handling stops early.
struct MessageListGuardT
{
    std::list<nelcore::NelMessageT*>& messages;
    ~MessageListGuardT() { releaseMessages(messages); }
};

class OperationRunnerT
{
public:
    // Writes the runner's handler into `input` and makes the operation from it. The record (and
    // every array it points to) must stay alive and unchanged until the runner is destroyed.
    // Asynchronous: starts a worker thread that runs the operation. Synchronous: runs the
    // operation to its end on the calling thread; on return every message of the operation is
    // queued and the result is set.
    // Throws what the operation's constructor throws (std::runtime_error "Invalid opcode
    // provided" for an opcode outside 0 to 8; nothing runs then) and, when asynchronous,
    // boost::thread_resource_error when the worker cannot be started.
    OperationRunnerT(nelcore::NelOperationInputT& input, bool asynchronous);
    // Cancels the operation, waits for its end, destroys it and releases every message still
    // queued. Blocks the calling thread while the operation runs.
    ~OperationRunnerT();

    OperationRunnerT(const OperationRunnerT&) = delete;
    OperationRunnerT& operator=(const OperationRunnerT&) = delete;

    // The engine's message handler: `data` is the runner, which queues `message`.
    static void messageCallback(void* data, nelcore::NelMessageT* message);
    // Appends `message` to the queue and wakes every waiter. The runner owns the message until it
    // is fetched; when it cannot be queued it is released and the failure passed on.
    void pushMessage(nelcore::NelMessageT* message);

    // Moves every queued message, oldest first, to the end of `out`; when the queue is empty and
    // the operation still runs, first waits at most 100 ms for a message or the end. The caller
    // owns the moved messages and releases each with NelMessageT::destroy. Returns whether the
    // operation still runs: once false, no message follows.
    bool fetchMessages(std::list<nelcore::NelMessageT*>& out);

    // Asks the operation to stop; callable from any thread, does not wait.
    void cancel();

    // True while the operation runs (asynchronous mode, until entry has returned).
    bool isRunning() const;
    // Waits until the operation has ended, at most `limit`; true when it has.
    bool waitForEnd(std::chrono::milliseconds limit);
    // Lets the worker thread run on its own: for a runner that is never destroyed because its
    // operation ignores cancel.
    void detachWorker();

    // The operation's NEL_ERRORCODE: GENERAL_ERROR until the operation has ended. Meaningful once
    // fetchMessages has returned false, or after a synchronous constructor.
    int result() const;
    // Why the operation ended with GENERAL_ERROR, as the engine tells it (UTF-8); empty when it
    // tells nothing or the operation did not fail. Meaningful when result is.
    std::string failureText() const;

private:
    // Runs the operation and records its end; never throws.
    void run() noexcept;

    mutable boost::mutex m_Lock;
    boost::condition_variable m_WakeUp;
    boost::thread m_Worker;
    std::list<nelcore::NelMessageT*> m_Queue;
    int m_Result;
    std::string m_FailureText;
    bool m_Running;
    std::unique_ptr<nelcore::NelOperationT> m_pOperation;
};

// A runner that runs the operation of `input` on its own worker thread. Throws as the
// asynchronous constructor does.
std::unique_ptr<OperationRunnerT> createOperationRunner(nelcore::NelOperationInputT& input);

} // namespace nelmora
