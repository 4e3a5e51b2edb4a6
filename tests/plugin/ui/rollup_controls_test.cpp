// The rollups' controls pressed as the artist presses them: the option each control sets, the
// control state that follows, the combo tooltips, the help pages and the preset buttons; and the
// panel of a modifier that failed.
#include "rollup_fixture.h"

#include "plugin/module/module_entry.h"
#include "plugin/ui/rollup_controls.h"

#include <hostsdk/custom_controls.h>

#include <cstdio>
#include <functional>

using namespace nelmora;

namespace
{

// Adds to RollupTest a lookup of a control's newest tooltip and access to resource strings.
class RollupControlsTest : public RollupTest
{
protected:
    // Returns the last tooltip recorded for control `id` on the page built from `dialogId`. When
    // there is none it returns an empty string, which matches an expected L"".
    std::wstring tooltip(int dialogId, int id)
    {
        const std::vector<hostsim::TooltipInfo> tips = host().tooltips(page(dialogId), id);
        return tips.empty() ? std::wstring() : tips.back().text;
    }
    static std::wstring text(int id) { return loadResourceString(id); }
};

// Names the kind of user action. press() turns each kind into one host call.
enum class ActT
{
    CLICK,
    SELECT,
    DRAG,
    SPIN,
    ENTER,
    RESET,
};

// Control `id` of dialog `dialog` pressed with `value`; the option then reads `expected`.
struct PressT
{
    int dialog;
    int id;
    ActT act;
    // The meaning depends on `act`: a row index for SELECT, a slider position for DRAG, the
    // spinner value for SPIN, and the typed number for ENTER. CLICK and RESET ignore it.
    double value;
    // Reads the option field after the press as a double, so options of any numeric type compare
    // through one EXPECT_NEAR.
    std::function<double(const PackerOptionsT&)> option;
    double expected;
};

// Turns a pointer to a member into a reader returning that field as a double. For example,
// field(&PackerOptionsT::margin) reads the margin.
template <typename T> std::function<double(const PackerOptionsT&)> field(T PackerOptionsT::*member)
{
    return [member](const PackerOptionsT& o) { return static_cast<double>(o.*member); };
}

// Returns whether the host accepted the action. Tests rely on a false result to show that a
// disabled control or a bad combo row was refused.
bool press(hostsim::HostApp& host, HWND dialog, const PressT& row)
{
    switch (row.act)
    {
    case ActT::CLICK: return host.clickButton(dialog, row.id);
    case ActT::SELECT: return host.selectRow(dialog, row.id, static_cast<int>(row.value));
    case ActT::DRAG: return host.dragSlider(dialog, row.id, {row.value});
    case ActT::SPIN: return host.spin(dialog, row.id, row.value);
    // std::to_wstring writes a double with six decimals, so 0.5 is typed as "0.500000" and the
    // control must parse that form.
    case ActT::ENTER: return host.enterText(dialog, row.id, std::to_wstring(row.value));
    case ActT::RESET: return host.resetControl(dialog, row.id);
    }
    // Reached only for a value outside the six enumerators.
    return false;
}

// Presses each row's control in turn and checks the option it sets.
void driveRows(hostsim::HostApp& host, NelModT& mod, const std::vector<PressT>& rows)
{
    for (const PressT& row : rows)
    {
        // The page is looked up again for each row. A missing page stops the test and reports the
        // dialog id.
        HWND dialog = host.rollupPageOf(row.dialog);
        ASSERT_NE(dialog, nullptr) << row.dialog;
        EXPECT_TRUE(press(host, dialog, row)) << row.id;
        // The 1e-4 tolerance absorbs values stored as float, such as 0.05.
        EXPECT_NEAR(row.option(mod.options()), row.expected, 1e-4) << row.id;
    }
}

TEST_F(RollupControlsTest, FailedModifierShowsOnlyTheErrorRollup)
{
    // Reporting an error leaves the modifier not ready. Opening the panel then builds only the
    // error page.
    m_Mod->reportError("engine query failed");
    ASSERT_FALSE(m_Mod->isReady());
    open();
    const std::vector<HWND> pages = host().rollupPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(host().rollupDialogId(pages[0]), 35);
    EXPECT_EQ(host().rollupTitle(pages[0]), L"Error");
    EXPECT_EQ(host().rollupFlags(pages[0]), 10u);
    EXPECT_EQ(host().rollupCategory(pages[0]), 0);
    // rfind with position 0 returns 0 only when the text starts with the prefix, so extra text
    // after the message is allowed.
    EXPECT_EQ(host().dialogItemText(pages[0], 10010).rfind(L"Nelmora ERROR: engine query failed\n\n", 0), 0u);
    close();
    EXPECT_TRUE(host().rollupPages().empty());
    // Closing the panel must clear the being-edited flag that opening sets.
    EXPECT_FALSE(m_Mod->TestAFlag(A_MOD_BEING_EDITED));
}

TEST_F(RollupControlsTest, OperatorsAndDevicesSetTheirOptions)
{
    open();
    // 1110 is clicked twice, so its option must toggle off and then back on. The checks below
    // confirm that the checkboxes follow their options.
    driveRows(host(), *m_Mod,
              {{11, 1020, ActT::SELECT, 1, field(&PackerOptionsT::multiObjectPackMode), 1},
               {11, 1100, ActT::CLICK, 0, field(&PackerOptionsT::renderResult), 0},
               {11, 1110, ActT::CLICK, 0, field(&PackerOptionsT::alwaysShowSummary), 0},
               {11, 1110, ActT::CLICK, 0, field(&PackerOptionsT::alwaysShowSummary), 1},
               {13, 2020, ActT::CLICK, 0, field(&PackerOptionsT::multiDevice), 0}});
    EXPECT_FALSE(control(11, 1100).checked);
    EXPECT_TRUE(control(11, 1110).checked);
}

TEST_F(RollupControlsTest, BasicOptionsSetTheirOptionsAndRotationState)
{
    open();
    // Typing 20000 into 3080 caps precision at 10000, and resetting 3070 restores 500. Clicking
    // 3140 sets the step to 45, which the slider and its text then show.
    driveRows(host(), *m_Mod,
              {{15, 3050, ActT::SPIN, 0.25, field(&PackerOptionsT::margin), 0.25},
               {15, 3060, ActT::ENTER, 0.5, field(&PackerOptionsT::margin), 0.5},
               {15, 3070, ActT::DRAG, 2000, field(&PackerOptionsT::precision), 2000},
               {15, 3080, ActT::ENTER, 20000, field(&PackerOptionsT::precision), 10000},
               {15, 3070, ActT::RESET, 0, field(&PackerOptionsT::precision), 500},
               {15, 3110, ActT::DRAG, 30, field(&PackerOptionsT::rotationStep), 30},
               {15, 3140, ActT::CLICK, 0, field(&PackerOptionsT::rotationStep), 45},
               {15, 3100, ActT::CLICK, 0, field(&PackerOptionsT::prerotDisable), 1},
               {15, 3090, ActT::CLICK, 0, field(&PackerOptionsT::rotationEnable), 0}});
    EXPECT_EQ(control(15, 3110).value, 45.0);
    EXPECT_EQ(host().dialogItemText(page(15), 3120), L"45");
    // With rotation turned off, each of these rotation controls is disabled.
    for (int id : {3100, 3110, 3120, 3130, 3136, 3143})
    {
        EXPECT_FALSE(control(15, id).enabled) << id;
    }
    // A disabled button refuses the click. Turning rotation back on enables 3143 again.
    EXPECT_FALSE(host().clickButton(page(15), 3133));
    EXPECT_TRUE(host().clickButton(page(15), 3090));
    EXPECT_TRUE(control(15, 3143).enabled);
}

TEST_F(RollupControlsTest, ThreadSliderSpansTheProcessors)
{
    open();
    const double processors = m_Mod->processorCount();
    const hostsim::ControlInfo threads = control(15, 3030);
    // The slider's maximum and reset value equal processorCount, and it has one segment fewer.
    // With eight processors that gives 8, 8 and 7.
    EXPECT_EQ(threads.maximum, processors);
    EXPECT_EQ(threads.resetValue, processors);
    EXPECT_EQ(threads.segments, static_cast<int>(processors) - 1);
    driveRows(host(), *m_Mod,
              {{15, 3030, ActT::DRAG, 1, field(&PackerOptionsT::threadCount), 1},
               {15, 3040, ActT::ENTER, processors + 5, field(&PackerOptionsT::threadCount), processors}});
}

TEST_F(RollupControlsTest, AdvancedOptionsSetTheirOptionsAndRunTheUpdate)
{
    open();
    // 4030 starts disabled. Selecting packing mode 1 in the rows below is what enables it.
    EXPECT_FALSE(control(17, 4030).enabled);
    driveRows(host(), *m_Mod,
              {{17, 4010, ActT::SELECT, 1, field(&PackerOptionsT::selectionMode), 1},
               {17, 4020, ActT::SELECT, 1, field(&PackerOptionsT::packingMode), 1},
               {17, 4030, ActT::DRAG, 7, field(&PackerOptionsT::tileCount), 7},
               {17, 4060, ActT::ENTER, 4, field(&PackerOptionsT::tilesInRow), 4},
               {17, 4080, ActT::CLICK, 0, field(&PackerOptionsT::fixedScale), 1},
               {17, 4100, ActT::SELECT, 2, field(&PackerOptionsT::fixedScaleStrategy), 2},
               {17, 4110, ActT::DRAG, 0.75, field(&PackerOptionsT::similarityThreshold), 0.75}});
    EXPECT_TRUE(control(17, 4030).enabled);
    EXPECT_TRUE(control(17, 4100).enabled);
    EXPECT_FALSE(control(17, 4090).enabled);
    // A combo row outside the list changes nothing.
    EXPECT_FALSE(host().selectRow(page(17), 4020, 9));
    EXPECT_EQ(m_Mod->options().packingMode, 1);
}

TEST_F(RollupControlsTest, OptionRollupsSetTheirOptions)
{
    open();
    driveRows(host(), *m_Mod,
              {{37, 12010, ActT::DRAG, 8, field(&PackerOptionsT::pixelMargin), 8},
               {37, 12030, ActT::DRAG, 4, field(&PackerOptionsT::pixelPadding), 4},
               {37, 12060, ActT::DRAG, 10, field(&PackerOptionsT::pixelMarginAdjustTime), 10},
               {37, 12050, ActT::SELECT, 1, field(&PackerOptionsT::pixelMarginMethod), 1},
               {17, 4020, ActT::SELECT, 2, field(&PackerOptionsT::packingMode), 2},
               {19, 11020, ActT::SELECT, 4, field(&PackerOptionsT::groupingMethod), 4},
               {19, 11040, ActT::ENTER, 0.5, field(&PackerOptionsT::groupingCompactness), 0.5},
               {21, 13010, ActT::SELECT, 1, field(&PackerOptionsT::lockOverlappingMode), 1},
               {21, 13020, ActT::DRAG, 0.05, field(&PackerOptionsT::lockDistance), 0.05},
               {21, 13040, ActT::CLICK, 0, field(&PackerOptionsT::lockIslandsByMaterialId), 1},
               {23, 5010, ActT::CLICK, 0, field(&PackerOptionsT::heuristicEnable), 1},
               {23, 5020, ActT::DRAG, 30, field(&PackerOptionsT::heuristicSearchTime), 30},
               {23, 5050, ActT::ENTER, 12, field(&PackerOptionsT::heuristicMaxWaitTime), 12},
               {23, 5060, ActT::CLICK, 0, field(&PackerOptionsT::advancedHeuristic), 1},
               {25, 6060, ActT::CLICK, 0, field(&PackerOptionsT::adjustUvMapToTexture), 0},
               {25, 6020, ActT::DRAG, 512, field(&PackerOptionsT::textureWidth), 512},
               {27, 7070, ActT::ENTER, 0.25, field(&PackerOptionsT::packingBoxCornerX1), 0.25},
               {27, 7080, ActT::SPIN, -0.5, field(&PackerOptionsT::packingBoxCornerY1), -0.5},
               {27, 7100, ActT::SPIN, 2, field(&PackerOptionsT::packingBoxCornerX2), 2},
               {27, 7130, ActT::ENTER, 3, field(&PackerOptionsT::packingBoxCornerY2), 3},
               {27, 7010, ActT::SPIN, 4, field(&PackerOptionsT::udimTileX), 4}});
    EXPECT_TRUE(control(21, 13020).enabled);
    EXPECT_TRUE(control(23, 5040).enabled);
}

// After the steps, control `id` of `dialog` is enabled and shown as given; a non-empty tooltip is
// the text of its newest tooltip; width 1 means the full control width, 2 the narrowed one.
struct StateT
{
    std::vector<PressT> steps;
    int dialog;
    int id;
    bool enabled;
    bool shown;
    std::wstring tooltip;
    int width;
};

TEST_F(RollupControlsTest, ControlStateFollowsTheOptions)
{
    // The option reader is needed only to fill each PressT. This test calls press() alone, so
    // neither `any` nor the expected value is ever read.
    const auto any = field(&PackerOptionsT::packingMode);
    const std::wstring tiles = L"Packing mode 'Tiles' always uses the 'Iterative' method, unless 'Tile Count' is set to 1";
    const std::wstring groups = L"Packing mode 'Groups Together' always uses the 'Iterative' method";
    const std::vector<StateT> cases = {
        {{}, 17, 4030, false, true, L"", 0},
        {{}, 17, 4050, false, true, L"", 0},
        {{}, 17, 4100, false, true, L"", 0},
        {{}, 37, 12950, true, false, L"", 0},
        {{}, 37, 12050, false, true, L"", 1},
        {{}, 37, 12030, false, true, L"", 0},
        {{}, 19, 11020, false, true, L"", 0},
        {{}, 21, 13020, false, true, L"", 0},
        {{}, 23, 5020, false, true, L"", 0},
        {{}, 25, 6040, false, true, L"", 0},
        {{{17, 4020, ActT::SELECT, 1, any, 1}}, 17, 4050, true, true, L"", 0},
        {{{17, 4020, ActT::SELECT, 1, any, 1}}, 37, 12950, true, true, tiles, 0},
        {{{17, 4020, ActT::SELECT, 1, any, 1}}, 37, 12050, false, true, L"", 2},
        {{{17, 4020, ActT::SELECT, 3, any, 3}}, 17, 4030, false, true, L"", 0},
        {{{17, 4020, ActT::SELECT, 3, any, 3}}, 19, 11020, true, true, L"", 0},
        {{{17, 4020, ActT::SELECT, 3, any, 3}}, 19, 11030, false, true, L"", 0},
        {{{17, 4020, ActT::SELECT, 2, any, 2}}, 37, 12950, true, true, groups, 0},
        {{{37, 12010, ActT::DRAG, 2, any, 0}}, 37, 12030, true, true, L"", 0},
        {{{37, 12010, ActT::DRAG, 2, any, 0}}, 37, 12060, true, true, L"", 0},
        {{{37, 12010, ActT::DRAG, 2, any, 0}, {37, 12050, ActT::SELECT, 1, any, 0}}, 37, 12060, false, true, L"", 0},
        {{{17, 4080, ActT::CLICK, 0, any, 0}}, 17, 4990, true, true, L"Not supported with 'Fixed Scale' enabled", 0},
        {{{17, 4080, ActT::CLICK, 0, any, 0}}, 17, 4090, false, true, L"", 0},
        {{{17, 4080, ActT::CLICK, 0, any, 0}}, 17, 4980, true, false, L"", 0},
        {{{23, 5010, ActT::CLICK, 0, any, 0}}, 23, 5060, true, true, L"", 0},
        {{{23, 5010, ActT::CLICK, 0, any, 0}}, 23, 5990, true, false, L"", 0},
        {{{21, 13010, ActT::SELECT, 2, any, 0}}, 21, 13020, false, true, L"", 0},
        {{{25, 6010, ActT::CLICK, 0, any, 0}}, 25, 6040, true, true, L"", 0},
        {{{17, 4010, ActT::SELECT, 2, any, 0}}, 17, 4970, true, false, L"", 0},
        {{{25, 6010, ActT::CLICK, 0, any, 0}, {25, 6040, ActT::DRAG, 512, any, 0}, {17, 4010, ActT::SELECT, 2, any, 0}},
         17, 4010, true, true, L"", 2},
        // A texture change runs only its own rollup's update: the icon waits for the next Advanced one.
        {{{17, 4010, ActT::SELECT, 2, any, 0}, {25, 6010, ActT::CLICK, 0, any, 0}, {25, 6040, ActT::DRAG, 512, any, 0}},
         17, 4970, true, false, L"", 0},
    };
    // Each case opens a fresh panel, runs its steps, checks one control and closes again. The case
    // index is streamed so a failure names its case.
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        open();
        const StateT& c = cases[i];
        for (const PressT& step : c.steps)
        {
            ASSERT_TRUE(press(host(), page(step.dialog), step)) << i;
        }
        const hostsim::ControlInfo info = control(c.dialog, c.id);
        EXPECT_EQ(info.enabled, c.enabled) << i;
        EXPECT_EQ(info.shown, c.shown) << i;
        if (!c.tooltip.empty())
        {
            EXPECT_EQ(tooltip(c.dialog, c.id), c.tooltip) << i;
        }
        // A width of 0 skips the check, 1 expects the full width, and 2 expects the narrowed width
        // derived from it.
        const int full = m_Mod->rollupState().fullControlWidth;
        if (c.width != 0)
        {
            EXPECT_EQ(info.width, c.width == 1 ? full : static_cast<int>(full * 0.8557692307692307)) << i;
        }
        close();
        // Options are reset to defaults after each close, so every case starts from the same state
        // as the empty-step cases.
        m_Mod->options() = PackerOptionsT();
    }
}

