// The cancel flag of one operation: set from any thread at any time, read by every long loop so
// that the operation stops soon after the user, a closed window or a pack policy asks it to.
#pragma once

#include <atomic>

namespace nelcore
{

class CancelFlagT
{
public:
    void cancel() { m_Cancelled.store(true); }
    bool isCancelled() const { return m_Cancelled.load(); }

private:
    std::atomic<bool> m_Cancelled{false};
};

} // namespace nelcore
