// The terminal settings under which nelhost reads single keys, and the settings it found, which
// every way out of nelhost gives back. Only the foreground job may set a terminal: in the
// background these leave it alone.
#pragma once

#include <termios.h>

namespace nelhost
{

// True when nelhost's process group is the foreground job of the terminal at standard input.
// Async-signal-safe.
bool inForegroundOfTerminal() noexcept;

// Keeps `asFound` and gives the terminal its settings for single keys: no line editing, no echo.
void enterKeysMode(const termios& asFound);

// Gives the terminal the settings nelhost found (in the foreground) and forgets them.
void leaveKeysMode();

// The settings nelhost found, while in keys mode and in the foreground. Async-signal-safe.
void restoreTerminalNow() noexcept;

// The single-key settings again, while in keys mode and in the foreground. Async-signal-safe.
void resumeKeysMode() noexcept;

} // namespace nelhost