TEST_F(RollupControlsTest, ComboTooltipsExplainTheChosenRowAcrossReopening)
{
    open();
    ASSERT_TRUE(host().selectRow(page(11), 1020, 1));
    ASSERT_TRUE(host().selectRow(page(17), 4020, 2));
    ASSERT_TRUE(host().clickButton(page(17), 4080));
    ASSERT_TRUE(host().selectRow(page(17), 4100, 1));
    const std::wstring multiObject = text(1520) + L"\n\nPROCESS SEPARATELY: " + text(1522);
    const std::wstring packingMode = text(4520) + L"\n\nGROUPS TOGETHER: " + text(4523);
    const std::wstring strategy = text(4600) + L"\n\nLEFT-RIGHT"; // its items have no explanation
    const std::wstring grouping = text(11520) + L"\n\nMATERIAL";
    const std::wstring method = text(12550) + L"\n\nADJUSTMENT TIME (RECOMMENDED): " + text(12551);
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(tooltip(11, 1020), multiObject) << round;
        EXPECT_EQ(tooltip(17, 4020), packingMode) << round;
        EXPECT_EQ(tooltip(17, 4100), strategy) << round;
        EXPECT_EQ(tooltip(19, 11020), grouping) << round;
        EXPECT_EQ(tooltip(37, 12050), method) << round;
        close();
        open();
    }
}

