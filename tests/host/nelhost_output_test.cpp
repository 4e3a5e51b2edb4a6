// The command-line host's output files end to end: an output that cannot be replaced ends the job
// before any command runs, a replaced file keeps what it was, and a signal while the files are
// written leaves every one as it was.
#include "kept_file_mode.h"
#include "nelhost_fixture.h"
#include "write_hold.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
    for (const char* link : {"shared/a.obj", "shared/folder"})
    {
        ASSERT_EQ(::lchown(path(link).c_str(), 4321, 4321), 0);
    }
    const std::string inputs = "--obj " + write("a.obj", overlappingQuads({"a"})) + PRESET + " --command pack";
    for (const std::string folder : {"shared", "shared/folder"})
    {
        SCOPED_TRACE(folder);
        m_OutDir = path(folder);
        EXPECT_EQ(run(inputs), 1) << m_Output << m_Errors;
        EXPECT_NE(m_Errors.find("cannot write " + path(folder + "/a.obj") + ": the symbolic link " +
                                path(folder) + (folder == "shared" ? "/a.obj" : "") + " is owned by uid 4321"),
                  std::string::npos)
            << m_Errors;
        EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;
        EXPECT_EQ(readText(secret), "secret");
        EXPECT_EQ(readText(path("private/a.obj")), "private");
        EXPECT_EQ(std::distance(fs::directory_iterator(path("private")), fs::directory_iterator()), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 2);
    }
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

    // Once it was killed.
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(run(inputs), 1) << m_Output << m_Errors;
    EXPECT_NE(m_Errors.find("cannot write " + out("a.obj") + ": it has a second name, " + out(kept) +
                            ", left by a nelhost run (" + process + ", no longer running)"),
              std::string::npos)
        << m_Errors;
    EXPECT_NE(m_Errors.find("remove " + out(kept) + " and run again"), std::string::npos) << m_Errors;
    EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;

    // Done as told.
    EXPECT_EQ(readText(out(kept)), "old a");
    fs::remove(out(kept));
    EXPECT_EQ(run(inputs), 0) << m_Output << m_Errors;
    expectPacked(uvFaces(out("a.obj")));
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
