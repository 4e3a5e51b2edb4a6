/*
 * Drains the engine's messages while an operation runs and turns them into run results, benchmark
 * records, island face lists and a status line in the host's prompt, while watching for a hang and
 * for the Escape key. pumpMessages fetches, stamps m_Now from the clock and hands each message to
 * handleMessage, which first offers it to preHandleMessage and otherwise dispatches by code.
 * reportProgress reads m_Now and m_LastStatus to throttle the prompt, and the hang check compares
 * m_Now with m_LastMessage. The two NelModT methods at the end are the window-side parts: the halt
 * question and the keyboard check.
 */
#include "message_pump.h"

#include "plugin/modifier/nel_mod.h"
#include "op_executor.h"
#include "plugin/common/text_conversion.h"

#include <nelcore/codes.h>

#include <hostsdk/win32_messages.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace nelmora
{

// Indexed by progress code; the number picks the progress text (0 none, 1 one percentage, 2 a list
// of them) and every row ends the hang check.
const std::array<ProgressPhaseT, 12> progressPhaseTable = {{
    {L"INITIALIZATION", 0, true},
    {L"TOPOLOGY_ANALYSIS", 1, true},
    {L"PIXEL_MARGIN_ADJUSTMENT", 2, true},
    {L"PACKING", 2, true},
    {L"AREA_MEASUREMENT", 0, true},
    {L"OVERLAP_CHECK", 0, true},
    {L"RENDER_PRESENTATION", 0, true},
    {L"TOPOLOGY_VALIDATION", 1, true},
    {L"VALIDATION", 1, true},
    {L"SIMILAR_SELECTION", 0, true},
    {L"SIMILAR_ALIGNING", 0, true},
    {L"DONE", 0, true},
}};

// Row order must match the list order in handleMessage's island-flags case: overlapping first,
// then outside.
const std::array<IslandFlagT, 2> islandFlagTable = {{
    {nelcore::ISLAND_FLAG_OVERLAPPING, L"Overlapping",
     "Overlapping islands were detected in the UV map(s). If it happened after a packing operation, consider "
     "increasing the 'Precision' parameter. Sometimes increasing the 'Adjustment Time' may solve the problem (if "
     "used during packing).",
     8020, 8240},
    {nelcore::ISLAND_FLAG_OUTSIDE_TARGET_BOX, L"Outside packing area",
     "Some islands are outside packing area after packing. This usually happens when 'Pixel Padding' is set to a "
     "small value and the 'Adjustment Time' is not long enough.",
     8030, 8250},
}};

namespace
{

// Silence from the engine longer than this, while the hang check is on, raises the halt question.
constexpr auto HANG_TIMEOUT = std::chrono::milliseconds(10000);
// Phases with percentages update the prompt at most this often.
constexpr auto STATUS_INTERVAL = std::chrono::milliseconds(100);
constexpr const wchar_t* STATUS_PREFIX = L"[NELMORA STATUS]: ";

// The phase texts of the status line in NEL_PROGRESS_CODE order; PACKING's is built from the area.
constexpr const wchar_t* phaseTexts[] = {
    L"Initialization ",
    L"Topology analysis: ",
    L"Pixel margin adjustment. ",
    L"",
    L"Area measurement in progress ",
    L"Overlap check in progress ",
    L"Operation done, close the render window to continue (WARNING: OS may open the window in background)",
    L"Topology validation: ",
    L"Per-face overlap check: ",
    L"Searching for similar islands ",
    L"Similar islands aligning ",
    L"Operation done",
};

// The message as its concrete type; the code promised it, so a mismatch is an unknown message.
template <typename M> const M& messageAs(const nelcore::NelMessageT& message)
{
    const auto* typed = dynamic_cast<const M*>(&message);
    if (typed == nullptr)
    {
        throw std::runtime_error("Undefined message code!");
    }
    return *typed;
}

// A percentage with leading zeros up to three characters and the percent sign.
std::wstring percentText(int value)
{
    wchar_t buffer[32];
    // A value of 7 gives "007%" and 100 gives "100%"; swprintf cuts anything beyond the buffer.
    std::swprintf(buffer, 32, L"%03d%%", value);
    return buffer;
}

// The area as "%f" writes it, cut to its first five characters; "none" before an area arrived.
std::wstring areaText(float area)
{
    // Written as a negated test so that zero, negative and NaN areas all give "none".
    if (!(area > 0.0f))
    {
        return L"none";
    }
    char buffer[400];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(area));
    // 12.345678 prints as "12.345678" and becomes "12.34"; 0.5 prints as "0.500000" and becomes
    // "0.500".
    return utf8ToUtf16(std::string(buffer).substr(0, 5));
}

} // namespace