TEST_F(RollupControlsTest, LockDimensionsDragsTheHeightAlong)
{
    open();
    // The dimensions start locked, so dragging the width through 2048 to 4096 carries the height
    // along. A direct drag of the height slider is refused.
    ASSERT_TRUE(host().dragSlider(page(25), 6020, {2048, 4096}));
    EXPECT_EQ(m_Mod->options().textureWidth, 4096);
    EXPECT_EQ(m_Mod->options().textureHeight, 4096);
    EXPECT_EQ(control(25, 6040).value, 4096.0);
    EXPECT_FALSE(host().dragSlider(page(25), 6040, {512}));

    // Unlocking lets the height stay at 1024 while the width changes. Locking again pulls the
    // height to the width, 2048, and disables its slider.
    ASSERT_TRUE(host().clickButton(page(25), 6010));
    ASSERT_TRUE(host().dragSlider(page(25), 6040, {1024}));
    ASSERT_TRUE(host().dragSlider(page(25), 6020, {2048}));
    EXPECT_EQ(m_Mod->options().textureHeight, 1024);
    ASSERT_TRUE(host().clickButton(page(25), 6010));
    EXPECT_EQ(m_Mod->options().textureHeight, 2048);
    EXPECT_EQ(control(25, 6040).value, 2048.0);
    EXPECT_FALSE(control(25, 6040).enabled);
}

