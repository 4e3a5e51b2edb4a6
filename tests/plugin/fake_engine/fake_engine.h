// A stand-in for the engine, linked into plug-in test programs in place of nelcore. It implements
// the operation handle (NelOperationT) and takes the engine's value types and messages from the
// engine's own sources. Each operation runs a script: it sends scripted messages to the input's
// handler on the thread that calls entry, sleeps, waits for a cancel, or throws, and returns the
// script's result. Counters and an event log show what the plug-in did with operations and
// messages.
#pragma once

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation_input.h>
#include <nelcore/uv_data.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fakeengine
{

struct StepT
{
    enum KindT
    {
        SEND,            // hands make() to the handler
        SLEEP,           // sleeps `milliseconds`
        WAIT_FOR_CANCEL, // blocks until the operation is cancelled; the result becomes CANCELLED
        THROW,           // throws std::runtime_error out of entry
        IGNORE_CANCEL,   // blocks, whatever cancels arrive, until releaseBlocked is called
    };
    KindT kind;
    std::function<nelcore::NelMessageT*()> make;
    int milliseconds = 0;
};

StepT send(std::function<nelcore::NelMessageT*()> make);
StepT sleepFor(int milliseconds);
StepT waitForCancel();
StepT throwFromEntry();
StepT ignoreCancel();

// Lets every operation blocked in an IGNORE_CANCEL step go on.
void releaseBlocked();

struct ScriptT
{
    std::vector<StepT> steps;
    int result = nelcore::SUCCESS; // returned unless a WAIT_FOR_CANCEL step was cancelled
    std::string failureText;       // what NelOperationT::failureText gives once entry has returned
};

// One packing device of a version message: id and display name (UTF-8).
using DeviceT = std::pair<std::string, std::string>;

// Counting of messages made and destroyed (used by CountedT).
void countMessageMade();
void countMessageDestroyed();

// A message of type M whose making and destruction are counted.
template <typename M> struct CountedT : M
{
    template <typename... A> explicit CountedT(A&&... args) : M(std::forward<A>(args)...) { countMessageMade(); }
    ~CountedT() override { countMessageDestroyed(); }
};

// A new counted message of type M made from `args`.
template <typename M, typename... A> nelcore::NelMessageT* counted(A&&... args)
{
    return new CountedT<M>(std::forward<A>(args)...);
}

// Messages whose destruction is counted.
nelcore::NelMessageT* progress(int progressCode);
nelcore::NelMessageT* version(const std::vector<DeviceT>& devices);
nelcore::NelMessageT* area(float value);
// An islands message with one island per list of engine face positions.
nelcore::NelMessageT* islands(const std::vector<std::vector<int>>& faceLists);
// A pack solution that moves each listed island (index, (du, dv)) by (du, dv).
nelcore::NelMessageT* shifts(const std::vector<std::pair<int, std::pair<float, float>>>& moves);

// Progress INITIALIZATION, a version message with `devices`, progress DONE; SUCCESS.
ScriptT versionScript(const std::vector<DeviceT>& devices = {{"cpu", "Cpu"}});

// The script that operations made from now on run (each takes a copy when it is made).
void setScript(ScriptT script);

struct CountersT
{
    int operationsMade;
    int operationsDestroyed;
    int entriesReturned;
    int cancels;
    int messagesMade;
    int messagesDestroyed;
};
CountersT counters();

// What happened, in order: "cancel", "entry returned", "operation destroyed", "message destroyed".
std::vector<std::string> events();

// What an operation was made from: the input record (its UV pointers and handler cleared), a copy
// of its UV mesh and of its device id.
struct CapturedInputT
{
    nelcore::NelOperationInputT input;
    std::vector<nelcore::UvFaceT> faces;
    std::vector<nelcore::UvVertT> vertices;
    std::string deviceId;
    bool hasDeviceId = false;
};

// The inputs of the operations made since the last reset, oldest first.
std::vector<CapturedInputT> capturedInputs();

// versionScript() with the CPU alone, counters zero, empty event log and captures.
void reset();

} // namespace fakeengine
