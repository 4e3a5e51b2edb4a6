// Settings of the operation itself, as opposed to the packing parameters: how many threads it
// runs on and what it reports besides its result.
#pragma once

#include <nelcore/operation_input.h>

#include <cstddef>

namespace nelcore
{

struct OperationSettingsT
{
    // Takes the record's thread count when above 0, else hardwareConcurrency. Throws
    // std::runtime_error "Count not determine number of cores in the system" when the machine's
    // count is needed and is 0.
    OperationSettingsT(const NelOperationInputT& input, unsigned hardwareConcurrency);

    std::size_t m_ThreadCount;
    bool m_ReportBenchmark;
    bool m_ReportIntermediateSolutions;
    bool m_RenderResult;
};

} // namespace nelcore