TEST_F(RollupControlsTest, MapChannelChangeAsksFirst)
{
    INode* node = addObject(L"box");
    ASSERT_NE(dataOf(node), nullptr);
    open();
    // Answering No keeps channel 1, resets the spinner and leaves the node's data in place.
    // Answering Yes below applies 4 and removes that data.
    host().scriptAnswer(IDNO);
    ASSERT_TRUE(host().spin(page(15), 3010, 3));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              L"Changing the channel will cause the packed UV map to be abandoned. Are you sure you want to continue?");
    EXPECT_EQ(boxes()[0].caption, L"Nelmora - Warning");
    EXPECT_EQ(boxes()[0].type, static_cast<UINT>(MB_ICONWARNING | MB_YESNO));
    EXPECT_EQ(m_Mod->options().mapChannel, 1);
    EXPECT_EQ(control(15, 3010).value, 1.0);
    EXPECT_NE(dataOf(node), nullptr);

    host().scriptAnswer(IDYES);
    ASSERT_TRUE(host().enterText(page(15), 3020, L"4"));
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_EQ(m_Mod->options().mapChannel, 4);
    EXPECT_EQ(control(15, 3010).value, 4.0);
    EXPECT_EQ(dataOf(node), nullptr);

    // The same channel again asks nothing.
    ASSERT_TRUE(host().spin(page(15), 3010, 4));
    EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(RollupControlsTest, HelpButtonsOpenTheirPages)
{
    open();
    const struct
    {
        int dialog;
        int id;
        const wchar_t* page;
    } buttons[] = {{11, 1970, L"basic-usage/#modifier-logic"}, {11, 19980, L"similarity-detection/"},
                   {11, 1990, L"render-navigation/"},          {37, 12990, L"pixel-margin/"},
                   {23, 5980, L"heuristic-search/"},           {25, 6990, L"non-square-packing/"}};
    // Each button must carry the "Show help" tooltip and open its page once in the main window.
    // The count after the loop confirms one shell call per click.
    for (const auto& button : buttons)
    {
        EXPECT_EQ(tooltip(button.dialog, button.id), L"Show help") << button.id;
        ASSERT_TRUE(host().clickButton(page(button.dialog), button.id)) << button.id;
        const hostsim::ShellExecuteRecord& call = host().shellExecutes().back();
        EXPECT_EQ(call.verb, L"open");
        EXPECT_EQ(call.file, std::wstring(helpSiteAddress) + button.page);
        EXPECT_EQ(call.showCommand, SW_SHOWNORMAL);
        EXPECT_EQ(call.owner, GetCOREInterface()->GetMainHWnd());
    }
    EXPECT_EQ(host().shellExecutes().size(), std::size(buttons));
    EXPECT_NE(std::wstring(helpSiteAddress).find(L"nelmora-for-3ds-max/help/"), std::wstring::npos);
}

