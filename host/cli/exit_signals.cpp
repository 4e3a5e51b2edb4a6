#include "exit_signals.h"

#include "terminal_modes.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The phase and the signal that came while writing, in one word: a handler and the writer then
// agree on which came first, the signal or the commit.
std::atomic<int> g_State{NO_FILES_AT_STAKE};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers share it");

constexpr int phaseOf(int state)
{
    return state & 0xff;
}

constexpr int signalOf(int state)
{
    return state >> 8;
}

constexpr int stateOf(int phase, int signal)
{
    return phase | signal << 8;
}

// What a handler writes on stderr for a signal that came once the files were taking their places,
// made before any handler runs; each signal is told once. Plain arrays: a signal may come while
// the process exits, after the destructors of its statics ran.
char g_LateNotes[NSIG][160];
std::atomic<std::uint64_t> g_Told{0};
static_assert(NSIG <= 65 && std::atomic<std::uint64_t>::is_always_lock_free, "one bit per signal");

void tellLate(int signal) noexcept
{
    const std::uint64_t bit = std::uint64_t(1) << (signal - 1);
    if ((g_Told.fetch_or(bit) & bit) == 0)
    {
        const char* note = g_LateNotes[signal];
        const ssize_t ignored = ::write(STDERR_FILENO, note, std::strlen(note));
        static_cast<void>(ignored);
    }
}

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
        std::snprintf(g_LateNotes[signal], sizeof(g_LateNotes[signal]),
                      "nelhost: signal %d (%s) came once the files were taking their places; the job finishes\n",
                      signal, strsignal(signal));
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
    int state = g_State.load();
    for (;;)
    {
        switch (phaseOf(state))
        {
        case NO_FILES_AT_STAKE:
            if (g_State.compare_exchange_weak(state, stateOf(ENDING, signal)))
            {
                endBy(signal);
                return;
            }
            break;
        case WRITING:
            // The writer sees the first signal at its next step.
            if (signalOf(state) != 0 || g_State.compare_exchange_weak(state, stateOf(WRITING, signal)))
            {
                return;
            }
            break;
        case COMMITTED:
            tellLate(signal);
            return;
        default: // ENDING
            endBy(signal);
            return;
        }
    }
}

SignalWriteGateT::SignalWriteGateT()
{
    int state = NO_FILES_AT_STAKE;
    if (!g_State.compare_exchange_strong(state, WRITING) && phaseOf(state) == ENDING)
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
    if (const int signal = signalOf(g_State.exchange(NO_FILES_AT_STAKE)))
    {
        exitBySignal(signal);
        ::_exit(128 + signal);
    }
}

bool SignalWriteGateT::mayGoOn()
{
    return signalOf(g_State.load()) == 0;
}

bool SignalWriteGateT::mayCommit()
{
    // A signal that sees COMMITTED ends nothing; one that came before stops the write.
    int state = stateOf(WRITING, 0);
    m_Committed = g_State.compare_exchange_strong(state, COMMITTED);
    return m_Committed;
}

} // namespace nelhost
