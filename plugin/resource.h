// Ids of the module's resources.
#pragma once

// String table.
#define IDS_LIB_DESCRIPTION 1
#define IDS_CATEGORY 2
#define IDS_CLASS_NAME 3
// Asked for as the modifier's sub-animatable name; not in the table.
#define IDS_PARAMS 4
#define IDS_STATISTICS_TITLE 32

// Dialogs.
#define IDD_STATISTICS 31
