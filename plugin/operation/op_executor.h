// Operation executors: one engine operation (Pack, Align Similar, Display UVs) carried out for the
// modifier over a list of objects. A run picks each object's source and target UV snapshot,
// validates the options, fills the engine's input record, runs the engine on an operation runner,
// pumps its messages on the UI thread, turns the engine's result into an object status and applies
// the placements the engine sent.
#pragma once

#include "benchmark_record.h"
#include "plugin/modifier/nel_mod_data.h"
#include "operation_runner.h"
#include "plugin/options/packer_options.h"

#include <nelcore/messages.h>
#include <nelcore/operation_input.h>
#include <nelcore/placed_uv.h>
#include <nelcore/uv_data.h>

#include <hostsdk/geom.h>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class NelModT;

namespace nelmora
{

// One row of objectStatusTable.
struct ObjectStatusT
{
    const wchar_t* shortText;
    const wchar_t* longText;
    bool applied; // the run's placements are written to the object's snapshots
    bool error;   // the summary counts the object as failed
};

// One row per OBJECT_STATUS value, 0 (SUCCESS) to 13 (NOT_RUN).
extern const std::array<ObjectStatusT, 14> objectStatusTable;

// The row of `status`; the GENERAL_ERROR row for a value outside the table.
const ObjectStatusT& objectStatusRow(int status);

// Ends a run that has nothing to do; never shown to the user.
class AbortOperationExceptionT : public std::exception
{
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The placement of one island: its record and how the run's UVs relate to the engine's frame.
// Kept as the record rather than a float host matrix, whose sums of large values would round a
// small island placed at a large scale onto a coarse grid.
struct IslandTransformT
{
    nelcore::PlacedIslandT placement;
    float aspectRatio;
    bool adjustedToTexture;

    // In the order of the engine's islands message.
    int islandIndex() const { return placement.record().m_IslandIndex; }
};

class OpExecutorT;

// Keeps an executor whose engine ignored every request to stop for the rest of the process: the
// engine thread may still read the executor's input and hand messages to its runner, so neither
// may go, and joining the thread could block forever. The process ends the thread.
void abandonExecutor(std::unique_ptr<OpExecutorT> executor);

// The object status of an engine result: the same number for 0 and 2 to 11, GENERAL_ERROR for
// anything else.
int statusFromResult(int engineResult);

class OpExecutorT
{
public:
    // The monotonic clock of the message pump (the hang timer and the status-line throttle).
    using ClockT = std::function<std::chrono::steady_clock::time_point()>;

    // Destroys the runner of the last run first: that cancels its operation and waits for its end,
    // so the engine never outlives the input record and arrays it reads.
    virtual ~OpExecutorT();

    OpExecutorT(const OpExecutorT&) = delete;
    OpExecutorT& operator=(const OpExecutorT&) = delete;

    // Picks the record's source snapshot (and target snapshot where the operation writes one);
    // false when the record has no snapshot the operation can read.
    virtual bool acceptObject(NelModDataT& record) = 0;
    // The status of a record that acceptObject refused.
    virtual int refusedStatus(const NelModDataT&) const { return nelcore::NO_UVS; }
    // The host channels a run changes (the texture-map channel for Pack and Align Similar).
    virtual int channelsChanged() const { return 0; }
    virtual bool usesGrouping() const { return false; }
    virtual bool selectedOnly() const { return false; }
    virtual bool packToOthers() const { return false; }
    virtual bool lockByMaterialId() const { return false; }
    virtual bool heuristicEnabled() const { return false; }
    virtual bool needs3dData() const { return false; }
    // Writes the run's placements into the target snapshots when the run's status allows it.
    virtual void applySolutions() {}
    virtual void resetSolutions() {}
    // True when the message was consumed here (the solution appliers take pack solutions).
    virtual bool preHandleMessage(nelcore::NelMessageT& message);
    // Sets the operation's own fields of the input record.
    virtual void fillEngineParams() {}
    // Checks the options before anything runs; throws std::runtime_error with the text for the user.
    virtual void validate() {}

