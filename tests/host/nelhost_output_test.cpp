// The command-line host's output files end to end: an output that cannot be replaced ends the job
// before any command runs, a replaced file keeps what it was, and a signal while the files are
// written leaves every one as it was.
#include "kept_file_mode.h"
#include "nelhost_fixture.h"
#include "unused_uid.h"
#include "write_hold.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>

namespace
{

using namespace nelhost::test;
namespace fs = std::filesystem;

using NelhostOutputTest = NelhostTest;

// Sets or clears a file's attribute ("+i" immutable, "-a" not append-only, ...); false where the
// file system or the process cannot.
bool changeAttribute(const std::string& file, const std::string& change)
{
    return std::system(("chattr " + change + " '" + file + "' 2>/dev/null").c_str()) == 0;
}

// Clears the immutable and append-only flags again, so that the test's folder can be removed
// whatever failed.
struct AttributesClearedAtEndT
{
    std::string file;
    ~AttributesClearedAtEndT() { changeAttribute(file, "-ia"); }
};

TEST_F(NelhostOutputTest, AnOutputThatCannotBeReplacedEndsTheJobBeforeAnyCommand)
{
    const std::string inputs = "--obj " + write("a.obj", overlappingQuads({"a"})) + " --obj " +
                               write("b.obj", overlappingQuads({"b"})) + PRESET + " --command pack";
    const std::string b = out("b.obj");
    struct CaseT
    {
        const char* name;
        std::function<bool()> prepare; // false: the case cannot be made here
        std::string told;
    };
    const CaseT cases[] = {
        {"read-only", [&] { return ::chmod(b.c_str(), 0444) == 0; }, "cannot write " + b + ": the file is read-only"},
        {"hard link",
         [&] { return ::link(b.c_str(), out("b-copy.obj").c_str()) == 0; },
         "cannot write " + b + ": it has 2 hard links"},
        {"immutable", [&] { return changeAttribute(b, "+i"); }, "cannot write " + b + ": Operation not permitted"},
        {"append-only", [&] { return changeAttribute(b, "+a"); }, "cannot write " + b + ": Operation not permitted"},
        {"empty --out-dir", [&] { m_OutDir.clear(); return true; }, "--out-dir is empty"},
        {"missing --out-dir",
         [&] { m_OutDir = path("missing"); return true; },
         "cannot write " + path("missing") + "/a.obj: folder " + path("missing") + ": No such file or directory"},
        {"--out-dir a file",
         [&] { m_OutDir = path("a.obj"); return true; },
         "folder " + path("a.obj") + ": Not a directory"},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(out(""));
        std::filesystem::create_directory(out(""));
        write("out/a.obj", "old a");
        write("out/b.obj", "old b");
        m_OutDir = out("");
        if (!c.prepare())
        {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made on this machine\n";
            continue;
        }
        AttributesClearedAtEndT flags{b};
        const auto before = outFolder();
        EXPECT_EQ(run(inputs), 1) << m_Output << m_Errors;
        EXPECT_NE(m_Errors.find(c.told), std::string::npos) << m_Errors;
        EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;
        EXPECT_EQ(outFolder(), before);
    }
}

TEST_F(NelhostOutputTest, AnOrdinaryUsersOutputThatCannotBeReplacedEndsTheJobBeforeAnyCommand)
{
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
    {
        GTEST_SKIP() << "runs nelhost as another user: needs the superuser and setpriv";
    }
    // The user nelhost runs as, and another one.
    constexpr uid_t user = 1234;
    constexpr uid_t other = 4321;
    ::chmod(m_Folder.c_str(), 0755);
    // Copies of nelhost, its library, the module and the preset where that user can reach them:
    // the build and the sources may lie in a folder only the superuser may enter.
    const fs::path tools = m_Folder / "tools";
    fs::create_directory(tools);
    for (const std::string file : {std::string(NELHOST), std::string(NEL_MODULE), std::string(HOSTSDK_LIBRARY),
                                   EXAMPLES + "/demo.nlmps"})
    {
        fs::copy_file(file, tools / fs::path(file).filename());
    }
    m_Runner = "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) +
               " --clear-groups env LD_LIBRARY_PATH=" + tools.string() + " ";
    m_Program = (tools / fs::path(NELHOST).filename()).string() + " " + (tools / fs::path(NEL_MODULE).filename()).string();
    const std::string inputs = "--obj " + write("a.obj", overlappingQuads({"a"})) + " --obj " +
                               write("b.obj", overlappingQuads({"b"})) + " --preset " +
                               (tools / "demo.nlmps").string() + " --command pack";

    // A shared folder where b.obj is another user's, writable by all: only its owner may replace it.
    const std::string shared = path("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    write("shared/a.obj", "old a");
    write("shared/b.obj", "old b");
    ::chown(path("shared/a.obj").c_str(), user, user);
    ::chown(path("shared/b.obj").c_str(), other, other);
    ::chmod(path("shared/b.obj").c_str(), 0666);
    m_OutDir = shared;
    EXPECT_EQ(run(inputs), 1) << m_Output << m_Errors;
    EXPECT_NE(m_Errors.find("cannot write " + shared + "/b.obj: Operation not permitted"), std::string::npos)
        << m_Errors;
    EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;
    EXPECT_EQ(readText(path("shared/a.obj")), "old a");
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 2);

    // The superuser's folder.
    m_OutDir = out("");
    EXPECT_EQ(run(inputs), 1) << m_Output << m_Errors;
    EXPECT_NE(m_Errors.find("folder " + (m_Folder / "out").string() + ": Permission denied"), std::string::npos)
        << m_Errors;
    EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;
    EXPECT_TRUE(outFolder().empty());
}

TEST_F(NelhostOutputTest, ALinkAnotherUserPutInASharedFolderEndsTheJobBeforeAnyCommand)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "gives links to another user: needs the superuser";
    }
    // In a folder everyone may write in, another user links the output, or its folder, to the
    // runner's own files.
    const std::string shared = path("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string secret = write("secret.conf", "secret");
    ::chmod(secret.c_str(), 0600);
    write("private/a.obj", "private");
    fs::create_symlink(secret, path("shared/a.obj"));
    fs::create_symlink(path("private"), path("shared/folder"));
    const uid_t other = unusedUid();
    for (const char* link : {"shared/a.obj", "shared/folder"})
    {
        ASSERT_EQ(::lchown(path(link).c_str(), other, other), 0);
    }
    const std::string inputs = "--obj " + write("a.obj", overlappingQuads({"a"})) + PRESET + " --command pack";
    for (const std::string folder : {"shared", "shared/folder"})
    {
        SCOPED_TRACE(folder);
        m_OutDir = path(folder);
        EXPECT_EQ(run(inputs), 1) << m_Output << m_Errors;
        EXPECT_NE(m_Errors.find("cannot write " + path(folder + "/a.obj") + ": the symbolic link " +
                                path(folder) + (folder == "shared" ? "/a.obj" : "") + " is owned by uid " + std::to_string(other)),
                  std::string::npos)
            << m_Errors;
        EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;
        EXPECT_EQ(readText(secret), "secret");
        EXPECT_EQ(readText(path("private/a.obj")), "private");
        EXPECT_EQ(std::distance(fs::directory_iterator(path("private")), fs::directory_iterator()), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 2);
    }
}

