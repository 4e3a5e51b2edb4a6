/*
 * Implements nelcore's operation handle for tests by running a script rather than packing. A
 * process-wide StateT, built on first use, holds the current script, counters, an event log and
 * copies of each operation's input. Its mutex guards the vectors, the script and the release
 * count; the counters are atomics. Constructing NelOperationT checks the opcode, copies the
 * current script into an OperationContextT and records the input. entry then runs the steps on the
 * calling thread, and cancel or releaseBlocked wake the steps that block. The message builders
 * wrap each message in CountedT, so making and destroying it are counted.
 */
#include "fake_engine.h"

#include <nelcore/operation.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <stdexcept>

namespace fakeengine
{

namespace
{

// Shared by every operation and by the test thread. The counters are atomics, so NelOperationT
// bumps them without taking lock; the vectors, script and releases are only touched under it.
struct StateT
{
    boost::mutex lock;
    // Default until setScript or reset replaces it. Each new operation copies whatever is here
    // when it is constructed.
    ScriptT script = versionScript();
    std::vector<std::string> events;
    std::atomic<int> operationsMade{0};
    std::atomic<int> operationsDestroyed{0};
    std::atomic<int> entriesReturned{0};
    std::atomic<int> cancels{0};
    std::atomic<int> messagesMade{0};
    std::atomic<int> messagesDestroyed{0};
    std::vector<CapturedInputT> captured;
    // Raised by every releaseBlocked; an IGNORE_CANCEL step waits for it to change.
    unsigned releases = 0;
    // Waits on it pair with lock, so a release that lands between reading releases and starting to
    // wait is not missed.
    boost::condition_variable released;
};

StateT& state()
{
    // A function-local static, constructed on the first call, so callers from any translation unit
    // find it ready.
    static StateT instance;
    return instance;
}

void logEvent(const char* event)
{
    boost::lock_guard<boost::mutex> guard(state().lock);
    state().events.emplace_back(event);
}

// Stores a copy that holds none of the caller's pointers. The UV data, handler and device id are
// cleared in the stored input, and their contents are copied into vectors and a string, so
// capturedInputs can be read after the caller's buffers are gone.
void capture(const nelcore::NelOperationInputT& input)
{
    CapturedInputT captured;
    captured.input = input;
    captured.input.m_UvData = nelcore::UvDataT();
    captured.input.m_pMessageHandler = nullptr;
    captured.input.m_pMessageHandlerData = nullptr;
    captured.input.m_pDeviceId = nullptr;
    if (input.m_UvData.m_pFaceArray != nullptr)
    {
        // Copies m_FaceCount faces starting at the array. A null array leaves faces empty whatever
        // the count says.
        captured.faces.assign(input.m_UvData.m_pFaceArray, input.m_UvData.m_pFaceArray + input.m_UvData.m_FaceCount);
    }
    if (input.m_UvData.m_pVertArray != nullptr)
    {
        captured.vertices.assign(input.m_UvData.m_pVertArray, input.m_UvData.m_pVertArray + input.m_UvData.m_VertCount);
    }
    // hasDeviceId tells a null device id apart from an empty one, which deviceId alone cannot.
    captured.hasDeviceId = input.m_pDeviceId != nullptr;
    captured.deviceId = captured.hasDeviceId ? input.m_pDeviceId : "";
    // The lock is taken only for the push, after the copying.
    boost::lock_guard<boost::mutex> guard(state().lock);
    state().captured.push_back(std::move(captured));
}

} // namespace

void countMessageMade()
{
    ++state().messagesMade;
}

void countMessageDestroyed()
{
    ++state().messagesDestroyed;
    logEvent("message destroyed");
}

std::vector<CapturedInputT> capturedInputs()
{
    boost::lock_guard<boost::mutex> guard(state().lock);
    return state().captured;
}

StepT send(std::function<nelcore::NelMessageT*()> make)
{
    return StepT{StepT::SEND, std::move(make), 0};
}

StepT sleepFor(int milliseconds)
{
    return StepT{StepT::SLEEP, nullptr, milliseconds};
}

StepT waitForCancel()
{
    return StepT{StepT::WAIT_FOR_CANCEL, nullptr, 0};
}

StepT throwFromEntry()
{
    return StepT{StepT::THROW, nullptr, 0};
}

StepT ignoreCancel()
{
    return StepT{StepT::IGNORE_CANCEL, nullptr, 0};
}

void releaseBlocked()
{
    {
        boost::lock_guard<boost::mutex> guard(state().lock);
        // A count rather than a flag. Every step blocked now sees a change from the value it read,
        // while a step that starts blocking later reads the new value and keeps waiting.
        ++state().releases;
    }
    // Notified after the guard is released; the waiters' predicate still sees the new count.
    state().released.notify_all();
}

nelcore::NelMessageT* progress(int progressCode)
{
    // The caller owns the returned message, and CountedT counts its destruction.
    return new CountedT<nelcore::NelProgressReportMessageT>(progressCode, 0, nullptr, 0, 0);
}

nelcore::NelMessageT* version(const std::vector<DeviceT>& devices)
{
    nelcore::ArrayT<nelcore::NelDeviceDescT> descs;
    for (const DeviceT& device : devices)
    {
        // Only id "cpu" gets the last flag set; the modifier tests expect supportsGroupsTogether
        // for the CPU alone.
        descs.pushBack(nelcore::NelDeviceDescT(device.first.c_str(), device.second.c_str(), true, device.first == "cpu"));
    }
    return new CountedT<nelcore::NelVersionMessageT>(2, 5, 7, std::move(descs));
}

nelcore::NelMessageT* area(float value)
{
    return new CountedT<nelcore::NelAreaMessageT>(value);
}

nelcore::NelMessageT* islands(const std::vector<std::vector<int>>& faceLists)
{
    nelcore::ArrayT<nelcore::ArrayT<int>> array;
    for (const auto& island : faceLists)
    {
        nelcore::ArrayT<int> faces;
        for (int face : island)
        {
            faces.pushBack(face);
        }
        array.pushBack(std::move(faces));
    }
    // The first argument is the island count: {{1}, {0}} gives 2 islands of one face each.
    return new CountedT<nelcore::NelIslandsMessageT>(static_cast<std::int64_t>(faceLists.size()), std::move(array));
}

nelcore::NelMessageT* shifts(const std::vector<std::pair<int, std::pair<float, float>>>& moves)
{
    nelcore::ArrayT<nelcore::NelIslandPackSolutionT> array;
    for (const auto& move : moves)
    {
        // Each solution carries the island index and the (du, dv) pair; its other fields are fixed
        // constants.
        array.pushBack(nelcore::NelIslandPackSolutionT(move.first, 1.0f, 0.0f, {{0.0f, 0.0f}},
                                                       {{move.second.first, move.second.second}}, 1.0f,
                                                       {{0.0f, 0.0f}}));
    }
    return new CountedT<nelcore::NelPackSolutionMessageT>(std::move(array));
}

ScriptT versionScript(const std::vector<DeviceT>& devices)
{
    ScriptT script;
    // Messages are made when a step runs, not here. The lambda copies devices, so the script
    // outlives the caller's vector.
    script.steps = {send([] { return progress(nelcore::INITIALIZATION); }),
                    send([devices] { return version(devices); }), send([] { return progress(nelcore::DONE); })};
    return script;
}

void setScript(ScriptT script)
{
    boost::lock_guard<boost::mutex> guard(state().lock);
    state().script = std::move(script);
}

CountersT counters()
{
    StateT& s = state();
    return CountersT{s.operationsMade, s.operationsDestroyed, s.entriesReturned,
                     s.cancels,        s.messagesMade,        s.messagesDestroyed};
}

std::vector<std::string> events()
{
    boost::lock_guard<boost::mutex> guard(state().lock);
    return state().events;
}

void reset()
{
    // setScript takes the lock itself, so it must run before the guard below; a second lock of the
    // non-recursive boost::mutex on the same thread would deadlock.
    setScript(versionScript());
    StateT& s = state();
    boost::lock_guard<boost::mutex> guard(s.lock);
    s.events.clear();
    s.captured.clear();
    s.operationsMade = 0;
    s.operationsDestroyed = 0;
    s.entriesReturned = 0;
    s.cancels = 0;
    s.messagesMade = 0;
    // releases is not zeroed, because each wait compares only with the value it read when it
    // began.
    s.messagesDestroyed = 0;
}

} // namespace fakeengine

