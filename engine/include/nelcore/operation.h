// The handle of one engine operation.
#pragma once

#include <nelcore/export.h>
#include <nelcore/operation_input.h>

#include <memory>

namespace nelcore
{

class OperationContextT;

class NELCORE_API NelOperationT
{
public:
    // Prepares the operation for the record, which must stay alive and unchanged (with every array
    // it points to) until entry returns. Starts the operation's message thread. Throws
    // std::runtime_error "Invalid opcode provided" for an opcode outside 0 to 8 and "Count not
    // determine number of cores in the system" when the thread count is left to the machine and
    // the machine reports none; then no thread was started.
    explicit NelOperationT(const NelOperationInputT& input);
    // Closes any preview window the operation still shows and stops its message thread.
    ~NelOperationT();

    NelOperationT(const NelOperationT&) = delete;
    NelOperationT& operator=(const NelOperationT&) = delete;

    // Runs the operation to its end on the calling thread and returns its NEL_ERRORCODE. Every
    // message of the operation, the last being progress DONE, has been handed to the record's
    // handler when it returns (unless the handler threw). Call once; never throws.
    int entry();

    // Why entry returned GENERAL_ERROR, as a text for the user (UTF-8, NUL-terminated): the text
    // of the runtime error that ended the operation, or "out of memory"; empty when that failure
    // carried no text and after any other result. Read it once entry has returned, on its thread
    // or after synchronising with it; the text stays valid while this handle lives.
    const char* failureText() const;

    // Asks the operation to stop; callable from any thread at any time, also before entry.
    // Operations that poll the flag end with CANCELLED or with the best result found so far.
    void cancel();

private:
    std::unique_ptr<OperationContextT> m_pContext;
};

} // namespace nelcore
