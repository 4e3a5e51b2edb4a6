#include "terminal.h"

#include <hostsdk/host_app.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace nelhost
{

namespace
{

bool g_ProgressPending = false;

void endProgressLine()
{
    if (g_ProgressPending)
    {
        std::fputc('\n', stderr);
        g_ProgressPending = false;
    }
}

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

bool summaryReportsFailure(const std::wstring& report)
{
    std::wistringstream lines(report);
    std::wstring line;
    while (std::getline(lines, line))
    {
        if (line.rfind(L"Result: ", 0) == 0 && line != L"Result: Done")
        {
            return true;
        }
    }
    return false;
}

void attachTerminal(const std::vector<int>& answers, BoxTallyT& tally)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    for (int answer : answers)
    {
        host.scriptAnswer(answer);
    }
    const bool terminal = isatty(fileno(stderr)) != 0;
    host.setPromptObserver([terminal](const std::wstring& text) {
        if (terminal)
        {
            std::fprintf(stderr, "\r\033[K%ls", text.c_str());
            g_ProgressPending = true;
        }
        else
        {
            std::fprintf(stderr, "%ls\n", text.c_str());
        }
        std::fflush(stderr);
    });
    host.setMessageBoxObserver([&tally](const hostsim::MessageBoxRecord& box) {
        endProgressLine();
        std::printf("=== %ls ===\n%ls\n=== answered %s%s ===\n", box.caption.c_str(), box.text.c_str(),
                    answerName(box.answer), box.scripted ? "" : " (default button)");
        std::fflush(stdout);
        if (box.caption == L"Nelmora - ERROR")
        {
            ++tally.errorBoxes;
        }
        if (box.caption == L"Nelmora - Operation Summary" && summaryReportsFailure(box.text))
        {
            ++tally.failedSummaries;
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
