// The benchmark of one packing device in one run, as the engine reports it.
#pragma once

#include <cstdint>
#include <string>

namespace nelmora
{

struct BenchmarkRecordT
{
    std::wstring deviceName;
    std::wstring objectName;      // the node of the run's first object
    std::uint64_t iterationCount = 0;
    std::uint64_t totalTime = 0;  // milliseconds
    std::uint64_t avgTime = 0;    // milliseconds per iteration
};

} // namespace nelmora