TEST_F(NelhostOutputTest, AnotherUsersFileInAFolderEveryoneMayWriteInIsRefusedToTheSuperuserToo)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "gives a file to another user: needs the superuser";
    }
    // Like /tmp: the superuser's folder that everyone may write in, where another user made the
    // file nelhost would write, open to all, so that they could rewrite the superuser's output.
    const std::string shared = path("shared");
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const uid_t other = unusedUid();
    write("shared/box.obj", "theirs");
    ASSERT_EQ(::chown(path("shared/box.obj").c_str(), other, other), 0);
    ::chmod(path("shared/box.obj").c_str(), 0666);
    m_OutDir = shared;
    EXPECT_EQ(run("--obj " + write("box.obj", overlappingQuads({"a"})) + PRESET + " --command pack"), 1)
        << m_Output << m_Errors;
    EXPECT_NE(m_Errors.find("cannot write " + shared + "/box.obj: Operation not permitted (another user's file in a "
                            "sticky folder: it is uid " + std::to_string(other) + "'s)"),
              std::string::npos)
        << m_Errors;
    EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;
    EXPECT_EQ(readText(path("shared/box.obj")), "theirs");
    struct stat box = {};
    ASSERT_EQ(::stat(path("shared/box.obj").c_str(), &box), 0);
    EXPECT_EQ(box.st_uid, other);
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 1);
}

