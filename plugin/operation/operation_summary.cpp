/*
 * Condenses the per-object results of a run into an OperationSummaryT and writes its plain text
 * report. buildOperationSummary copies each target's node name and result into records and fills
 * the status counts, the flagged-object counts and the attention flag. writeSummaryReport then
 * reads those counts, so it must run after the build: object statistics when there is more than
 * one object, at most 15 per-object entries, then warnings. The writers only append to
 * summary.text and may set attention. Process-together totals and details come from the single
 * record that operationRecord picks.
 */
#include "operation_summary.h"

#include "message_pump.h"
#include "op_executor.h"
#include "plugin/common/text_conversion.h"

#include <nelcore/codes.h>

#include <hostsdk/node.h>

#include <cstdio>
#include <stdexcept>

namespace nelmora
{

namespace
{

// Entries past this count are not written; with 20 objects, 15 entries appear, then a line saying
// the remaining 5 objects were skipped.
constexpr std::size_t MAX_LISTED_OBJECTS = 15;

// The underline under each section heading: 88 dashes and a newline.
const std::wstring DASHES = std::wstring(88, L'-') + L"\n";

// Added once to the warnings when any object's status is NO_SPACE.
constexpr const char* NO_SPACE_WARNING =
    "Some islands could not be packed due to the lack of space in the packing area. In most cases this happens "
    "when using the 'Fixed Scale' option with islands covering too much space. CAUTION: overlap check was "
    "performed only on the islands which were successfully packed.";

// The name of the parameter on which the faces of an island disagreed.
const wchar_t* inconsistentParameterName(int parameter)
{
    // Any value other than 0, 1 or 2 throws, which abandons the rest of the report and reaches the
    // caller of writeSummaryReport.
    switch (parameter)
    {
    case 0:
        return L"'Group'";
    case 1:
        return L"'Rotation Step'";
    case 2:
        return L"'Lock Group'";
    default:
        throw std::runtime_error("Unexpected output from the pack process");
    }
}

// Writes a result's problem text first, then its area and flagged-island counts, but only for
// statuses whose table row is marked applied.
void writeResultDetails(OperationSummaryT& summary, const OperationResultT& result)
{
    std::wostringstream& out = summary.text;
    if (result.status == nelcore::INVALID_ISLANDS)
    {
        // Any other invalidIslandKind adds no line.
        if (result.invalidIslandKind == 0)
        {
            out << L"Invalid topology encountered in the selected islands\n";
        }
        else if (result.invalidIslandKind == 1)
        {
            out << L"Faces with inconsistent " << inconsistentParameterName(result.invalidIslandParameter)
                << L" values found in the processed islands\n";
        }
    }
    // Failure text is written only for GENERAL_ERROR, and only when the engine gave some.
    if (result.status == nelcore::GENERAL_ERROR && !result.failureText.empty())
    {
        out << utf8ToUtf16(result.failureText) << L"\n";
    }
    if (!objectStatusRow(result.status).applied)
    {
        return;
    }
    // A negative area is treated as none and not written.
    if (result.area >= 0.0f)
    {
        out << L"Area: " << result.area << L"\n";
    }
    if (summary.flagsTracked)
    {
        out << L"Incorrect islands:\n";
        for (std::size_t row = 0; row < islandFlagTable.size(); ++row)
        {
            // Only rows the run's operation tracks are listed, even when an untracked row has
            // flagged islands.
            if (summary.flagStats[row].tracked)
            {
                out << L"    " << islandFlagTable[row].name << L": " << flaggedIslandCount(result, row) << L"\n";
            }
        }
    }
}

// Writes the name and long status text. Full details follow only for a lone object or in separate
// mode; with several objects processed together they appear once under OPERATION RESULT instead.
void writeObjectEntry(OperationSummaryT& summary, const SummaryRecordT& record)
{
    std::wostringstream& out = summary.text;
    out << L"Name: " << record.name << L"\n";
    const std::wstring longText = objectStatusRow(record.result.status).longText;
    if (!longText.empty())
    {
        out << L"Result: " << longText << L"\n";
    }
    if (summary.objectCount == 1 || summary.objectMode != 0)
    {
        writeResultDetails(summary, record.result);
    }
}

void writeObjectStatistics(OperationSummaryT& summary)
{
    std::wostringstream& out = summary.text;
    out << L"OBJECT STATISTICS:\n" << DASHES << L"Object mode: "
        << (summary.objectMode != 0 ? L"processed separately" : L"processed together") << L"\n\n"
        << L"Object count: " << summary.objectCount << L"\n";
    // Statuses that no object has are skipped; with 4 objects, 3 of one status and 1 of another,
    // the lines read "3/4" and "1/4".
    for (std::size_t status = 0; status < objectStatusTable.size(); ++status)
    {
        if (summary.statusCounts[status] > 0)
        {
            out << L"    " << objectStatusTable[status].shortText << L": " << summary.statusCounts[status] << L"/"
                << summary.objectCount << L"\n";
        }
    }
    out << L"\n";
    if (summary.flagsTracked)
    {
        out << L"Objects with incorrect islands:\n";
        for (std::size_t row = 0; row < islandFlagTable.size(); ++row)
        {
            if (summary.flagStats[row].tracked)
            {
                out << L"    " << islandFlagTable[row].name << L": " << summary.flagStats[row].objects << L"/"
                    << summary.objectCount << L"\n";
            }
        }
        out << L"\n";
    }
    out << L"\n";
    // In together mode the shared result is printed once. operationRecord cannot return null here,
    // because writeSummaryReport returns early when there are no records.
    if (summary.objectMode == 0)
    {
        const OperationResultT& result = operationRecord(summary)->result;
        out << L"OPERATION RESULT:\n" << DASHES;
        const std::wstring longText = objectStatusRow(result.status).longText;
        if (!longText.empty())
        {
            out << L"Result: " << longText << L"\n";
        }
        writeResultDetails(summary, result);
        out << L"\n\n";
    }
}

void writeWarnings(OperationSummaryT& summary)
{
    // The warnings are gathered first so that the heading is written only when there is at least
    // one.
    std::vector<std::wstring> warnings;
    if (summary.statusCounts[nelcore::NO_SPACE] > 0)
    {
        warnings.push_back(utf8ToUtf16(NO_SPACE_WARNING));
    }
    for (std::size_t row = 0; row < islandFlagTable.size(); ++row)
    {
        if (summary.flagStats[row].tracked && summary.flagStats[row].objects > 0)
        {
            warnings.push_back(utf8ToUtf16(islandFlagTable[row].advice));
        }
    }
    if (warnings.empty())
    {
        return;
    }
    // Any warning makes the caller show the summary even when it is not set to always show it.
    summary.attention = true;
    summary.text << L"WARNINGS:\n" << DASHES;
    for (const std::wstring& warning : warnings)
    {
        summary.text << L" * " << warning << L"\n";
    }
}

} // namespace

std::size_t flaggedIslandCount(const OperationResultT& result, std::size_t row)
{
    // Row 0 counts overlapping islands; every other row reads outsideIslands.
    return row == 0 ? result.overlappingIslands.size() : result.outsideIslands.size();
}

std::wstring areaWithSixDecimals(float area)
{
    // The buffer is far wider than the longest float that "%f" can print.
    char buffer[400];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(area));
    return utf8ToUtf16(buffer);
}