TEST_F(RollupControlsTest, PresetButtonsSaveAndOpenThroughTheFileDialogs)
{
    const std::string path = ::testing::TempDir() + "rollup_preset.json";
    const std::wstring widePath(path.begin(), path.end());
    // Deletes any file left by an earlier run, so the open below reads only this test's save.
    std::remove(path.c_str());
    open();
    ASSERT_TRUE(host().dragSlider(page(15), 3070, {2500}));
    host().scriptFileDialog(widePath);
    ASSERT_TRUE(host().clickButton(page(11), 1120));
    ASSERT_EQ(host().fileDialogs().size(), 1u);
    EXPECT_TRUE(host().fileDialogs()[0].save);

    ASSERT_TRUE(host().dragSlider(page(15), 3070, {100}));
    // A cancelled open dialog leaves precision at 100. The later open with the saved path restores
    // 2500 to both the option and the slider.
    host().scriptFileDialog(std::nullopt);
    ASSERT_TRUE(host().clickButton(page(11), 1130));
    EXPECT_EQ(m_Mod->options().precision, 100);

    host().scriptFileDialog(widePath);
    ASSERT_TRUE(host().clickButton(page(11), 1130));
    EXPECT_FALSE(host().fileDialogs().back().save);
    EXPECT_EQ(m_Mod->options().precision, 2500);
    EXPECT_EQ(control(15, 3070).value, 2500.0);
    // Neither saving nor opening the preset may show a message box.
    EXPECT_TRUE(boxes().empty());
    std::remove(path.c_str());
}

} // namespace
