// The summary report and the Statistics rollup's texts.
#include "plugin/operation/message_pump.h"
#include "plugin/operation/op_executor.h"
#include "plugin/operation/operation_summary.h"
#include "tests/plugin/modifier/scene_fixture.h"
#include "plugin/ui/statistics_rollup.h"

#include <nelcore/codes.h>

#include <hostsdk/interface.h>
#include <hostsdk/win32_messages.h>

#include <memory>
#include <stdexcept>

using namespace nelmora;

namespace
{

// The rule written under every section heading in the expected texts: 88 dashes and a newline,
// always placed right after a heading line such as "PER-OBJECT SUMMARY:\n".
const std::wstring DASHES = std::wstring(88, L'-') + L"\n";

// Objects named "obj1", "obj2", ... with the given results.
class SummaryTest : public SceneTest
{
protected:
    // Builds one record per result, in the order given, and passes the list to
    // buildOperationSummary. The fixture's vectors own the nodes and records, and both are cleared
    // first. Any pointer to an earlier call's nodes or records is therefore left dangling, and
    // names restart at obj1.
    std::unique_ptr<OperationSummaryT> summaryOf(int opcode, int mode, const std::vector<OperationResultT>& results)
    {
        m_Records.clear();
        m_Nodes.clear();
        std::list<NelModDataT*> targets;
        for (std::size_t i = 0; i < results.size(); ++i)
        {
            // The names are 1-based, so three results give the nodes obj1, obj2 and obj3.
            m_Nodes.push_back(std::make_unique<INode>(L"obj" + std::to_wstring(i + 1)));
            m_Records.push_back(std::make_unique<NelModDataT>());
            // The record points at its node but does not own it; m_Nodes keeps the node alive for
            // as long as the record is in use.
            m_Records.back()->node = m_Nodes.back().get();
            m_Records.back()->result = results[i];
            targets.push_back(m_Records.back().get());
        }
        // The list keeps the order of the results. The per-object entries and the rule that the
        // operation result comes from the first object that took part both depend on that order.
        return buildOperationSummary(m_Mod, opcode, mode, targets);
    }

    // For tests that only need the text. It builds the summary, writes the report into the
    // summary's text stream and returns the whole stream. The summary object is then dropped.
    std::wstring report(int opcode, int mode, const std::vector<OperationResultT>& results)
    {
        auto summary = summaryOf(opcode, mode, results);
        writeSummaryReport(*summary);
        return summary->text.str();
    }

    // Owners of everything handed to buildOperationSummary; they stay alive until the next
    // summaryOf call clears them.
    std::vector<std::unique_ptr<INode>> m_Nodes;
    std::vector<std::unique_ptr<NelModDataT>> m_Records;
};

// A successful result. The island vectors hold island indices, and the report prints how many
// there are, not the indices. For example, {0, 3} reads as "Overlapping: 2".
OperationResultT done(float area, std::vector<int> overlapping = {}, std::vector<int> outside = {})
{
    OperationResultT result;
    result.status = nelcore::SUCCESS;
    result.area = area;
    result.overlappingIslands = std::move(overlapping);
    result.outsideIslands = std::move(outside);
    return result;
}

// A result with only its status set; area and the island lists keep OperationResultT's defaults.
OperationResultT withStatus(int status)
{
    OperationResultT result;
    result.status = status;
    return result;
}

// An INVALID_ISLANDS result. Kind and parameter together choose the line written under "Result:
// Invalid islands found".
OperationResultT invalid(int kind, int parameter)
{
    OperationResultT result = withStatus(nelcore::INVALID_ISLANDS);
    result.invalidIslandKind = kind;
    result.invalidIslandParameter = parameter;
    return result;
}

// The overlap warning as it follows " * " in the WARNINGS section.
const std::wstring OVERLAP_ADVICE =
    L"Overlapping islands were detected in the UV map(s). If it happened after a packing operation, consider "
    L"increasing the 'Precision' parameter. Sometimes increasing the 'Adjustment Time' may solve the problem (if used "
    L"during packing).";

// A single object gives only the per-object section: no statistics, no operation result and no
// warnings. The area prints with the digits it was given (0.734512), and a clean result leaves
// attention off.
TEST_F(SummaryTest, OneObject)
{
    auto summary = summaryOf(nelcore::OP_PACK, 0, {done(0.734512f)});
    writeSummaryReport(*summary);
    EXPECT_EQ(summary->text.str(), L"PER-OBJECT SUMMARY:\n" + DASHES +
                                       L"Name: obj1\nResult: Done\nArea: 0.734512\nIncorrect islands:\n"
                                       L"    Overlapping: 0\n    Outside packing area: 0\n\n\n");
    EXPECT_FALSE(summary->attention);

    // alwaysShowSummary off and nothing wrong: no box; on: the box.
    m_Mod->options().alwaysShowSummary = false;
    // With alwaysShowSummary off, a clean summary raises no box. Turning the option on is the only
    // thing that changes between this call and the next one.
    m_Mod->showSummary(*summaryOf(nelcore::OP_PACK, 0, {done(0.5f)}));
    EXPECT_TRUE(boxes().empty());
    m_Mod->options().alwaysShowSummary = true;
    m_Mod->showSummary(*summaryOf(nelcore::OP_PACK, 0, {done(0.5f)}));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, L"Nelmora - Operation Summary");
    EXPECT_EQ(boxes()[0].type, MB_OK);
}

