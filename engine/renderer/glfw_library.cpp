#include "glfw_library.h"

#include <GLFW/glfw3.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nelcore
{

namespace
{

// A fair re-entrant lock: threads get it in the order they asked for it, so a window thread that
// keeps returning to its event wait cannot starve another window's thread. Standard primitives on
// purpose: a Boost wait is an interruption point, and a window thread interrupted after drawing its
// ticket would never pass its turn on, holding every other window's thread forever.
struct TicketLockT
{
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;
};

TicketLockT& glfwLock()
{
    static TicketLockT lock;
    return lock;
}

thread_local int lockDepth = 0;
int userCount = 0; // guarded by the GLFW lock

void ignoreError(int, const char*) {}

} // namespace

GlfwLibraryT::LockT::LockT()
{
    if (lockDepth++ > 0)
    {
        return;
    }
    TicketLockT& lock = glfwLock();
    std::unique_lock<std::mutex> guard(lock.mutex);
    const std::uint64_t ticket = lock.nextTicket++;
    lock.turn.wait(guard, [&] { return lock.serving == ticket; });
}

GlfwLibraryT::LockT::~LockT()
{
    if (--lockDepth > 0)
    {
        return;
    }
    TicketLockT& lock = glfwLock();
    {
        std::lock_guard<std::mutex> guard(lock.mutex);
        ++lock.serving;
    }
    lock.turn.notify_all();
}

bool GlfwLibraryT::acquire()
{
    if (userCount == 0)
    {
        glfwSetErrorCallback(ignoreError);
        if (glfwInit() != GLFW_TRUE)
        {
            return false;
        }
    }
    ++userCount;
    return true;
}

void GlfwLibraryT::release()
{
    if (userCount > 0 && --userCount == 0)
    {
        glfwTerminate();
    }
}

} // namespace nelcore
