#include "terminal.h"

#include "preview_watch.h"

#include <hostsdk/host_app.h>

#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <sstream>

namespace nelhost
{

namespace
{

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
                std::fprintf(stderr, "%ls\n", text.c_str());
            }
            std::fflush(stderr);
        });
    host.setMessageBoxObserver(
        [&tally](const hostsim::MessageBoxRecord& box) {
            // A window that failed before the box belongs before it, or the box would seem to tell
            // the whole story.
            reportPreviewFailures(tally);
            endProgressLine();
            std::printf("=== %ls ===\n%ls\n=== answered %s%s ===\n", box.caption.c_str(), box.text.c_str(),
                        answerName(box.answer), box.scripted ? "" : " (default button)");
            std::fflush(stdout);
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

void detachTerminal()
{
    endProgressLine();
    hostsim::HostApp& host = hostsim::HostApp::instance();
    host.setPromptObserver(nullptr);
    host.setMessageBoxObserver(nullptr);
}

} // namespace nelhost