// Packing two objects together adds OBJECT STATISTICS and OPERATION RESULT sections. The
// per-object entries lose their area and island lines, because those details belong to the single
// shared run.
TEST_F(SummaryTest, ProcessTogetherWithAnOverlap)
{
    m_Mod->options().alwaysShowSummary = false;
    // obj1 has two overlapping islands and obj2 has none. The statistics count objects, giving
    // 1/2, while the operation result counts obj1's islands, giving 2.
    auto summary = summaryOf(nelcore::OP_PACK, 0, {done(0.5f, {0, 3}), done(0.5f)});
    m_Mod->showSummary(*summary);
    EXPECT_EQ(summary->text.str(),
              L"OBJECT STATISTICS:\n" + DASHES +
                  L"Object mode: processed together\n\nObject count: 2\n    Done: 2/2\n\n"
                  L"Objects with incorrect islands:\n    Overlapping: 1/2\n    Outside packing area: 0/2\n\n\n"
                  L"OPERATION RESULT:\n" +
                  DASHES +
                  L"Result: Done\nArea: 0.5\nIncorrect islands:\n    Overlapping: 2\n    Outside packing area: 0\n\n\n"
                  L"PER-OBJECT SUMMARY:\n" +
                  DASHES + L"Name: obj1\nResult: Done\n\nName: obj2\nResult: Done\n\n\nWARNINGS:\n" + DASHES +
                  L" * " + OVERLAP_ADVICE + L"\n");
    EXPECT_EQ(boxes().size(), 1u) << "a tracked incorrect island shows the box";
}

// An object without UVs (or packed UVs, for display) takes no part in a Process Together run: the
// operation's result and totals are those of the first object that did.
TEST_F(SummaryTest, ProcessTogetherResultComesFromTheFirstObjectThatTookPart)
{
    // Each row gives the objects' results in order, and what the OPERATION RESULT section and the
    // rollup's total-area text should then read.
    struct RowT
    {
        const char* what;
        int opcode;
        std::vector<OperationResultT> results;
        std::wstring result;    // the OPERATION RESULT section's lines
        std::wstring totalArea; // empty: the totals stay ---
    };
    // The island lines of a Pack result with nothing flagged. The Display row expects only the
    // Overlapping line, because Display tracks no outside islands.
    const std::wstring flags = L"Incorrect islands:\n    Overlapping: 0\n    Outside packing area: 0\n";
    // The first three rows skip objects, and the result and totals come from the first Done
    // object. The report prints the area short (0.5), while the rollup prints six decimals
    // (0.500000). The last three rows never reach Done, so the statuses alone pick the result line
    // and the totals stay at ---. A first object with NO_SELECTED_UVS reads "no UV face selected",
    // even though the second object has no UVs.
    const RowT rows[] = {
        {"first without UVs", nelcore::OP_PACK, {withStatus(nelcore::NO_UVS), done(0.996097f)},
         L"Result: Done\nArea: 0.996097\n" + flags, L"Total area: 0.996097"},
        {"first two left out", nelcore::OP_PACK,
         {withStatus(nelcore::NO_UVS), withStatus(NOT_RUN), done(0.5f, {}, {1}), done(0.5f, {}, {1})},
         L"Result: Done\nArea: 0.5\nIncorrect islands:\n    Overlapping: 0\n    Outside packing area: 1\n",
         L"Total area: 0.500000"},
        {"display without packed UVs", nelcore::OP_DISPLAY_UVS, {withStatus(NO_PACKED_UVS), done(0.25f)},
         L"Result: Done\nArea: 0.25\nIncorrect islands:\n    Overlapping: 0\n", L"Total area: 0.250000"},
        {"a failed run", nelcore::OP_PACK, {withStatus(nelcore::NO_UVS), withStatus(nelcore::GENERAL_ERROR)},
         L"Result: Error\n", L""},
        {"a run without selected faces", nelcore::OP_PACK,
         {withStatus(nelcore::NO_SELECTED_UVS), withStatus(nelcore::NO_UVS)},
         L"Result: Not run (no UV face selected)\n", L""},
        {"nobody took part", nelcore::OP_PACK, {withStatus(nelcore::NO_UVS), withStatus(nelcore::NO_UVS)},
         L"Result: Not run (no UVs)\n", L""},
    };
    for (const RowT& row : rows)
    {
        SCOPED_TRACE(row.what);
        auto summary = summaryOf(row.opcode, 0, row.results);
        writeSummaryReport(*summary);
        const std::wstring text = summary->text.str();
        // The row's lines must fill the whole span between the two headings. Any extra line
        // written into OPERATION RESULT makes the find fail.
        const std::wstring section = L"OPERATION RESULT:\n" + DASHES + row.result + L"\n\nPER-OBJECT SUMMARY:";
        EXPECT_NE(text.find(section), std::wstring::npos) << text;
        // Without an area, the totals must equal totalTexts(nullptr), the texts of a page before
        // any run. Otherwise only the first pair, the total-area item, is checked.
        const ControlTextsT totals = totalTexts(summary.get());
        if (row.totalArea.empty())
        {
            EXPECT_EQ(totals, totalTexts(nullptr));
        }
        else
        {
            ASSERT_FALSE(totals.empty());
            // 8010 is the dialog item that StatisticsRollupFollowsTheRunsAndTheSelection reads
            // back as "Total area".
            EXPECT_EQ(totals.front(), (std::pair<int, std::wstring>{8010, row.totalArea}));
        }
    }
}

