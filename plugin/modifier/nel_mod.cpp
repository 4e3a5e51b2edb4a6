/*
 * Implements the UV-packing modifier. The constructor fills the options and asks the engine for
 * its packing devices. Host callbacks copy and invalidate the per-object snapshots kept in
 * NelModDataT. ModifyObject writes the packed or aligned result back into the map channel on each
 * evaluation. The combo descriptors hold pointers into m_Options, so they stay tied to the
 * modifier that built them. reportError is the single path that turns a failure into a modifier
 * that is no longer ready; while not ready, ModifyObject passes objects through unchanged.
 */
#include "nel_mod.h"

#include "plugin/module/module_entry.h"
#include "plugin/module/nel_mod_class_desc.h"
#include "nel_mod_commands.h"
#include "object_access.h"
#include "plugin/operation/op_executor.h"
#include "plugin/operation/operation_runner.h"
#include "plugin/operation/operation_summary.h"
#include "plugin/module/resource.h"
#include "plugin/ui/rollup_controls.h"
#include "plugin/common/text_conversion.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>

#include <hostsdk/win32_messages.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

using nelmora::ComboOptionT;
using nelmora::NelModDataT;

namespace
{

// Which parts of a change below the modifier outdate which snapshot.
constexpr PartID ORIGINAL_SNAPSHOT_PARTS = PART_TOPO | PART_TEXMAP | PART_SELECT;
// A geometry-only change (PART_GEOM) drops the mesh snapshot but keeps the original UV snapshot,
// because it appears only here.
constexpr PartID MESH_SNAPSHOT_PARTS = PART_TOPO | PART_GEOM | PART_MTL | PART_GLOBMTL;

// How long deleting the modifier waits, in all, for the engines the user halted.
constexpr std::chrono::milliseconds HALTED_ENGINE_GRACE(2000);

// Each entry pairs a combo id, which comboOption searches by, with its labelled choices and the
// option field it edits. The fields are addressed through `o`, so `o` must outlive the returned
// array.
std::array<ComboOptionT, 7> makeCombos(nelmora::PackerOptionsT& o)
{
    return {{
        {1020, 1520, {{L"Process Together", 1521}, {L"Process Separately", 1522}}, &o.multiObjectPackMode},
        {4010, 4510, {{L"All UVs", 4511}, {L"Selected UVs", 4512}, {L"Pack To Others", 4513}}, &o.selectionMode},
        {4020, 4520,
         {{L"Single Tile", 4521}, {L"Tiles", 4522}, {L"Groups Together", 4523}, {L"Groups To Tiles", 4524}},
         &o.packingMode},
        {4100, 4600, {{L"Bottom-Top", 4601}, {L"Left-Right", 4602}, {L"Square", 4603}}, &o.fixedScaleStrategy},
        {11020, 11520,
         {{L"Material", 11521}, {L"Object", 11522}, {L"Mesh Parts", 11523}, {L"Similarity", 11524},
          {L"UDIM Tile", 11525}, {L"Material ID", 11526}},
         &o.groupingMethod},
        {13010, 13510, {{L"Disabled", 13511}, {L"Any Part", 13512}, {L"Exact", 13513}}, &o.lockOverlappingMode},
        {12050, 12550, {{L"Adjustment Time (Recommended)", 12551}, {L"Iterative", 12552}}, &o.pixelMarginMethod},
    }};
}

} // namespace

