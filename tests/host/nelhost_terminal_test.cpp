// The command-line host at a terminal: Esc and Ctrl-C press the host's ESC, so that a search that
// runs until the artist applies its result ends with that result, and a second Ctrl-C ends nelhost
// with the terminal as it was.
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

// nelhost with a pseudo-terminal as its standard input, output and error, as in a terminal window.
class TerminalRunT
{
public:
    explicit TerminalRunT(const std::vector<std::string>& args)
    {
        if (::openpty(&m_Master, &m_Terminal, nullptr, nullptr, nullptr) != 0)
        {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        std::vector<std::string> words = {NELHOST, NEL_MODULE};
        words.insert(words.end(), args.begin(), args.end());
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
            std::vector<char*> argv;
            for (std::string& word : words)
            {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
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

using NelhostTerminalTest = NelhostTest;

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
        TerminalRunT run({"--obj", object, "--preset", preset, "--command", "pack", "--out-dir", out("")});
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
    TerminalRunT run({"--obj", write("a.obj", overlappingQuads({"a", "b"})), "--preset",
                      presetWith("separately.nlmps", changes), "--answer", "yes", "--answer", "no", "--command",
                      "pack", "--out-dir", out("")});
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

} // namespace
