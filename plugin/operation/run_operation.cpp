// NelModT::runOperation and what it needs: finding the objects, clearing their results, the
// warnings before a run, running the executor together or object by object, and the summary.
#include "run_operation.h"

#include "message_pump.h"
#include "plugin/modifier/nel_mod.h"
#include "op_executor.h"
#include "operation_summary.h"
#include "plugin/common/text_conversion.h"

#include <nelcore/codes.h>

#include <hostsdk/win32_messages.h>

#include <exception>
#include <stdexcept>

namespace nelmora
{

// Shown when the message pump reports a hang. The operation then ends without a summary or a
// change notification.
const wchar_t* const hangHaltedText =
    L"The operation was halted due to a hang detected. The hang could be caused by a too large Precision value "
    L"or a bug in the Nelmora engine.\n\nWARNING: the Nelmora engine could not be stopped properly and it is still "
    L"running in the background! You will now regain control over the 3ds Max interface - save your work and "
    L"close 3ds Max in order to force the engine stop.\n\nContact Nelmora support if such situation reoccurs.";

int NelModEnumProcT::proc(ReferenceMaker* maker)
{
    // A node ends the search down that branch: its own dependents are not visited. Other makers
    // are passed through.
    if (maker != nullptr && maker->SuperClassID() == BASENODE_CLASS_ID)
    {
        // The class ID alone is not trusted; only makers that cast to INode are kept.
        if (auto* node = dynamic_cast<INode*>(maker))
        {
            nodes.push_back(node);
        }
        return DEP_ENUM_SKIP;
    }
    return DEP_ENUM_CONTINUE;
}

int NelModPipelineEnumT::proc(ReferenceTarget* object, DerivedObject* derObj, int index)
{
    // The modifier's ModContext is taken from the derived object at the index where it sits, and
    // the pipeline walk stops there.
    if (object == m_pModifier && derObj != nullptr)
    {
        modContext = derObj->GetModContext(index);
        found = true;
        return PIPE_ENUM_STOP;
    }
    return PIPE_ENUM_CONTINUE;
}

std::wstring preOperationWarningText(const PackerOptionsT& options, std::size_t targetCount, int opcode,
                                     bool heuristicEnabled)
{
    std::vector<std::wstring> warnings;
    // The per-object warnings apply only when objects are processed separately and there is more
    // than one of them.
    if (options.multiObjectPackMode == 1 && targetCount > 1)
    {
        const std::wstring prefix =
            L"You are going to process " + std::to_wstring(targetCount) + L" objects separately. ";
        if (options.renderResult)
        {
            warnings.push_back(prefix +
                               L"The 'Render Result' option is on. After processing of every object you will have "
                               L"to close the UV render window in order to continue. It is recommended to disable "
                               L"the 'Render Result' option when processing a large number of objects.");
        }
        if (heuristicEnabled)
        {
            // A time of zero or less means no timeout, so each object waits until the user presses
            // ESC.
            if (options.heuristicSearchTime <= 0)
            {
                warnings.push_back(prefix +
                                   L"Heuristic search is enabled. Every object will be processed until you manually "
                                   L"apply the result by pressing ESC. Only then the packer will procceed to the next "
                                   L"object.");
            }
            else
            {
                warnings.push_back(prefix + L"Heuristic search with timeout is enabled. Every object will be "
                                            L"processed for " +
                                   std::to_wstring(options.heuristicSearchTime) +
                                   L" s. (unless you manually apply the result earlier by pressing ESC). Only then "
                                   L"the operation will procceed to the next object.");
            }
        }
    }
    // This warning does not depend on the object mode.
    if (opcode == nelcore::OP_PACK && options.packingMode == 2 && !heuristicEnabled)
    {
        warnings.push_back(L"Packing groups together requires heuristic searching to produce an optimal result - it "
                           L"is strongy recommended to enable it before continuing.");
    }
    if (warnings.empty())
    {
        return std::wstring();
    }
    // With two warnings the text reads "WARNINGS:", then each warning followed by a blank line,
    // then the question.
    std::wstring text = L"WARNINGS:\n\n";
    for (const std::wstring& warning : warnings)
    {
        text += warning + L"\n\n";
    }
    return text + L"Do you want to continue?";
}

} // namespace nelmora

using nelmora::NelModDataT;
using nelmora::OpExecutorT;

void NelModT::forEachModContext(const std::function<void(INode*, ModContext*)>& visit)
{
    nelmora::NelModEnumProcT dependents;
    DoEnumDependents(&dependents);
    for (INode* node : dependents.nodes)
    {
        nelmora::NelModPipelineEnumT pipeline(this);
        // The world-space derived object is searched first; the object reference is searched only
        // when the modifier was not found there and the reference is a derived object.
        if (DerivedObject* world = node->GetWSMDerivedObject())
        {
            EnumGeomPipeline(&pipeline, world);
        }
        Object* reference = node->GetObjectRef();
        if (!pipeline.found && reference != nullptr && reference->SuperClassID() == GEN_DERIVOB_CLASS_ID)
        {
            EnumGeomPipeline(&pipeline, reference);
        }
        // Nodes whose pipeline does not hold this modifier are skipped.
        if (pipeline.found)
        {
            visit(node, pipeline.modContext);
        }
    }
}