// m_Combos is initialised after m_Options in declaration order, so makeCombos stores pointers into
// this object's own options.
NelModT::NelModT()
    : m_pInterface(GetCOREInterface8()), m_Combos(makeCombos(m_Options)),
      m_pCommands(std::make_unique<nelmora::NelModCommandsT>(this)),
      m_pRollupState(std::make_unique<nelmora::RollupStateT>())
{
    m_Options.setDefaults();
    // Device 0 is the default selection before any device list is known.
    m_Options.deviceIndex = 0;
    m_ErrorText.reserve(256);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    m_ProcessorCount = static_cast<int>(info.dwNumberOfProcessors);
    // The thread count defaults to every logical processor that Windows reports.
    m_Options.threadCount = m_ProcessorCount;
    // A failed query is turned into an error report rather than an exception, so a modifier always
    // gets constructed, possibly not ready. A std::bad_cast from queryEngine lands in the
    // catch-all branch.
    try
    {
        queryEngine();
    }
    catch (const std::runtime_error& e)
    {
        reportError(e.what());
    }
    catch (...)
    {
        reportError("Unexpected error");
    }
}

NelModT::~NelModT()
{
    // A halted engine was asked to stop when the user halted it; one that still runs after a
    // short grace is left to the process, so that deleting the modifier never freezes the host.
    const auto deadline = std::chrono::steady_clock::now() + HALTED_ENGINE_GRACE;
    // One deadline is shared by all executors, so the total wait stays near 2000 ms however many
    // are kept. The max with zero gives later executors a zero wait instead of a negative one.
    for (std::unique_ptr<nelmora::OpExecutorT>& executor : m_HaltedExecutors)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!executor->waitForEngine(std::max(left, std::chrono::milliseconds(0))))
        {
            // An engine still running past the deadline must not have its executor destroyed here,
            // because it may still read that executor's input.
            nelmora::abandonExecutor(std::move(executor));
        }
    }
    m_HaltedExecutors.clear();
    DeleteAllRefs();
}

nelmora::ComboOptionT& NelModT::comboOption(int comboId)
{
    // A linear search over the seven descriptors, matching the first id of each entry.
    for (ComboOptionT& combo : m_Combos)
    {
        if (combo.comboId == comboId)
        {
            return combo;
        }
    }
    throw std::out_of_range("no combo box descriptor");
}

void* NelModT::GetInterface(ULONG id)
{
    return id == FP_INTERFACE_ID ? static_cast<FPInterface*>(m_pCommands.get()) : nullptr;
}

void NelModT::retainHaltedExecutor(std::unique_ptr<nelmora::OpExecutorT> executor)
{
    // Executors whose engine has already ended are destroyed on every call. A null argument
    // therefore only prunes the list.
    m_HaltedExecutors.erase(std::remove_if(m_HaltedExecutors.begin(), m_HaltedExecutors.end(),
                                           [](const std::unique_ptr<nelmora::OpExecutorT>& halted) {
                                               return !halted->isEngineRunning();
                                           }),
                            m_HaltedExecutors.end());
    if (executor)
    {
        m_HaltedExecutors.push_back(std::move(executor));
    }
}

void NelModT::queryEngine()
{
    nelcore::NelOperationInputT input;
    input.m_Opcode = nelcore::OP_REPORT_VERSION;
    // Runs synchronously; the result code is checked before any message is read.
    nelmora::OperationRunnerT runner(input, false);
    if (runner.result() != nelcore::SUCCESS)
    {
        throw std::runtime_error("Could not determine packer version");
    }
    std::list<nelcore::NelMessageT*> messages;
    // The guard owns whatever is still in the list if an exception leaves the loop early.
    nelmora::MessageListGuardT guard{messages};
    runner.fetchMessages(messages);
    bool versionSeen = false;
    while (!messages.empty())
    {
        // Ownership passes to the smart pointer before the pop, so each message is freed,
        // including the skipped ones.
        nelmora::MessagePtrT message(messages.front());
        messages.pop_front();
        if (message->m_Code != nelcore::MSG_VERSION)
        {
            continue;
        }
        // A reference dynamic_cast throws std::bad_cast if a MSG_VERSION message has another type.
        const auto& version = dynamic_cast<const nelcore::NelVersionMessageT&>(*message);
        std::vector<nelmora::DeviceRecordT> devices;
        devices.reserve(version.m_Devices.size());
        for (const nelcore::NelDeviceDescT& desc : version.m_Devices)
        {
            nelmora::DeviceRecordT record;
            // A null c_str is read as an empty string instead of being dereferenced.
            record.id = desc.m_Id.c_str() != nullptr ? desc.m_Id.c_str() : "";
            record.name = utf8ToUtf16(desc.m_Name.c_str() != nullptr ? desc.m_Name.c_str() : "");
            record.supported = desc.m_Supported;
            record.supportsGroupsTogether = desc.m_SupportsGroupsTogether;
            devices.push_back(std::move(record));
        }
        // When several version messages arrive, the device list of the last one is the one kept.
        m_Devices = std::move(devices);
        versionSeen = true;
    }
    if (!versionSeen)
    {
        throw std::runtime_error("Could not determine packer version");
    }
}

