// The summary of one operation: the per-object results of a run condensed into counts, a plain
// text report for the summary box, and what the Statistics rollup shows.
#pragma once

#include "plugin/modifier/nel_mod_data.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class NelModT;

namespace nelmora
{

class OpExecutorT;

// One object of the run: its node's name and a copy of its result.
struct SummaryRecordT
{
    std::wstring name;
    OperationResultT result;
};

// Objects with at least one island of one islandFlagTable row, and whether the run's operation
// looks for that flag at all.
struct FlagStatT
{
    std::uint64_t objects = 0;
    bool tracked = false;
};

struct OperationSummaryT
{
    NelModT* modifier = nullptr; // not owned; its alwaysShowSummary and main window are read
    int opcode = 0;
    int objectMode = 0;          // multiObjectPackMode of the run
    std::uint64_t objectCount = 0;
    std::array<std::uint64_t, 14> statusCounts{};
    std::array<FlagStatT, 2> flagStats{};
    bool attention = false;      // an error status, or a warning in the report
    bool flagsTracked = false;
    std::vector<SummaryRecordT> records;
    std::wostringstream text;
};

// The summary of a run of `opcode` in object mode `objectMode` over `targets` (in order). The
// Overlapping flag is tracked for Pack and Display, Outside packing area for Pack only. A status
// outside the status table counts as GENERAL_ERROR.
std::unique_ptr<OperationSummaryT> buildOperationSummary(NelModT* modifier, int opcode, int objectMode,
                                                         const std::list<NelModDataT*>& targets);

// The record a Process Together run's result and totals are read from: the first object that took
// part in the operation (all that did share its result), or the first object when none did. An
// object left out of the run carries a "not run" status of its own (no UVs, no packed UVs, not
// run). Null without records.
const SummaryRecordT* operationRecord(const OperationSummaryT& summary);

// Writes the report into summary.text (nothing without records) and sets attention when it holds
// a warning. Throws std::runtime_error "Unexpected output from the pack process" for an object
// whose islands disagree on a parameter the report has no name for.
void writeSummaryReport(OperationSummaryT& summary);

// The number of the result's islands that carry the flag of islandFlagTable row `row`.
std::size_t flaggedIslandCount(const OperationResultT& result, std::size_t row);

// An area as printf's "%f" writes it (six decimals).
std::wstring areaWithSixDecimals(float area);

} // namespace nelmora
