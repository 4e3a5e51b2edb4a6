// The command-line host at a terminal: Esc and Ctrl-C press the host's ESC, so that a search that
// runs until the artist applies its result ends with that result; a second Ctrl-C, Ctrl-\ or any
// other signal that ends it leaves the terminal as it was and nothing written, one that comes once
// the files take their places is told, and a file-size limit is a write error; as a job of a shell
// it can be stopped, sent to the background and back, share the terminal with another nelhost, and
// be piped into a program that ends first.
#include "nelhost_fixture.h"
#include "write_hold.h"

#include <fcntl.h>
#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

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
// output and error and as its controlling terminal, as in a terminal window; `inChild` may change
// that in the child before the program starts.
class TerminalRunT
{
public:
    explicit TerminalRunT(const std::vector<std::string>& words, const std::function<void()>& inChild = {})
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
            // Ctrl-\ and a CPU-time limit end a process with a core dump, which nobody here reads.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (inChild)
            {
                inChild();
            }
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

    // Sends `signal` to the program's process group, as the terminal does for Ctrl-C or Ctrl-\ to
    // the job in its foreground, but pending once this returns.
    void signalJob(int signal) const { EXPECT_EQ(::kill(-m_Child, signal), 0); }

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
    int terminal() const { return m_Terminal; }

    // The terminal's settings as nelhost left them.
    termios settings() const
    {
        termios now{};
        ::tcgetattr(m_Terminal, &now);
        return now;
    }

    // True when the terminal edits lines and echoes, as it was before nelhost ran.
    bool asFound() const
    {
        const termios now = settings();
        return (now.c_lflag & ICANON) != 0 && (now.c_lflag & ECHO) != 0;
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

// nelhost with the built module and `args` as a shell's command line.
std::string commandLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& word : nelhost(args))
    {
        line += "'" + word + "' ";
    }
    return line;
}

