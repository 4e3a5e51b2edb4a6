#include "escape_keys.h"

#include <hostsdk/host_app.h>
#include <hostsdk/win32_messages.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace nelhost
{

namespace
{

// What the Ctrl-C handler may touch: the terminal's settings to restore, and the pipe through
// which it wakes the listener.
termios g_TerminalAsFound{};
int g_Wake[2] = {-1, -1};
volatile std::sig_atomic_t g_Interrupts = 0;

constexpr char interruptByte = 'i';
constexpr char stopByte = 's';

extern "C" void onInterrupt(int)
{
    const int savedErrno = errno;
    if (g_Interrupts > 0)
    {
        // The second Ctrl-C: the default action, once the handler returns.
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_TerminalAsFound);
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    else
    {
        g_Interrupts = 1;
        const ssize_t ignored = ::write(g_Wake[1], &interruptByte, 1);
        static_cast<void>(ignored);
    }
    errno = savedErrno;
}

void pressEscape()
{
    hostsim::HostApp::instance().postKeyDown(VK_ESCAPE);
}

// Until the stop byte arrives: a read of Esc alone (not the start of a key's escape sequence) and
// each Ctrl-C press the host's ESC.
void listen()
{
    std::array<pollfd, 2> sources = {{{STDIN_FILENO, POLLIN, 0}, {g_Wake[0], POLLIN, 0}}};
    try
    {
        for (;;)
        {
            if (::poll(sources.data(), sources.size(), -1) < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                return;
            }
            if (sources[1].revents != 0)
            {
                char byte = 0;
                if (::read(g_Wake[0], &byte, 1) == 1 && byte == interruptByte)
                {
                    pressEscape();
                }
                if (byte == stopByte)
                {
                    return;
                }
            }
            if (sources[0].revents != 0)
            {
                char keys[64];
                const ssize_t count = ::read(STDIN_FILENO, keys, sizeof(keys));
                if (count <= 0)
                {
                    sources[0].fd = -1; // the terminal is gone; Ctrl-C still comes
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
    return ::isatty(STDIN_FILENO) != 0 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

EscapeKeysT::EscapeKeysT()
{
    if (!keysReachNelhost() || ::tcgetattr(STDIN_FILENO, &m_Terminal) != 0 ||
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
    g_TerminalAsFound = m_Terminal;
    g_Interrupts = 0;
    // Keys one by one, unechoed; Ctrl-C still sends its signal.
    termios keys = m_Terminal;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    struct sigaction interrupt = {};
    interrupt.sa_handler = onInterrupt;
    interrupt.sa_flags = SA_RESTART;
    sigemptyset(&interrupt.sa_mask);
    ::sigaction(SIGINT, &interrupt, &m_Interrupt);
}

EscapeKeysT::~EscapeKeysT()
{
    if (!m_Listening)
    {
        return;
    }
    ::sigaction(SIGINT, &m_Interrupt, nullptr);
    const ssize_t ignored = ::write(g_Wake[1], &stopByte, 1);
    static_cast<void>(ignored);
    m_Listener.join();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &m_Terminal);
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