namespace nelcore
{

// The fake's own operation state; the real engine's class of this name is not linked in.
class OperationContextT
{
public:
    // Copies the script under the lock, so a later setScript only affects operations made
    // afterwards. m_Input keeps a reference to the caller's input record, whose handler run calls.
    explicit OperationContextT(const NelOperationInputT& input) : m_Input(input)
    {
        boost::lock_guard<boost::mutex> guard(fakeengine::state().lock);
        m_Script = fakeengine::state().script;
    }

    int run()
    {
        // Starts from the script's result. Only a WAIT_FOR_CANCEL step overrides it, and the steps
        // after it still run.
        int result = m_Script.result;
        for (const fakeengine::StepT& step : m_Script.steps)
        {
            switch (step.kind)
            {
            case fakeengine::StepT::SEND:
                // Runs on the thread inside entry, with a fresh message on each call. The fake
                // keeps no pointer to it, so the handler must destroy it, and the message counters
                // show whether it did.
                m_Input.m_pMessageHandler(m_Input.m_pMessageHandlerData, step.make());
                break;
            case fakeengine::StepT::SLEEP:
                boost::this_thread::sleep_for(boost::chrono::milliseconds(step.milliseconds));
                break;
            case fakeengine::StepT::WAIT_FOR_CANCEL:
            {
                boost::unique_lock<boost::mutex> lock(m_Lock);
                // m_Cancelled is never reset, so this returns at once after an earlier cancel or a
                // previous WAIT_FOR_CANCEL step.
                m_CancelSeen.wait(lock, [this] { return m_Cancelled; });
                result = CANCELLED;
                break;
            }
            case fakeengine::StepT::THROW:
                // Leaves entry before entriesReturned is bumped or "entry returned" is logged.
                throw std::runtime_error("scripted failure");
            case fakeengine::StepT::IGNORE_CANCEL:
            {
                // Waits on the shared state, not on m_CancelSeen, so cancel does not end this
                // step; only releaseBlocked does.
                fakeengine::StateT& s = fakeengine::state();
                boost::unique_lock<boost::mutex> lock(s.lock);
                const unsigned start = s.releases;
                s.released.wait(lock, [&] { return s.releases != start; });
                break;
            }
            }
        }
        return result;
    }