// Waits until `ready` holds, looking again every few milliseconds, for what gives no event to wait
// on (a terminal's settings); false when it does not within the guard.
bool eventually(const std::function<bool()>& ready)
{
    const auto start = std::chrono::steady_clock::now();
    while (!ready())
    {
        if (std::chrono::steady_clock::now() - start > guard)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class NelhostTerminalTest : public NelhostTest
{
protected:
    // The command line that packs a file of two objects with `preset`.
    std::string packLine(const std::string& preset)
    {
        return commandLine({"--obj", write("a.obj", overlappingQuads({"a", "b"})), "--preset", preset, "--command",
                            "pack", "--out-dir", out("")});
    }

    // Types a command line into the shell that packs a file of two objects with `preset`, the
    // command line ending in `tail`, and waits until the pack's search runs.
    void typePack(TerminalRunT& run, const std::string& preset, const std::string& tail = "")
    {
        run.press(packLine(preset) + tail + "\n");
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
    EXPECT_TRUE(run.asFound()) << "the terminal is as it was";
    EXPECT_TRUE(outFolder().empty());
}

TEST_F(NelhostTerminalTest, EverySignalThatEndsNelhostGivesTheTerminalBack)
{
    const std::string preset = presetWith("endless.nlmps", endlessSearch);
    const std::string object = write("a.obj", overlappingQuads({"a", "b"}));
    const rlimit oneSecond{1, RLIM_INFINITY};
    struct CaseT
    {
        const char* name;
        int signal;
        std::function<void(TerminalRunT&)> send; // none: the signal comes by itself
        std::function<void()> inChild;
    };
    const CaseT cases[] = {
        {"SIGTERM", SIGTERM, [](TerminalRunT& run) { ::kill(run.pid(), SIGTERM); }, {}},
        {"SIGHUP", SIGHUP, [](TerminalRunT& run) { ::kill(run.pid(), SIGHUP); }, {}},
        {"Ctrl-\\", SIGQUIT, [](TerminalRunT& run) { run.press("\x1c"); }, {}},
        {"SIGUSR1", SIGUSR1, [](TerminalRunT& run) { ::kill(run.pid(), SIGUSR1); }, {}},
        {"SIGRTMIN", SIGRTMIN, [](TerminalRunT& run) { ::kill(run.pid(), SIGRTMIN); }, {}},
        // The search spends CPU time until the limit (ulimit -S -t 1) sends SIGXCPU.
        {"CPU-time limit", SIGXCPU, {}, [&] { ::setrlimit(RLIMIT_CPU, &oneSecond); }},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        TerminalRunT run(nelhost({"--obj", object, "--preset", preset, "--command", "pack", "--out-dir", out("")}),
                         c.inChild);
        if (c.send)
        {
            ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
            c.send(run);
        }
        const int status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "wait status " << status << run.shown();
        EXPECT_TRUE(run.asFound()) << "the terminal is as it was";
        EXPECT_TRUE(outFolder().empty());
    }
}

TEST_F(NelhostTerminalTest, SettingsAnotherProgramGaveTheTerminalMeanwhileStayWhenASignalEndsNelhost)
{
    TerminalRunT run(nelhost({"--obj", write("a.obj", overlappingQuads({"a", "b"})), "--preset",
                              presetWith("endless.nlmps", endlessSearch), "--command", "pack", "--out-dir", out("")}));
    ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
    // While nelhost is stopped, another program takes the terminal for a line without echo, as a
    // password prompt does; then the signal comes.
    ASSERT_EQ(::kill(run.pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(run.pid(), &status, WUNTRACED), run.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    termios prompt = run.settings();
    prompt.c_lflag = (prompt.c_lflag | ICANON) & ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(::tcsetattr(run.terminal(), TCSANOW, &prompt), 0);
    ::kill(run.pid(), SIGTERM);
    ::kill(run.pid(), SIGCONT);
    status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status << run.shown();
    const termios left = run.settings();
    EXPECT_NE(left.c_lflag & ICANON, 0u);
    EXPECT_EQ(left.c_lflag & ECHO, 0u) << "nelhost put back the echo it found, over the other program's settings";
}

TEST_F(NelhostTerminalTest, AKeyWhileTheFilesAreWrittenNeitherCutsThemShortNorLeavesThemHalfDone)
{
    if (!WriteHoldT(out("")).available())
    {
        GTEST_SKIP() << WriteHoldT::NEEDS;
    }
    const std::vector<std::string> names = {"a.obj", "b.obj", "c.obj"};
    std::vector<std::string> args = {"--preset", presetWith("endless.nlmps", endlessSearch), "--out-dir", out("")};
    for (const std::string& name : names)
    {
        args.insert(args.end(), {"--obj", write(name, overlappingQuads({"a"}))});
    }
    struct CaseT
    {
        const char* name;
        bool pack;    // the first Ctrl-C applies a pack's search, and the one during the write is the second
        int signal;   // what the key sends, during the write
        int endsBy;   // the signal that ends nelhost; 0: it writes its files and exits 0
    };
    const CaseT cases[] = {
        {"the one Ctrl-C presses ESC, which nothing takes", false, SIGINT, 0},
        {"a second Ctrl-C", true, SIGINT, SIGINT},
        {"Ctrl-\\", false, SIGQUIT, SIGQUIT},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const std::string& name : names)
        {
            write("out/" + name, "old");
        }
        const auto before = outFolderInBrief();
        std::vector<std::string> words = nelhost(args);
        if (c.pack)
        {
            words.insert(words.end(), {"--command", "pack"});
        }
        std::optional<WriteHoldT> hold;
        if (!c.pack)
        {
            hold.emplace(out(""));
        }
        TerminalRunT run(words);
        if (c.pack)
        {
            ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
            // Held only now: the outputs are checked before any command runs.
            hold.emplace(out(""));
            run.press("\x03");
        }
        // The second file: the first is written and its old one has its second name.
        ASSERT_TRUE(hold->holdTemporary(2)) << run.shown();
        run.signalJob(c.signal);
        hold->release();
        const int status = run.finish();
        if (c.endsBy != 0)
        {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endsBy) << "wait status " << status << run.shown();
            EXPECT_EQ(outFolderInBrief(), before);
        }
        else
        {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << run.shown();
            for (const std::string& name : names)
            {
                EXPECT_TRUE(readText(out(name)) == readText(path(name))) << name << " is written whole";
            }
            EXPECT_EQ(outFolderInBrief().size(), names.size()) << "no temporary file is left";
        }
        EXPECT_TRUE(run.asFound()) << "the terminal is as it was";
    }
}

TEST_F(NelhostTerminalTest, ASignalOnceTheFilesTakeTheirPlacesIsTold)
{
    write("out/a.obj", "old");
    // nelhost's standard output is a pipe that is already full: what nelhost wrote there (a pipe
    // gets whole blocks) waits for room as nelhost exits, once the run is over, until the test reads
    // the pipe.
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ::fcntl(output[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(output[1], block.data(), block.size()) > 0)
    {
    }
    ::fcntl(output[1], F_SETFL, 0);
    TerminalRunT run(nelhost({"--obj", write("a.obj", overlappingQuads({"a"})), "--out-dir", out("")}),
                     [&] { ::dup2(output[1], STDOUT_FILENO); });
    ::close(output[1]);
    // The file is in place and the keys are no longer read: the run has ended.
    ASSERT_TRUE(eventually([&] { return readText(out("a.obj")) != "old" && run.asFound(); })) << run.shown();
    ::kill(run.pid(), SIGTERM);
    std::string printed;
    pollfd pipe{output[0], POLLIN, 0};
    char buffer[4096];
    ssize_t count = 1;
    while (count > 0 && ::poll(&pipe, 1, 120000) > 0)
    {
        count = ::read(output[0], buffer, sizeof(buffer));
        printed.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    }
    ::close(output[0]);
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << run.shown();
    EXPECT_NE(run.shown().find("nelhost: signal 15 (Terminated) came once the files were taking their places"),
              std::string::npos)
        << run.shown();
    EXPECT_NE(printed.find("wrote " + out("a.obj")), std::string::npos);
    expectOnlyUvsDiffer(readText(path("a.obj")), readText(out("a.obj")));
}

TEST_F(NelhostTerminalTest, AFileSizeLimitIsAWriteError)
{
    // As under ulimit -f 64: the output grows past 64 KiB.
    const std::string input = write("a.obj", overlappingQuads({"a"}) + longComment(2000));
    write("out/a.obj", "old");
    const auto before = outFolderInBrief();
    const rlimit limit{64 * 1024, RLIM_INFINITY};
    TerminalRunT run(nelhost({"--obj", input, "--out-dir", out("")}), [&] { ::setrlimit(RLIMIT_FSIZE, &limit); });
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << run.shown();
    EXPECT_NE(run.shown().find("nelhost: cannot write " + out("a.obj") + ": File too large"), std::string::npos)
        << run.shown();
    EXPECT_EQ(outFolderInBrief(), before);
    EXPECT_TRUE(run.asFound()) << "the terminal is as it was";
}

// An interactive shell with job control in the terminal: bash, or dash, which neither edits the
// line it reads nor puts back a terminal's settings when a job stops.
std::vector<std::string> shell(const std::string& name = "bash")
{
    std::vector<std::string> words = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "TERM=dumb", "PS1=$ ",
                                      "HISTFILE=/dev/null", "/bin/" + name};
    if (name == "bash")
    {
        words.insert(words.end(), {"--norc", "--noprofile"});
    }
    words.push_back("-i");
    return words;
}

// Tells the exit status of what ran last without the words in the typed line that the terminal
// echoes.
const std::string echoStatus = "echo st\"\"atus=$?";

TEST_F(NelhostTerminalTest, AJobSentToTheBackgroundLeavesTheTerminalAlone)
{
    // A search of one second: it ends by itself in the background, while a line typed meanwhile
    // waits on the terminal for the shell.
    std::vector<std::pair<std::string, std::string>> changes = endlessSearch;
    changes.push_back({"\"heuristicSearchTime\":0", "\"heuristicSearchTime\":1"});
    TerminalRunT run(shell());
    typePack(run, presetWith("second.nlmps", changes));
    run.press("\x1a");
    ASSERT_TRUE(run.waitFor("Stopped")) << run.shown();
    run.press("bg\nwait %1; " + echoStatus + "\n# typed while it runs in the background\n");
    EXPECT_EQ(run.lineAfter("status="), "0") << "not stopped for touching the terminal:\n" << run.shown();
    expectPacked(uvFaces(out("a.obj")));
    run.press("kill -9 %1 2>/dev/null; exit\n");
    run.finish();
}

TEST_F(NelhostTerminalTest, BackInTheForegroundEscWorksAgain)
{
    const std::string preset = presetWith("endless.nlmps", endlessSearch);
    for (const char* name : {"bash", "dash"})
    {
        for (const bool background : {false, true})
        {
            SCOPED_TRACE(std::string(name) + (background ? ": Ctrl-Z, bg, fg" : ": Ctrl-Z, fg"));
            TerminalRunT run(shell(name));
            typePack(run, preset);
            run.press("\x1a");
            ASSERT_TRUE(run.waitFor("Stopped")) << run.shown();
            if (std::string(name) == "dash")
            {
                // bash puts back settings of its own when a job stops; dash shows what nelhost left.
                EXPECT_TRUE(run.asFound()) << "Ctrl-Z gives the terminal back";
            }
            if (background)
            {
                // bash continues the job with bg and only gives it the terminal with fg; nelhost,
                // running, draws its progress line again.
                run.press("bg\n");
                ASSERT_TRUE(run.waitFor("--out-dir") && run.waitFor("ESC to apply result")) << run.shown();
            }
            run.press("fg; " + echoStatus + "\n");
            // The shell names the job it brings back; Esc waits on the terminal until nelhost reads it.
            ASSERT_TRUE(run.waitFor(echoStatus) && run.waitFor("--out-dir")) << run.shown();
            run.press("\x1b");
            EXPECT_EQ(run.lineAfter("status="), "0") << run.shown();
            expectPacked(uvFaces(out("a.obj")));
            run.press("exit\n");
            run.finish();
        }
    }
}

TEST_F(NelhostTerminalTest, AnEndlessSearchIsRefusedToAJobStartedInTheBackground)
{
    // Its keys never reach it, not even once fg brings it to the foreground.
    TerminalRunT run(shell());
    run.press(packLine(presetWith("endless.nlmps", endlessSearch)) + "& wait $!; " + echoStatus + "\n");
    EXPECT_EQ(run.lineAfter("status="), "2") << run.shown();
    EXPECT_NE(run.shown().find("standard input is not a terminal that nelhost reads keys from"), std::string::npos)
        << run.shown();
    EXPECT_TRUE(outFolder().empty());
    run.press("exit\n");
    run.finish();
}

// Opens a named pipe for writing once its reader has opened it; -1 when no reader comes within
// the guard.
int openWhenRead(const std::string& pipe)
{
    int fd = -1;
    eventually([&] {
        fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 || errno != ENXIO;
    });
    if (fd >= 0)
    {
        ::fcntl(fd, F_SETFL, 0);
    }
    return fd;
}

void writeAndClose(int fd, const std::string& text)
{
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

TEST_F(NelhostTerminalTest, TwoNelhostsOfOneJobLeaveTheTerminalAsItWas)
{
    // As make -j2 runs them: both in the foreground, both reading the keys. The second starts once
    // the first reads single keys, and outlives it; each reads its OBJ file from a named pipe, which
    // it opens once its keys are read, so that the test says when each goes on.
    for (const char* name : {"first.obj", "second.obj", "go"})
    {
        ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0) << name;
    }
    const std::string script =
        commandLine({"--obj", path("first.obj")}) + "</dev/tty & first=$!; read go <'" + path("go") + "'; " +
        commandLine({"--obj", path("second.obj"), "--preset", presetWith("endless.nlmps", endlessSearch),
                     "--command", "pack"}) +
        "</dev/tty & second=$!; wait $first; echo \"first=$?;\"; wait $second; echo \"second=$?;\"";
    TerminalRunT run({"/bin/sh", "-c", script});
    const int first = openWhenRead(path("first.obj"));
    ASSERT_GE(first, 0) << run.shown();
    writeAndClose(openWhenRead(path("go")), "go\n");
    const int second = openWhenRead(path("second.obj"));
    ASSERT_GE(second, 0) << run.shown();
    writeAndClose(first, overlappingQuads({"a"}));
    EXPECT_EQ(run.lineAfter("first="), "0;") << run.shown();
    // The second's keys still work once the first has put back the terminal's settings.
    writeAndClose(second, overlappingQuads({"a", "b"}));
    ASSERT_TRUE(run.waitFor("ESC to apply result")) << run.shown();
    run.press("\x1b");
    EXPECT_EQ(run.lineAfter("second="), "0;") << run.shown();
    run.finish();
    EXPECT_TRUE(run.asFound()) << "the terminal is as it was";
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
