// The command-line host at a terminal: Esc and Ctrl-C press the host's ESC, so that a search that
// runs until the artist applies its result ends with that result; a second Ctrl-C, SIGTERM or
// SIGHUP ends nelhost with the terminal as it was and nothing written; as a job of a shell it can be
// stopped, sent to the background and back, and piped into a program that ends first.
#include "nelhost_fixture.h"

#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace
{

using namespace nelhost::test;

// Only a guard against a nelhost that never ends; no step is expected to take long.
constexpr std::chrono::seconds guard(120);

// nelhost with the built module and `args`.
std::vector<std::string> nelhost(const std::vector<std::string>& args)
{
    std::vector<std::string> words = {NELHOST, NEL_MODULE};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// A program (nelhost, or a shell that starts it) with a pseudo-terminal as its standard input,
// output and error and as its controlling terminal, as in a terminal window.
class TerminalRunT
{
public:
    explicit TerminalRunT(const std::vector<std::string>& words)
    {
        if (::openpty(&m_Master, &m_Terminal, nullptr, nullptr, nullptr) != 0)
        {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        m_Child = ::fork();
        if (m_Child == 0)
        {
            ::setsid();
            ::ioctl(m_Terminal, TIOCSCTTY, 0);
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            {
                ::dup2(m_Terminal, fd);
            }
            ::close(m_Master);
            ::close(m_Terminal);
            ::unsetenv("DISPLAY");
            execute(words);
        }
    }

    ~TerminalRunT()
    {
        if (m_Child > 0 && m_Status < 0)
        {
            ::kill(m_Child, SIGKILL);
            ::waitpid(m_Child, nullptr, 0);
        }
        ::close(m_Master);
        ::close(m_Terminal);
    }

    // Reads what nelhost shows until `text` appears after what was waited for before; false when
    // nelhost ended first.
    bool waitFor(const std::string& text)
    {
        while (m_Shown.find(text, m_Seen) == std::string::npos)
        {
            if (!readSome())
            {
                return false;
            }
        }
        m_Seen = m_Shown.find(text, m_Seen) + text.size();
        return true;
    }

    // The rest of the line after `text`, once it is shown.
    std::string lineAfter(const std::string& text)
    {
        if (!waitFor(text))
        {
            return "(ended before " + text + ")";
        }
        const std::size_t begin = m_Seen;
        waitFor("\r\n");
        return m_Shown.substr(begin, m_Seen - 2 - begin);
    }

    pid_t pid() const { return m_Child; }

    void press(const std::string& keys) { EXPECT_EQ(::write(m_Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // Reads until nelhost has ended; its wait status.
    int finish()
    {
        while (readSome())
        {
        }
        return m_Status;
    }

    const std::string& shown() const { return m_Shown; }

    // The terminal's settings as nelhost left them.
    termios settings() const
    {
        termios now{};
        ::tcgetattr(m_Terminal, &now);
        return now;
    }

private:
    // Takes what nelhost wrote; false once it has ended and all it wrote is read, or when the
    // guard ran out.
    bool readSome()
    {
        while (std::chrono::steady_clock::now() - m_Start < guard)
        {
            pollfd master{m_Master, POLLIN, 0};
            if (::poll(&master, 1, 100) > 0)
            {
                char buffer[4096];
                const ssize_t count = ::read(m_Master, buffer, sizeof(buffer));
                if (count > 0)
                {
                    m_Shown.append(buffer, static_cast<std::size_t>(count));
                    return true;
                }
            }
            int status = 0;
            if (m_Status < 0 && ::waitpid(m_Child, &status, WNOHANG) == m_Child)
            {
                m_Status = status;
            }
            if (m_Status >= 0 && ::poll(&master, 1, 0) <= 0)
            {
                return false;
            }
        }
        ADD_FAILURE() << "nelhost did not end:\n" << m_Shown;
        return false;
    }

    int m_Master = -1;
    int m_Terminal = -1; // kept open, to read the settings nelhost leaves behind
    pid_t m_Child = -1;
    int m_Status = -1;
    std::string m_Shown;
    std::size_t m_Seen = 0;
    std::chrono::steady_clock::time_point m_Start = std::chrono::steady_clock::now();
};

class NelhostTerminalTest : public NelhostTest
{
protected:
    // Types a command line into the shell that packs a file of two objects with `preset`, the
    // command line ending in `tail`, and waits until the pack's search runs.
    void typePack(TerminalRunT& run, const std::string& preset, const std::string& tail = "")
    {
        std::string line;
        for (const std::string& word : nelhost({"--obj", write("a.obj", overlappingQuads({"a", "b"})), "--preset",
                                                preset, "--command", "pack", "--out-dir", out("")}))
        {
            line += "'" + word + "' ";
        }
        run.press(line + tail + "\n");
        ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
    }
};

// A heuristic search without a time limit or a wait limit: it ends only when the artist applies
// its result.
const std::vector<std::pair<std::string, std::string>> endlessSearch = {
    {"\"heuristicEnable\":false", "\"heuristicEnable\":true"}};

TEST_F(NelhostTerminalTest, EscAndCtrlCApplyTheResultOfASearchWithoutEnd)
{
    const std::string preset = presetWith("endless.nlmps", endlessSearch);
    const std::string object = write("a.obj", overlappingQuads({"a", "b"}));
    for (const char* key : {"\x1b", "\x03"})
    {
        SCOPED_TRACE(key[0] == '\x1b' ? "Esc" : "Ctrl-C");
        std::filesystem::remove_all(out(""));
        std::filesystem::create_directory(out(""));
        TerminalRunT run(nelhost({"--obj", object, "--preset", preset, "--command", "pack", "--out-dir", out("")}));
        ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
        run.press(key);
        const int status = run.finish();
        ASSERT_TRUE(WIFEXITED(status)) << run.shown();
        EXPECT_EQ(WEXITSTATUS(status), 0) << run.shown();
        EXPECT_NE(run.shown().find("Name: b\r\nResult: Done"), std::string::npos) << run.shown();
        expectPacked(uvFaces(out("a.obj")));
        EXPECT_TRUE(run.settings().c_lflag & ECHO) << "the terminal echoes again";
    }
}

TEST_F(NelhostTerminalTest, ASecondCtrlCEndsNelhost)
{
    // Process Separately: Ctrl-C applies the first object's search, the question before the second
    // is answered No, and the second object's search runs until the next Ctrl-C ends nelhost.
    std::vector<std::pair<std::string, std::string>> changes = endlessSearch;
    changes.push_back({"\"multiObjectPackMode\":0", "\"multiObjectPackMode\":1"});
    TerminalRunT run(nelhost({"--obj", write("a.obj", overlappingQuads({"a", "b"})), "--preset",
                              presetWith("separately.nlmps", changes), "--answer", "yes", "--answer", "no",
                              "--command", "pack", "--out-dir", out("")}));
    ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
    run.press("\x03");
    ASSERT_TRUE(run.waitFor("There are still 1 objects to process")) << run.shown();
    ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
    run.press("\x03");
    const int status = run.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << run.shown();
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    const termios settings = run.settings();
    EXPECT_TRUE((settings.c_lflag & ICANON) && (settings.c_lflag & ECHO)) << "the terminal is as it was";
    EXPECT_TRUE(outFolder().empty());
}

TEST_F(NelhostTerminalTest, SigtermAndSighupGiveTheTerminalBack)
{
    const std::string preset = presetWith("endless.nlmps", endlessSearch);
    const std::string object = write("a.obj", overlappingQuads({"a", "b"}));
    for (int signal : {SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signal));
        TerminalRunT run(nelhost({"--obj", object, "--preset", preset, "--command", "pack", "--out-dir", out("")}));
        ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
        ::kill(run.pid(), signal);
        const int status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
        const termios settings = run.settings();
        EXPECT_TRUE((settings.c_lflag & ICANON) && (settings.c_lflag & ECHO)) << "the terminal is as it was";
        EXPECT_TRUE(outFolder().empty());
    }
}

TEST_F(NelhostTerminalTest, CtrlCWhileTheFilesAreWrittenNeitherCutsThemShortNorLeavesThemHalfDone)
{
    // Files long enough (a long comment) that writing them takes a while.
    const std::vector<std::string> names = {"a.obj", "b.obj", "c.obj"};
    std::vector<std::string> args = {"--preset", presetWith("endless.nlmps", endlessSearch), "--out-dir", out("")};
    const std::string filler = longComment(160000);
    for (const std::string& name : names)
    {
        args.insert(args.end(), {"--obj", write(name, overlappingQuads({"a"}) + filler)});
    }
    const auto putOldOutputs = [&] {
        for (const std::string& name : names)
        {
            write("out/" + name, "old");
        }
        return outFolderInBrief();
    };

    // Without a command: the one Ctrl-C presses ESC, which nothing takes, and the files are written.
    putOldOutputs();
    {
        const FolderWatchT watch(out(""));
        TerminalRunT run(nelhost(args));
        ASSERT_NE(watch.firstMade().find(".nelhost-"), std::string::npos);
        run.press("\x03");
        const int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << run.shown();
    }
    for (const std::string& name : names)
    {
        EXPECT_TRUE(readText(out(name)) == readText(path(name))) << name << " is written whole";
    }
    EXPECT_EQ(outFolderInBrief().size(), names.size()) << "no temporary file is left";

    // After a pack whose search the first Ctrl-C applied, the second ends nelhost and no file
    // changes.
    const auto before = putOldOutputs();
    args.insert(args.end(), {"--command", "pack"});
    const FolderWatchT watch(out(""));
    TerminalRunT run(nelhost(args));
    ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
    run.press("\x03");
    ASSERT_NE(watch.firstMade().find(".nelhost-"), std::string::npos);
    run.press("\x03");
    const int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status << run.shown();
    EXPECT_EQ(outFolderInBrief(), before);
    const termios settings = run.settings();
    EXPECT_TRUE((settings.c_lflag & ICANON) && (settings.c_lflag & ECHO)) << "the terminal is as it was";
}

// An interactive shell with job control in the terminal.
std::vector<std::string> shell()
{
    return {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "TERM=dumb", "PS1=$ ", "HISTFILE=/dev/null",
            "/bin/bash", "--norc", "--noprofile", "-i"};
}

// Tells the exit status of what ran last without the words in the typed line that the terminal
// echoes.
const std::string echoStatus = "echo st\"\"atus=$?";

TEST_F(NelhostTerminalTest, AJobSentToTheBackgroundLeavesTheTerminalAlone)
{
    // A search of one second: it ends by itself in the background.
    std::vector<std::pair<std::string, std::string>> changes = endlessSearch;
    changes.push_back({"\"heuristicSearchTime\":0", "\"heuristicSearchTime\":1"});
    TerminalRunT run(shell());
    typePack(run, presetWith("second.nlmps", changes));
    run.press("\x1a");
    ASSERT_TRUE(run.waitFor("Stopped")) << run.shown();
    run.press("bg\nwait %1; " + echoStatus + "\n");
    EXPECT_EQ(run.lineAfter("status="), "0") << "not stopped for touching the terminal:\n" << run.shown();
    expectPacked(uvFaces(out("a.obj")));
    run.press("kill -9 %1 2>/dev/null; exit\n");
    run.finish();
}

TEST_F(NelhostTerminalTest, BackInTheForegroundEscWorksAgain)
{
    TerminalRunT run(shell());
    typePack(run, presetWith("endless.nlmps", endlessSearch));
    run.press("\x1a");
    ASSERT_TRUE(run.waitFor("Stopped")) << run.shown();
    run.press("fg; " + echoStatus + "\n");
    // The shell names the job it brings back; Esc waits on the terminal until nelhost reads it.
    ASSERT_TRUE(run.waitFor(echoStatus) && run.waitFor("--out-dir")) << run.shown();
    run.press("\x1b");
    EXPECT_EQ(run.lineAfter("status="), "0") << run.shown();
    expectPacked(uvFaces(out("a.obj")));
    run.press("exit\n");
    run.finish();
}

TEST_F(NelhostTerminalTest, AClosedStandardOutputDoesNotEndTheJob)
{
    // Ctrl-C ends tee at once, and presses ESC in nelhost, which goes on with no one to read its
    // standard output.
    TerminalRunT run(shell());
    typePack(run, presetWith("endless.nlmps", endlessSearch), "| tee " + path("log.txt"));
    run.press("\x03");
    // The shell leaves the rest of a line whose job Ctrl-C ended; its prompt comes once nelhost has
    // ended too.
    ASSERT_TRUE(run.waitFor("$ ")) << run.shown();
    run.press("echo st\"\"atus=${PIPESTATUS[0]}\n");
    EXPECT_EQ(run.lineAfter("status="), "0") << run.shown();
    expectPacked(uvFaces(out("a.obj")));
    run.press("exit\n");
    run.finish();
}

} // namespace
