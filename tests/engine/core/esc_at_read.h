// A cancel-flag hook for tests that press Esc at a counted read of the flag, pinning a cancel to a
// step of the work rather than to a moment.
#pragma once

#include "engine/core/cancel_flag.h"

namespace nelcore::testing
{

// Counts the reads of the flag and presses cancel at read number `pressAt` (0: never).
struct EscAtReadT
{
    int pressAt = 0;
    int reads = 0;

    static void onRead(void* data, CancelFlagT& flag)
    {
        auto* self = static_cast<EscAtReadT*>(data);
        if (++self->reads == self->pressAt)
        {
            flag.cancel();
        }
    }
};

} // namespace nelcore::testing
