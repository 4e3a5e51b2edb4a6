/*
 * Builds the Statistics rollup's texts from the modifier's last operation summary and benchmarks,
 * and writes them into the dialog. The modifier pointer arrives as the WM_INITDIALOG lParam and is
 * kept in the window's user data. setupStatistics then fills the totals, both lists and the texts
 * of the stored device and object rows. A list selection stores the new row in the modifier and
 * rewrites only that list's texts. refreshStatistics replaces the whole page, so the new dialog's
 * WM_INITDIALOG runs the setup again and restores the stored rows.
 */
#include "statistics_rollup.h"

#include "plugin/operation/message_pump.h"
#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"
#include "plugin/operation/op_executor.h"
#include "plugin/module/resource.h"

#include <hostsdk/interface.h>
#include <hostsdk/win32_messages.h>

#include <string>

namespace nelmora
{

namespace
{

// Shown wherever a count or area is not known; it also overwrites values left by a previously
// shown object.
const std::wstring NO_VALUE = L"---";

// The sign is checked before the cast, so a negative row such as -1 cannot wrap into a huge size_t
// and pass.
bool validRow(int row, std::size_t size)
{
    return row >= 0 && static_cast<std::size_t>(row) < size;
}

// `from` is taken by value so the temporaries returned by the text builders are moved rather than
// copied; their order is kept after `to`'s.
void append(ControlTextsT& to, ControlTextsT from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

void writeTexts(HWND hwnd, const ControlTextsT& texts)
{
    for (const auto& [control, text] : texts)
    {
        SetDlgItemTextW(hwnd, control, text.c_str());
    }
}

// The list is reset first, so running the setup again on the same dialog does not duplicate rows.
void fillCombo(HWND hwnd, int control, const std::vector<std::wstring>& rows)
{
    SendDlgItemMessageW(hwnd, control, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& row : rows)
    {
        SendDlgItemMessageW(hwnd, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
    }
}

// Without a summary, every total and object line shows "---" and both lists stay empty. An
// exception while building texts shows a message box and skips the remaining writes, but the
// selection restore below still runs.
void setupStatistics(HWND hwnd, NelModT& mod)
{
    const OperationSummaryT* summary = mod.summary();
    try
    {
        writeTexts(hwnd, totalTexts(summary));
        if (summary == nullptr)
        {
            writeTexts(hwnd, flagLines(true));
        }
        else
        {
            const std::vector<std::wstring> devices = deviceRows(mod.benchmarks(), summary);
            fillCombo(hwnd, IDC_DEVICE_LIST, devices);
            if (!devices.empty())
            {
                // Empty for a stored row outside the benchmarks, which leaves the template text.
                writeTexts(hwnd, deviceTexts(mod.benchmarks(), mod.selectedDeviceRow()));
            }
            fillCombo(hwnd, IDC_OBJECT_LIST, objectRows(summary));
            writeTexts(hwnd, objectTexts(summary, mod.selectedObjectRow()));
        }
    }
    catch (...)
    {
        MessageBoxW(mod.mainWindow(), L"Packing statistics error", L"Nelmora - ERROR", MB_OK);
    }
    // A stored row is selected only if the freshly filled list has that many rows. For example, a
    // stored object row 3 with two rows leaves the list unselected. A CB_ERR count of -1 also
    // fails the test.
    for (const auto& [control, row] : {std::pair<int, int>{IDC_DEVICE_LIST, mod.selectedDeviceRow()},
                                       std::pair<int, int>{IDC_OBJECT_LIST, mod.selectedObjectRow()}})
    {
        const LRESULT count = SendDlgItemMessageW(hwnd, control, CB_GETCOUNT, 0, 0);
        if (row >= 0 && row < count)
        {
            SendDlgItemMessageW(hwnd, control, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        }
    }
}

} // namespace

// Reads summary->flagStats with the same row index as islandFlagTable, so the two are walked in
// parallel. For a flag named N counted twice in the record, the line is "    N: 2".
ControlTextsT flagLines(bool object, const OperationSummaryT* summary, const SummaryRecordT* record)
{
    ControlTextsT texts;
    for (std::size_t row = 0; row < islandFlagTable.size(); ++row)
    {
        std::wstring value = NO_VALUE;
        if (summary != nullptr && record != nullptr && summary->flagStats[row].tracked)
        {
            value = std::to_wstring(flaggedIslandCount(record->result, row));
        }
        const IslandFlagT& flag = islandFlagTable[row];
        texts.emplace_back(object ? flag.objectControl : flag.totalControl,
                           L"    " + std::wstring(flag.name) + L": " + value);
    }
    return texts;
}

// Falls back to all "---" total lines when there is no operation record, after a Process
// Separately run (non-zero objectMode), or when the record's status is not applied. A negative
// area writes no area line, so the template text stays.
ControlTextsT totalTexts(const OperationSummaryT* summary)
{
    const SummaryRecordT* operation = summary == nullptr ? nullptr : operationRecord(*summary);
    if (operation == nullptr || summary->objectMode != 0 || !objectStatusRow(operation->result.status).applied)
    {
        return flagLines(false);
    }
    ControlTextsT texts;
    if (operation->result.area >= 0.0f)
    {
        texts.emplace_back(IDC_TOTAL_AREA, L"Total area: " + areaWithSixDecimals(operation->result.area));
    }
    append(texts, flagLines(false, summary, operation));
    return texts;
}

// Rows follow the benchmark order, so a list row index is a benchmark index. For example, device
// "Cpu" for object "Box" gives "Cpu (Box)".
std::vector<std::wstring> deviceRows(const std::vector<BenchmarkRecordT>& benchmarks, const OperationSummaryT* summary)
{
    std::vector<std::wstring> rows;
    if (summary == nullptr)
    {
        return rows;
    }
    for (const BenchmarkRecordT& benchmark : benchmarks)
    {
        std::wstring row = benchmark.deviceName;
        if (summary->objectMode != 0)
        {
            row += L" (" + benchmark.objectName + L")";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The " [!]" mark is added only in object mode, and only when the record lists overlapping or
// outside islands.
std::vector<std::wstring> objectRows(const OperationSummaryT* summary)
{
    std::vector<std::wstring> rows;
    if (summary == nullptr)
    {
        return rows;
    }
    for (const SummaryRecordT& record : summary->records)
    {
        std::wstring row = record.name + L" (" + objectStatusRow(record.result.status).shortText + L")";
        if (summary->objectMode != 0 && (!record.result.overlappingIslands.empty() || !record.result.outsideIslands.empty()))
        {
            row += L" [!]";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ControlTextsT deviceTexts(const std::vector<BenchmarkRecordT>& benchmarks, int row)
{
    if (!validRow(row, benchmarks.size()))
    {
        return {};
    }
    const BenchmarkRecordT& benchmark = benchmarks[static_cast<std::size_t>(row)];
    return {
        {IDC_ITERATION_COUNT, L"Iteration count: " + std::to_wstring(benchmark.iterationCount)},
        {IDC_TOTAL_TIME, L"Total packing time: " + std::to_wstring(benchmark.totalTime) + L" ms"},
        {IDC_AVERAGE_TIME, L"Average iteration time: " + std::to_wstring(benchmark.avgTime) + L" ms"},
    };
}

// The result line always comes first. Outside object mode, or for a status that is not applied,
// the area and flag lines are still written as "---", so texts from the previously selected object
// never remain.
ControlTextsT objectTexts(const OperationSummaryT* summary, int row)
{
    if (summary == nullptr || !validRow(row, summary->records.size()))
    {
        return {};
    }
    const SummaryRecordT& record = summary->records[static_cast<std::size_t>(row)];
    const ObjectStatusT& status = objectStatusRow(record.result.status);
    ControlTextsT texts{{IDC_OBJECT_RESULT, L"Result: " + std::wstring(status.shortText)}};
    if (summary->objectMode != 0 && status.applied)
    {
        texts.emplace_back(IDC_OBJECT_AREA,
                           L"Area: " + (record.result.area < 0.0f ? NO_VALUE : areaWithSixDecimals(record.result.area)));
        append(texts, flagLines(true, summary, &record));
    }
    else
    {
        texts.emplace_back(IDC_OBJECT_AREA, L"Area: " + NO_VALUE);
        append(texts, flagLines(true));
    }
    return texts;
}

// Messages that arrive before WM_INITDIALOG find no pointer in the user data and return FALSE.
INT_PTR statisticsDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
    }
    auto* mod = reinterpret_cast<NelModT*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (mod == nullptr)
    {
        return FALSE;
    }
    switch (message)
    {
    case WM_INITDIALOG:
        setupStatistics(hwnd, *mod);
        return TRUE;
    case WM_COMMAND:
    {
        const int control = LOWORD(wParam);
        // Only a selection change in one of the two lists is handled; every other command goes
        // back to the default handling.
        if (HIWORD(wParam) != CBN_SELCHANGE || (control != IDC_DEVICE_LIST && control != IDC_OBJECT_LIST))
        {
            return FALSE;
        }
        const LRESULT row = SendDlgItemMessageW(hwnd, control, CB_GETCURSEL, 0, 0);
        const LRESULT count = SendDlgItemMessageW(hwnd, control, CB_GETCOUNT, 0, 0);
        // CB_GETCURSEL gives CB_ERR (-1) when nothing is selected; that case is consumed without
        // touching the modifier.
        if (count <= 0 || row < 0 || row >= count)
        {
            return TRUE;
        }
        if (control == IDC_DEVICE_LIST)
        {
            // The row is kept in the modifier so that a setup after refreshStatistics selects it
            // again.
            mod->selectedDeviceRow() = static_cast<int>(row);
            writeTexts(hwnd, deviceTexts(mod->benchmarks(), mod->selectedDeviceRow()));
        }
        else
        {
            mod->selectedObjectRow() = static_cast<int>(row);
            writeTexts(hwnd, objectTexts(mod->summary(), mod->selectedObjectRow()));
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace nelmora

// Does nothing until the page exists and the interface is known. The returned handle replaces
// m_hStatistics, because the old window is gone after the replacement.
void NelModT::refreshStatistics()
{
    if (m_hStatistics == nullptr || m_pInterface == nullptr)
    {
        return;
    }
    DWORD flags = ROLLUP_USEREPLACEDCAT;
    // The new page is added closed when the old one was closed, so a refresh does not open a panel
    // the user collapsed.
    if (!m_pInterface->IsRollupPanelOpen(m_hStatistics))
    {
        flags |= APPENDROLL_CLOSED;
    }
    const wchar_t* title = loadResourceString(IDS_STATISTICS_TITLE);
    m_hStatistics = m_pInterface->ReplaceRollupPage(m_hStatistics, moduleInstance(), IDD_STATISTICS,
                                                    nelmora::statisticsDlgProc, title != nullptr ? title : L"",
                                                    reinterpret_cast<LPARAM>(this), flags);
}