    // A reference into the context's script copy, valid while the context lives.
    const std::string& failureText() const { return m_Script.failureText; }

    void cancel()
    {
        {
            boost::lock_guard<boost::mutex> guard(m_Lock);
            // Set under m_Lock so the predicate in run reads it consistently; the notify follows
            // once the guard is gone.
            m_Cancelled = true;
        }
        m_CancelSeen.notify_all();
    }

private:
    const NelOperationInputT& m_Input;
    fakeengine::ScriptT m_Script;
    boost::mutex m_Lock;
    boost::condition_variable m_CancelSeen;
    bool m_Cancelled = false;
};

NelOperationT::NelOperationT(const NelOperationInputT& input)
{
    // Checked before anything is made, counted or captured, so a rejected opcode leaves no trace
    // in the state.
    if (input.m_Opcode < OP_REPORT_VERSION || input.m_Opcode > OP_DISPLAY_UVS)
    {
        throw std::runtime_error("Invalid opcode provided");
    }
    m_pContext = std::make_unique<OperationContextT>(input);
    fakeengine::capture(input);
    ++fakeengine::state().operationsMade;
}

NelOperationT::~NelOperationT()
{
    // The context is freed first, so this event comes after the operation's state is gone.
    m_pContext.reset();
    ++fakeengine::state().operationsDestroyed;
    fakeengine::logEvent("operation destroyed");
}

int NelOperationT::entry()
{
    // Unlike the real entry, the fake lets a scripted exception escape, to show what its caller
    // does with one.
    const int result = m_pContext->run();
    // Reached only when run returns normally.
    ++fakeengine::state().entriesReturned;
    fakeengine::logEvent("entry returned");
    return result;
}

const char* NelOperationT::failureText() const
{
    // Points into the context's script copy, so the text is valid only while this operation lives.
    return m_pContext->failureText().c_str();
}

void NelOperationT::cancel()
{
    // Counted and logged before the context is woken, so in events() "cancel" comes before the
    // "entry returned" it causes.
    ++fakeengine::state().cancels;
    fakeengine::logEvent("cancel");
    m_pContext->cancel();
}

} // namespace nelcore