// Mode 1 processes each object on its own, so there is no OPERATION RESULT section. Each entry
// carries its own area and islands, the statistics count every status kind separately, and each
// problem adds its own warning: no space first, then outside islands.
TEST_F(SummaryTest, ProcessSeparatelyAndNoSpace)
{
    // It starts from a success so that the area and the outside island are filled in; only the
    // status then becomes NO_SPACE.
    OperationResultT noSpace = done(0.25f, {}, {1});
    noSpace.status = nelcore::NO_SPACE;
    // The NOT_RUN object's entry holds nothing but "Result: Not run".
    EXPECT_EQ(report(nelcore::OP_PACK, 1, {noSpace, withStatus(NOT_RUN)}),
              L"OBJECT STATISTICS:\n" + DASHES +
                  L"Object mode: processed separately\n\nObject count: 2\n    No enough space: 1/2\n    Not run: 1/2\n\n"
                  L"Objects with incorrect islands:\n    Overlapping: 0/2\n    Outside packing area: 1/2\n\n\n"
                  L"PER-OBJECT SUMMARY:\n" +
                  DASHES +
                  L"Name: obj1\nResult: No enough space to pack all islands\nArea: 0.25\nIncorrect islands:\n"
                  L"    Overlapping: 0\n    Outside packing area: 1\n\n"
                  L"Name: obj2\nResult: Not run\n\n\nWARNINGS:\n" +
                  DASHES +
                  L" * Some islands could not be packed due to the lack of space in the packing area. In most cases "
                  L"this happens when using the 'Fixed Scale' option with islands covering too much space. CAUTION: "
                  L"overlap check was performed only on the islands which were successfully packed.\n"
                  L" * Some islands are outside packing area after packing. This usually happens when 'Pixel Padding' "
                  L"is set to a small value and the 'Adjustment Time' is not long enough.\n");
}

// Align Similar writes no area or island lines, even though an overlapping island is listed and
// the area is -1. Attention stays off, and every total text keeps its ---.
TEST_F(SummaryTest, AlignTracksNoFlag)
{
    auto summary = summaryOf(nelcore::OP_ALIGN_SIMILAR, 0, {done(-1.0f, {2})});
    writeSummaryReport(*summary);
    EXPECT_EQ(summary->text.str(), L"PER-OBJECT SUMMARY:\n" + DASHES + L"Name: obj1\nResult: Done\n\n\n");
    EXPECT_FALSE(summary->attention);
    // Every pair totalTexts returns is checked, whatever item it names.
    for (const auto& [control, text] : totalTexts(summary.get()))
    {
        EXPECT_NE(text.find(L": ---"), std::wstring::npos) << control;
    }
}