    // One run over `records`, in order. Refused records get NO_UVS; when none is left, or no face
    // is left to send (every record then gets NO_SELECTED_UVS), the run ends silently. Otherwise
    // every record of the run gets a copy of the run's result.
    // Throws the std::runtime_error of validation, input building and message handling (records
    // keep NOT_RUN), and HangDetectedExceptionT when the user halts a silent engine: the engine is
    // then asked to stop, and its runner stays with this executor until the executor is destroyed.
    // Virtual so that tests can script a run.
    virtual void execute(const std::list<NelModDataT*>& records);

    // Steps of a run, public for the modifier and for tests.
    // From now on the options are a copy of the modifier's with every ranged option clamped to
    // its range (clampToPresetRanges) and the thread count to 1 .. the processor count.
    void useClampedOptions();
    // Time points := now; run result reset; island face lists emptied; hang check on; placements
    // dropped. Benchmarks and the stop flag stay.
    void resetRun();
    // A fresh input record filled from the options and the selected packing device, then
    // fillEngineParams. Throws std::runtime_error "Could not find a packing device" when
    // deviceIndex names no device of the modifier.
    void initEngineParams();
    // Fills the engine's UV mesh from the run list's source snapshots (engine_input.cpp).
    // Throws std::runtime_error "Data required for grouping not valid", the grouping helpers'
    // errors, and AbortOperationExceptionT after giving every record NO_SELECTED_UVS when no face
    // is left.
    void buildEngineInput();
    // Handles the runner's messages on the calling thread until the operation has ended; see
    // message_pump.cpp. Throws HangDetectedExceptionT and the handlers' std::runtime_error;
    // every message taken from the runner is released either way.
    void pumpMessages(OperationRunnerT& runner);
    // Handles one message (the caller releases it). Throws std::runtime_error "Unexpected
    // message" for a version message and "Undefined message code!" for an unknown code or a
    // pack solution nobody consumed.
    void handleMessage(nelcore::NelMessageT& message);
    // Rebuilds the prompt line from a progress report (throttled to once per 100 ms for the
    // percentage phases). Throws std::runtime_error "Unexpected packing phase encountered" for
    // an unknown phase.
    void reportProgress(const nelcore::NelProgressReportMessageT& message);
    // The face ids of the engine faces at the positions `island` lists; a position outside the
    // engine's face array gives -1 (an id no object owns).
    std::vector<int> collectIslandFaces(const nelcore::ArrayT<int>& island) const;

    // Replaces the pump's clock (tests use a fake one).
    void setClock(ClockT clock) { m_Clock = std::move(clock); }

    // True while the engine of the last run has not ended.
    bool isEngineRunning() const { return m_pRunner && m_pRunner->isRunning(); }
    // Waits at most `limit` for the engine of the last run to end; true when none runs any more.
    bool waitForEngine(std::chrono::milliseconds limit) { return !m_pRunner || m_pRunner->waitForEnd(limit); }
    // Lets the engine thread of the last run go on by itself (see abandonExecutor).
    void detachEngine()
    {
        if (m_pRunner)
        {
            m_pRunner->detachWorker();
        }
    }

    int opcode() const { return m_Opcode; }
    const OperationResultT& runResult() const { return m_RunResult; }
    const std::vector<BenchmarkRecordT>& benchmarks() const { return m_Benchmarks; }
    std::vector<BenchmarkRecordT>& benchmarks() { return m_Benchmarks; }
    bool stopRequested() const { return m_StopRequested; }
    void setStopRequested(bool stop) { m_StopRequested = stop; }
    const std::vector<std::vector<int>>& islandFaces() const { return m_IslandFaces; }
    float aspectRatio() const { return m_AspectRatio; }
    // The input record and UV mesh of the last run.
    const nelcore::NelOperationInputT& input() const { return m_Input; }
    const std::vector<nelcore::UvFaceT>& engineFaces() const { return m_EngineFaces; }
    const std::vector<nelcore::UvVertT>& engineVertices() const { return m_EngineVertices; }

protected:
    // Keeps the modifier and its options (not owned; the modifier outlives the executor).
    OpExecutorT(NelModT* modifier, int opcode, int displayIndex);

