// The modifier: the options, the packing devices the engine reported at creation and the
// per-object snapshots it evaluates objects with.
#pragma once

#include "plugin/operation/benchmark_record.h"
#include "plugin/ui/combo_option.h"
#include "nel_mod_data.h"
#include "plugin/options/packer_options.h"

#include <hostsdk/interface.h>
#include <hostsdk/modifier.h>

#include <array>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nelmora
{

// The modifier's copy of one packing device the engine reported.
struct DeviceRecordT
{
    std::string id;     // UTF-8; handed back to the engine as m_pDeviceId
    std::wstring name;  // display name
    bool supported = false;
    bool supportsGroupsTogether = false;
};

class OpExecutorT;
class RollupStateT;
struct OperationSummaryT;
class NelModCommandsT;

} // namespace nelmora

class NelModT : public Modifier
{
public:
    // Default options with the machine's processor count as thread count, then the engine's
    // version query (run synchronously on the calling thread). A failing query does not fail the
    // constructor: it is reported with reportError and leaves the modifier not ready.
    NelModT();
    ~NelModT() override;

    NelModT(const NelModT&) = delete;
    NelModT& operator=(const NelModT&) = delete;

    // Identity.
    Class_ID ClassID() override;
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    void GetClassName(std::wstring& name) override;
    const wchar_t* GetObjectName() override;

    // The modifier's answers to the pipeline: evaluated every time (NEVER), reads topology,
    // geometry, texture map, material, selection and global material, changes the texture map,
    // takes any object.
    Interval LocalValidity(TimeValue t) override;
    ChannelMask ChannelsUsed() override;
    ChannelMask ChannelsChanged() override;
    Class_ID InputType() override;