const SummaryRecordT* operationRecord(const OperationSummaryT& summary)
{
    if (summary.records.empty())
    {
        return nullptr;
    }
    for (const SummaryRecordT& record : summary.records)
    {
        const int status = record.result.status;
        // These three statuses mark an object left out of the run, so its result is not the shared
        // one.
        if (status != nelcore::NO_UVS && status != NO_PACKED_UVS && status != NOT_RUN)
        {
            return &record;
        }
    }
    return &summary.records.front();
}

std::unique_ptr<OperationSummaryT> buildOperationSummary(NelModT* modifier, int opcode, int objectMode,
                                                         const std::list<NelModDataT*>& targets)
{
    auto summary = std::make_unique<OperationSummaryT>();
    summary->modifier = modifier;
    summary->opcode = opcode;
    summary->objectMode = objectMode;
    summary->objectCount = targets.size();
    // Row 0 is tracked for Pack and Display, and row 1 for Pack only.
    summary->flagStats[0].tracked = opcode == nelcore::OP_PACK || opcode == nelcore::OP_DISPLAY_UVS;
    summary->flagStats[1].tracked = opcode == nelcore::OP_PACK;
    summary->flagsTracked = summary->flagStats[0].tracked || summary->flagStats[1].tracked;
    for (const NelModDataT* target : targets)
    {
        SummaryRecordT record;
        if (target->node != nullptr)
        {
            record.name = target->node->GetName();
        }
        record.result = target->result;
        const int status = record.result.status;
        // A status outside the table is counted under GENERAL_ERROR; a status of -1, for example,
        // adds to that bucket.
        const bool known = status >= 0 && status < static_cast<int>(objectStatusTable.size());
        summary->statusCounts[static_cast<std::size_t>(known ? status : static_cast<int>(nelcore::GENERAL_ERROR))] += 1;
        if (objectStatusRow(status).error)
        {
            summary->attention = true;
        }
        // Objects are counted for every row, tracked or not; only the report checks the tracked
        // flag.
        for (std::size_t row = 0; row < islandFlagTable.size(); ++row)
        {
            if (flaggedIslandCount(record.result, row) > 0)
            {
                summary->flagStats[row].objects += 1;
            }
        }
        summary->records.push_back(std::move(record));
    }
    return summary;
}

void writeSummaryReport(OperationSummaryT& summary)
{
    // Without records, summary.text stays empty and attention is left as the build set it.
    if (summary.records.empty())
    {
        return;
    }
    // A single object gets no statistics section, only its own entry.
    if (summary.objectCount > 1)
    {
        writeObjectStatistics(summary);
    }
    std::wostringstream& out = summary.text;
    out << L"PER-OBJECT SUMMARY:\n" << DASHES;
    std::size_t written = 0;
    for (const SummaryRecordT& record : summary.records)
    {
        if (written == MAX_LISTED_OBJECTS)
        {
            break;
        }
        writeObjectEntry(summary, record);
        out << L"\n";
        ++written;
    }
    out << L"\n";
    if (written < summary.objectCount)
    {
        // With 18 objects this gives 3, and the plural "objects".
        const std::uint64_t skipped = summary.objectCount - written;
        out << L"Summary of the remaining " << skipped << (skipped == 1 ? L" object" : L" objects") << L" skipped.\n"
            << L"Check the Statistics rollup for the full object summary.\n";
    }
    // Warnings come last and may set attention, which the caller checks after this returns.
    writeWarnings(summary);
}

} // namespace nelmora
