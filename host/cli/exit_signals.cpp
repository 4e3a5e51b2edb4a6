#include "exit_signals.h"

#include "terminal_modes.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace nelhost
{

namespace
{

// Where the output files stand, as the handlers see it.
enum PhaseT : int
{
    NO_FILES_AT_STAKE,
    WRITING,   // temporary files exist: a signal waits for the writer to remove them
    COMMITTED, // files are taking their places: the run finishes
    ENDING     // a signal is ending the process: the writer must not begin
};

std::atomic<int> g_Phase{NO_FILES_AT_STAKE};
std::atomic<int> g_Signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers share these");

// Restores the terminal and lets the default action of `signal` end the process: at once from the
// main flow, as the handler that calls it returns from a handler.
void endBy(int signal) noexcept
{
    restoreTerminalNow();
    raiseByDefault(signal);
}

extern "C" void onExitSignal(int signal)
{
    const int savedErrno = errno;
    exitBySignal(signal);
    errno = savedErrno;
}

// The signals whose default action ends the process, but for a fault of its own, which leaves
// nothing to trust.
std::vector<int> endingSignals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF,   SIGXCPU, SIGIO,
#ifdef SIGPWR
                                SIGPWR,
#endif
#ifdef SIGSTKFLT
                                SIGSTKFLT,
#endif
    };
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    {
        signals.push_back(signal);
    }
    return signals;
}

} // namespace

void raiseByDefault(int signal) noexcept
{
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

void installHandler(int signal, void (*handler)(int), struct sigaction* before) noexcept
{
    struct sigaction found = {};
    // A signal ignored when nelhost started (nohup, a job in the background of a shell without job
    // control) stays ignored.
    if (::sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN)
    {
        if (before != nullptr)
        {
            *before = found;
        }
        return;
    }
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, before);
}

void handleExitSignals()
{
    for (int signal : endingSignals())
    {
        // A handler set before nelhost's own code (a tool loaded with it) is left to it.
        struct sigaction found = {};
        if (::sigaction(signal, nullptr, &found) == 0 && (found.sa_flags & SA_SIGINFO) == 0 &&
            found.sa_handler == SIG_DFL)
        {
            installHandler(signal, onExitSignal);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Past the file-size limit a write fails with EFBIG, which the writer reports like any other.
    ::signal(SIGXFSZ, SIG_IGN);
}

void exitBySignal(int signal) noexcept
{
    // Stored first: a writer that goes back to no files at stake meanwhile either sees it, or this
    // handler then finds no files at stake and ends the process itself.
    g_Signal.store(signal);
    int phase = NO_FILES_AT_STAKE;
    if (g_Phase.compare_exchange_strong(phase, ENDING) || phase == ENDING)
    {
        endBy(signal);
    }
}

int signalAfterCommit()
{
    return g_Phase.load() == COMMITTED ? g_Signal.load() : 0;
}

SignalWriteGateT::SignalWriteGateT()
{
    int phase = NO_FILES_AT_STAKE;
    if (!g_Phase.compare_exchange_strong(phase, WRITING) && phase == ENDING)
    {
        // A handler is ending the process; no file may be begun meanwhile.
        for (;;)
        {
            ::pause();
        }
    }
}

SignalWriteGateT::~SignalWriteGateT()
{
    if (m_Committed)
    {
        return;
    }
    g_Phase.store(NO_FILES_AT_STAKE);
    if (const int signal = g_Signal.load())
    {
        exitBySignal(signal);
        ::_exit(128 + signal);
    }
}

bool SignalWriteGateT::mayGoOn()
{
    return g_Signal.load() == 0;
}

bool SignalWriteGateT::mayCommit()
{
    // A signal that sees COMMITTED ends nothing; one that came before still stops the write.
    g_Phase.store(COMMITTED);
    if (g_Signal.load() != 0)
    {
        g_Phase.store(WRITING);
        return false;
    }
    m_Committed = true;
    return true;
}

} // namespace nelhost