TEST_F(SummaryTest, InvalidIslandsByKindAndParameter)
{
    // Kind 0 with parameter -1 gives the topology line. Kind 1 names the inconsistent value by
    // parameter 0, 1 or 2, and each of these cases sets attention.
    const std::pair<OperationResultT, std::wstring> cases[] = {
        {invalid(0, -1), L"Invalid topology encountered in the selected islands\n"},
        {invalid(1, 0), L"Faces with inconsistent 'Group' values found in the processed islands\n"},
        {invalid(1, 1), L"Faces with inconsistent 'Rotation Step' values found in the processed islands\n"},
        {invalid(1, 2), L"Faces with inconsistent 'Lock Group' values found in the processed islands\n"},
    };
    for (const auto& [result, line] : cases)
    {
        auto summary = summaryOf(nelcore::OP_PACK, 0, {result});
        writeSummaryReport(*summary);
        EXPECT_EQ(summary->text.str(),
                  L"PER-OBJECT SUMMARY:\n" + DASHES + L"Name: obj1\nResult: Invalid islands found\n" + line + L"\n\n");
        EXPECT_TRUE(summary->attention);
    }
    // Kind 1 with parameter 3 has no line, and writing the report throws instead.
    EXPECT_THROW(report(nelcore::OP_PACK, 0, {invalid(1, 3)}), std::runtime_error);
}

// An engine failure that says why, through the executor: the report writes the reason under the
// error result wherever the result's details go, each object's entry or, for objects run together,
// the operation's result; every other line stays as it was.
TEST_F(SummaryTest, WhyTheEngineFailedIsWrittenUnderTheErrorResult)
{
    // The object counts are out of 2, since both multi-object rows run A and B.
    const std::wstring flags = L"Objects with incorrect islands:\n    Overlapping: 0/2\n    Outside packing area: 0/2\n\n\n";
    // The reason as the report writes it, on the line after "Result: Error". It must equal the
    // engine's narrow failureText after conversion to wide text.
    const std::wstring why = L"Islands too small for the margin \u00e9\n";
    struct RowT
    {
        const char* what;
        bool both; // both objects, else A alone
        int mode;
        std::wstring report;
    };
    // Together, the reason appears once, under the operation result, and the per-object entries
    // show only "Result: Error". Separately, each entry carries the reason.
    const RowT rows[] = {
        {"one object", false, 0, L"PER-OBJECT SUMMARY:\n" + DASHES + L"Name: A\nResult: Error\n" + why + L"\n\n"},
        {"together", true, 0,
         L"OBJECT STATISTICS:\n" + DASHES + L"Object mode: processed together\n\nObject count: 2\n    Error: 2/2\n\n" +
             flags + L"OPERATION RESULT:\n" + DASHES + L"Result: Error\n" + why + L"\n\nPER-OBJECT SUMMARY:\n" +
             DASHES + L"Name: A\nResult: Error\n\nName: B\nResult: Error\n\n\n"},
        {"separately", true, 1,
         L"OBJECT STATISTICS:\n" + DASHES + L"Object mode: processed separately\n\nObject count: 2\n    Error: 2/2\n\n" +
             flags + L"PER-OBJECT SUMMARY:\n" + DASHES + L"Name: A\nResult: Error\n" + why +
             L"\nName: B\nResult: Error\n" + why + L"\n\n"},
    };
    INode* a = addObject(L"A");
    INode* b = addObject(L"B");
    m_Mod->options().renderResult = false; // no warning before a run of objects one by one
    // The real executor is built, so the failure and its reason come from the scripted engine
    // rather than from a fake.
    m_Mod->setExecutorFactory([](NelModT* mod, int opcode, int displayIndex) {
        return createOpExecutor(mod, opcode, displayIndex);
    });
    fakeengine::ScriptT script;
    // Every engine run ends in GENERAL_ERROR with the same reason, so both objects fail whether
    // they run together or one by one.
    script.result = nelcore::GENERAL_ERROR;
    script.failureText = "Islands too small for the margin \xC3\xA9";
    fakeengine::setScript(script);
    for (const RowT& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Clearing the boxes per row makes boxes()[0] this row's summary box.
        host().clearMessageBoxes();
        // row.both decides whether B takes part, matching the one-object and two-object reports.
        host().select(b, row.both);
        m_Mod->options().multiObjectPackMode = row.mode;
        m_Mod->runOperation(nelcore::OP_PACK, -1);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, L"Nelmora - Operation Summary");
        EXPECT_EQ(boxes()[0].text, row.report);
        // A's record keeps the engine's status in every mode.
        EXPECT_EQ(dataOf(a)->result.status, nelcore::GENERAL_ERROR);
    }
}