TEST_F(NelhostOutputTest, NobodyElseOpensATemporaryFileBeforeItHasTheReplacedFilesMode)
{
    if (!WriteHoldT(out("")).available())
    {
        GTEST_SKIP() << WriteHoldT::NEEDS;
    }
    // The other user may reach the folder, not the superuser's private a.obj.
    ::chmod(m_Folder.c_str(), 0755);
    write("out/a.obj", "old");
    ::chmod(out("a.obj").c_str(), 0600);
    const std::vector<std::string> args = {NELHOST, NEL_MODULE, "--obj", write("a.obj", overlappingQuads({"a"})),
                                           "--out-dir", out("")};
    WriteHoldT hold(out(""));
    const pid_t child = startQuietly(args);
    const bool held = hold.holdTemporary(1);
    const std::string temporary = hold.heldPath();
    int opened = -1;
    if (held)
    {
        const uid_t other = unusedUid();
        const pid_t opener = ::fork();
        if (opener == 0)
        {
            if (::setgid(other) != 0 || ::setuid(other) != 0)
            {
                ::_exit(3);
            }
            const int fd = ::open(temporary.c_str(), O_RDONLY);
            ::_exit(fd >= 0 ? 0 : errno == EACCES ? 1 : 2);
        }
        // An open that the file's mode lets through waits for the hold to answer it.
        int status = 0;
        hold.letOthersThroughUntil([&] { return ::waitpid(opener, &status, WNOHANG) == opener; });
        opened = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    hold.release();
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(held) << "nelhost began no temporary file";
    EXPECT_EQ(opened, 1) << "0: another user opened " << temporary << "; 1: denied; 2: another error";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    expectPacked(uvFaces(out("a.obj")));
    struct stat a = {};
    ASSERT_EQ(::stat(out("a.obj").c_str(), &a), 0);
    EXPECT_EQ(a.st_mode & 07777, 0600u);
}

TEST_F(NelhostOutputTest, AFolderInAnotherMountNamespaceIsReachedAsTheKernelReachesIt)
{
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
    {
        GTEST_SKIP() << "needs the superuser and unshare -m";
    }
    // A process with a file system of its own on `inside`, as in a container, whose working folder
    // it is: the host's inside/a.obj is another file, which nobody named.
    const std::string inside = path("inside");
    write("inside/a.obj", "the host's");
    FILE* const container = ::popen(("exec unshare -m sh -c 'mount -t tmpfs none " + inside + " && echo old >" +
                                     inside + "/a.obj && cd " + inside + " && echo $$ && exec sleep 600'")
                                        .c_str(),
                                    "r");
    ASSERT_NE(container, nullptr);
    char line[32] = {};
    const pid_t process = std::fgets(line, sizeof(line), container) != nullptr ? std::atoi(line) : 0;
    const std::string inputs = "--obj " + write("a.obj", overlappingQuads({"a"})) + PRESET + " --command pack";
    if (process > 0)
    {
        const std::string proc = "/proc/" + std::to_string(process);
        for (const std::string& folder : {proc + "/root" + inside, proc + "/cwd"})
        {
            SCOPED_TRACE(folder);
            m_OutDir = folder;
            EXPECT_EQ(run(inputs), 0) << m_Output << m_Errors;
            EXPECT_NE(m_Output.find("wrote " + folder + "/a.obj"), std::string::npos) << m_Output;
            expectPacked(uvFaces(folder + "/a.obj"));
            EXPECT_EQ(readText(path("inside/a.obj")), "the host's");
            EXPECT_EQ(std::distance(fs::directory_iterator(inside), fs::directory_iterator()), 1);
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
            std::ofstream(folder + "/a.obj") << "old";
        }
        ::kill(process, SIGKILL);
    }
    ::pclose(container);
    ASSERT_GT(process, 0) << "no process in a mount namespace of its own";
}

TEST_F(NelhostOutputTest, WhatARunStoppedWhileWritingLeftIsNamedByTheNextRun)
{
    // a.obj is replaced first, while the long b.obj and c.obj are still to be written.
    std::vector<std::string> args = {NELHOST, NEL_MODULE};
    std::string inputs = PRESET + " --command pack";
    for (const char* name : {"a.obj", "b.obj", "c.obj"})
    {
        const std::string file = write(name, overlappingQuads({"a"}) + (name[0] == 'a' ? "" : longComment(160000)));
        args.insert(args.end(), {"--obj", file});
        inputs += " --obj " + file;
    }
    args.insert(args.end(), {"--out-dir", out("")});
    // A run stopped once it keeps a second name of a.obj, and before it replaced the file.
    pid_t writer = 0;
    std::string kept;
    for (int attempt = 0; attempt < 5 && writer == 0; ++attempt)
    {
        fs::remove_all(out(""));
        fs::create_directory(out(""));
        write("out/a.obj", "old a");
        const FolderWatchT watch(out(""));
        const pid_t child = startQuietly(args);
        kept = watch.firstMade(".old");
        ::kill(child, kept.empty() ? SIGKILL : SIGSTOP);
        int status = 0;
        struct stat a = {};
        if (::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status) && ::stat(out("a.obj").c_str(), &a) == 0 &&
            a.st_nlink == 2)
        {
            writer = child;
        }
        else
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ASSERT_FALSE(kept.empty()) << "the run kept no second name of a.obj";
        // Else it got past that point before it stopped: once more.
    }
    ASSERT_NE(writer, 0) << "no run stopped while it kept a second name of a.obj";
    const std::string process = "process " + std::to_string(writer);
    EXPECT_EQ(kept.rfind("a.obj.nelhost-" + std::to_string(writer) + "-", 0), 0u) << kept;

    // Another run into the folder meanwhile.
    EXPECT_EQ(run(inputs), 1) << m_Output << m_Errors;
    EXPECT_NE(m_Errors.find("cannot write " + out("a.obj") + ": another nelhost (" + process + ") is writing into " +
                            (m_Folder / "out").string() + " now, and keeps " + out(kept) + " as a second name"),
              std::string::npos)
        << m_Errors;
    EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;

    // Once it was killed, the next run puts back what it left, says so, and goes on.
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(run(inputs), 0) << m_Output << m_Errors;
    EXPECT_NE(m_Errors.find("nelhost: a nelhost run (" + process + ") was stopped while it wrote into " +
                            (m_Folder / "out").string() + "; its files are all back as they were before it: " +
                            out("a.obj")),
              std::string::npos)
        << m_Errors;
    expectPacked(uvFaces(out("a.obj")));
    EXPECT_EQ(outFolderInBrief().size(), 3u) << "only a.obj, b.obj and c.obj are left";
}

