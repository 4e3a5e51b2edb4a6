// Runs the engine's OpenMP loops on a given number of threads for one scope. Above one thread the
// loops take their parallel path even for a test's small inputs, which they would otherwise leave
// on the calling thread.
#pragma once

#include "engine/core/parallel_work.h"

#include <omp.h>

namespace nelcore::test
{

class LoopThreadsScopeT
{
public:
    explicit LoopThreadsScopeT(int threads)
        : m_SavedThreads(omp_get_max_threads()),
          m_SavedThreshold(setParallelWorkThreshold(threads > 1 ? 0 : kDefaultParallelWorkThreshold))
    {
        omp_set_num_threads(threads);
    }
    ~LoopThreadsScopeT()
    {
        omp_set_num_threads(m_SavedThreads);
        setParallelWorkThreshold(m_SavedThreshold);
    }
    LoopThreadsScopeT(const LoopThreadsScopeT&) = delete;
    LoopThreadsScopeT& operator=(const LoopThreadsScopeT&) = delete;

private:
    int m_SavedThreads;
    long long m_SavedThreshold;
};

} // namespace nelcore::test
