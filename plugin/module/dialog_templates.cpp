// The module's dialog templates: the controls of every rollup with their ids, kinds and
// captions, and the labels beside them. Full-width controls are 104 dialog units wide at x 2; sliders are 76 units wide with
// their edit field (26 units) at x 80; help and info buttons are 15 units wide at x 91.
#include "resource.h"

#include <hostsdk/module_resources.h>

namespace
{

using K = HostControlKind;

// The id of a label, which no code addresses.
constexpr int L_ = HOST_LABEL_ID;

// Each entry gives id, kind, caption, x and width. The three snapshot buttons sit at x 2, 36 and
// 70, each 34 wide, so each starts where the previous one ends. The pairs below them, 52 wide at x
// 2 and 54, end at 106, the right edge of a full-width control (2 + 104).
const HostControlTemplate operatorsControls[] = {
    {1010, K::STATIC, L" Plugin version: ", 2, 104},
    {L_, K::STATIC, L"Multi Object Mode:", 2, 104},
    {1020, K::COMBOBOX, L"", 2, 104},
    {1970, K::BUTTON, L"", 91, 15},
    {1030, K::BUTTON, L"Orig", 2, 34},
    {1040, K::BUTTON, L"Aligned", 36, 34},
    {1050, K::BUTTON, L"Packed", 70, 34},
    {1060, K::BUTTON, L"Aligned", 2, 52},
    {1070, K::BUTTON, L"Packed", 54, 52},
    {1080, K::BUTTON, L"Align Similar UVs", 2, 89},
    {19980, K::BUTTON, L"", 91, 15},
    {1090, K::BUTTON, L"Pack UVs", 2, 104},
    {1100, K::CHECKBOX, L" Render Result", 2, 89},
    {1990, K::BUTTON, L"", 91, 15},
    {1110, K::CHECKBOX, L" Always Show Summary", 2, 104},
    {1120, K::BUTTON, L"Save Preset", 2, 52},
    {1130, K::BUTTON, L"Open Preset", 54, 52},
    {1140, K::BUTTON, L"Reset To Defaults", 2, 104},
    {1150, K::BUTTON, L"Copy From Previous", 2, 104},
};

// The checkbox is 89 wide at x 2 and ends at 91, where the 15-unit button beside it starts, so the
// two span 2 to 106 like one full-width control.
const HostControlTemplate devicesControls[] = {
    {2010, K::LISTBOX, L"", 2, 104},
    {2020, K::CHECKBOX, L" Use All Devices", 2, 89},
    {2030, K::BUTTON, L"", 91, 15},
};

// Each spinner is 8 wide at x 42, right after its 40-unit edit at x 2, and its id is 10 below the
// edit's (3010 with 3020, 3050 with 3060). The fourteen rotation-step buttons are 14 wide from x 2
// in steps of 14; x restarts at 2 after the seventh, whose right edge is 100.
const HostControlTemplate basicControls[] = {
    {L_, K::STATIC, L"Map Channel:", 2, 104},
    {3020, K::EDIT, L"", 2, 40},
    {3010, K::SPINNER, L"", 42, 8},
    {L_, K::STATIC, L"Thread Count:", 2, 104},
    {3030, K::SLIDER, L"", 2, 76},
    {3040, K::EDIT, L"", 80, 26},
    {L_, K::STATIC, L"Margin:", 2, 104},
    {3060, K::EDIT, L"", 2, 40},
    {3050, K::SPINNER, L"", 42, 8},
    {L_, K::STATIC, L"Precision:", 2, 104},
    {3070, K::SLIDER, L"", 2, 76},
    {3080, K::EDIT, L"", 80, 26},
    {3090, K::CHECKBOX, L" Rotation Enable", 2, 104},
    {3100, K::CHECKBOX, L" Pre-Rotation Disable", 2, 104},
    {L_, K::STATIC, L"Rotation Step:", 2, 104},
    {3110, K::SLIDER, L"", 2, 76},
    {3120, K::EDIT, L"", 80, 26},
    {L_, K::STATIC, L"Set:", 2, 104},
    {3130, K::BUTTON, L"1", 2, 14},
    {3131, K::BUTTON, L"2", 16, 14},
    {3132, K::BUTTON, L"3", 30, 14},
    {3133, K::BUTTON, L"5", 44, 14},
    {3134, K::BUTTON, L"6", 58, 14},
    {3135, K::BUTTON, L"9", 72, 14},
    {3136, K::BUTTON, L"10", 86, 14},
    {3137, K::BUTTON, L"15", 2, 14},
    {3138, K::BUTTON, L"18", 16, 14},
    {3139, K::BUTTON, L"30", 30, 14},
    {3140, K::BUTTON, L"45", 44, 14},
    {3141, K::BUTTON, L"60", 58, 14},
    {3142, K::BUTTON, L"90", 72, 14},
    {3143, K::BUTTON, L"180", 86, 14},
};

// Each slider ends at 78 and its edit runs from 80 to 106. The checkboxes that have a button
// beside them are 89 wide, so that the button can start at 91.
const HostControlTemplate advancedControls[] = {
    {L_, K::STATIC, L"Selection Mode:", 2, 104},
    {4010, K::COMBOBOX, L"", 2, 104},
    {4970, K::BUTTON, L"", 91, 15},
    {L_, K::STATIC, L"Packing Mode:", 2, 104},
    {4020, K::COMBOBOX, L"", 2, 104},
    {L_, K::STATIC, L"Tile Count:", 2, 104},
    {4030, K::SLIDER, L"", 2, 76},
    {4040, K::EDIT, L"", 80, 26},
    {L_, K::STATIC, L"Tiles In Row:", 2, 104},
    {4050, K::SLIDER, L"", 2, 76},
    {4060, K::EDIT, L"", 80, 26},
    {4080, K::CHECKBOX, L" Fixed Scale", 2, 89},
    {4980, K::BUTTON, L"", 91, 15},
    {L_, K::STATIC, L"Fixed Scale Strategy:", 2, 104},
    {4100, K::COMBOBOX, L"", 2, 104},
    {4090, K::CHECKBOX, L" Normalize Islands", 2, 89},
    {4990, K::BUTTON, L"", 91, 15},
    {L_, K::STATIC, L"Similarity Threshold", 2, 104},
    {4110, K::SLIDER, L"", 2, 76},
    {4120, K::EDIT, L"", 80, 26},
};

// This rollup starts with a 15-unit button at x 91 before its first label, and a second such
// button follows the method combobox.
const HostControlTemplate pixel_marginControls[] = {
    {12990, K::BUTTON, L"", 91, 15},
    {L_, K::STATIC, L"Pixel Margin", 2, 104},
    {12010, K::SLIDER, L"", 2, 76},
    {12020, K::EDIT, L"", 80, 26},
    {L_, K::STATIC, L"Pixel Padding", 2, 104},
    {12030, K::SLIDER, L"", 2, 76},
    {12040, K::EDIT, L"", 80, 26},
    {L_, K::STATIC, L"Method:", 2, 104},
    {12050, K::COMBOBOX, L"", 2, 104},
    {12950, K::BUTTON, L"", 91, 15},
    {L_, K::STATIC, L"Adjustment Time (s)", 2, 104},
    {12060, K::SLIDER, L"", 2, 76},
    {12070, K::EDIT, L"", 80, 26},
};

// Like the pixel margin rollup, this one opens with a 15-unit button at x 91 ahead of its label.
const HostControlTemplate groupingControls[] = {
    {11010, K::BUTTON, L"", 91, 15},
    {L_, K::STATIC, L"Grouping Method:", 2, 104},
    {11020, K::COMBOBOX, L"", 2, 104},
    {L_, K::STATIC, L"Grouping Compactness", 2, 104},
    {11030, K::SLIDER, L"", 2, 76},
    {11040, K::EDIT, L"", 80, 26},
};

// Every control here is either full width or one half of a slider and edit pair.
const HostControlTemplate lockingControls[] = {
    {L_, K::STATIC, L"Lock Overlapping:", 2, 104},
    {13010, K::COMBOBOX, L"", 2, 104},
    {L_, K::STATIC, L"Lock Distance", 2, 104},
    {13020, K::SLIDER, L"", 2, 76},
    {13030, K::EDIT, L"", 80, 26},
    {13040, K::CHECKBOX, L" Lock Islands By Material ID", 2, 104},
};

// Two 15-unit buttons sit side by side at x 76 and 91, so the checkbox is narrowed to 74 units: 2
// + 74 = 76, and 91 + 15 = 106.
const HostControlTemplate heuristicControls[] = {
    {5010, K::CHECKBOX, L" Enable Heuristic", 2, 74},
    {5990, K::BUTTON, L"", 76, 15},
    {5980, K::BUTTON, L"", 91, 15},
    {L_, K::STATIC, L"Search Time (s)", 2, 104},
    {5020, K::SLIDER, L"", 2, 76},
    {5030, K::EDIT, L"", 80, 26},
    {L_, K::STATIC, L"Max Wait Time (s)", 2, 104},
    {5040, K::SLIDER, L"", 2, 76},
    {5050, K::EDIT, L"", 80, 26},
    {5060, K::CHECKBOX, L" Advanced Heuristic", 2, 104},
};

// Width and height each get a slider and edit pair. Only the first checkbox is shortened to 89
// units, which leaves room for a 15-unit button.
const HostControlTemplate textureControls[] = {
    {6010, K::CHECKBOX, L" Lock Dimensions", 2, 89},
    {6990, K::BUTTON, L"", 91, 15},
    {L_, K::STATIC, L"Texture Width", 2, 104},
    {6020, K::SLIDER, L"", 2, 76},
    {6030, K::EDIT, L"", 80, 26},
    {L_, K::STATIC, L"Texture Height", 2, 104},
    {6040, K::SLIDER, L"", 2, 76},
    {6050, K::EDIT, L"", 80, 26},
    {6060, K::CHECKBOX, L" Adjust UV Map To Texture", 2, 104},
};

// Rows of edit and spinner pairs, with each spinner's id 10 below its edit's (7010 for 7020). This
// is the one table that dialogTemplates gives a width of 110 units.
const HostControlTemplate packing_boxControls[] = {
    {L_, K::STATIC, L"Tile (X, Y):", 2, 104},
    {7020, K::EDIT, L"", 2, 40},
    {7010, K::SPINNER, L"", 42, 8},
    {7040, K::EDIT, L"", 2, 40},
    {7030, K::SPINNER, L"", 42, 8},
    {7050, K::BUTTON, L"Set Tile", 2, 104},
    {L_, K::STATIC, L"Corner 1:", 2, 104},
    {7070, K::EDIT, L"", 2, 40},
    {7060, K::SPINNER, L"", 42, 8},
    {7090, K::EDIT, L"", 2, 40},
    {7080, K::SPINNER, L"", 42, 8},
    {L_, K::STATIC, L"Corner 2:", 2, 104},
    {7110, K::EDIT, L"", 2, 40},
    {7100, K::SPINNER, L"", 42, 8},
    {7130, K::EDIT, L"", 2, 40},
    {7120, K::SPINNER, L"", 42, 8},
};

// The labels start with the texts the rollup shows until it is filled.
const HostControlTemplate statisticsControls[] = {
    {8010, K::STATIC, L"Total area: ---", 2, 104},
    {8020, K::STATIC, L"    Overlapping: ---", 2, 104},
    {8030, K::STATIC, L"    Outside packing area: ---", 2, 104},
    {8110, K::COMBOBOX, L"", 2, 104},
    {8120, K::STATIC, L"Iteration count: ---", 2, 104},
    {8130, K::STATIC, L"Total packing time: ---", 2, 104},
    {8140, K::STATIC, L"Average iteration time: ---", 2, 104},
    {8210, K::COMBOBOX, L"", 2, 104},
    {8230, K::STATIC, L"Result: ---", 2, 104},
    {8220, K::STATIC, L"Area: ---", 2, 104},
    {8240, K::STATIC, L"    Overlapping: ---", 2, 104},
    {8250, K::STATIC, L"    Outside packing area: ---", 2, 104},
};

// The whole rollup is one full-width static that starts with no text.
const HostControlTemplate errorControls[] = {
    {10010, K::STATIC, L"", 2, 104},
};

// Takes the control count N from the array's own type. An entry added to a table or removed from
// it therefore changes the count along with it, and no count has to be kept by hand.
template <std::size_t N> constexpr HostDialogTemplate dialog(int id, int width, const HostControlTemplate (&controls)[N])
{
    return HostDialogTemplate{id, width, controls, N};
}

// One entry per rollup, pairing its resource id with a width and its control table. Every width is
// 108 except the packing box's, which is 110.
const HostDialogTemplate dialogTemplates[] = {
    dialog(IDD_OPERATORS, 108, operatorsControls),
    dialog(IDD_DEVICES, 108, devicesControls),
    dialog(IDD_BASIC, 108, basicControls),
    dialog(IDD_ADVANCED, 108, advancedControls),
    dialog(IDD_PIXEL_MARGIN, 108, pixel_marginControls),
    dialog(IDD_GROUPING, 108, groupingControls),
    dialog(IDD_LOCKING, 108, lockingControls),
    dialog(IDD_HEURISTIC, 108, heuristicControls),
    dialog(IDD_TEXTURE, 108, textureControls),
    dialog(IDD_PACKING_BOX, 110, packing_boxControls),
    dialog(IDD_STATISTICS, 108, statisticsControls),
    dialog(IDD_ERROR, 108, errorControls),
};

} // namespace

HOST_DIALOG_TEMPLATES(dialogTemplates)