std::string NelModT::selectedDeviceId() const
{
    const int index = m_Options.deviceIndex;
    // With two devices, index 2 or -1 answers an empty id instead of indexing out of range.
    if (index < 0 || index >= static_cast<int>(m_Devices.size()))
    {
        return std::string();
    }
    return m_Devices[static_cast<std::size_t>(index)].id;
}

Class_ID NelModT::ClassID()
{
    return NELMOD_CLASS_ID;
}

void NelModT::GetClassName(std::wstring& name)
{
    name = GetObjectName();
}

const wchar_t* NelModT::GetObjectName()
{
    const wchar_t* text = loadResourceString(IDS_CLASS_NAME);
    return text != nullptr ? text : L"";
}

Interval NelModT::LocalValidity(TimeValue)
{
    return NEVER;
}

ChannelMask NelModT::ChannelsUsed()
{
    return TOPO_CHANNEL | GEOM_CHANNEL | TEXMAP_CHANNEL | MTL_CHANNEL | SELECT_CHANNEL | GLOBMTL_CHANNEL;
}

ChannelMask NelModT::ChannelsChanged()
{
    return TEXMAP_CHANNEL;
}

Class_ID NelModT::InputType()
{
    return defObjectClassID;
}

RefTargetHandle NelModT::GetReference(int i)
{
    return i == 0 ? m_pReference0 : nullptr;
}

void NelModT::SetReference(int i, RefTargetHandle target)
{
    if (i == 0)
    {
        m_pReference0 = target;
    }
}

RefResult NelModT::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID, RefMessage message, BOOL)
{
    if (message == REFMSG_TARGET_DELETED && target != nullptr && target == m_pReference0)
    {
        m_pReference0 = nullptr;
    }
    return REF_SUCCEED;
}

Animatable* NelModT::SubAnim(int)
{
    return m_pReference0;
}

std::wstring NelModT::SubAnimName(int)
{
    const wchar_t* text = loadResourceString(IDS_PARAMS);
    return text != nullptr ? text : L"";
}

IParamBlock2* NelModT::GetParamBlock(int)
{
    return dynamic_cast<IParamBlock2*>(m_pReference0);
}

IParamBlock2* NelModT::GetParamBlockByID(short id)
{
    IParamBlock2* block = dynamic_cast<IParamBlock2*>(m_pReference0);
    return block != nullptr && block->ID() == id ? block : nullptr;
}

ReferenceTarget* NelModT::Clone(RemapDir& remap)
{
    auto* clone = new NelModT;
    clone->ReplaceReference(0, remap.CloneRef(m_pReference0));
    // Assignment copies values into the clone's existing options, so its combo pointers still
    // point at its own m_Options.
    clone->m_Options = m_Options;
    // The clone ran its own engine query, so its device list may be shorter. For example, index 3
    // with two devices becomes 0.
    if (clone->m_Options.deviceIndex < 0 ||
        clone->m_Options.deviceIndex >= static_cast<int>(clone->m_Devices.size()))
    {
        clone->m_Options.deviceIndex = 0;
    }
    BaseClone(this, clone, remap);
    return clone;
}

