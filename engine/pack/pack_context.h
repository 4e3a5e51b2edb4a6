// What the pack search knows of the operation it runs in: the settings it reads, the cancel flag
// that both the user and the pack policies use to end a run, and the reports it sends as it goes.
// The operation context implements it; pack code sees nothing else of the operation.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/core/connection_manager.h"
#include "engine/devices/device_desc.h"
#include "engine/pack/pack_input.h"
#include "engine/params/nel_params.h"
#include "engine/params/operation_settings.h"

#include <vector>

namespace nelcore
{

struct PackSolutionT;

class PackContextT
{
public:
    virtual const NelParams& params() const = 0;
    virtual const OperationSettingsT& settings() const = 0;
    // The packing devices found for the operation.
    virtual const DeviceListT& devices() const = 0;
    // The operation's one pack input, bound to this context.
    virtual PackInputT& packInput() = 0;

    // The cancel flag; any thread, any time.
    virtual const CancelFlagT& cancelFlag() const = 0;
    virtual bool isCancelled() const = 0;
    virtual void cancel() = 0;

    // The operation's message queue: progress, areas and device benchmarks.
    virtual ConnectionManagerT& connection() = 0;
    // Sends the solution's records as a pack solution message. Throws std::out_of_range for a
    // placement outside the island set.
    virtual void applySolution(PackSolutionT& solution) = 0;
    // Shows the solution in the operation's preview window under the view name (a string literal);
    // with wait it returns when the user has closed the window. islandFlags may be null.
    virtual void renderSolution(const char* viewName, PackSolutionT& solution,
                                const std::vector<int>* islandFlags, bool wait) = 0;
    // Reports islands that make the operation fail (INVALID_TOPOLOGY and the like); the caller
    // throws InvalidIslandsErrorT right after.
    virtual void reportInvalidIslands(int kind, int paramIndex, const std::vector<int>& islands) = 0;
    // Writes the id of every group found by similarity back to the source islands behind it.
    virtual void propagateGroupIds(const IslandGroupMapT& groups) = 0;

protected:
    PackContextT() = default;
    PackContextT(const PackContextT&) = default;
    PackContextT& operator=(const PackContextT&) = default;
    ~PackContextT() = default;
};

} // namespace nelcore
