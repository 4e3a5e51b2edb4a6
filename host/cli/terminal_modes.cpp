#include "terminal_modes.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace nelhost
{

namespace
{

constexpr tcflag_t keysModeFlags = ICANON | ECHO;

bool readsSingleKeys(const termios& settings)
{
    return (settings.c_lflag & keysModeFlags) == 0 && settings.c_cc[VMIN] == 1 && settings.c_cc[VTIME] == 0;
}

// What the terminal had of the settings single keys change, in one word, so that a handler reads
// it whole: the ICANON and ECHO flags, VMIN and VTIME.
using FoundT = std::uint32_t;
constexpr FoundT nothingToPutBack = 0;
constexpr FoundT foundMark = FoundT(1) << 31;

FoundT found(const termios& settings)
{
    if (readsSingleKeys(settings))
    {
        return nothingToPutBack;
    }
    const FoundT flags = ((settings.c_lflag & ICANON) != 0 ? 1u : 0u) | ((settings.c_lflag & ECHO) != 0 ? 2u : 0u);
    return foundMark | flags | FoundT(settings.c_cc[VMIN]) << 8 | FoundT(settings.c_cc[VTIME]) << 16;
}

void putBack(termios& settings, FoundT found)
{
    settings.c_lflag &= ~keysModeFlags;
    settings.c_lflag |= ((found & 1u) != 0 ? ICANON : 0) | ((found & 2u) != 0 ? ECHO : 0);
    settings.c_cc[VMIN] = static_cast<cc_t>(found >> 8);
    settings.c_cc[VTIME] = static_cast<cc_t>(found >> 16);
}

void giveSingleKeys(termios settings)
{
    settings.c_lflag &= ~keysModeFlags;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

std::atomic<bool> g_KeysMode{false};
std::atomic<FoundT> g_Found{nothingToPutBack};
// A handler is giving the terminal back, and the listener is between reading the settings and
// setting them: each waits for the other, so that single keys never follow a handler's put-back.
std::atomic<bool> g_Held{false};
std::atomic<bool> g_Refreshing{false};
static_assert(std::atomic<FoundT>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handlers share these");

} // namespace

bool inForegroundOfTerminal() noexcept
{
    return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

void enterKeysMode(const termios& asFound)
{
    g_Found = found(asFound);
    g_Held = false;
    g_KeysMode = true;
    if (g_Found.load() != nothingToPutBack && inForegroundOfTerminal())
    {
        giveSingleKeys(asFound);
    }
}

void leaveKeysMode()
{
    restoreTerminalNow();
    g_KeysMode = false;
}

void restoreTerminalNow() noexcept
{
    g_Held.store(true);
    while (g_Refreshing.load())
    {
        // The listener blocks the signals, so it is not this thread: its two calls end soon.
    }
    termios now{};
    const FoundT asFound = g_Found.load();
    if (!g_KeysMode.load() || asFound == nothingToPutBack || !inForegroundOfTerminal() ||
        ::tcgetattr(STDIN_FILENO, &now) != 0 || !readsSingleKeys(now))
    {
        return;
    }
    putBack(now, asFound);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &now);
}

void releaseTerminal() noexcept
{
    g_Held.store(false);
}

void keepKeysMode() noexcept
{
    g_Refreshing.store(true);
    termios now{};
    if (!g_Held.load() && g_KeysMode.load() && inForegroundOfTerminal() && ::tcgetattr(STDIN_FILENO, &now) == 0 &&
        !readsSingleKeys(now))
    {
        g_Found = found(now);
        giveSingleKeys(now);
    }
    g_Refreshing.store(false);
}

} // namespace nelhost