// The report lists 15 objects and then counts the rest. 16 objects leave "1 object" and 20 leave
// "5 objects", with the singular and plural chosen by the count.
TEST_F(SummaryTest, AtMostFifteenObjectsAreListed)
{
    for (const std::size_t count : {std::size_t(16), std::size_t(20)})
    {
        const std::wstring text = report(nelcore::OP_DISPLAY_UVS, 0, std::vector<OperationResultT>(count, done(0.1f)));
        EXPECT_NE(text.find(L"Name: obj15\n"), std::wstring::npos);
        EXPECT_EQ(text.find(L"Name: obj16\n"), std::wstring::npos);
        const std::wstring skipped = count == 16 ? L"1 object" : L"5 objects";
        // The count line comes straight after obj15's entry and its blank lines, and it points to
        // the rollup for the rest.
        EXPECT_NE(text.find(L"Name: obj15\nResult: Done\n\n\nSummary of the remaining " + skipped +
                            L" skipped.\nCheck the Statistics rollup for the full object summary.\n"),
                  std::wstring::npos)
            << text;
        // The statistics end after the Overlapping ratio, so "\n\n" must follow it directly.
        EXPECT_NE(text.find(L"Objects with incorrect islands:\n    Overlapping: 0/" + std::to_wstring(count) + L"\n\n"),
                  std::wstring::npos)
            << "Display tracks the overlap flag only";
    }
    // The rollup's object rows are not capped: all 20 objects appear.
    auto summary = summaryOf(nelcore::OP_PACK, 1, std::vector<OperationResultT>(20, done(0.1f)));
    EXPECT_EQ(objectRows(summary.get()).size(), 20u) << "the rollup lists every object";
}

TEST_F(SummaryTest, StatisticsTexts)
{
    // Before any run, totalTexts lists only the two island totals; the total-area item is not part
    // of it.
    EXPECT_EQ(totalTexts(nullptr), (ControlTextsT{{8020, L"    Overlapping: ---"},
                                                  {8030, L"    Outside packing area: ---"}}));
    // Run together with obj1 Done and obj2 failed, the totals come from obj1, the first object.
    auto together = summaryOf(nelcore::OP_PACK, 0, {done(0.5f, {1, 2}), withStatus(nelcore::GENERAL_ERROR)});
    EXPECT_EQ(totalTexts(together.get()), (ControlTextsT{{8010, L"Total area: 0.500000"},
                                                         {8020, L"    Overlapping: 2"},
                                                         {8030, L"    Outside packing area: 0"}}));
    // Object rows read "name (status)" in the order of the targets.
    EXPECT_EQ(objectRows(together.get()), (std::vector<std::wstring>{L"obj1 (Done)", L"obj2 (Error)"}));
    // In a joint run the per-object texts hold only the result, and area and islands stay ---.
    EXPECT_EQ(objectTexts(together.get(), 0), (ControlTextsT{{8230, L"Result: Done"},
                                                             {8220, L"Area: ---"},
                                                             {8240, L"    Overlapping: ---"},
                                                             {8250, L"    Outside packing area: ---"}}));
    // Indices past the last row, or below zero, give no texts.
    EXPECT_TRUE(objectTexts(together.get(), 2).empty());
    EXPECT_TRUE(objectTexts(together.get(), -1).empty());

    // A single failed object leaves the totals exactly as before any run.
    auto failed = summaryOf(nelcore::OP_PACK, 0, {withStatus(nelcore::GENERAL_ERROR)});
    EXPECT_EQ(totalTexts(failed.get()), totalTexts(nullptr)) << "an error keeps the totals at ---";

    // Separately, each object keeps its own values. Outside islands add " [!]" to the row, and an
    // area of -1 shows as ---.
    auto separately = summaryOf(nelcore::OP_PACK, 1, {done(0.5f, {}, {4}), done(-1.0f)});
    EXPECT_EQ(objectRows(separately.get()), (std::vector<std::wstring>{L"obj1 (Done) [!]", L"obj2 (Done)"}));
    EXPECT_EQ(objectTexts(separately.get(), 0), (ControlTextsT{{8230, L"Result: Done"},
                                                               {8220, L"Area: 0.500000"},
                                                               {8240, L"    Overlapping: 0"},
                                                               {8250, L"    Outside packing area: 1"}}));
    EXPECT_EQ(objectTexts(separately.get(), 1)[1], (std::pair<int, std::wstring>{8220, L"Area: ---"}));

    // One record: device, object, iteration count, total time in ms, average time in ms.
    const std::vector<BenchmarkRecordT> benchmarks{{L"Cpu", L"obj1", 12, 340, 28}};
    // The object's name follows the device only when objects ran separately.
    EXPECT_EQ(deviceRows(benchmarks, separately.get()), std::vector<std::wstring>{L"Cpu (obj1)"});
    EXPECT_EQ(deviceRows(benchmarks, together.get()), std::vector<std::wstring>{L"Cpu"});
    EXPECT_EQ(deviceTexts(benchmarks, 0), (ControlTextsT{{8120, L"Iteration count: 12"},
                                                         {8130, L"Total packing time: 340 ms"},
                                                         {8140, L"Average iteration time: 28 ms"}}));
    // An index past the records gives no texts.
    EXPECT_TRUE(deviceTexts(benchmarks, 1).empty());
}

