// The terminal settings under which nelhost reads single keys, and the settings it found, which
// every way out of nelhost gives back. Only the foreground job may set a terminal: in the
// background these leave it alone.
//
// The terminal is shared with whatever else runs on it: a shell between Ctrl-Z and fg, another
// nelhost started in the same job (make -j2). nelhost changes only what single keys need (line
// editing, echo, reads of one key) and puts back only that, and only while the terminal still reads
// single keys: settings someone else gave it meanwhile stay. A terminal found reading single keys
// already (another nelhost's keys mode) has nothing to put back.
#pragma once

#include <termios.h>

namespace nelhost
{

// True when nelhost's process group is the foreground job of the terminal at standard input.
// Async-signal-safe.
bool inForegroundOfTerminal() noexcept;

// Keeps what `asFound` has of the settings single keys change, and gives the terminal the settings
// for single keys.
void enterKeysMode(const termios& asFound);

// Puts back what keys mode changed (in the foreground) and forgets it.
void leaveKeysMode();

// Puts back what keys mode changed, while in keys mode and in the foreground; keepKeysMode then
// leaves the terminal alone until releaseTerminal. Async-signal-safe; called by the signal handlers,
// which must not run on the thread that calls keepKeysMode.
void restoreTerminalNow() noexcept;

// Lets keepKeysMode give the terminal single keys again, after a stop. Async-signal-safe.
void releaseTerminal() noexcept;

// In keys mode and in the foreground: when the terminal no longer reads single keys (back in the
// foreground after fg, which need not continue a running job; another program put back its
// settings), takes its settings as the terminal's own and gives it single keys again. Called by the
// thread that reads the keys, with the signals of restoreTerminalNow's callers blocked.
void keepKeysMode() noexcept;

} // namespace nelhost
