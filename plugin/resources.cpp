// The module's string table. Rollup titles and help texts join it with the rollups.
#include "resource.h"

#include <hostsdk/module_resources.h>

HOST_STRING_TABLE({
    {IDS_LIB_DESCRIPTION, L"Nelmora plugin for 3ds Max"},
    {IDS_CATEGORY, L"UV MODIFIER"},
    {IDS_CLASS_NAME, L"Nelmora"},
    {IDS_STATISTICS_TITLE, L"Statistics"},
})
