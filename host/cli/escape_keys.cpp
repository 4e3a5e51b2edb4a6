#include "escape_keys.h"

#include "exit_signals.h"
#include "terminal_modes.h"

#include <hostsdk/host_app.h>
#include <hostsdk/win32_messages.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

namespace nelhost
{

namespace
{

// What the handlers may touch: the count of Ctrl-C and the pipe through which they wake the
// listener.
std::atomic<int> g_Interrupts{0};
int g_Wake[2] = {-1, -1};

constexpr char interruptByte = 'i';
constexpr char continueByte = 'c';
constexpr char stopByte = 's';

void wake(char byte)
{
    const ssize_t ignored = ::write(g_Wake[1], &byte, 1);
    static_cast<void>(ignored);
}

extern "C" void onInterrupt(int)
{
    const int savedErrno = errno;
    if (g_Interrupts.exchange(1) != 0)
    {
        exitBySignal(SIGINT);
    }
    else
    {
        wake(interruptByte);
    }
    errno = savedErrno;
}

// Ctrl-Z: the terminal as found, then the stop the default action makes (which the kernel skips in
// an orphaned process group).
extern "C" void onStop(int)
{
    const int savedErrno = errno;
    restoreTerminalNow();
    raiseByDefault(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr); // stops here until continued
    installHandler(SIGTSTP, onStop);
    releaseTerminal();
    wake(continueByte);
    errno = savedErrno;
}

// Continued: the listener looks whether the terminal is nelhost's again.
extern "C" void onContinue(int)
{
    const int savedErrno = errno;
    wake(continueByte);
    errno = savedErrno;
}

void pressEscape()
{
    hostsim::HostApp::instance().postKeyDown(VK_ESCAPE);
}

// How often the listener looks whether the job is in the foreground and the terminal still reads
// single keys: a shell's fg need not continue a job that runs in the background, and another
// program on the terminal may put back its own settings; neither sends anything.
constexpr int lookAgainMs = 200;

// The handlers of the signals run on the other threads: this one may then set the terminal
// without a handler's put-back coming between (keepKeysMode). A read in the background still
// stops the job (SIGTTIN), and faults still end it.
void blockHandledSignals()
{
    sigset_t blocked;
    sigfillset(&blocked);
    for (int signal : {SIGTTIN, SIGTTOU, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
    {
        sigdelset(&blocked, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

// Until the stop byte arrives: a read of Esc alone (not the start of a key's escape sequence) and
// each Ctrl-C press the host's ESC.
void listen()
{
    blockHandledSignals();
    std::array<pollfd, 2> sources = {{{STDIN_FILENO, POLLIN, 0}, {g_Wake[0], POLLIN, 0}}};
    bool terminalOpen = true;
    try
    {
        for (;;)
        {
            keepKeysMode();
            // A read in the background would stop the whole job (SIGTTIN).
            sources[0].fd = terminalOpen && inForegroundOfTerminal() ? STDIN_FILENO : -1;
            if (::poll(sources.data(), sources.size(), lookAgainMs) < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                return;
            }
            if (sources[1].revents != 0)
            {
                char bytes[16];
                const ssize_t count = ::read(g_Wake[0], bytes, sizeof(bytes));
                for (ssize_t i = 0; i < count; ++i)
                {
                    if (bytes[i] == stopByte)
                    {
                        return;
                    }
                    if (bytes[i] == interruptByte)
                    {
                        pressEscape();
                    }
                }
            }
            if (sources[0].fd >= 0 && sources[0].revents != 0 && inForegroundOfTerminal())
            {
                char keys[64];
                const ssize_t count = ::read(STDIN_FILENO, keys, sizeof(keys));
                if (count <= 0)
                {
                    terminalOpen = false; // the terminal is gone; Ctrl-C still comes
                }
                else if (std::all_of(keys, keys + count, [](char key) { return key == '\x1b'; }))
                {
                    pressEscape();
                }
            }
        }
    }
    catch (...)
    {
        // A failed post loses a key press, never the run.
    }
}

} // namespace

bool keysReachNelhost()
{
    return ::isatty(STDIN_FILENO) != 0 && inForegroundOfTerminal();
}

EscapeKeysT::EscapeKeysT()
{
    termios asFound{};
    if (!keysReachNelhost() || ::tcgetattr(STDIN_FILENO, &asFound) != 0 ||
        ::pipe2(g_Wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        return;
    }
    try
    {
        m_Listener = boost::thread(listen);
    }
    catch (...)
    {
        ::close(g_Wake[0]);
        ::close(g_Wake[1]);
        throw;
    }
    m_Listening = true;
    g_Interrupts = 0;
    // Keys one by one; Ctrl-C and Ctrl-Z still send their signals.
    enterKeysMode(asFound);
    installHandler(SIGINT, onInterrupt, &m_Interrupt);
    installHandler(SIGTSTP, onStop, &m_Stop);
    installHandler(SIGCONT, onContinue, &m_Continue);
}

EscapeKeysT::~EscapeKeysT()
{
    if (!m_Listening)
    {
        return;
    }
    ::sigaction(SIGINT, &m_Interrupt, nullptr);
    ::sigaction(SIGTSTP, &m_Stop, nullptr);
    ::sigaction(SIGCONT, &m_Continue, nullptr);
    wake(stopByte);
    m_Listener.join();
    leaveKeysMode();
    ::close(g_Wake[0]);
    ::close(g_Wake[1]);
    g_Wake[0] = g_Wake[1] = -1;
}

void EscapeKeysT::dropUntakenPresses()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
    {
    }
}

} // namespace nelhost
