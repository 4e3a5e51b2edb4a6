// A shared lowest value that searches on several threads lower and read as a bound.
#pragma once

#include <atomic>

namespace nelcore
{

// Lowers target to value unless it already holds as little. Relaxed: readers use it only to give
// up early, never to publish other data.
template <class T>
void lowerAtomic(std::atomic<T>& target, T value)
{
    T current = target.load(std::memory_order_relaxed);
    while (value < current && !target.compare_exchange_weak(current, value, std::memory_order_relaxed))
    {
    }
}

} // namespace nelcore
