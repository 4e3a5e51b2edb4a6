// GLFW's process-wide state, shared by every preview window of the process. GLFW is initialised
// when the first window needs it and terminated when the last one lets it go, so closing one
// window never pulls GLFW from under another. GLFW itself is not thread-safe and each window runs
// on a thread of its own, so every GLFW call goes through one process-wide lock, handed to the
// waiting threads in turn.
#pragma once

namespace nelcore
{

class GlfwLibraryT
{
public:
    // Takes the GLFW lock for the scope. Re-entrant on one thread: the input callbacks that GLFW
    // runs inside an event wait call GLFW again.
    class LockT
    {
    public:
        LockT();
        ~LockT();
        LockT(const LockT&) = delete;
        LockT& operator=(const LockT&) = delete;
    };

    // Initialises GLFW unless another user holds it; returns false (and counts no user) when it
    // cannot be initialised. Caller holds a LockT.
    static bool acquire();
    // Lets GLFW go; the last user terminates it. Caller holds a LockT.
    static void release();
};

} // namespace nelcore