void NelModT::NotifyInputChanged(const Interval&, PartID partID, RefMessage message, ModContext* mc)
{
    // Only REFMSG_CHANGE invalidates snapshots; objects without local data have nothing to drop.
    if (mc == nullptr || mc->localData == nullptr || message != REFMSG_CHANGE)
    {
        return;
    }
    auto* data = dynamic_cast<NelModDataT*>(mc->localData);
    if (data == nullptr)
    {
        return;
    }
    if (partID & ORIGINAL_SNAPSHOT_PARTS)
    {
        data->uvSnapshots[nelmora::SNAPSHOT_ORIGINAL].reset();
    }
    if (partID & MESH_SNAPSHOT_PARTS)
    {
        data->meshSnapshot.reset();
    }
}

void NelModT::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode*)
{
    if (!m_Ready || os == nullptr || os->obj == nullptr)
    {
        return;
    }
    if (!os->obj->IsMappable())
    {
        return;
    }
    // The written result is valid only as long as geometry, topology and texture map all stay
    // valid. The intersection narrows FOREVER accordingly.
    Interval valid = FOREVER;
    valid &= os->obj->ChannelValidity(t, GEOM_CHAN_NUM);
    valid &= os->obj->ChannelValidity(t, TOPO_CHAN_NUM);
    valid &= os->obj->ChannelValidity(t, TEXMAP_CHAN_NUM);
    // This check comes before local data is allocated, so unreadable objects never get a
    // NelModDataT.
    if (!nelmora::isReadableObject(os->obj))
    {
        return;
    }
    if (mc.localData == nullptr)
    {
        mc.localData = new NelModDataT;
    }
    auto* data = dynamic_cast<NelModDataT*>(mc.localData);
    if (data == nullptr)
    {
        return;
    }
    // Snapshots are read lazily: only those dropped by NotifyInputChanged, or never read, are
    // taken again here.
    if (!data->meshSnapshot)
    {
        data->meshSnapshot = nelmora::readMeshSnapshot(*os);
    }
    auto& original = data->uvSnapshots[nelmora::SNAPSHOT_ORIGINAL];
    if (!original)
    {
        original = nelmora::readUvSnapshot(*os, m_Options.mapChannel);
    }
    auto& aligned = data->uvSnapshots[nelmora::SNAPSHOT_ALIGNED];
    auto& packed = data->uvSnapshots[nelmora::SNAPSHOT_PACKED];
    // The packed result takes precedence over the aligned one. Null means neither exists and the
    // object passes unchanged.
    nelmora::UvSnapshotT* result = packed ? packed.get() : aligned.get();
    // A result built for another UV topology is discarded entirely. That evaluation leaves the
    // object untouched rather than writing mismatched data.
    if (result != nullptr && !original->matches(*result))
    {
        aligned.reset();
        packed.reset();
        return;
    }
    if (result != nullptr)
    {
        result->writeToObject(*os, m_Options.mapChannel, valid);
    }
}

void NelModT::reportError(const std::string& message) noexcept
{
    try
    {
        // Only the first error after construction is recorded; later calls return here.
        if (!m_Ready)
        {
            return;
        }
        m_ErrorText = "Nelmora ERROR: " + message +
                      "\n\nWARNING: saving the scene in this state will cause packed UV maps maintained by NEL "
                      "modifiers to be lost. Contact Nelmora support if this error is not expected.";
        // Readiness is cleared before any UI work, so the modifier stops even when no box can be
        // shown.
        m_Ready = false;
        // At most one box appears per scene, however many modifiers fail.
        if (m_pInterface == nullptr || errorBoxShownInScene())
        {
            return;
        }
        markErrorBoxShown();
        MessageBoxW(mainWindow(), utf8ToUtf16(m_ErrorText).c_str(), L"Nelmora - ERROR", MB_OK);
    }
    catch (...)
    {
        // A failing report must not take the host down; the modifier is not ready either way.
    }
}