void OpExecutorT::pumpMessages(OperationRunnerT& runner)
{
    std::list<nelcore::NelMessageT*> pending;
    MessageListGuardT guard{pending};
    for (;;)
    {
        // The answer says whether the engine still runs; messages fetched in the same call are
        // handled before the loop ends.
        const bool running = runner.fetchMessages(pending);
        m_Now = m_Clock();
        if (!pending.empty())
        {
            m_LastMessage = m_Now;
            while (!pending.empty())
            {
                // The message leaves the list before it is handled, so a throw from handleMessage
                // leaves only unhandled messages there.
                MessagePtrT message(pending.front());
                pending.pop_front();
                handleMessage(*message);
            }
        }
        if (!running)
        {
            return;
        }
        // With the check on and no message for over 10 seconds, the user is asked whether to halt.
        if (m_HangCheck && m_Now - m_LastMessage > HANG_TIMEOUT)
        {
            // Throws HangDetectedExceptionT on Yes; on No the timer restarts, so the question
            // returns only after another 10 seconds of silence, not counting the time the box was
            // open.
            m_pModifier->askHaltOnHang();
            m_Now = m_Clock();
            m_LastMessage = m_Now;
        }
        if (m_pModifier->isEscapePressed())
        {
            // The loop goes on after cancelling, so the engine's last messages are still drained
            // until it stops.
            runner.cancel();
            m_StopRequested = true;
        }
    }
}

void OpExecutorT::handleMessage(nelcore::NelMessageT& message)
{
    // Pack solution messages are taken here by a solution applier; any that reach the switch are
    // refused by the default case.
    if (preHandleMessage(message))
    {
        return;
    }
    switch (message.m_Code)
    {
    case nelcore::MSG_PROGRESS_REPORT:
        reportProgress(messageAs<nelcore::NelProgressReportMessageT>(message));
        break;
    case nelcore::MSG_INVALID_ISLAND_INDICIES:
    {
        const auto& invalid = messageAs<nelcore::NelInvalidIslandIndiciesMessageT>(message);
        m_RunResult.invalidIslandKind = invalid.m_InvalidityKind;
        m_RunResult.invalidIslandParameter = invalid.m_ParamIndex;
        break;
    }
    case nelcore::MSG_VERSION:
        throw std::runtime_error("Unexpected message");
    case nelcore::MSG_ISLAND_FLAGS:
    {
        const auto& flags = messageAs<nelcore::NelIslandFlagsMessageT>(message).m_IslandFlags;
        // Flag i belongs to island i, and one island can land in both lists.
        std::vector<int>* lists[] = {&m_RunResult.overlappingIslands, &m_RunResult.outsideIslands};
        for (std::size_t i = 0; i < flags.size(); ++i)
        {
            for (std::size_t row = 0; row < islandFlagTable.size(); ++row)
            {
                if ((flags[i] & islandFlagTable[row].flag) != 0)
                {
                    lists[row]->push_back(static_cast<int>(i));
                }
            }
        }
        break;
    }
    case nelcore::MSG_AREA:
        // The area is divided by the aspect ratio: 0.6 with a ratio of 2 is stored as 0.3;
        // reportProgress shows it and uses it to switch the hint.
        m_RunResult.area = messageAs<nelcore::NelAreaMessageT>(message).m_Area / m_AspectRatio;
        break;
    case nelcore::MSG_INVALID_FACES:
        m_RunResult.invalidFaceCount = messageAs<nelcore::NelInvalidFacesMessageT>(message).m_InvalidFaceCount;
        break;
    case nelcore::MSG_SIMILAR_ISLAND_INDICIES:
    case nelcore::MSG_ISLANDS_METADATA:
        break;
    case nelcore::MSG_BENCHMARK:
    {
        const auto& benchmark = messageAs<nelcore::NelBenchmarkMessageT>(message);
        BenchmarkRecordT record;
        const char* device = benchmark.m_DeviceName.c_str();
        record.deviceName = utf8ToUtf16(device != nullptr ? device : "");
        if (m_pFirstRecord != nullptr && m_pFirstRecord->node != nullptr)
        {
            // Named after the node of the run's first record; left empty without one.
            record.objectName = m_pFirstRecord->node->GetName();
        }
        record.iterationCount = benchmark.m_TotalPackCount;
        record.totalTime = benchmark.m_TotalTime;
        record.avgTime = benchmark.m_AvgTime;
        m_Benchmarks.push_back(std::move(record));
        break;
    }
    case nelcore::MSG_ISLANDS:
        for (const nelcore::ArrayT<int>& island : messageAs<nelcore::NelIslandsMessageT>(message).m_Islands)
        {
            // Appended in message order, so an island's position in m_IslandFaces is the island
            // index that placements refer to.
            m_IslandFaces.push_back(collectIslandFaces(island));
        }
        break;
    default: // a pack solution that no solution applier consumed, or a code nobody knows
        throw std::runtime_error("Undefined message code!");
    }
}

