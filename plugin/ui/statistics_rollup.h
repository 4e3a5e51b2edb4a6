// The Statistics rollup: the totals of the last run, the benchmark of each packing device that
// took part and the result of each object. The texts are built by plain functions; the dialog
// procedure only writes them into its controls.
#pragma once

#include "plugin/operation/benchmark_record.h"
#include "plugin/operation/operation_summary.h"

#include <hostsdk/win32_dialogs.h>

#include <string>
#include <utility>
#include <vector>

namespace nelmora
{

// Controls of the Statistics rollup.
enum STATISTICS_CONTROL
{
    IDC_TOTAL_AREA = 8010,
    IDC_DEVICE_LIST = 8110,
    IDC_ITERATION_COUNT = 8120,
    IDC_TOTAL_TIME = 8130,
    IDC_AVERAGE_TIME = 8140,
    IDC_OBJECT_LIST = 8210,
    IDC_OBJECT_AREA = 8220,
    IDC_OBJECT_RESULT = 8230,
};

// Texts for controls, in the order they are written.
using ControlTextsT = std::vector<std::pair<int, std::wstring>>;

// The incorrect-island lines of every islandFlagTable row, into the total-line controls
// (object false) or the object-line controls: "    " + flag name + ": " + value. Without a
// record every value is "---"; with one, the count of its islands with the flag when the summary
// tracks the flag, else "---".
ControlTextsT flagLines(bool object, const OperationSummaryT* summary = nullptr, const SummaryRecordT* record = nullptr);

// What the rollup's setup writes into the total area and total lines (controls it leaves alone,
// such as the total area of a run without one, keep their template text).
ControlTextsT totalTexts(const OperationSummaryT* summary);

// Rows of the device list: one per benchmark, the device name and, after a Process Separately
// run, " (" + object name + ")". Empty without a summary.
std::vector<std::wstring> deviceRows(const std::vector<BenchmarkRecordT>& benchmarks, const OperationSummaryT* summary);

// Rows of the object list: name + " (" + short status text + ")", and " [!]" after a Process
// Separately run for an object with a flagged island. Empty without a summary.
std::vector<std::wstring> objectRows(const OperationSummaryT* summary);

// The iteration count and times of device row `row`; empty for a row outside the list.
ControlTextsT deviceTexts(const std::vector<BenchmarkRecordT>& benchmarks, int row);

// Result, area and incorrect-island lines of object row `row`; empty without a summary or for a
// row outside the list.
ControlTextsT objectTexts(const OperationSummaryT* summary, int row);

// The rollup's dialog procedure. WM_INITDIALOG takes the modifier (NelModT*) as lParam and fills
// the controls; choosing a row of either list stores it in the modifier and shows it.
INT_PTR statisticsDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace nelmora
