#include "terminal_modes.h"

#include <unistd.h>

#include <atomic>

namespace nelhost
{

namespace
{

// Read by the signal handlers: the settings are written before g_KeysMode is set.
termios g_AsFound{};
termios g_Keys{};
std::atomic<bool> g_KeysMode{false};

} // namespace

bool inForegroundOfTerminal() noexcept
{
    return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

void enterKeysMode(const termios& asFound)
{
    g_AsFound = asFound;
    g_Keys = asFound;
    g_Keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    g_Keys.c_cc[VMIN] = 1;
    g_Keys.c_cc[VTIME] = 0;
    g_KeysMode = true;
    resumeKeysMode();
}

void leaveKeysMode()
{
    restoreTerminalNow();
    g_KeysMode = false;
}

void restoreTerminalNow() noexcept
{
    if (g_KeysMode.load() && inForegroundOfTerminal())
    {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_AsFound);
    }
}

void resumeKeysMode() noexcept
{
    if (g_KeysMode.load() && inForegroundOfTerminal())
    {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_Keys);
    }
}

} // namespace nelhost
