/*
 * Runs one engine operation for the modifier over a list of object records. execute narrows the
 * list to records the concrete executor accepts, validates the options, clamps them and validates
 * again, builds the engine input and hands it to a fresh operation runner. The pump then handles
 * the runner's messages until the engine ends, and the engine result becomes an object status.
 * After the solution applier writes placements, each record of the run gets a copy of the run
 * result. The status table, the result-to-status mapping, the process-long keeping of abandoned
 * executors and the factory that picks an executor class by opcode live here too.
 */
#include "op_executor.h"

#include "message_pump.h"
#include "plugin/modifier/nel_mod.h"
#include "op_executors.h"
#include "plugin/options/preset_file.h"

#include <nelcore/codes.h>

#include <algorithm>
#include <stdexcept>

namespace nelmora
{

// Row order must follow the status numbers, 0 for SUCCESS up to 13 for NOT_RUN, because
// objectStatusRow indexes the table by status.
const std::array<ObjectStatusT, 14> objectStatusTable = {{
    {L"Done", L"Done", true, false},
    {L"Error", L"Error", false, true},
    {L"Invalid islands", L"Invalid islands found", false, true},
    {L"No enough space", L"No enough space to pack all islands", true, true},
    {L"No unselected islands", L"No unselected islands found in the texture space", false, true},
    {L"Max group count exceeded", L"Maximal group count exceeded", false, true},
    {L"Cancelled", L"Cancelled", false, true},
    {L"Pre-validation failed", L"Pre-validation failed", false, true},
    {L"Device is not supported", L"Selected device is not supported", false, true},
    {L"Groups together not supported", L"Selected device doesn't support packing groups together", false, true},
    {L"No UVs", L"Not run (no UVs)", false, false},
    {L"No UV face selected", L"Not run (no UV face selected)", false, false},
    {L"No packed UVs", L"Not run (no packed UVs)", false, false},
    {L"Not run", L"Not run", false, false},
}};

const ObjectStatusT& objectStatusRow(int status)
{
    if (status < 0 || status >= static_cast<int>(objectStatusTable.size()))
    {
        // A negative or too large status, such as -1 or 14, falls back to the error row instead of
        // reading outside the array.
        return objectStatusTable[nelcore::GENERAL_ERROR];
    }
    return objectStatusTable[static_cast<std::size_t>(status)];
}

int statusFromResult(int engineResult)
{
    // Any other engine code, including one this plug-in does not know, collapses to GENERAL_ERROR,
    // so a status taken from here always has a row in the table.
    if (engineResult == nelcore::SUCCESS ||
        (engineResult >= nelcore::INVALID_ISLANDS && engineResult <= nelcore::NO_SELECTED_UVS))
    {
        return engineResult;
    }
    return nelcore::GENERAL_ERROR;
}

void abandonExecutor(std::unique_ptr<OpExecutorT> executor)
{
    // Never destroyed, and reachable from here for as long as the process lives.
    static auto* abandoned = new std::vector<std::unique_ptr<OpExecutorT>>();
    // A null executor is ignored. The engine is detached first so its thread goes on by itself,
    // and the vector is never freed, so neither the executor nor its runner is ever destroyed.
    if (executor)
    {
        executor->detachEngine();
        abandoned->push_back(std::move(executor));
    }
}

OpExecutorT::OpExecutorT(NelModT* modifier, int opcode, int displayIndex)
    : m_pModifier(modifier), m_pOptions(&modifier->options()), m_Opcode(opcode), m_DisplayIndex(displayIndex),
      m_Clock([] { return std::chrono::steady_clock::now(); })
{
}

OpExecutorT::~OpExecutorT()
{
    // Members are destroyed in reverse order of declaration, which would free m_Input, m_DeviceId
    // and the rest declared after the runner before it; resetting it here first keeps the engine
    // from reading freed memory.
    m_pRunner.reset();
}

bool OpExecutorT::preHandleMessage(nelcore::NelMessageT&)
{
    return false;
}

void OpExecutorT::execute(const std::list<NelModDataT*>& records)
{
    // An empty list returns at once and leaves every record untouched, including its status.
    if (records.empty())
    {
        return;
    }
    try
    {
        m_RunList = records;
        m_RunList.remove(nullptr);
        for (NelModDataT* record : m_RunList)
        {
            if (!acceptObject(*record))
            {
                record->result.status = refusedStatus(*record);
            }
        }
        // Only records still at NOT_RUN stay in the run: refused records, and any that came in
        // with another status, are dropped.
        m_RunList.remove_if([](const NelModDataT* record) { return record->result.status != NOT_RUN; });
        if (m_RunList.empty())
        {
            return;
        }
        // The first remaining record is the one validate and fillEngineParams read for per-run
        // values, such as the aspect ratio Display UVs takes.
        m_pFirstRecord = m_RunList.front();
        // Values the checks refuse are refused as stored, with their texts; the rest run clamped
        // into their ranges, checked again, since clamping can press a packing box flat.
        validate();
        useClampedOptions();
        validate();
        // The last run's engine may still read the input record and the arrays (when its message
        // handling failed), so it goes before they are refilled.
        m_pRunner.reset();
        resetRun();
        initEngineParams();
        buildEngineInput();
        m_pRunner = createOperationRunner(m_Input);
        try
        {
            pumpMessages(*m_pRunner);
        }
        catch (const HangDetectedExceptionT&)
        {
            // The user gave up waiting: ask the engine to stop, and keep the runner (and with it
            // the input the engine reads) until this executor goes.
            m_pRunner->cancel();
            throw;
        }
        // Set before applySolutions, which reads this status to decide whether to write placements
        // and may turn it into GENERAL_ERROR.
        m_RunResult.status = statusFromResult(m_pRunner->result());
        if (m_RunResult.status == nelcore::GENERAL_ERROR)
        {
            m_RunResult.failureText = m_pRunner->failureText();
        }
        applySolutions();
    }
    catch (const AbortOperationExceptionT&)
    {
        // The run result is not copied, so records keep the statuses they were given before the
        // abort, such as NO_SELECTED_UVS from buildEngineInput.
        return;
    }
    for (NelModDataT* record : m_RunList)
    {
        record->result = m_RunResult;
    }
}

void OpExecutorT::useClampedOptions()
{
    m_RunOptions = m_pModifier->options();
    clampToPresetRanges(m_RunOptions);
    // The thread count has no stored range; the rollup offers 1 to the processor count.
    m_RunOptions.threadCount = std::clamp(m_RunOptions.threadCount, 1, std::max(1, m_pModifier->processorCount()));
    m_pOptions = &m_RunOptions;
}

void OpExecutorT::resetRun()
{
    // All three time points start at the same instant, so the hang timer and the status-line
    // throttle both count from the start of this run.
    m_Now = m_Clock();
    m_LastStatus = m_Now;
    m_LastMessage = m_Now;
    m_RunResult = OperationResultT();
    m_IslandFaces.clear();
    m_HangCheck = true;
    resetSolutions();
}

const std::string& OpExecutorT::selectedDeviceId() const
{
    const auto& devices = m_pModifier->devices();
    const int deviceIndex = m_pOptions->deviceIndex;
    if (deviceIndex < 0 || deviceIndex >= static_cast<int>(devices.size()))
    {
        throw std::runtime_error("Could not find a packing device");
    }
    return devices[static_cast<std::size_t>(deviceIndex)].id;
}

void OpExecutorT::initEngineParams()
{
    // A copy, because the input record keeps a pointer to its characters for the whole run, and
    // the modifier's device list may change meanwhile.
    m_DeviceId = selectedDeviceId();

    // Starting from a default record means no operation-specific field of an earlier run carries
    // over. fillEngineParams runs last, so it can set or overwrite any field filled here.
    m_Input = nelcore::NelOperationInputT();
    m_Input.m_Opcode = m_Opcode;
    m_Input.m_pDeviceId = m_DeviceId.c_str();
    m_Input.m_MultiDevice = m_pOptions->multiDevice;
    m_Input.m_ThreadCount = m_pOptions->threadCount;
    m_Input.m_ReportIntermediateSolutions = false;
    m_Input.m_ReportBenchmark = true;
    m_Input.m_RenderResult = m_pOptions->renderResult;
    m_Input.m_RenderInvalidIslands = true;
    m_Input.m_TopoAnalysisLevel = 3;
    fillEngineParams();
}

std::unique_ptr<OpExecutorT> createOpExecutor(NelModT* modifier, int opcode, int displayIndex)
{
    switch (opcode)
    {
    case nelcore::OP_PACK:
        // Pack and Align Similar take no display index; their constructors pass -1.
        return std::make_unique<OpExecutorPackT>(modifier);
    case nelcore::OP_ALIGN_SIMILAR:
        return std::make_unique<OpExecutorAlignSimilarT>(modifier);
    case nelcore::OP_DISPLAY_UVS:
        return std::make_unique<OpExecutorDisplayUvsT>(modifier, displayIndex);
    default:
        throw std::runtime_error("Invalid operation");
    }
}

} // namespace nelmora