TEST_F(NelhostOutputTest, ARunKilledWhileItWroteIsPutRightWhateverProcessHasItsNumberNow)
{
    if (!WriteHoldT(out("")).available() || std::system("unshare -pf --kill-child true 2>/dev/null") != 0)
    {
        GTEST_SKIP() << WriteHoldT::NEEDS << ", and unshare -p";
    }
    // In a process namespace of its own nelhost is process 1, the number that init has outside.
    std::vector<std::string> args = {"/usr/bin/unshare", "-pf", "--kill-child", NELHOST, NEL_MODULE};
    std::string inputs = PRESET + " --command pack";
    for (const char* name : {"a.obj", "b.obj", "c.obj"})
    {
        const std::string file = write(name, overlappingQuads({"a"}));
        args.insert(args.end(), {"--obj", file});
        inputs += " --obj " + file;
        write(std::string("out/") + name, std::string("old ") + name);
    }
    args.insert(args.end(), {"--out-dir", out("")});
    // A file of another job, which the next run is refused.
    write("out/d.obj", "old d");
    ::chmod(out("d.obj").c_str(), 0444);
    const auto before = outFolder();
    WriteHoldT hold(out(""));
    const pid_t unshare = startQuietly(args);
    // The second file: the first is written, and its old one has its second name.
    const bool held = hold.holdTemporary(2);
    std::ifstream children("/proc/" + std::to_string(unshare) + "/task/" + std::to_string(unshare) + "/children");
    pid_t writer = 0;
    children >> writer;
    ::kill(held && writer > 0 ? writer : unshare, SIGKILL);
    hold.release();
    ::waitpid(unshare, nullptr, 0);
    ASSERT_TRUE(held) << "nelhost began no second temporary file";
    EXPECT_GT(outFolder().size(), before.size()) << "the killed run left files";

    // A next run that puts right what the killed one left, and ends there.
    EXPECT_EQ(run(inputs + " --obj " + write("d.obj", overlappingQuads({"d"}))), 1) << m_Output << m_Errors;
    EXPECT_NE(m_Errors.find("cannot write " + out("d.obj") + ": the file is read-only"), std::string::npos)
        << m_Errors;
    EXPECT_NE(m_Errors.find("nelhost: a nelhost run (process 1) was stopped while it wrote into " +
                            (m_Folder / "out").string() + "; its files are all back as they were before it: " +
                            out("a.obj") + ", " + out("b.obj")),
              std::string::npos)
        << m_Errors;
    EXPECT_EQ(outFolder(), before);
    EXPECT_EQ(run(inputs), 0) << m_Output << m_Errors;
    expectPacked(uvFaces(out("c.obj")));
}

