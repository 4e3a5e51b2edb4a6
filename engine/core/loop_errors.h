// Keeps exceptions inside parallel loops. An exception that leaves an OpenMP loop body ends the
// process, so every body catches everything, hands it to a LoopErrorsT, and the code after the
// loop rethrows the first one on the calling thread.
#pragma once

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <exception>

namespace nelcore
{

class LoopErrorsT
{
public:
    // Call from inside a catch block: keeps the exception being handled when it is the first.
    void capture() noexcept
    {
        boost::lock_guard<boost::mutex> lock(m_Mutex);
        if (!m_First)
        {
            m_First = std::current_exception();
        }
    }

    // Rethrows the first captured exception; does nothing when there was none. Call after the loop.
    void rethrowFirst() const
    {
        if (m_First)
        {
            std::rethrow_exception(m_First);
        }
    }

private:
    boost::mutex m_Mutex;
    std::exception_ptr m_First;
};

} // namespace nelcore