// After a run the Statistics page may be rebuilt. It must keep its place between its neighbours,
// stay closed if it was closed, show the run's rows, and keep the combo's selection across
// refreshStatistics.
TEST_F(SummaryTest, StatisticsRollupFollowsTheRunsAndTheSelection)
{
    Interface* ip = GetCOREInterface();
    // The pages before and after Statistics let the test check the order of pages after the run.
    HWND before = ip->AddRollupPage(moduleInstance(), 13, nullptr, L"Packing Devices");
    HWND page =
        ip->AddRollupPage(moduleInstance(), 31, statisticsDlgProc, L"Statistics", reinterpret_cast<LPARAM>(m_Mod));
    HWND after = ip->AddRollupPage(moduleInstance(), 15, nullptr, L"Basic Options");
    ASSERT_NE(page, nullptr) << "the module has a template for the Statistics dialog";
    // Before any run every item shows ---, including the device and per-object items.
    EXPECT_EQ(host().dialogItemText(page, 8010), L"Total area: ---");
    EXPECT_EQ(host().dialogItemText(page, 8020), L"    Overlapping: ---");
    EXPECT_EQ(host().dialogItemText(page, 8120), L"Iteration count: ---");
    EXPECT_EQ(host().dialogItemText(page, 8230), L"Result: ---");
    // The modifier learns which page is its rollup, and closing the page tests that a rebuilt page
    // inherits the closed state.
    m_Mod->setStatisticsRollup(page);
    host().setRollupOpen(page, false);

    addObject(L"A");
    addObject(L"B");
    m_Mod->options().multiObjectPackMode = 1;
    m_Mod->options().alwaysShowSummary = false;
    m_Mod->setExecutorFactory([](NelModT* mod, int opcode, int displayIndex) {
        return createOpExecutor(mod, opcode, displayIndex);
    });
    m_Mod->runOperation(nelcore::OP_ALIGN_SIMILAR, -1);

    // The handle is read back from the modifier, because the run may have put a new page in place
    // of `page`.
    HWND replaced = m_Mod->statisticsRollup();
    EXPECT_EQ(host().rollupPages(), (std::vector<HWND>{before, replaced, after}));
    EXPECT_FALSE(ip->IsRollupPanelOpen(replaced)) << "a closed page stays closed";
    EXPECT_EQ(host().rollupTitle(replaced), L"Statistics");
    EXPECT_EQ(host().comboRows(replaced, 8210), (std::vector<std::wstring>{L"A (Done)", L"B (Done)"}));
    EXPECT_EQ(host().dialogItemText(replaced, 8230), L"Result: Done");

    // CB_SETCURSEL by itself sends no CBN_SELCHANGE, so the notification the dialog would get from
    // the combo is sent by hand.
    SendDlgItemMessageW(replaced, 8210, CB_SETCURSEL, 1, 0);
    SendMessageW(replaced, WM_COMMAND, MAKEWPARAM(8210, CBN_SELCHANGE), 0);
    EXPECT_EQ(m_Mod->selectedObjectRow(), 1);
    // refreshStatistics may rebuild the page, so the handle is fetched again before checking that
    // row 1 is still selected.
    m_Mod->refreshStatistics();
    EXPECT_EQ(SendDlgItemMessageW(m_Mod->statisticsRollup(), 8210, CB_GETCURSEL, 0, 0), 1) << "the row survives";
}

} // namespace