    // One reference slot (0), meant for a parameter block the modifier never makes itself.
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    // Clears reference 0 when its target is deleted; answers REF_SUCCEED to everything.
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID partID,
                               RefMessage message, BOOL propagate) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    // String 4 of the module, which the table lacks: empty.
    std::wstring SubAnimName(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override;
    // Reference 0 when it is a parameter block with id `id`, else null.
    IParamBlock2* GetParamBlockByID(short id) override;

    // A new modifier (with its own engine query) holding this one's options; a device index that
    // does not name one of the new modifier's devices becomes 0. Reference 0 is cloned through
    // `remap`.
    ReferenceTarget* Clone(RemapDir& remap) override;

    // On a change below the modifier: a topology, texture-map or selection change drops the
    // object's original UV snapshot; a topology, geometry, material or global-material change
    // drops its mesh snapshot. Results stay until ModifyObject finds they no longer fit.
    void NotifyInputChanged(const Interval& changeInt, PartID partID, RefMessage message, ModContext* mc) override;

    // Reads the snapshots the object's data lacks, drops results that no longer fit its UV
    // topology and writes the packed (else aligned) result into the map channel. Objects pass
    // unchanged while the modifier is not ready, and when they are not mappable or neither a mesh
    // nor convertible to one (those get no local data). Never throws for an unsupported object.
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;

    // Scene persistence of the options: a version chunk and the option chunk of the current
    // revision. Answers IO_OK, the result of the write that failed, or IO_ERROR when anything
    // else failed (the scene then lacks the options).
    IOResult Save(ISave* isave) override;
    // Reads the options of any supported revision into a copy that replaces the options only
    // once read completely; a device index that names no device becomes 0 and a thread count
    // that is negative or above the processor count becomes the processor count. Failures are
    // reported with reportError: an I/O error answers its result, refused data (wrong chunk,
    // enumeration out of range, unsupported version) answers IO_OK with the options unchanged,
    // anything else IO_OK too.
    IOResult Load(ILoad* iload) override;
    // Scene persistence of one object's data (a NelModDataT): a version chunk and one chunk per
    // UV snapshot. Data of another type gets the version chunk alone. Answers as Save.
    IOResult SaveLocalData(ISave* isave, LocalModData* data) override;
    // Makes a new NelModDataT, hands it to the host through `data` before reading, and reads the
    // UV snapshots of either local-data revision into it; a snapshot replaces the record's only
    // once read completely. Failures are reported with reportError and answered like Load's,
    // except that a failure other than a std::runtime_error answers IO_ERROR. Null `data`:
    // IO_ERROR.
    IOResult LoadLocalData(ILoad* iload, LocalModData** data) override;

    // The command panel: the host starts (Begin) and stops (End) editing the modifier. Begin adds
    // the eleven rollups of a ready modifier (else the Error rollup) and refreshes them from the
    // options; End removes them. Both notify the dependents and set or clear A_MOD_BEING_EDITED.
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
    // The control interfaces, info-icon tooltips and icons of the modifier's rollups.
    nelmora::RollupStateT& rollupState() { return *m_pRollupState; }
    // The descriptor of combo box `comboId`; throws std::out_of_range for an id of no descriptor.
    nelmora::ComboOptionT& comboOption(int comboId);
    // The map channel chosen in Basic Options: nothing when it equals mapChannel; else, after the
    // user confirms, every object's data goes and the host evaluates the modifier again on the new
    // channel. No puts the old channel back into the spinner.
    void changeMapChannel(int channel);
    // "Open Preset" and "Save Preset": the host's file dialogs, then loadPreset (with a refresh
    // of every rollup on success) or the save with "Preset saved" or an error box.
    void openPreset();
    void savePresetAs();

    // The modifier's published functions (FP_INTERFACE_ID): the commands of its Operators rollup
    // by name. Any other id: null.
    void* GetInterface(ULONG id) override;

    // Runs operation `opcode` (OP_PACK or OP_ALIGN_SIMILAR with displayIndex -1, OP_DISPLAY_UVS
    // with 0, 1 or 2) over the selected objects that carry the modifier and have its data:
    // together or one after the other (multiObjectPackMode), after the pre-operation warnings;
    // then the summary, the benchmarks and the Statistics rollup, and a change notification of
    // the channels the operation changed. Failures end in a message box; an engine the user halted
    // is cancelled and its executor kept until the engine has ended. Does nothing while the
    // modifier is not ready. Never throws.
    void runOperation(int opcode, int displayIndex) noexcept;
    // Rebuilds the target list: the records of the selected nodes whose pipeline holds this
    // modifier and whose ModContext has data, each record once, in the host's node order. Each
    // record learns its node.
    void collectTargets();
    const std::list<nelmora::NelModDataT*>& targets() const { return m_TargetList; }
    // Calls `visit` for every (node, ModContext) of this modifier: nodes in the order of its
    // dependents, the ModContext found first from the node's world-space derived object, else
    // from its object reference when that is a derived object.
    void forEachModContext(const std::function<void(INode*, ModContext*)>& visit);
    // Resets the targets' results; drops the summary and the benchmarks; both statistics rows 0.
    void clearResults();
    // Asks Yes/No when the options make the run long or doubtful (see preOperationWarningText);
    // throws nelmora::AbortOperationExceptionT when the user answers anything but Yes.
    void showPreOperationWarnings(const nelmora::OpExecutorT& executor);

    // Writes the summary's report and shows it when alwaysShowSummary is on or the run needs the
    // user's attention. Throws std::runtime_error when a result cannot be described.
    void showSummary(nelmora::OperationSummaryT& summary);
    // Replaces the Statistics rollup page (when the modifier has one) by a new one showing the
    // last run, keeping its place and its open or closed state.
    void refreshStatistics();
    // The page of the Statistics rollup; null while the modifier's panel is not shown.
    HWND statisticsRollup() const { return m_hStatistics; }
    void setStatisticsRollup(HWND page) { m_hStatistics = page; }
    // The summary of the last run; null before a run or after clearResults.
    const nelmora::OperationSummaryT* summary() const { return m_pSummary.get(); }
    const std::vector<nelmora::BenchmarkRecordT>& benchmarks() const { return m_Benchmarks; }
    // The rows selected in the Statistics rollup's device and object lists.
    int& selectedDeviceRow() { return m_SelectedDeviceRow; }
    int& selectedObjectRow() { return m_SelectedObjectRow; }

    // Option commands.
    // Takes over the options (all but mapChannel and deviceIndex) of the first modifier of this
    // class that findPreviousModifier finds for a selected node; true when one was found, else a
    // warning box and false.
    bool copyFromPrevious();
    // The second modifier of this class from the top of the node's modifier stack, whichever one
    // is edited (so it may be this one); null when the stack holds fewer than two or the node has
    // no stack.
    NelModT* findPreviousModifier(INode* node);
    // After the user confirms: every option back to its default (mapChannel and deviceIndex stay),
    // the processor count as thread count, and "Reset successful" on the prompt line. True when
    // the options were reset; false when the user declined or the reset failed.
    bool resetToDefaults();
    // After the user confirms: drops UV snapshot `index` (SNAPSHOT_ALIGNED or SNAPSHOT_PACKED;
    // SNAPSHOT_ORIGINAL is read again from the object) of every target and notifies the host of
    // the texture-map change. An index outside 0..2 does nothing. True when the snapshots were
    // dropped (also for targets that had none); false when the user declined, no target has data,
    // the modifier is not ready or the discard failed.
    bool discardUvs(int index);
    // Loads preset file `path` into the options: "Preset loaded" on the prompt line, or an error
    // box with the failure's text.
    void loadPreset(const std::wstring& path);

    // Makes the executors of runOperation (tests put scripted ones in); createOpExecutor by
    // default.
    using ExecutorFactoryT = std::function<std::unique_ptr<nelmora::OpExecutorT>(NelModT*, int, int)>;
    void setExecutorFactory(ExecutorFactoryT factory) { m_ExecutorFactory = std::move(factory); }

    // Records a fatal error: only the first of a modifier counts. The modifier stops being ready
    // and keeps the error text; the text is shown in an error box owned by the host's main window
    // unless a box was already shown in the current scene. Never throws.
    void reportError(const std::string& message) noexcept;

    // Asks the user whether to halt an engine that has said nothing for a long time, in a Yes/No
    // warning box owned by the host's main window. Throws nelmora::HangDetectedExceptionT on Yes;
    // returns on No.
    void askHaltOnHang();
    // True when a key-down of the Escape key waits in the UI thread's queue; that message is
    // removed. Never waits; other messages stay queued (key presses keep their order among
    // themselves).
    bool isEscapePressed();

    // Keeps an executor whose engine the user halted (HangDetectedExceptionT): the engine was
    // asked to stop and may still read the executor's input, so the executor stays until the
    // modifier goes. The modifier's destructor waits a short while for such engines; one that
    // still runs then is left to the process (abandonExecutor). Executors whose engine has ended
    // meanwhile are destroyed now.
    void retainHaltedExecutor(std::unique_ptr<nelmora::OpExecutorT> executor);
    std::size_t haltedExecutorCount() const { return m_HaltedExecutors.size(); }

    // The host's interface; null only when the host gave none.
    Interface8* hostInterface() const { return m_pInterface; }
    // The host's main window, owner of every message box and file dialog; null without a host
    // interface.
    HWND mainWindow() const { return m_pInterface != nullptr ? m_pInterface->GetMainHWnd() : nullptr; }

    bool isReady() const { return m_Ready; }
    // UTF-8; empty until reportError.
    const std::string& errorText() const { return m_ErrorText; }

    nelmora::PackerOptionsT& options() { return m_Options; }
    const nelmora::PackerOptionsT& options() const { return m_Options; }
    // The packing devices in the engine's order (the CPU first); empty when the query failed.
    const std::vector<nelmora::DeviceRecordT>& devices() const { return m_Devices; }
    // The id of the device at deviceIndex; empty when the index names none.
    std::string selectedDeviceId() const;
    int processorCount() const { return m_ProcessorCount; }
    const std::array<nelmora::ComboOptionT, 7>& comboOptions() const { return m_Combos; }

protected:
    void SetReference(int i, RefTargetHandle target) override;

private:
    // Runs the report-version operation on the calling thread and keeps the device list of its
    // version message. Throws std::runtime_error "Could not determine packer version" when the
    // operation fails or sends no version message.
    void queryEngine();
    // Tells the dependents, with the interval (t, t) and every part, that editing begins or ends.
    void notifyEditing(TimeValue t, RefMessage first, RefMessage second);

    bool m_Ready = true;
    std::string m_ErrorText;
    Interface8* m_pInterface = nullptr;
    nelmora::PackerOptionsT m_Options;
    std::vector<nelmora::BenchmarkRecordT> m_Benchmarks;
    int m_SelectedDeviceRow = 0;
    int m_SelectedObjectRow = 0;
    std::list<nelmora::NelModDataT*> m_TargetList; // not owned
    std::set<nelmora::NelModDataT*> m_TargetSet;   // not owned
    std::vector<nelmora::DeviceRecordT> m_Devices;
    int m_ProcessorCount = 0;
    std::array<nelmora::ComboOptionT, 7> m_Combos;
    RefTargetHandle m_pReference0 = nullptr;
    std::vector<std::unique_ptr<nelmora::OpExecutorT>> m_HaltedExecutors;
    std::unique_ptr<nelmora::OperationSummaryT> m_pSummary;
    HWND m_hStatistics = nullptr;
    ExecutorFactoryT m_ExecutorFactory;
    std::unique_ptr<nelmora::NelModCommandsT> m_pCommands;
    std::unique_ptr<nelmora::RollupStateT> m_pRollupState;
};
