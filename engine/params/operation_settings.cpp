/*
 * Builds the operation's own settings from the input record. It copies the record's three report
 * flags and settles how many threads the operation runs on.
 */
#include "operation_settings.h"

#include <stdexcept>

namespace nelcore
{

OperationSettingsT::OperationSettingsT(const NelOperationInputT& input, unsigned hardwareConcurrency)
    : m_ThreadCount(0), m_ReportBenchmark(input.m_ReportBenchmark),
      m_ReportIntermediateSolutions(input.m_ReportIntermediateSolutions), m_RenderResult(input.m_RenderResult)
{
    // A record count of 0 or less means the machine decides; for example, -1 with
    // hardwareConcurrency 8 gives 8 threads.
    if (input.m_ThreadCount > 0)
    {
        m_ThreadCount = static_cast<std::size_t>(input.m_ThreadCount);
    }
    else
    {
        if (hardwareConcurrency == 0)
        {
            throw std::runtime_error("Count not determine number of cores in the system");
        }
        m_ThreadCount = hardwareConcurrency;
    }
}

} // namespace nelcore
