// The keys of the terminal nelhost runs in: Esc and Ctrl-C press the host's ESC, which stops the
// running operation as in the host (a heuristic search applies its best result, other runs are
// cancelled); a second Ctrl-C ends nelhost (exit_signals.h). Ctrl-Z gives the terminal back as
// nelhost found it; a job sent on in the background leaves the terminal alone, and back in the
// foreground its keys work again.
#pragma once

#include <boost/thread/thread.hpp>

#include <signal.h>

namespace nelhost
{

// True when standard input is the terminal nelhost runs in the foreground of, so that its keys
// reach nelhost.
bool keysReachNelhost();

class EscapeKeysT
{
public:
    // Listens to the keys when they reach nelhost (keysReachNelhost); otherwise does nothing.
    EscapeKeysT();
    // Stops listening and leaves the terminal and the signals' handlers as they were.
    ~EscapeKeysT();

    EscapeKeysT(const EscapeKeysT&) = delete;
    EscapeKeysT& operator=(const EscapeKeysT&) = delete;

    // Drops presses of ESC that no operation took, so that a key pressed between commands does not
    // stop the next one.
    void dropUntakenPresses();
    // True when it listens to the keys: nelhost started in the foreground of its terminal.
    bool listening() const { return m_Listening; }

private:
    bool m_Listening = false;
    struct sigaction m_Interrupt{};
    struct sigaction m_Stop{};
    struct sigaction m_Continue{};
    boost::thread m_Listener;
};

} // namespace nelhost