    // The id of the modifier's device at deviceIndex. Throws std::runtime_error "Could not find
    // a packing device" when the index names no device.
    const std::string& selectedDeviceId() const;

    NelModT* m_pModifier;
    // The modifier's options until the first run; from then on the run's copy of them.
    PackerOptionsT* m_pOptions;
    // The options of the current run: the modifier's, each brought into its range, since a scene
    // may store any value and an out-of-range one could make the engine work without end.
    PackerOptionsT m_RunOptions;
    int m_Opcode;
    std::vector<nelcore::UvVertT> m_EngineVertices;
    std::vector<nelcore::UvFaceT> m_EngineFaces;
    std::unique_ptr<OperationRunnerT> m_pRunner;
    nelcore::NelOperationInputT m_Input;
    OperationResultT m_RunResult;
    std::vector<std::vector<int>> m_IslandFaces;
    int m_DisplayIndex;
    std::vector<BenchmarkRecordT> m_Benchmarks;
    bool m_HangCheck = true;
    std::chrono::steady_clock::time_point m_Now;
    std::chrono::steady_clock::time_point m_LastStatus;
    std::chrono::steady_clock::time_point m_LastMessage;
    std::list<NelModDataT*> m_RunList; // not owned
    NelModDataT* m_pFirstRecord = nullptr;
    float m_AspectRatio = 1.0f;
    bool m_StopRequested = false;
    // The executor's own copy of the selected device id: the input record points into it, never
    // into the modifier's device list.
    std::string m_DeviceId;
    ClockT m_Clock;
};

// Base of the executors whose engine answer is a pack solution: they turn each island's
// placement into a matrix while the messages arrive and apply them to the target snapshots.
class OpExecutorSolutionApplierT : public OpExecutorT
{
public:
    // With a status whose row has the applied flag, writes every record's target snapshot from its
    // source snapshot and the placements. When a placement names an island the islands message
    // did not have (or one without faces), nothing is written and the status becomes
    // GENERAL_ERROR.
    void applySolutions() override;
    void resetSolutions() override;
    // Consumes pack-solution messages: one IslandTransformT per island solution.
    bool preHandleMessage(nelcore::NelMessageT& message) override;

    const std::vector<IslandTransformT>& placements() const { return m_Placements; }

protected:
    using OpExecutorT::OpExecutorT;

    std::vector<IslandTransformT> m_Placements;
};

// Where a UV point of an island goes, as its placement says, for UVs packed for a texture of width
// over height `aspectRatio`: with adjustUvMapToTexture off, u is first multiplied by the aspect
// ratio (the engine measured it so); then scale, rotation about the pivot, offset, division by the
// divisor and the post offset, in that order; finally u is divided by the aspect ratio.
std::array<float, 2> placedUv(const IslandTransformT& placement, float u, float v);

// True when placement island `islandIndex` can be applied: it names an island of `islandFaces`
// whose face list is not empty and holds no unknown face (-1).
bool isUsablePlacement(int islandIndex, const std::vector<std::vector<int>>& islandFaces);

// The executor of `opcode`: OP_PACK, OP_ALIGN_SIMILAR or OP_DISPLAY_UVS (showing snapshot
// `displayIndex`). Throws std::runtime_error "Invalid operation" for any other opcode.
std::unique_ptr<OpExecutorT> createOpExecutor(NelModT* modifier, int opcode, int displayIndex);

} // namespace nelmora
