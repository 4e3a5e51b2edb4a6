// The cancel flag of one operation: set from any thread at any time, read by every long loop so
// that the operation stops soon after the user, a closed window or a pack policy asks it to.
#pragma once

#include <nelcore/exceptions.h>

#include <atomic>

namespace nelcore
{

class CancelFlagT
{
public:
    using PollHookT = void (*)(void* data, CancelFlagT& flag);

    void cancel() { m_Cancelled.store(true); }
    bool isCancelled() const
    {
        if (m_PollHook != nullptr)
        {
            m_PollHook(m_pPollHookData, const_cast<CancelFlagT&>(*this));
        }
        return m_Cancelled.load();
    }

    // Calls hook before every read of the flag, on the reading thread: tests count the reads and
    // press cancel at a chosen one, which pins a cancel to a step of the work rather than to a
    // moment. Set before the work starts.
    void setPollHook(PollHookT hook, void* data)
    {
        m_PollHook = hook;
        m_pPollHookData = data;
    }

private:
    std::atomic<bool> m_Cancelled{false};
    PollHookT m_PollHook = nullptr;
    void* m_pPollHookData = nullptr;
};

// Throws OpCancelledExceptionT when the flag is given and set.
inline void throwIfCancelled(const CancelFlagT* flag)
{
    if (flag != nullptr && flag->isCancelled())
    {
        throw OpCancelledExceptionT();
    }
}

} // namespace nelcore
