// The message pump of an operation on the host's UI thread: the engine's messages in batches,
// the status line, ESC to stop the engine and the question whether to halt an engine that says
// nothing at the start of a run. The pump itself is a member of OpExecutorT (message_pump.cpp).
#pragma once

#include "plugin/common/plugin_exceptions.h"

#include <array>
#include <exception>

namespace nelmora
{

// One row of progressPhaseTable, per NEL_PROGRESS_CODE in code order.
struct ProgressPhaseT
{
    const wchar_t* name;
    int progressKind;  // 0 none, 1 one percentage, 2 one percentage per packing device
    bool endsHangCheck; // a report of this phase shows the engine is alive
};

extern const std::array<ProgressPhaseT, 12> progressPhaseTable;

// One row of islandFlagTable: an island flag the plug-in reports, with the Statistics rollup
// controls that show its counts.
struct IslandFlagT
{
    int flag;              // NEL_ISLAND_FLAG bit
    const wchar_t* name;
    const char* advice;
    int totalControl;      // count over the run
    int objectControl;     // count of the selected object
};

// Row 0 feeds OperationResultT::overlappingIslands, row 1 outsideIslands.
extern const std::array<IslandFlagT, 2> islandFlagTable;

} // namespace nelmora