void OpExecutorT::reportProgress(const nelcore::NelProgressReportMessageT& message)
{
    const int code = message.m_ProgressCode;
    if (code < 0 || code >= static_cast<int>(progressPhaseTable.size()))
    {
        throw std::runtime_error("Unexpected packing phase encountered");
    }
    const ProgressPhaseT& row = progressPhaseTable[static_cast<std::size_t>(code)];
    // Every row sets the flag, so the first progress report of any phase ends the hang check for
    // the run.
    if (row.endsHangCheck)
    {
        m_HangCheck = false;
    }
    // Phases without percentages are always shown; m_LastStatus moves only when a line is shown.
    if (row.progressKind != 0 && m_Now - m_LastStatus < STATUS_INTERVAL)
    {
        return;
    }
    m_LastStatus = m_Now;

    std::wstring progress;
    if (row.progressKind == 1)
    {
        progress = percentText(message.m_ProgressArray[0]) + L" ";
    }
    else if (row.progressKind == 2)
    {
        // Three values 10, 20 and 30 give "Pack progress: 010%, 020%, 030% ".
        const int count = std::clamp(message.m_ProgressSize, 0, nelcore::NelProgressReportMessageT::MAX_VALUES);
        progress = L"Pack progress: ";
        for (int i = 0; i < count; ++i)
        {
            progress += percentText(message.m_ProgressArray[i]) + L", ";
        }
        if (count > 0)
        {
            // Drops the last ", " separator.
            progress.resize(progress.size() - 2);
        }
        progress += L" ";
    }
    std::wstring hint = L"(press ESC to cancel)";
    std::wstring phase = phaseTexts[code];
    // PACKING's phase text is empty unless the heuristic is on, in which case it shows the current
    // area.
    if (code == nelcore::PACKING && m_pOptions->heuristicEnable)
    {
        phase = L"Current area: " + areaText(m_RunResult.area) + L". ";
    }
    if (code == nelcore::RENDER_PRESENTATION || code == nelcore::DONE)
    {
        hint.clear();
    }
    std::wstring iterations;
    std::wstring timeLeft;
    if (code == nelcore::PIXEL_MARGIN_ADJUSTMENT || code == nelcore::PACKING)
    {
        if (message.m_IterationCount >= 0)
        {
            iterations = L"Iter. done: " + std::to_wstring(message.m_IterationCount) + L". ";
        }
        if (message.m_SecondsLeft >= 0)
        {
            timeLeft = L"Time left: " + std::to_wstring(message.m_SecondsLeft) + L" sec. ";
        }
        if (m_RunResult.area > 0.0f)
        {
            // Once an area has arrived, the hint says Escape applies the result instead of
            // cancelling.
            hint = L"(press ESC to apply result) ";
        }
    }
    // A packing line reads, for example, "[NELMORA STATUS]: Iter. done: 4. Time left: 12 sec. Pack
    // progress: 050% (press ESC to cancel)".
    const std::wstring line = STATUS_PREFIX + phase + iterations + timeLeft + progress + hint;
    if (Interface8* host = m_pModifier->hostInterface())
    {
        host->ReplacePrompt(line.c_str());
    }
}

std::vector<int> OpExecutorT::collectIslandFaces(const nelcore::ArrayT<int>& island) const
{
    std::vector<int> faceIds;
    faceIds.reserve(island.size());
    for (int position : island)
    {
        const bool known = position >= 0 && position < static_cast<int>(m_EngineFaces.size());
        // Positions outside the sent faces become -1, which isUsablePlacement refuses; known
        // positions give the face id, which includes the object's face offset.
        faceIds.push_back(known ? m_EngineFaces[static_cast<std::size_t>(position)].m_FaceId : -1);
    }
    return faceIds;
}

} // namespace nelmora

void NelModT::askHaltOnHang()
{
    const int answer = MessageBoxW(
        mainWindow(),
        L"The Nelmora engine is not responding for a longer time. You can continue waiting for the engine to be "
        L"responsive or halt the operation now.\n\nDo you want to halt the operation? (Press NO in order to continue "
        L"waiting for some time).",
        L"Nelmora - Warning", MB_YESNO | MB_ICONWARNING);
    if (answer == IDYES)
    {
        // The throw leaves pumpMessages through the message loop.
        throw nelmora::HangDetectedExceptionT();
    }
}

bool NelModT::isEscapePressed()
{
    MSG message{};
    // A non-removing peek sees only the first key-down in the queue.
    if (!PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE))
    {
        return false;
    }
    if (message.wParam == VK_ESCAPE)
    {
        // With the same filter, removing takes that same first key-down.
        PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
        return true;
    }
    // The queue can be searched only by taking messages out: take the key-downs, keep the first
    // Escape and put the other key presses back in their order, so none is lost.
    std::vector<MSG> others;
    bool escape = false;
    while (PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
    {
        if (!escape && message.wParam == VK_ESCAPE)
        {
            escape = true;
        }
        else
        {
            others.push_back(message);
        }
    }
    for (const MSG& other : others)
    {
        // PostMessageW appends them to the queue, so they now come after messages of other kinds
        // that were waiting.
        PostMessageW(other.hwnd, other.message, other.wParam, other.lParam);
    }
    return escape;
}
