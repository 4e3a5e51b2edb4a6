// The signals that end nelhost before its job is done: every one whose default action ends a
// process, but those of a fault in nelhost itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP, SIGSYS); Ctrl-C ends it only the second time when the terminal's keys reach nelhost
// (escape_keys.h). Each ends the process by that signal, with the terminal as nelhost found it, and
// leaves no file half-written: while the output files are being written the writer gives up at its
// next step, removes what it made, and only then the process ends by the signal; once the files
// have begun taking their places the run no longer stops: the handler says on stderr which signal
// came, there and then, and the run ends with its own exit status. A closed standard output ends
// nothing: what is printed there is lost, and the job goes on. A file-size limit ends nothing
// either: the write past it fails, and the writer reports it.
#pragma once

#include "output_files.h"

#include <signal.h>

namespace nelhost
{

// Gives `signal` its default action and raises it: from a handler of that signal, the action is
// taken as the handler returns. Async-signal-safe.
void raiseByDefault(int signal) noexcept;

// Gives `signal` the handler `handler`, interrupted calls restarted, unless nelhost started with the
// signal ignored; the action it replaces goes to `before` when given. Async-signal-safe.
void installHandler(int signal, void (*handler)(int), struct sigaction* before = nullptr) noexcept;

// Installs the handlers for the rest of the process, for each signal whose action is still the
// default (one ignored when nelhost started stays ignored), and ignores SIGPIPE and SIGXFSZ.
void handleExitSignals();

// Ends the process by `signal` (default action) now, or, while files are being written, once the
// writer has removed its temporary files. Async-signal-safe: the signal handlers call it.
void exitBySignal(int signal) noexcept;

// The write phase: while an object lives, the signals of exitBySignal wait for the writer, which
// asks it whether to go on.
class SignalWriteGateT final : public WriteGateT
{
public:
    SignalWriteGateT();
    // A write that never began putting files in place ends here; a signal that came during it then
    // ends the process.
    ~SignalWriteGateT() override;

    SignalWriteGateT(const SignalWriteGateT&) = delete;
    SignalWriteGateT& operator=(const SignalWriteGateT&) = delete;

    bool mayGoOn() override;
    bool mayCommit() override;

private:
    bool m_Committed = false;
};

} // namespace nelhost