void NelModT::collectTargets()
{
    m_TargetList.clear();
    m_TargetSet.clear();
    forEachModContext([this](INode* node, ModContext* mc) {
        // Only selected nodes count, and only when the ModContext has local data.
        if (node->Selected() == 0 || mc == nullptr || mc->localData == nullptr)
        {
            return;
        }
        auto* data = dynamic_cast<NelModDataT*>(mc->localData);
        // Local data reached through several nodes, as with instances, is added once; it keeps the
        // first node that reached it.
        if (data == nullptr || !m_TargetSet.insert(data).second)
        {
            return;
        }
        data->node = node;
        m_TargetList.push_back(data);
    });
}

void NelModT::clearResults()
{
    for (NelModDataT* target : m_TargetList)
    {
        target->resetResult();
    }
    m_pSummary.reset();
    m_Benchmarks.clear();
    // The selection in the device and object lists goes back to the first row, as their contents
    // are cleared above.
    m_SelectedDeviceRow = 0;
    m_SelectedObjectRow = 0;
}

void NelModT::showPreOperationWarnings(const OpExecutorT& executor)
{
    const std::wstring text = nelmora::preOperationWarningText(m_Options, m_TargetList.size(), executor.opcode(),
                                                               executor.heuristicEnabled());
    if (text.empty())
    {
        return;
    }
    // Any answer other than Yes, including a box that fails to open, throws and abandons the run
    // before anything is executed.
    if (MessageBoxW(mainWindow(), text.c_str(), L"Nelmora - Warning", MB_ICONWARNING | MB_YESNO) !=
        IDYES)
    {
        throw nelmora::AbortOperationExceptionT();
    }
}

void NelModT::showSummary(nelmora::OperationSummaryT& summary)
{
    if (summary.records.empty())
    {
        return;
    }
    // The report is written before the attention check because writing it can set attention.
    nelmora::writeSummaryReport(summary);
    if (m_Options.alwaysShowSummary || summary.attention)
    {
        MessageBoxW(mainWindow(), summary.text.str().c_str(), L"Nelmora - Operation Summary", MB_OK);
    }
}

void NelModT::runOperation(int opcode, int displayIndex) noexcept
{
    // Without m_Ready the call does nothing.
    if (!m_Ready)
    {
        return;
    }
    HWND owner = mainWindow();
    std::unique_ptr<OpExecutorT> executor;
    try
    {
        try
        {
            collectTargets();
            // With no selected targets, the previous results, summary and benchmarks are left as
            // they were.
            if (m_TargetList.empty())
            {
                return;
            }
            clearResults();
            // A factory set on the modifier replaces the default executor creation.
            executor = m_ExecutorFactory ? m_ExecutorFactory(this, opcode, displayIndex)
                                         : nelmora::createOpExecutor(this, opcode, displayIndex);
            showPreOperationWarnings(*executor);
            if (m_Options.multiObjectPackMode == 0)
            {
                executor->execute(m_TargetList);
            }
            else if (m_Options.multiObjectPackMode == 1)
            {
                // Example: with 5 targets and a stop requested before the third object, the
                // question says 3 objects remain.
                std::size_t remaining = m_TargetList.size();
                for (NelModDataT* target : m_TargetList)
                {
                    if (executor->stopRequested())
                    {
                        const std::wstring question = L"There are still " + std::to_wstring(remaining) +
                                                      L" objects to process. Are you sure you want to cancel the "
                                                      L"operation? (Press NO to continue processing).";
                        // No clears the stop request and processing goes on; Yes, or a failed box,
                        // keeps it and ends the loop.
                        if (MessageBoxW(owner, question.c_str(), L"Nelmora - Warning", MB_ICONWARNING | MB_YESNO) ==
                            IDNO)
                        {
                            executor->setStopRequested(false);
                        }
                        if (executor->stopRequested())
                        {
                            break;
                        }
                    }
                    // Objects after a break are not executed, but they still appear in the summary
                    // with their cleared results.
                    executor->execute({target});
                    --remaining;
                }
            }
            // The summary covers every target, whether processed or not.
            m_pSummary = nelmora::buildOperationSummary(this, executor->opcode(), m_Options.multiObjectPackMode,
                                                        m_TargetList);
            showSummary(*m_pSummary);
            m_Benchmarks = std::move(executor->benchmarks());
            // Clearing makes sure the moved-from vector is empty rather than in an unspecified
            // state.
            executor->benchmarks().clear();
            refreshStatistics();
        }
        catch (const nelmora::HangDetectedExceptionT&)
        {
            MessageBoxW(owner, nelmora::hangHaltedText, L"Nelmora - Warning", MB_OK);
            // The engine was asked to stop but may still read the executor's input: the executor
            // stays until its engine has ended, and the host hears of no change.
            retainHaltedExecutor(std::move(executor));
            return;
        }
        catch (const nelmora::AbortOperationExceptionT&)
        {
        }
        catch (const std::runtime_error& error)
        {
            MessageBoxW(owner, utf8ToUtf16(error.what()).c_str(), L"Nelmora - ERROR", MB_OK);
        }
        catch (...)
        {
            MessageBoxW(owner, L"Unexpected error", L"Nelmora - ERROR", MB_OK);
        }
        // This notification follows success, abort and error alike, whenever an executor was made
        // and reports changed channels.
        if (executor && executor->channelsChanged() != 0)
        {
            NotifyDependents(FOREVER, static_cast<PartID>(executor->channelsChanged()), REFMSG_CHANGE, NOTIFY_ALL,
                             TRUE);
        }
        executor.reset();
    }
    catch (...)
    {
        // A box or the notification itself failed; the host must not see it.
    }
}
