// Ids of the module's resources.
#pragma once

// String table.
#define IDS_LIB_DESCRIPTION 1
#define IDS_CATEGORY 2
#define IDS_CLASS_NAME 3
// Asked for as the modifier's sub-animatable name; not in the table.
#define IDS_PARAMS 4
#define IDS_SHOW_HELP 9
#define IDS_OPERATORS_TITLE 12
#define IDS_DEVICES_TITLE 14
#define IDS_BASIC_TITLE 16
#define IDS_ADVANCED_TITLE 18
#define IDS_GROUPING_TITLE 20
#define IDS_LOCKING_TITLE 22
#define IDS_HEURISTIC_TITLE 24
#define IDS_TEXTURE_TITLE 26
#define IDS_PACKING_BOX_TITLE 28
#define IDS_STATISTICS_TITLE 32
#define IDS_ERROR_TITLE 36
#define IDS_PIXEL_MARGIN_TITLE 38

// Icons (16 by 15 pixels).
#define IDI_HELP 7
#define IDI_INFO 8

// Dialogs.
#define IDD_OPERATORS 11
#define IDD_DEVICES 13
#define IDD_BASIC 15
#define IDD_ADVANCED 17
#define IDD_GROUPING 19
#define IDD_LOCKING 21
#define IDD_HEURISTIC 23
#define IDD_TEXTURE 25
#define IDD_PACKING_BOX 27
#define IDD_STATISTICS 31
#define IDD_ERROR 35
#define IDD_PIXEL_MARGIN 37
