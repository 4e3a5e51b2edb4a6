// The rollup panel through the stand-in host: the pages of a ready and of a failed modifier, the
// controls driven by their messages, the control state and the string table.
#include "rollup_fixture.h"

#include "plugin/module/module_entry.h"

#include <hostsdk/custom_controls.h>

using namespace nelmora;

namespace
{

using RollupPanelTest = RollupTest;

// Opens the panel, checks each of the eleven pages in the host's order against three parallel
// tables, then checks that closing tears it all down: no pages left, the being-edited flag
// cleared, no live control interfaces and no tooltip windows.
TEST_F(RollupPanelTest, ReadyModifierShowsElevenRollupsAndRemovesThemAll)
{
    open();
    // The three arrays are parallel and indexed by page position, so the order of the pages is
    // itself under test; moving a rollup in the module means moving its entry in all three arrays
    // together.
    const int dialogs[] = {11, 13, 15, 17, 37, 19, 21, 23, 25, 27, 31};
    const DWORD flags[] = {26, 9, 8, 8, 8, 9, 9, 9, 9, 9, 9};
    const int categories[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
    const std::vector<HWND> pages = host().rollupPages();
    // An assertion rather than an expectation, so the loop never reads past the end of the
    // eleven-entry arrays when the host holds a different number of pages.
    ASSERT_EQ(pages.size(), 11u);
    for (std::size_t i = 0; i < pages.size(); ++i)
    {
        // Streaming the index names the failing position, because the three values alone do not
        // say which page went wrong.
        EXPECT_EQ(host().rollupDialogId(pages[i]), dialogs[i]) << i;
        EXPECT_EQ(host().rollupFlags(pages[i]), flags[i]) << i;
        EXPECT_EQ(host().rollupCategory(pages[i]), categories[i]) << i;
    }
    // Position 4 is dialog 37 in the table above, the page placed between dialogs 17 and 19.
    EXPECT_EQ(host().rollupTitle(pages[4]), L"Pixel Margin Options");
    EXPECT_TRUE(m_Mod->TestAFlag(A_MOD_BEING_EDITED));
    // Control 1010 sits on the first page, dialog 11; the match is exact, so the leading space and
    // the version number are both part of the expectation.
    EXPECT_EQ(host().dialogItemText(pages[0], 1010), L" Plugin version: 2.5.3");
    // Checked against zero here and again after close, so every control interface the panel takes
    // while open must be released when it closes.
    EXPECT_GT(host().liveControlInterfaces(), 0);
    close();
    EXPECT_TRUE(host().rollupPages().empty());
    EXPECT_FALSE(m_Mod->TestAFlag(A_MOD_BEING_EDITED));
    EXPECT_EQ(host().liveControlInterfaces(), 0);
    EXPECT_EQ(host().tooltipWindowCount(), 0u);
}

// Compares every page's labels with a fixed list, checks that both icon buttons got an image, then
// checks that the host refuses resources and controls the module does not define.
TEST_F(RollupPanelTest, EveryControlLabelAndIconComesFromTheModulesResources)
{
    open();
    struct LabelsT
    {
        int dialogId;
        std::vector<std::wstring> labels;
    };
    // Each page's labels are compared as an ordered list of exact strings; dialogs 13 and 31
    // expect an empty list, and some labels carry a colon while others do not.
    const LabelsT expected[] = {
        {11, {L"Multi Object Mode:"}},
        {13, {}},
        {15, {L"Map Channel:", L"Thread Count:", L"Margin:", L"Precision:", L"Rotation Step:", L"Set:"}},
        {17,
         {L"Selection Mode:", L"Packing Mode:", L"Tile Count:", L"Tiles In Row:", L"Fixed Scale Strategy:",
          L"Similarity Threshold"}},
        {37, {L"Pixel Margin", L"Pixel Padding", L"Method:", L"Adjustment Time (s)"}},
        {19, {L"Grouping Method:", L"Grouping Compactness"}},
        {21, {L"Lock Overlapping:", L"Lock Distance"}},
        {23, {L"Search Time (s)", L"Max Wait Time (s)"}},
        {25, {L"Texture Width", L"Texture Height"}},
        {27, {L"Tile (X, Y):", L"Corner 1:", L"Corner 2:"}},
        {31, {}},
    };
    for (const LabelsT& rollup : expected)
    {
        // Asserted first so that a missing page stops the test before a null window is passed to
        // dialogLabels.
        ASSERT_NE(page(rollup.dialogId), nullptr) << rollup.dialogId;
        EXPECT_EQ(host().dialogLabels(page(rollup.dialogId)), rollup.labels) << rollup.dialogId;
    }
    // The icon buttons show the module's two icons.
    EXPECT_NE(host().control(page(11), 1970).image, nullptr);
    // Control 1970 on dialog 11 and control 4970 on dialog 17 are the two icon buttons.
    EXPECT_NE(host().control(page(17), 4970).image, nullptr);

    // The stand-in, like a real host, makes nothing the module's resources lack.
    EXPECT_NE(LoadImageW(moduleInstance(), MAKEINTRESOURCEW(7), IMAGE_ICON, 16, 15, 0), nullptr);
    // Both loads use the same size and flags, so only the resource ID decides the outcome: ID 7
    // loads and ID 9 does not.
    EXPECT_EQ(LoadImageW(moduleInstance(), MAKEINTRESOURCEW(9), IMAGE_ICON, 16, 15, 0), nullptr);
    // Dialog 99 is not among the module's resources, so the host adds no page and returns null.
    EXPECT_EQ(GetCOREInterface()->AddRollupPage(moduleInstance(), 99, nullptr, L"none"), nullptr);
    // The replacement uses the same missing dialog 99, so it must fail and return null as well.
    EXPECT_EQ(GetCOREInterface()->ReplaceRollupPage(page(31), moduleInstance(), 99, nullptr, L"none"), nullptr);
    // The page for dialog 31 must still be found after the failed replacement.
    EXPECT_NE(page(31), nullptr) << "a failed replacement keeps the old page";
    // Control 9999 does not exist on the page, so setting its text fails and looking it up returns
    // null.
    EXPECT_EQ(SetDlgItemTextW(page(31), 9999, L"made up"), FALSE);
    EXPECT_EQ(GetDlgItem(page(31), 9999), nullptr);
    close();
}

// Sends the device list a selection of row -1, meaning no row is chosen, and expects the device
// index to stay at 0.
TEST_F(RollupPanelTest, DeviceListWithoutSelectionKeepsTheDevice)
{
    open();
    // The assertion requires the host to deliver the message; the expectation on the next line
    // then checks that the modifier ignored it.
    ASSERT_TRUE(host().selectRow(page(13), 2010, -1));
    EXPECT_EQ(m_Mod->options().deviceIndex, 0);
}

// Drives one button with two spinners on dialog 27, then makes one list selection on dialog 17
// that changes controls on two other pages.
TEST_F(RollupPanelTest, SetTileAndGroupsTogether)
{
    open();
    // The spinners move by +2 on control 7010 and by -1 on control 7030; clicking 7050 afterwards
    // must leave the second corner at X 3.0 and Y 0.0, as the next two lines check.
    host().spin(page(27), 7010, 2);
    host().spin(page(27), 7030, -1);
    ASSERT_TRUE(host().clickButton(page(27), 7050));
    EXPECT_EQ(m_Mod->options().packingBoxCornerX2, 3.0f);
    EXPECT_EQ(m_Mod->options().packingBoxCornerY2, 0.0f);
    // Row 2 of list 4020 on dialog 17 is chosen; the checks after it fall on dialogs 37 and 19, so
    // this one selection must update state across several pages.
    ASSERT_TRUE(host().selectRow(page(17), 4020, 2));
    EXPECT_TRUE(control(37, 12950).shown);
    // The width is checked as well as the enabled state, so the layout of control 12050 is also
    // under test: 133 wide, and disabled.
    EXPECT_EQ(control(37, 12050).width, 133);
    EXPECT_FALSE(control(37, 12050).enabled);
    EXPECT_TRUE(control(19, 11020).enabled);
}

// Pairs a string-table ID with the full text that ID must load to.
struct TextT
{
    int id;
    const wchar_t* text;
};

// Each text is compared in full, so any edit to a resource string must be copied here character
// for character.
const TextT helpTexts[] = {
    {9, L"Show help"},
    {1520, L"Determines the modifier behavior when it is applied to many objects at the same time:"},
    {1521, L"UV maps of all objects will be packed together in a single packing run to the same UV space."},
    {1522, L"UV map of every object will be packed to its own space, in a separate packing run. In this mode the plugin will perform as many packing runs as the number of selected objects."},
    {1580, L"Align UV islands having similar shape so they are stacked on top of one another."},
    {1590, L"Pack UV islands"},
    {1620, L"Save all packer options to a file"},
    {1630, L"Load all packer options from a file"},
    {1640, L"Reset all packer options to default settings"},
    {1650, L"Copy all packer options from the previous Nelmora modifier on the stack"},
    {1710, L"When enabled, the plugin will show a summary after every operation. If disabled, a summary will be shown only if an error or warning occurred."},
    {2520, L"If this option is enabled, the add-on will use all packing devices simultaneously whenever possible."},
    {2530, L"If you don't see your Cuda GPU in the list, make sure you have the latest graphics driver installed."},
    {3510, L"Choose the UV channel which will be processed by the plugin."},
    {3530, L"Choose the maximal number of CPU cores which will be used by the plugin. By default this parameter is set to the number of cores in the system."},
    {3550, L"Margin to apply during packing."},
    {3570, L"Number describing how exact the algorithm will be when searching for the island placement. Too low value may cause islands to overlap."},
    {3590, L"Allow the packer to rotate islands in order to achieve better result."},
    {3600, L"Disable the initial rotation of islands before generating other orientations. The pre-rotation operation usually optimizes packing, use this option only if you have a good reason."},
    {3610, L"Rotation step (in degrees) to use when generating island orientations which will be considered during packing."},
    {4510, L"Determines how the plugin processes UV selection:"},
    {4511, L"The plugin always packs all UVs (UV selection is ignored)."},
    {4512, L"Only the selected UVs are processed by the packer, non-selected UVs are ignored."},
    {4513, L"Selected UVs are packed so they do not overlap with non-selected UVs. Using this mode the user can add new islands to existing packing."},
    {4520, L"Select how the packer should process the UV map:"},
    {4521, L"Standard packing to a single tile."},
    {4522, L"Pack islands to tiles."},
    {4523, L"Group islands using the 'Grouping Method' parameter. Pack all groups into a single tile, islands belonging to the same group will be neighbors after packing. For some UV layouts it is required to use the 'Heuristic Search' option in order to obtain a decent result in this mode."},
    {4524, L"Group islands using the 'Grouping Method' parameter. Pack every group into a separate tile."},
    {4530, L"Specify the number of tiles which will be used during packing. If set to '0', then the number of tiles is unlimited."},
    {4550, L"When packing to tiles, this parameter determines the number of UDIM tiles in a single tile row."},
    {4580, L"Do not scale islands during packing. Packer will return an error if UV islands can't fit into the packing box."},
    {4590, L"Automatically scale selected islands before packing so that the average texel density is the same for every island. WARNING: if lock overlapping is enabled, then normalization takes place AFTER overlapping islands are locked."},
    {4600, L"Determines how islands are packed when 'Fixed Scale' is on (no scaling is applied to islands):"},
    {4610, L"A greater value of this parameter means islands will be more likely recognized as a similar in shape. A lower value means more accurate distinction."},
    {5040, L"Maximum time in seconds the packer will wait for a better result. If the heuristic algorithm is not able to find a tighter packing during that time, the operation will be automatically finished and the best result found up to that point will be applied to the UV map. If set to 0, then this functionality will be disabled."},
    {5510, L"Perform multiple packing iterations in order to find the optimal result."},
    {5520, L"Specify the time in seconds for the heuristic search. After timeout is reached, the packer will stop and the best result will be applied to the UV map. If the time is set to 0, the packer will perfrom the search continuously until the user manually applies the result by pressing ESC."},
    {5560, L"Use an advanced method during a heuristic search. With this option enabled the add-on will examine a broader set of solutions when searching for the optimal one. This method is most useful when packing a relatively small number of islands, preferably with a greater number of orientations considered - in such a case it allows to find a better solution than if using the simple method. Enabling this option is not recommended when packing a UV map containing a greater number of islands."},
    {6510, L"Lock the Texture Height value so that it is always equal to the Texture Width value."},
    {6520, L"Set the texture width for which to pack a UV map."},
    {6540, L"Set the texture height for which to pack a UV map."},
    {6560, L"Adjust islands proportions to a non-square UV map before packing. Press the Help button to learn more."},
    {7510, L"X coordinate of a tile to be set."},
    {7530, L"Y coordinate of a tile to be set."},
    {7550, L"Set packing box to a UDIM tile as defined by the 'Tile (X, Y)' parameter."},
    {7560, L"X coordinate of the box first corner."},
    {7580, L"Y coordinate of the box first corner."},
    {7600, L"X coordinate of the box second corner."},
    {7620, L"Y coordinate of the box second corner."},
    {11510, L"Select a group-based packing mode in the Advenced Options in order to enable parameters in this rollup."},
    {11520, L"Grouping method to use:"},
    {11530, L"A value from 0 to 1 specifying to what extent the packer should prefer solutions providing more compact grouping when packing groups together. A lower value means the packer will put less effort into achieving compact grouping, but at the same time it will prioritize achieving better coverage of the overall packing. With a greater value of the parameter, groups will be packed more compactly, but the coverage of the entire solution might be worse. WARNING: use this parameter with care - a small increase of its value might considerably change the result you will get."},
    {12510, L"Margin in pixels the packed UV islands should have. If this parameter is set to a value greater than 0, then the usual 'Margin' option will be ignored and the packer will determine the correct pixel margin."},
    {12530, L"Distance in pixels between UV islands and the packing box border. This option is disabled and ignored if set to '0' - in such a case the distance will be determined by the island margin."},
    {12550, L"Select a method the packer will use to determine proper pixel margin:"},
    {12551, L"Determine an appropriate pixel margin by running an algorithm for a time specified by the 'Adjustemt Time' parameter. This method gives exact results in a short time in most cases."},
    {12552, L"This method is guaranteed to always give the exact pixel margin, but it requres a number of iterations to be performed and ususally gives slightly worse coverage than the 'Adjustment Time' method. Use the 'Iterative' method only if you cannot get good margin results with the 'Adjustemt Time' method, despite setting longer adjustemnt times. Because the 'Iterative' method gives sightly worse coverage, it is recommended to always combine this option with the 'Heuristic Search' functionality"},
    {12560, L"The time in seconds packer will spend on determining an appropriate pixel margin before actual packing begins. This parameter is only used if the 'Pixel Margin' parameter is greater than 0. For more info click the Help button."},
    {13510, L"Treat overlapping islands as a single island:"},
    {13511, L"Overlapping islands won't be locked."},
    {13512, L"Two islands will be locked together if the distance between them in the UV space is lower than a value of the 'Lock Distance' parameter. In particular, if 'Lock Distance' is set to 0, then two islands will be locked if and only if they have any overlapping parts."},
    {13513, L"Two islands will be locked together only if they have the same bounding boxes in the UV space and have identical area."},
    {13520, L"This parameter is only used when 'Lock Overlapping Mode' is set to 'Any Part'. It specifies the maximal distance in the UV space below which two islands will be locked together. If 'Lock Distance' is set to 0, then two islands will be locked if and only if they have any part overlapping."},
    {13540, L"Lock isladns assigned to the same, non-default Material ID together (relative position of the islands assigned to the same ID will be maintained during packing, even if they don't overlap). Islands assigned to the default Material ID (one) won't be locked with any other island - the user has to assign the islands to an ID other than one, in order to lock them together."},};

// A plain test without the rollup fixture: it loads every listed string and compares it whole.
TEST(StringTable, HelpTextsLoadWhole)
{
    for (const TextT& entry : helpTexts)
    {
        // The loaded pointer is turned into a std::wstring, which reads up to the terminator, so a
        // string cut short on loading fails the comparison.
        const wchar_t* loaded = loadResourceString(entry.id);
        // An assertion, because building a std::wstring from a null pointer is undefined
        // behaviour.
        ASSERT_NE(loaded, nullptr) << entry.id;
        EXPECT_EQ(std::wstring(loaded), entry.text) << entry.id;
    }
    // Fixes the table at 65 entries, so a row deleted by accident fails the test instead of
    // silently shrinking its coverage.
    EXPECT_EQ(std::size(helpTexts), 65u);
}

} // namespace
