// All state of one engine operation and its driver. The operation bodies are member functions;
// the pack run, the packer threads and the preview window see the context through the small
// interface of the pack search (PackContextT) and read its settings, parameters and cancel flag.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/core/connection_manager.h"
#include "engine/devices/device_desc.h"
#include "engine/islands/island_set.h"
#include "engine/pack/pack_context.h"
#include "engine/pack/pack_input.h"
#include "engine/params/nel_params.h"
#include "engine/params/operation_settings.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/window_factory.h"
#include "engine/topology/topology_analysis.h"
#include "engine/topology/topology_options.h"

#include <nelcore/operation_input.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nelcore
{

struct PackSolutionT;

class OperationContextT final : public PackContextT
{
public:
    // Builds the settings and the parameters (which throw what OperationSettingsT and
    // createOperationParams throw, before any thread starts), then starts the message thread.
    explicit OperationContextT(const NelOperationInputT& input);
    // Closes the preview window first, since its close callback reaches into the context; then
    // the members go in reverse order, the message thread (stopped if still running) near last.
    ~OperationContextT();

    OperationContextT(const OperationContextT&) = delete;
    OperationContextT& operator=(const OperationContextT&) = delete;

    // Runs the operation: prepares what the opcode needs, calls its body and maps every failure to
    // a NEL_ERRORCODE. Always ends with progress DONE and a drained message queue. Never throws.
    int run();
    // Why run ended with GENERAL_ERROR, for the user: the text of the runtime error that ended the
    // operation, "out of memory" for an allocation failure; empty when that failure had no text
    // (the engine's own exceptions, logic errors) or the operation did not fail.
    const std::string& failureText() const { return m_FailureText; }

    // Sets the cancel flag; any thread, any time.
    void cancel() override { m_CancelFlag.cancel(); }
    bool isCancelled() const override { return m_CancelFlag.isCancelled(); }
    const CancelFlagT& cancelFlag() const override { return m_CancelFlag; }

    const OperationSettingsT& settings() const override { return m_Settings; }
    const NelParams& params() const override { return *m_Params; }
    // Tests adjust a parameter after the context has converted the record.
    NelParams& params() { return *m_Params; }
    const DeviceListT& devices() const override { return m_DeviceDescs; }
    // Tests put devices of their own in the list.
    DeviceListT& devices() { return m_DeviceDescs; }
    ConnectionManagerT& connection() override { return m_Connection; }
    PackInputT& packInput() override { return m_PackInput; }
    TopologyOptionsT& topologyOptions() { return m_TopologyOptions; }
    // The topology of the record's UV data; exists once the driver (or a test) has analysed it.
    const TopologyAnalysisT& topology() const { return *m_Topology; }
    // The operation's islands; exist once the driver (or makeIslandSet) has made them.
    IslandSetT& islandSet() { return *m_IslandSet; }
    // Replaces the island set by a new empty one for the parameters.
    void makeIslandSet();
    // The islands' flags of the current pack input (null before prepareIslands); resetIslandFlags
    // gives it count zeros.
    std::vector<int>* islandFlags() { return m_IslandFlags.get(); }
    void resetIslandFlags(std::size_t count) { m_IslandFlags = makeFlagVector(count, 0); }
    // The area the last measuring pass found; -1 before one ran.
    double lastArea() const { return m_LastArea; }
    // The preview window the context keeps, or null; keepRenderer replaces (closes) it.
    RendererT* renderer() const { return m_Renderer.get(); }
    void keepRenderer(std::unique_ptr<RendererT> renderer) { m_Renderer = std::move(renderer); }
    // For tests: the factory of every later preview window, to draw without a display.
    void setWindowFactoryForTest(std::shared_ptr<const WindowFactoryT> factory)
    {
        m_WindowFactory = std::move(factory);
    }

    // Operation bodies, one per opcode; each returns a NEL_ERRORCODE and throws the engine
    // exceptions that run maps to result codes.
    int reportVersion();
    int pack();
    int overlapCheck();
    int measureArea();
    int validateUvs();
    int selectSimilar();
    int alignSimilar();
    int getIslandsMetadata();
    int displayUvs();

    // A new preview window for the view name (a string literal) over this operation's parameters
    // and topology, showing at least `box`, made by m_WindowFactory; owned by the caller. The
    // topology must exist.
    std::unique_ptr<RendererT> makeRenderer(const char* viewName, const BoxT& box) const;

    // The flag vector of an operation: count ints, each equal to value.
    static std::unique_ptr<std::vector<int>> makeFlagVector(std::size_t count, int value)
    {
        return std::make_unique<std::vector<int>>(count, value);
    }

    // The close callback of the windows the context keeps: cancels the operation `context` points
    // to, so that closing such a window, for any reason, stops the operation.
    static void cancelOperation(void* context) { static_cast<OperationContextT*>(context)->cancel(); }

    // Reports islands that make the operation fail: the message (with locked islands named by
    // their source islands) and, when the record asks for it and the topology exists, progress
    // RENDER_PRESENTATION and the "Invalid islands" window, which holds the operation until the
    // user closes it. The caller throws InvalidIslandsErrorT right after.
    void reportInvalidIslands(int kind, int paramIndex, const std::vector<int>& islands) override;

    // Builds the pack input from the island set (forPack: with the island order and groups) and
    // gives m_IslandFlags one zero per pack input island. Islands that cannot be prepared are
    // reported (INVALID_TOPOLOGY) and end the operation with InvalidIslandsErrorT.
    void prepareIslands(bool forPack);
    // Builds the solution's interface records (IslandSetT::fillSolution) and sends them as a pack
    // solution message. Throws std::out_of_range for a placement outside the island set.
    void applySolution(PackSolutionT& solution) override;
    // Shows the solution in the window the context keeps: the one open under the view name (a
    // string literal), else a new one that replaces (closes) the old and whose closing cancels the
    // operation. With wait it returns when the user has closed the window. islandFlags may be
    // null. Throws what fillSolution and the window throw; needs the topology.
    void renderSolution(const char* viewName, PackSolutionT& solution, const std::vector<int>* islandFlags,
                        bool wait) override;
    // Writes the id of every group found by similarity into the topology's metadata of every
    // source island behind the group's islands. Islands outside the topology are skipped.
    void propagateGroupIds(const IslandGroupMapT& groups) override;
    // Flags the islands of a pack solution in m_IslandFlags: with checkOverlaps (after progress
    // OVERLAP_CHECK) ISLAND_FLAG_OVERLAPPING on every placed island that overlaps another (or a
    // static island, which is flagged too), with checkBox ISLAND_FLAG_OUTSIDE_TARGET_BOX on every
    // placed island not inside the box it was packed into. Throws std::out_of_range for a
    // placement outside the pack input or the flags.
    void flagPackedIslands(const PackSolutionT& solution, bool checkOverlaps, bool checkBox);

private:
    OperationSettingsT m_Settings;
    std::unique_ptr<NelParams> m_Params;
    DeviceListT m_DeviceDescs;
    const NelOperationInputT* m_pInput;
    ConnectionManagerT m_Connection;
    // Bound to this context for the whole operation; prepareIslands fills it.
    PackInputT m_PackInput;
    std::unique_ptr<IslandSetT> m_IslandSet;
    std::unique_ptr<TopologyAnalysisT> m_Topology;
    std::unique_ptr<std::vector<int>> m_InvalidIslands;
    std::unique_ptr<std::set<int>> m_InvalidFaces;
    // Makes every preview window of the operation; tests replace it to draw without a display.
    std::shared_ptr<const WindowFactoryT> m_WindowFactory;
    std::unique_ptr<RendererT> m_Renderer;
    std::unique_ptr<std::vector<int>> m_IslandFlags;
    double m_LastArea;
    TopologyOptionsT m_TopologyOptions;
    CancelFlagT m_CancelFlag;
    std::string m_FailureText;

    // Called while run handles the failure that gives GENERAL_ERROR: keeps its text (see
    // failureText).
    void keepFailureText() noexcept;
    // Run step 4 after its checks: analyses the topology of the record's UV data, sends the
    // islands and rejects islands whose faces disagree in an island parameter.
    void analyseTopology();
    // Fills the island set from the topology, collecting islands of invalid topology in
    // m_InvalidIslands and, when validateFaces is set, invalid faces in m_InvalidFaces.
    void processTopology(bool validateFaces);
};

} // namespace nelcore
