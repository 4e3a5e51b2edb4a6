/*
 * Holds one process-wide work threshold that is read relaxed; the setter swaps in a new value and
 * returns the previous one.
 */
#include "parallel_work.h"

#include <atomic>

namespace nelcore
{

namespace
{

std::atomic<long long> workThreshold{kDefaultParallelWorkThreshold};

} // namespace

long long parallelWorkThreshold() { return workThreshold.load(std::memory_order_relaxed); }

long long setParallelWorkThreshold(long long work) { return workThreshold.exchange(work); }

} // namespace nelcore
