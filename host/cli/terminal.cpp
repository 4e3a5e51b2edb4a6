/*
 * Connects the host singleton to the terminal for a run. attachTerminal queues the command-line
 * answers and installs two observers: one draws prompt text on stderr, the other prints each
 * message box on stdout and counts errors, unfit answers and bad island summaries into an
 * OutcomeTallyT held by reference. A file-wide flag remembers a progress line left without its
 * newline, and each of the other printers calls endProgressLine first so its text starts a fresh
 * line. After the run, reportUnusedAnswers compares the host's leftover answers with the given
 * list, and detachTerminal removes both observers.
 */
#include "terminal.h"

#include "preview_watch.h"
#include "common/text_conversion.h"

#include <hostsdk/host_app.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <sstream>

namespace nelhost
{

namespace
{

// Set only by the terminal branch of the prompt observer, which draws without a newline; cleared
// once endProgressLine supplies it.
bool g_ProgressPending = false;

const char* answerName(int answer)
{
    switch (answer)
    {
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    default:
        return "?";
    }
}

// The buttons of a box of `type`, as its answers are named.
const char* buttonsOf(UINT type)
{
    // Only the button-set bits are compared, so icon and other flags do not matter; any type not
    // listed is described as having only OK.
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
        return "OK and Cancel";
    case MB_YESNO:
        return "Yes and No";
    case MB_YESNOCANCEL:
        return "Yes, No and Cancel";
    default:
        return "only OK";
    }
}

// The --answer word of an answer.
std::string answerWord(int answer)
{
    std::string word = answerName(answer);
    for (char& c : word)
    {
        // The cast to unsigned char keeps std::tolower defined for any byte; "Cancel" becomes
        // "cancel", the word parseAnswer takes.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

// How a box was answered: the --answer given, or its default button, and why.
std::string answeredLine(const hostsim::MessageBoxRecord& box)
{
    std::string line = std::string("answered ") + answerName(box.answer);
    // A nonzero unfitAnswer means a queued answer was taken but fit no button, so the box fell
    // back to its default.
    if (box.unfitAnswer != 0)
    {
        return line + " (default button: --answer " + answerWord(box.unfitAnswer) +
               " is no button of this box, which has " + buttonsOf(box.type) + ")";
    }
    return line + (box.scripted ? "" : " (default button)");
}

} // namespace

void endProgressLine()
{
    if (g_ProgressPending)
    {
        std::fputc('\n', stderr);
        g_ProgressPending = false;
    }
}

int parseAnswer(const std::string& word)
{
    if (word == "yes")
    {
        return IDYES;
    }
    if (word == "no")
    {
        return IDNO;
    }
    if (word == "ok")
    {
        return IDOK;
    }
    if (word == "cancel")
    {
        return IDCANCEL;
    }
    return 0;
}

bool summaryReportsIncorrectIslands(const std::wstring& report)
{
    std::wistringstream lines(report);
    std::wstring line;
    while (std::getline(lines, line))
    {
        for (const wchar_t* flag : {L"    Overlapping: ", L"    Outside packing area: "})
        {
            // rfind at position 0 is a prefix test; "    Overlapping: 3" parses to 3 and counts,
            // while "    Overlapping: 0" or text that is not a number parses to at most 0 and does
            // not.
            if (line.rfind(flag, 0) == 0 && std::wcstol(line.c_str() + std::wcslen(flag), nullptr, 10) > 0)
            {
                return true;
            }
        }
    }
    return false;
}

void reportPreviewFailures(OutcomeTallyT& tally)
{
    for (const std::string& failure : takePreviewFailures())
    {
        endProgressLine();
        std::printf("nelhost: a preview window could not open: %s\n", failure.c_str());
        ++tally.previewFailures;
    }
    std::fflush(stdout);
}

void attachTerminal(const std::vector<int>& answers, OutcomeTallyT& tally)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    for (int answer : answers)
    {
        host.scriptAnswer(answer);
    }
    // On a terminal, "\r\033[K" returns to column 0 and clears the line, so each prompt overwrites
    // the last.
    const bool terminal = isatty(fileno(stderr)) != 0;
    auto log = std::make_shared<ProgressLogT>();
    host.setPromptObserver(
        [terminal, log](const std::wstring& text) {
            if (terminal)
            {
                std::fprintf(stderr, "\r\033[K%ls", text.c_str());
                g_ProgressPending = true;
            }
            else if (log->keep(text))
            {
                // Off a terminal, only the prompts that log->keep accepts are written, each on its
                // own line.
                std::fprintf(stderr, "%ls\n", text.c_str());
            }
            std::fflush(stderr);
        });
    host.setMessageBoxObserver(
        [&tally, answersTaken = 0](const hostsim::MessageBoxRecord& box) mutable {
            // A window that failed before the box belongs before it, or the box would seem to tell
            // the whole story.
            reportPreviewFailures(tally);
            endProgressLine();
            std::printf("=== %ls ===\n%ls\n=== %s ===\n", box.caption.c_str(), box.text.c_str(),
                        answeredLine(box).c_str());
            std::fflush(stdout);
            // Both scripted and unfit boxes consume one queued answer, so this is the 1-based
            // position of the answer just used: two scripted boxes followed by an unfit one give
            // "answer 3".
            answersTaken += box.scripted || box.unfitAnswer != 0 ? 1 : 0;
            // Only the first unfit answer is kept.
            if (box.unfitAnswer != 0 && tally.unfitAnswer.empty())
            {
                tally.unfitAnswer = "--answer " + answerWord(box.unfitAnswer) + " (answer " +
                                    std::to_string(answersTaken) + ") is no button of the box \"" + utf16ToUtf8(box.caption) +
                                    "\", which has " + buttonsOf(box.type) + "; the box took its default button, " +
                                    answerName(box.answer);
            }
            if (box.caption == L"Nelmora - ERROR")
            {
                ++tally.errorBoxes;
            }
            if (box.caption == L"Nelmora - Operation Summary" && summaryReportsIncorrectIslands(box.text))
            {
                ++tally.incorrectIslandSummaries;
            }
        });
}

void reportUnusedAnswers(const std::vector<int>& answers)
{
    // Answers are taken from the front of the queue, so the pending ones are the last; with 4
    // answers and 1 pending, the loop names answer 4.
    const std::size_t unused = std::min(hostsim::HostApp::instance().pendingAnswers(), answers.size());
    if (unused == 0)
    {
        return;
    }
    std::string named;
    for (std::size_t i = answers.size() - unused; i < answers.size(); ++i)
    {
        named += (named.empty() ? "answer " : ", answer ") + std::to_string(i + 1) + " (" + answerWord(answers[i]) + ")";
    }
    endProgressLine();
    std::fprintf(stderr, "nelhost: %zu --answer(s) went unused, no box came for them: %s\n", unused, named.c_str());
}

void detachTerminal()
{
    endProgressLine();
    hostsim::HostApp& host = hostsim::HostApp::instance();
    // Clearing the observers drops the lambda that refers to the caller's tally.
    host.setPromptObserver(nullptr);
    host.setMessageBoxObserver(nullptr);
}

} // namespace nelhost