TEST_F(NelhostOutputTest, AReplacedFileKeepsItsModeOwnerAndLinks)
{
    const std::string longName = std::string(240, 'n') + ".obj";
    std::vector<std::string> names = {"private.obj", "linked.obj", longName};
    std::string inputs = PRESET + " --command pack";
    for (const std::string& name : names)
    {
        inputs += " --obj " + write(name, overlappingQuads({"a", "b"}));
    }
    write("out/private.obj", "old");
    ::chmod(out("private.obj").c_str(), 0600);
    const bool superuser = ::geteuid() == 0;
    if (superuser)
    {
        ::chown(out("private.obj").c_str(), 1234, 4321);
    }
    write("elsewhere/linked.obj", "old");
    fs::create_symlink("../elsewhere/linked.obj", out("linked.obj"));

    ASSERT_EQ(run(inputs), 0) << m_Output << m_Errors;
    expectPrivateFileKept(out("private.obj"), superuser);
    EXPECT_TRUE(fs::is_symlink(out("linked.obj")));
    expectPacked(uvFaces(path("elsewhere/linked.obj")));
    expectPacked(uvFaces(out(longName)));
    expectPacked(uvFaces(out("private.obj")));
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out("")))
    {
        written.push_back(entry.path().filename().string());
    }
    std::sort(written.begin(), written.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(written, names) << "nothing else is left in the folder";
}

TEST_F(NelhostOutputTest, ASignalWhileTheFilesAreWrittenLeavesEveryOneAsItWas)
{
    if (!WriteHoldT(out("")).available())
    {
        GTEST_SKIP() << WriteHoldT::NEEDS;
    }
    std::vector<std::string> args = {NELHOST, NEL_MODULE};
    for (const char* name : {"a.obj", "b.obj", "c.obj"})
    {
        args.insert(args.end(), {"--obj", write(name, overlappingQuads({"a"}))});
        write(std::string("out/") + name, "old");
    }
    args.insert(args.end(), {"--out-dir", out("")});
    const auto before = outFolderInBrief();
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
    {
        SCOPED_TRACE(strsignal(signal));
        WriteHoldT hold(out(""));
        const pid_t child = startQuietly(args);
        // The second file: the first is written and its old one has its second name.
        const bool held = hold.holdTemporary(2);
        ::kill(child, held ? signal : SIGKILL);
        hold.release();
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(held) << "nelhost began no second temporary file";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
        EXPECT_EQ(outFolderInBrief(), before);
    }
}

} // namespace
