// The all-or-nothing writer on its own: every way a step can fail leaves each output as it was and
// no file of the writer's behind; what it replaces keeps its mode, owner and links.
#include "host/cli/exit_signals.h"
#include "host/cli/output_files.h"

#include "kept_file_mode.h"
#include "unused_uid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using nelhost::FileSystemT;
using nelhost::OutputFileT;
namespace fs = std::filesystem;

// Returns the whole content of the file as bytes, read in binary mode, for comparison with exact
// strings.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system's calls, but for the ones named to fail: call N of an operation (counted from 1 over
// the whole write) fails with `error`; with `noLinks` every link fails as on a file system without
// hard links; with `writeAtMost` no write takes more bytes than that, as a write may.
class FailingFileSystemT : public FileSystemT
{
public:
    // Maps an operation name such as "open" or "write" to the call numbers that fail. Calls of
    // operations not named here go through.
    std::map<std::string, std::set<int>> failures;
    // The errno that each failing call leaves, so the writer's message carries its text. It is EIO
    // unless a case sets another.
    int error = EIO;
    bool noLinks = false;
    // 0 means no cap.
    std::size_t writeAtMost = 0;

    int open(int folder, const char* name, int flags, mode_t mode) override
    {
        return fails("open") ? -1 : FileSystemT::open(folder, name, flags, mode);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        // A capped write hands the system at most writeAtMost bytes and returns how many were
        // taken, so the writer sees a short write.
        return fails("write") ? -1 : FileSystemT::write(fd, data, writeAtMost > 0 ? std::min(size, writeAtMost) : size);
    }
    int fsync(int fd) override
    {
        return fails("fsync") ? -1 : FileSystemT::fsync(fd);
    }
    int close(int fd) override
    {
        // The descriptor is closed all the same, as the system does.
        const int closed = FileSystemT::close(fd);
        // Failing after the real close leaves no descriptor open, whatever the call reports.
        return fails("close") ? -1 : closed;
    }
    int link(int folder, const char* existing, const char* name) override
    {
        // With noLinks set, the call is refused before fails() counts it, so link calls are not
        // numbered in that mode.
        if (noLinks)
        {
            errno = EPERM;
            return -1;
        }
        return fails("link") ? -1 : FileSystemT::link(folder, existing, name);
    }
    int rename(int folder, const char* from, const char* to) override
    {
        return fails("rename") ? -1 : FileSystemT::rename(folder, from, to);
    }

private:
    bool fails(const std::string& operation)
    {
        // The counter is raised before the lookup, so the first call of an operation is number 1.
        // Looking up an operation that is not named adds an empty set, which never matches.
        if (failures[operation].count(++m_Calls[operation]) == 0)
        {
            return false;
        }
        // errno is set only on the failing calls, as the system would set it.
        errno = error;
        return true;
    }

    // The calls made so far, per operation, over the object's whole life, which is one write per
    // case.
    std::map<std::string, int> m_Calls;
};

class OutputFilesTest : public ::testing::Test
{
protected:
    // Each test gets a fresh folder, made by mkdtemp under the system temporary folder and removed
    // with everything in it afterwards.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "output-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Errors are ignored so that a folder left in an odd state does not fail the teardown.
        fs::remove_all(m_Folder, ignored);
    }

    std::string path(const std::string& name) const { return (m_Folder / name).string(); }
    void put(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    // Every entry of the folder with its bytes.
    std::map<std::string, std::string> folder() const
    {
        // Only the folder's own entries are listed, not those inside subfolders. Any temporary,
        // kept-aside or record file the writer leaves shows up here, which is how the tests see
        // that none remain.
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::directory_iterator(m_Folder))
        {
            entries[entry.path().filename().string()] = readText(entry.path());
        }
        return entries;
    }

    // Two files that exist and one that does not yet.
    std::vector<OutputFileT> threeOutputs()
    {
        // Each call rewrites a and b with their old text, so a loop can call it once per case.
        put("a.obj", "old a");
        put("b.obj", "old b");
        return {{path("a.obj"), "new a"}, {path("b.obj"), "new b"}, {path("c.obj"), "new c"}};
    }

    fs::path m_Folder;
};

// The folder after a complete write of threeOutputs: the three outputs and nothing else.
const std::map<std::string, std::string> allNew = {{"a.obj", "new a"}, {"b.obj", "new b"}, {"c.obj", "new c"}};

TEST_F(OutputFilesTest, AFailingStepLeavesEveryOutputAsItWas)
{
    struct CaseT
    {
        const char* name;
        std::map<std::string, std::set<int>> failures;
        bool noLinks = false;
        std::size_t writeAtMost = 0;
    };
    // With links the renames are a, b, c; without, each old file moves aside before its new one
    // comes: a aside, a, b aside, b, c.
    const CaseT cases[] = {
        {"the second temporary file cannot be made", {{"open", {2}}}},
        {"the second write fails", {{"write", {2}}}},
        {"a write fails after the first wrote only part of the text", {{"write", {2}}}, false, 2},
        {"the second temporary file cannot be flushed to the disk", {{"fsync", {2}}}},
        {"the second file cannot be closed", {{"close", {2}}}},
        {"the second old file cannot be kept aside", {{"link", {2}}, {"open", {3}}}},
        {"the second rename fails", {{"rename", {2}}}},
        {"the last rename fails", {{"rename", {3}}}},
        {"without links: the second old file cannot move aside", {{"rename", {3}}}, true},
        {"without links: the second new file cannot take its place", {{"rename", {4}}}, true},
        {"without links: the new file cannot take its place", {{"rename", {5}}}, true},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<OutputFileT> outputs = threeOutputs();
        const auto before = folder();
        FailingFileSystemT fileSystem;
        fileSystem.failures = c.failures;
        fileSystem.noLinks = c.noLinks;
        fileSystem.writeAtMost = c.writeAtMost;
        EXPECT_THROW(
            {
                try
                {
                    // Passes no gate, and the file system that fails the named calls.
                    nelhost::writeAllOrNothing(outputs, nullptr, fileSystem);
                }
                catch (const std::runtime_error& e)
                {
                    // rfind at position 0 tests that the message begins with "cannot write "
                    // followed by the test folder.
                    EXPECT_EQ(std::string(e.what()).rfind("cannot write " + m_Folder.string(), 0), 0u) << e.what();
                    // No "put back" wording is allowed, because every old file could be restored.
                    EXPECT_EQ(std::string(e.what()).find("put back"), std::string::npos) << e.what();
                    // Rethrown so that EXPECT_THROW sees the exception.
                    throw;
                }
            },
            std::runtime_error);
        // The folder must match its listing from before the write, so no file the writer made may
        // remain either.
        EXPECT_EQ(folder(), before);
    }
}

TEST_F(OutputFilesTest, AWriteThatTakesPartOfTheTextIsFollowedByAnotherForTheRest)
{
    const std::vector<OutputFileT> outputs = threeOutputs();
    FailingFileSystemT fileSystem;
    // With at most 2 bytes per write, "new a" takes three writes of 2, 2 and 1 bytes. All three
    // files must still come out whole.
    fileSystem.writeAtMost = 2;
    nelhost::writeAllOrNothing(outputs, nullptr, fileSystem);
    EXPECT_EQ(folder(), allNew);
}

// The system's calls, each told in a line: "fsync NAME" for a file the writer opened as NAME
// ("." for a folder), "rename FROM TO".
class RecordingFileSystemT : public FileSystemT
{
public:
    std::vector<std::string> calls;

    int open(int folder, const char* name, int flags, mode_t mode) override
    {
        // The name is recorded as the writer passed it, relative to the folder descriptor, so the
        // fsync and rename lines use matching names.
        const int fd = FileSystemT::open(folder, name, flags, mode);
        m_Names[fd] = name;
        return fd;
    }
    int fsync(int fd) override
    {
        calls.push_back("fsync " + m_Names[fd]);
        return FileSystemT::fsync(fd);
    }
    int rename(int folder, const char* from, const char* to) override
    {
        calls.push_back(std::string("rename ") + from + " " + to);
        return FileSystemT::rename(folder, from, to);
    }

private:
    std::map<int, std::string> m_Names;
};

TEST_F(OutputFilesTest, EachFileIsOnTheDiskBeforeItTakesItsNameAndTheFolderAfterwards)
{
    RecordingFileSystemT fileSystem;
    nelhost::writeAllOrNothing(threeOutputs(), nullptr, fileSystem);
    EXPECT_EQ(folder(), allNew);
    const std::vector<std::string>& calls = fileSystem.calls;
    std::size_t renames = 0;
    auto lastRename = calls.begin();
    for (auto call = calls.begin(); call != calls.end(); ++call)
    {
        if (call->rfind("rename ", 0) == 0)
        {
            ++renames;
            lastRename = call;
            // For "rename FROM TO", the text from the eighth character to the next space is FROM,
            // the temporary file. Its fsync must come earlier in the record.
            const std::string temporary = call->substr(7, call->find(' ', 7) - 7);
            // std::find searches only the calls before this one; finding nothing returns `call`
            // itself.
            EXPECT_NE(std::find(calls.begin(), call, "fsync " + temporary), call) << *call;
        }
    }
    // With links there is one rename per output, three in all.
    EXPECT_EQ(renames, 3u);
    // After the last rename, the folder itself, opened as ".", must be flushed so that the new
    // names reach the disk.
    EXPECT_NE(std::find(lastRename, calls.end(), "fsync ."), calls.end()) << "the folder is flushed after the renames";
}

TEST_F(OutputFilesTest, WithoutLinksTheOldFilesMoveAsideAndAreRemovedOnceAllAreIn)
{
    const std::vector<OutputFileT> outputs = threeOutputs();
    FailingFileSystemT fileSystem;
    fileSystem.noLinks = true;
    nelhost::writeAllOrNothing(outputs, nullptr, fileSystem);
    // The folder holds only the new files: every old file moved aside was removed once all three
    // were in.
    EXPECT_EQ(folder(), allNew);
}

TEST_F(OutputFilesTest, AFileThatCannotBePutBackIsNamedWithItsOldContent)
{
    const std::vector<OutputFileT> outputs = threeOutputs();
    FailingFileSystemT fileSystem;
    // c cannot take its place, and b, the first to be put back, cannot either.
    fileSystem.failures = {{"rename", {3, 4}}};
    // EACCES makes both failures read "Permission denied" in the message.
    fileSystem.error = EACCES;
    try
    {
        nelhost::writeAllOrNothing(outputs, nullptr, fileSystem);
        FAIL() << "the write went through";
    }
    catch (const std::runtime_error& e)
    {
        const std::string message = e.what();
        // The message names the failure, then the file that was left with its new content, then
        // where that file's old content is. The kept name starts with "b.obj.nelhost-"; the test
        // does not fix the rest.
        EXPECT_NE(message.find("cannot write " + path("c.obj") + ": Permission denied; " + path("b.obj") +
                               " could not be put back (Permission denied): its old content is kept in " +
                               path("b.obj.nelhost-")),
                  std::string::npos)
            << message;
        auto entries = folder();
        // a was still put back after b failed. b keeps its new content, and c, which had no old
        // file, is gone.
        EXPECT_EQ(entries["a.obj"], "old a");
        EXPECT_EQ(entries["b.obj"], "new b");
        EXPECT_EQ(entries.count("c.obj"), 0u);
        entries.erase("a.obj");
        entries.erase("b.obj");
        // Besides a and b, exactly one entry remains: the kept old b, whose full name the message
        // must give.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.begin()->second, "old b");
        EXPECT_NE(message.find(entries.begin()->first), std::string::npos);
    }
}

// A gate that stops the write when asked for the Nth time (mayGoOn once per file, then mayCommit).
class StoppingGateT : public nelhost::WriteGateT
{
public:
    explicit StoppingGateT(int stopAt) : m_StopAt(stopAt) {}
    // Both calls share one counter, so with three outputs, asks 1 to 3 are mayGoOn and ask 4 is
    // mayCommit. A stopAt of 0 is never reached, since the count starts at 1.
    bool mayGoOn() override { return ++m_Asked != m_StopAt; }
    bool mayCommit() override { return ++m_Asked != m_StopAt; }

private:
    int m_StopAt;
    int m_Asked = 0;
};

TEST_F(OutputFilesTest, AGateThatStopsTheWriteLeavesEveryOutputAsItWas)
{
    // 1 and 2 stop at the first and second files' asks; 4 stops at the commit, after all three
    // files.
    for (int stopAt : {1, 2, 4})
    {
        SCOPED_TRACE(stopAt);
        const std::vector<OutputFileT> outputs = threeOutputs();
        const auto before = folder();
        StoppingGateT gate(stopAt);
        // A stopped write throws WriteAbandonedT and leaves the folder as it was.
        EXPECT_THROW(nelhost::writeAllOrNothing(outputs, &gate), nelhost::WriteAbandonedT);
        EXPECT_EQ(folder(), before);
    }
    StoppingGateT never(0);
    // The call without a test file system.
    nelhost::writeAllOrNothing(threeOutputs(), &never);
    EXPECT_EQ(folder(), allNew);
}

TEST_F(OutputFilesTest, AReplacedFileKeepsItsModeAndOwner)
{
    put("private.obj", "old");
    ASSERT_EQ(::chmod(path("private.obj").c_str(), 0600), 0);
    // Only the superuser may give the file to another owner, so the owner part of the check
    // depends on it.
    const bool superuser = ::geteuid() == 0;
    if (superuser)
    {
        ASSERT_EQ(::chown(path("private.obj").c_str(), 1234, 4321), 0);
    }
    // With umask 022, a fresh file gets 0666 & ~022 = 0644. The old mask is restored right after
    // the write.
    const mode_t mask = ::umask(022);
    nelhost::writeAllOrNothing({{path("private.obj"), "new"}, {path("fresh.obj"), "new"}});
    ::umask(mask);
    // The superuser flag tells the check whether the owner was changed above.
    expectPrivateFileKept(path("private.obj"), superuser);
    struct stat fresh = {};
    ASSERT_EQ(::stat(path("fresh.obj").c_str(), &fresh), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0644u) << "a new file takes the umask";
    EXPECT_EQ(readText(path("private.obj")), "new");
}

TEST_F(OutputFilesTest, WritesThroughSymbolicLinks)
{
    fs::create_directory(m_Folder / "elsewhere");
    put("elsewhere/target.obj", "old");
    // A relative link target resolves from the link's own folder, so relative.obj leads to
    // elsewhere/target.obj, and chain.obj reaches relative.obj by its full path.
    fs::create_symlink("elsewhere/target.obj", m_Folder / "relative.obj");
    fs::create_symlink(path("relative.obj"), m_Folder / "chain.obj");
    fs::create_symlink("elsewhere/missing.obj", m_Folder / "dangling.obj");
    // dangling.obj names a file that does not exist yet, and the write creates it at the link's
    // target.
    nelhost::writeAllOrNothing({{path("chain.obj"), "new"}, {path("dangling.obj"), "made"}});
    // Every link stays a link; only the files at their ends change.
    EXPECT_TRUE(fs::is_symlink(m_Folder / "chain.obj"));
    EXPECT_TRUE(fs::is_symlink(m_Folder / "relative.obj"));
    EXPECT_TRUE(fs::is_symlink(m_Folder / "dangling.obj"));
    EXPECT_EQ(readText(path("elsewhere/target.obj")), "new");
    EXPECT_EQ(readText(path("elsewhere/missing.obj")), "made");
    // elsewhere holds just the two targets, so no temporary or kept file remains beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Folder / "elsewhere"), fs::directory_iterator()), 2)
        << "nothing left beside the targets";
}

TEST_F(OutputFilesTest, ALinkAnotherUserPutInAFolderEveryoneMayWriteInIsNotFollowed)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "gives links to another user: needs the superuser";
    }
    // Another user's uid, from the shared helper, to own the planted links.
    const uid_t other = nelhost::test::unusedUid();
    const std::string ownedByOther = " is owned by uid " + std::to_string(other);
    // Makes a folder of `mode` owned by `owner`, and in it the link `name` to `to`, owned by `linkOwner`.
    const auto folderWithLink = [&](const std::string& folder, mode_t mode, uid_t owner, const std::string& name,
                                    const std::string& to, uid_t linkOwner) {
        fs::create_directories(m_Folder / folder);
        ASSERT_EQ(::chmod(path(folder).c_str(), mode), 0);
        // The folder's group is set to the same number as its owner.
        ASSERT_EQ(::chown(path(folder).c_str(), owner, owner), 0);
        fs::create_symlink(to, m_Folder / folder / name);
        // lchown changes the link itself, not the file it leads to.
        ASSERT_EQ(::lchown(path(folder + "/" + name).c_str(), linkOwner, linkOwner), 0);
    };
    // The links own.obj, theirs/link.obj, open/link.obj and sticky/link.obj are followed. The
    // first is root's own; the second is owned by its folder's owner; open is not sticky; sticky
    // is not writable by everyone. The other user's links in shared are refused, whether a case
    // names them directly, reaches them through another link, or passes through the one that
    // stands for a folder.
    folderWithLink("shared", 01777, 0, "own.obj", "../target.obj", 0);
    folderWithLink("shared", 01777, 0, "planted.obj", "../target.obj", other);
    folderWithLink("shared", 01777, 0, "folder", "../real", other);
    folderWithLink("theirs", 01777, other, "link.obj", "../target.obj", other);
    folderWithLink("open", 0777, 0, "link.obj", "../target.obj", other);
    folderWithLink("sticky", 01775, 0, "link.obj", "../target.obj", other);
    fs::create_symlink("shared/planted.obj", m_Folder / "to-planted.obj");
    fs::create_symlink(path("shared/folder/a.obj"), m_Folder / "through-folder.obj");
    fs::create_directory(m_Folder / "real");
    const std::string refused = "; in a sticky folder that everyone may write in, nelhost follows only links owned "
                                "by its own user or by the folder's owner (root (uid 0))";
    struct CaseT
    {
        std::string name;
        std::string written; // the file written, when the links are followed
        std::string why;     // else what is said
    };
    const CaseT cases[] = {
        {"shared/own.obj", "target.obj", ""},
        {"theirs/link.obj", "target.obj", ""},
        {"open/link.obj", "target.obj", ""},
        {"sticky/link.obj", "target.obj", ""},
        {"shared/planted.obj", "", "the symbolic link " + path("shared/planted.obj") + ownedByOther + refused},
        {"shared/folder/a.obj", "", "the symbolic link " + path("shared/folder") + ownedByOther + refused},
        {"to-planted.obj", "", "the symbolic link " + path("shared/planted.obj") + ownedByOther + refused},
        {"through-folder.obj", "", "the symbolic link " + path("shared/folder") + ownedByOther + refused},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both targets are rewritten in every case, so a case that wrote leaves nothing behind for
        // the next.
        put("target.obj", "old");
        put("real/a.obj", "old");
        try
        {
            nelhost::writeAllOrNothing({{path(c.name), "new"}});
            // c.written is relative to the test folder; every followed link leads to target.obj.
            EXPECT_EQ(readText(path(c.written)), "new");
            // A case that expects a refusal fails here if the write went through.
            EXPECT_EQ(c.why, "") << "written";
        }
        catch (const std::runtime_error& e)
        {
            // The message names the output as given, then the first refused link on its way, even
            // when that link was reached through another link.
            EXPECT_EQ(std::string(e.what()), "cannot write " + path(c.name) + ": " + c.why);
            // A refused write must touch neither target.
            EXPECT_EQ(readText(path("target.obj")), "old");
            EXPECT_EQ(readText(path("real/a.obj")), "old");
        }
    }
}

TEST_F(OutputFilesTest, AKernelsLinkToAnOpenFileIsRefusedNotReadAsText)
{
    put("a.obj", "old");
    // The descriptor is kept open so the file lives on after its name is removed.
    const int fd = ::open(path("a.obj").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The link of a file whose name is gone reads "PATH (deleted)", which names another file.
    fs::remove(m_Folder / "a.obj");
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    try
    {
        nelhost::writeAllOrNothing({{link, "new"}});
        ADD_FAILURE() << "written";
    }
    catch (const std::runtime_error& e)
    {
        // The whole message must match: the path is refused as a kernel link, not followed by its
        // text.
        EXPECT_EQ(std::string(e.what()), "cannot write " + link + ": the symbolic link " + link +
                                             " is one of the kernel's links to a process's files, which leads to no "
                                             "folder and name that a new file could take");
    }
    ::close(fd);
    // No file was made in the folder, not even one named after the link's text.
    EXPECT_TRUE(folder().empty());
}

// The system's calls, with `meanwhile` done just before the first file is opened.
class MeanwhileFileSystemT : public FileSystemT
{
public:
    // Runs once and is then dropped.
    std::function<void()> meanwhile;

    int open(int folder, const char* name, int flags, mode_t mode) override
    {
        if (meanwhile)
        {
            // exchange clears the member before the callback runs, so later opens go straight to
            // the system.
            std::exchange(meanwhile, nullptr)();
        }
        return FileSystemT::open(folder, name, flags, mode);
    }
};

TEST_F(OutputFilesTest, TheFilesGoWhereTheChecksFoundThemWhateverBecomesOfTheirPathMeanwhile)
{
    fs::create_directory(m_Folder / "checked");
    fs::create_directory(m_Folder / "elsewhere");
    put("checked/a.obj", "old");
    put("elsewhere/a.obj", "theirs");
    MeanwhileFileSystemT fileSystem;
    // The folder checked moves away, and a link to another takes its name.
    fileSystem.meanwhile = [&] {
        // By the first open the writer has checked the paths. The folder it found is renamed to
        // "moved", and "checked" becomes a link to elsewhere.
        fs::rename(m_Folder / "checked", m_Folder / "moved");
        fs::create_symlink("elsewhere", m_Folder / "checked");
    };
    nelhost::writeAllOrNothing({{path("checked/a.obj"), "new"}, {path("checked/b.obj"), "new"}}, nullptr,
                               fileSystem);
    // Neither file goes through the new link: elsewhere/a.obj is untouched and no b.obj appears
    // there. Both land in the folder that was checked, under its new name.
    EXPECT_EQ(readText(path("elsewhere/a.obj")), "theirs");
    EXPECT_FALSE(fs::exists(m_Folder / "elsewhere" / "b.obj"));
    EXPECT_EQ(readText(path("moved/a.obj")), "new");
    EXPECT_EQ(readText(path("moved/b.obj")), "new");
}

TEST_F(OutputFilesTest, ASecondNameTheWriterKeptIsNamedWithWhatToDo)
{
    // A process that has ended, and whose number no other has taken yet.
    const pid_t ended = ::fork();
    if (ended == 0)
    {
        ::_exit(0);
    }
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    // This test's own process number. It is running, but no record of it is in the folder, so a
    // second name carrying it still counts as left by a stopped run.
    const std::string runs = std::to_string(::getpid());
    const std::string gone = std::to_string(ended);
    const std::string target = "a-long-name.obj";
    struct CaseT
    {
        std::string second;
        std::string why;
    };
    // The message for a second name in the writer's form: the stopped run's number, the name to
    // remove, and the pattern of the other files that run may have left.
    const auto stopped = [&](const std::string& second, const std::string& process) {
        return "it has a second name, " + path(second) + ", left by a nelhost run (process " + process +
               ") that was stopped while it wrote its files (killed, or the power failed); both names are this file "
               "as it was before that run: remove " +
               path(second) + " and run again (other " + path("*.nelhost-" + process) +
               "-* files are left from that run too)";
    };
    // In the first two cases the second name starts with the target's name, whole or cut short as
    // "a-long", then the process number and a count. ".nelhost-old" lacks the number, and "b.obj"
    // does not start the target's name, so those two get the plain hard-link refusal.
    const CaseT cases[] = {
        // A running process has the number, but no run writing into the folder keeps a record of it.
        {target + ".nelhost-" + runs + "-3.old", stopped(target + ".nelhost-" + runs + "-3.old", runs)},
        // The name cut short, as for a name as long as the folder allows.
        {"a-long.nelhost-" + gone + "-12.old", stopped("a-long.nelhost-" + gone + "-12.old", gone)},
        {target + ".nelhost-old", "it has 2 hard links, and a new file in its place would part it from the others"},
        {"b.obj.nelhost-" + gone + "-1.old",
         "it has 2 hard links, and a new file in its place would part it from the others"},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.second);
        put(target, "old");
        // The second name is a hard link, so both names are the same file, holding the old text.
        fs::create_hard_link(m_Folder / target, m_Folder / c.second);
        try
        {
            nelhost::writeAllOrNothing({{path(target), "new"}});
            ADD_FAILURE() << "written";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), "cannot write " + path(target) + ": " + c.why);
        }
        // Each refusal comes before anything changes.
        EXPECT_EQ(readText(path(target)), "old");
        // The second name is removed so each case begins with a single link.
        fs::remove(m_Folder / c.second);
    }
}

TEST_F(OutputFilesTest, NamesAsLongAsTheFolderAllows)
{
    // The temporary and kept-aside names are cut to fit, within a UTF-8 character's bounds.
    const std::string longest = std::string(252, 'n') + ".é"; // 255 bytes
    put(longest, "old");
    // The second output is a new name of 244 bytes with no old file. Afterwards the folder holds
    // exactly the two outputs, so every shortened temporary or kept name was cleaned up.
    nelhost::writeAllOrNothing({{path(longest), "new"}, {path(std::string(244, 'm')), "new"}});
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{longest, "new"}, {std::string(244, 'm'), "new"}}));
}

TEST_F(OutputFilesTest, PathsThatCannotBeReplacedAreRefusedBeforeAnythingIsWritten)
{
    put("plain.obj", "old");
    put("read-only.obj", "old");
    ::chmod(path("read-only.obj").c_str(), 0444);
    put("linked.obj", "old");
    // The second name gives linked.obj two hard links.
    fs::create_hard_link(m_Folder / "linked.obj", m_Folder / "second-name.obj");
    fs::create_directory(m_Folder / "folder.obj");
    // A named pipe is not a regular file.
    ASSERT_EQ(::mkfifo(path("pipe.obj").c_str(), 0644), 0);
    // Two links that name each other never reach a file.
    fs::create_symlink("loop-b.obj", m_Folder / "loop-a.obj");
    fs::create_symlink("loop-a.obj", m_Folder / "loop-b.obj");
    // alias.obj and plain.obj lead to the same file, which two outputs may not both write.
    fs::create_symlink("plain.obj", m_Folder / "alias.obj");
    struct CaseT
    {
        std::vector<std::string> names;
        std::string why;
    };
    // Each `why` is searched for anywhere in the message, so a case may give only part of it, such
    // as the folder part for "plain.obj/a.obj".
    const CaseT cases[] = {
        {{"missing/a.obj"}, "missing/a.obj: folder " + path("missing") + ": No such file or directory"},
        {{"plain.obj/a.obj"}, "folder " + path("plain.obj") + ": Not a directory"},
        {{"folder.obj"}, "folder.obj: a folder of that name is in the way"},
        {{"pipe.obj"}, "pipe.obj: it is not a regular file"},
        {{"read-only.obj"}, "read-only.obj: the file is read-only"},
        {{"linked.obj"}, "linked.obj: it has 2 hard links, and a new file in its place would part it from the others"},
        {{"loop-a.obj"}, "loop-a.obj: Too many levels of symbolic links"},
        {{"plain.obj", "alias.obj"}, "alias.obj: another output leads to the same file, " + path("plain.obj")},
        // The first path that fails is named, though a later one fails on its way already.
        {{"read-only.obj", "missing/b.obj"}, "read-only.obj: the file is read-only"},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Every case starts with new.obj, a path that could be written. Its absence afterwards
        // shows that all outputs are checked before any is written.
        std::vector<OutputFileT> outputs = {{path("new.obj"), "new"}};
        for (const std::string& name : c.names)
        {
            outputs.push_back({path(name), "new"});
        }
        try
        {
            nelhost::writeAllOrNothing(outputs);
            ADD_FAILURE() << "written";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(m_Folder / "new.obj")) << "nothing is written";
        // plain.obj keeps "old", even in the alias case.
        EXPECT_EQ(readText(path("plain.obj")), "old");
    }
}

TEST_F(OutputFilesTest, AnEmptyListWritesNothing)
{
    put("a.obj", "old a");
    // An empty list is no error and creates no file: no output, record or temporary.
    nelhost::writeAllOrNothing({});
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"a.obj", "old a"}}));
}

// The system's calls, but just before the writer makes a file of its own beside an output (at
// `takenAt`: "open" for the new file, "link" for the old one's second name, "open kept" for the name
// the old file moves to where links fail), another file takes that name; and from then on the
// record cannot grow, since the process may write no file any longer (its file size limit is 0).
class TakenNameFileSystemT : public FailingFileSystemT
{
public:
    // One of "open", "link" or "open kept"; any other value takes no name.
    std::string takenAt;
    // The name that was taken, empty until then. take() acts only once.
    std::string taken;

    int open(int folder, const char* name, int flags, mode_t mode) override
    {
        const std::string opened = name;
        // A name ending in ".old" is the one an old file is kept under; any other writer's name is
        // a new file.
        const bool kept = opened.size() > 4 && opened.compare(opened.size() - 4, 4, ".old") == 0;
        // Only names containing ".nelhost-" are the writer's own, so opening an output itself
        // never triggers the take.
        if (takenAt == (kept ? "open kept" : "open") && opened.find(".nelhost-") != std::string::npos)
        {
            take(folder, name);
        }
        return FailingFileSystemT::open(folder, name, flags, mode);
    }
    int link(int folder, const char* existing, const char* name) override
    {
        if (takenAt == "link")
        {
            take(folder, name);
        }
        return FailingFileSystemT::link(folder, existing, name);
    }

private:
    void take(int folder, const char* name)
    {
        if (!taken.empty())
        {
            return;
        }
        taken = name;
        // O_EXCL requires the name to be free, so the other file is the first to have it.
        const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // "theirs" is what the test later expects to find at that name, untouched.
        ASSERT_EQ(::write(fd, "theirs", 6), 6);
        ::close(fd);
        struct rlimit limit = {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit drops to 0. The hard limit stays, so FileSizeLimitRestoredT can
        // raise the soft limit back.
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
};

// The process's file size limit back as it was at the end, and SIGXFSZ ignored meanwhile, so that
// a write past the limit fails instead of ending the process.
class FileSizeLimitRestoredT
{
public:
    FileSizeLimitRestoredT()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_Limit);
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // test process.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_Action);
    }
    // Restores both the limit and the signal action at the end of the scope around the write, so
    // later tests run with the old limit.
    ~FileSizeLimitRestoredT()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_Limit);
        ::sigaction(SIGXFSZ, &m_Action, nullptr);
    }
    // Not copyable, since a copy would restore the state a second time.
    FileSizeLimitRestoredT(const FileSizeLimitRestoredT&) = delete;
    FileSizeLimitRestoredT& operator=(const FileSizeLimitRestoredT&) = delete;

private:
    struct rlimit m_Limit = {};
    struct sigaction m_Action = {};
};

TEST_F(OutputFilesTest, ANameAnotherFileTookIsLeftToItWhenTheRecordFailsToSaySo)
{
    struct CaseT
    {
        const char* takenAt;
        bool noLinks = false;
    };
    // The third case has no links, so the old file moves to a kept name, and that open is the one
    // whose name gets taken.
    for (const CaseT& c : {CaseT{"open"}, CaseT{"link"}, CaseT{"open kept", true}})
    {
        SCOPED_TRACE(c.takenAt);
        put("a.obj", "old a");
        auto expected = folder();
        TakenNameFileSystemT fileSystem;
        fileSystem.takenAt = c.takenAt;
        fileSystem.noLinks = c.noLinks;
        {
            // The limit is restored when this block ends, before the folder is read and before any
            // assertion can return.
            const FileSizeLimitRestoredT restored;
            try
            {
                nelhost::writeAllOrNothing({{path("a.obj"), "new a"}}, nullptr, fileSystem);
                ADD_FAILURE() << "written";
            }
            catch (const std::runtime_error& e)
            {
                // The writer cannot write its record once the name is taken and the limit is 0, so
                // it stops and says so.
                EXPECT_NE(std::string(e.what()).find(": cannot keep a record of the write: "), std::string::npos)
                    << e.what();
            }
        }
        ASSERT_FALSE(fileSystem.taken.empty());
        // The folder must be as before, plus the other file still holding "theirs": the writer
        // neither removed nor replaced a name it did not make.
        expected[fileSystem.taken] = "theirs";
        EXPECT_EQ(folder(), expected);
        // Removed so the next case starts with a.obj alone.
        fs::remove(m_Folder / fileSystem.taken);
    }
}

TEST_F(OutputFilesTest, AnImmutableFileIsRefusedBeforeAnythingIsWritten)
{
    put("a.obj", "old a");
    put("b.obj", "old b");
    // chattr fails without the superuser or on a file system that does not keep the flag, and then
    // the test is skipped.
    if (std::system(("chattr +i " + path("b.obj") + " 2>/dev/null").c_str()) != 0)
    {
        GTEST_SKIP() << "chattr +i needs the superuser and a file system that keeps the flag";
    }
    try
    {
        nelhost::writeAllOrNothing({{path("a.obj"), "new"}, {path("b.obj"), "new"}});
        ADD_FAILURE() << "written";
    }
    catch (const std::runtime_error& e)
    {
        // The whole message is the system's text for EPERM on b.obj, and a.obj is not written
        // either.
        EXPECT_EQ(std::string(e.what()), "cannot write " + path("b.obj") + ": Operation not permitted");
    }
    // Clears the flag so the teardown can remove the file.
    std::system(("chattr -i " + path("b.obj")).c_str());
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"a.obj", "old a"}, {"b.obj", "old b"}}));
}

// The system's calls, with `signal` raised during call N of one operation, as if it came then.
class SignallingFileSystemT : public FileSystemT
{
public:
    SignallingFileSystemT(std::string operation, int at, int signal)
        : m_Operation(std::move(operation)), m_At(at), m_Signal(signal)
    {
    }
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        signalAt("write");
        return FileSystemT::write(fd, data, size);
    }
    int rename(int folder, const char* from, const char* to) override
    {
        signalAt("rename");
        return FileSystemT::rename(folder, from, to);
    }

private:
    void signalAt(const std::string& operation)
    {
        // Counts only the named operation, from 1. raise delivers the signal before it returns, so
        // the signal arrives just before that call goes to the system.
        if (operation == m_Operation && ++m_Calls == m_At)
        {
            ::raise(m_Signal);
        }
    }

    std::string m_Operation;
    int m_At;
    int m_Signal;
    int m_Calls = 0;
};

// The system's calls, with the process killed, as by SIGKILL, at call N of the write whatever
// its operation; `noLinks` as on a file system without hard links. `renamed`, in memory shared with
// the test, tells whether the write had come to its first rename.
class KillingFileSystemT : public FileSystemT
{
public:
    KillingFileSystemT(int at, bool noLinks, bool* renamed) : m_At(at), m_NoLinks(noLinks), m_Renamed(renamed) {}

    int open(int folder, const char* name, int flags, mode_t mode) override
    {
        step();
        return FileSystemT::open(folder, name, flags, mode);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        step();
        return FileSystemT::write(fd, data, size);
    }
    int fsync(int fd) override
    {
        step();
        return FileSystemT::fsync(fd);
    }
    int close(int fd) override
    {
        step();
        return FileSystemT::close(fd);
    }
    int link(int folder, const char* existing, const char* name) override
    {
        step();
        if (m_NoLinks)
        {
            errno = EPERM;
            // The call is refused after it has been counted, so without links the link attempts
            // still take call numbers.
            return -1;
        }
        return FileSystemT::link(folder, existing, name);
    }
    // *m_Renamed is set before the count, so a kill on the first rename counts as having reached
    // the renames, even though that rename never happened.
    int rename(int folder, const char* from, const char* to) override
    {
        *m_Renamed = true;
        step();
        return FileSystemT::rename(folder, from, to);
    }
    int unlink(int folder, const char* name) override
    {
        step();
        return FileSystemT::unlink(folder, name);
    }

private:
    void step()
    {
        // Every overridden call shares one counter. SIGKILL cannot be caught, so the process ends
        // at that call with no cleanup of its own.
        if (++m_Calls == m_At)
        {
            ::raise(SIGKILL);
        }
    }

    int m_At;
    bool m_NoLinks;
    bool* m_Renamed;
    int m_Calls = 0;
};

TEST_F(OutputFilesTest, AfterAKillAtAnyStepTheNextWritePutsEveryFileBackOrInPlace)
{
    // Memory shared with the forked child, so the child's write to *renamed is seen by the test
    // after the child dies.
    void* const shared = ::mmap(nullptr, sizeof(bool), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    bool* const renamed = static_cast<bool*>(shared);
    // Every file under the test's folder, by its path there.
    const auto everything = [&] {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(m_Folder))
        {
            if (entry.is_regular_file())
            {
                entries[fs::relative(entry.path(), m_Folder).string()] = readText(entry.path());
            }
        }
        return entries;
    };
    for (bool twoFolders : {false, true})
    {
        for (bool noLinks : {false, true})
        {
            bool completed = false;
            // `at` climbs from 1, killing the child at each call in turn, until a run whose every
            // call comes before `at` completes; 300 bounds the search.
            for (int at = 1; !completed && at < 300; ++at)
            {
                SCOPED_TRACE(std::string(twoFolders ? "two folders, " : "") + (noLinks ? "without links, " : "") +
                             "killed at call " + std::to_string(at));
                // Each run starts from scratch, clearing whatever the killed run left.
                fs::remove_all(m_Folder);
                fs::create_directories(m_Folder / "sub");
                std::vector<OutputFileT> outputs = threeOutputs();
                if (twoFolders)
                {
                    // b.obj and c.obj in another folder, reached through a link.
                    fs::rename(m_Folder / "b.obj", m_Folder / "sub" / "b.obj");
                    fs::create_symlink("sub/b.obj", m_Folder / "b.obj");
                    // c.obj is a link to a file that does not exist yet, so the new c is expected
                    // in sub.
                    fs::create_symlink("sub/c.obj", m_Folder / "c.obj");
                }
                const auto before = everything();
                *renamed = false;
                const pid_t child = ::fork();
                // The child does the write and exits 0 if it gets through. The kill ends it
                // earlier.
                if (child == 0)
                {
                    KillingFileSystemT fileSystem(at, noLinks, renamed);
                    nelhost::writeAllOrNothing(outputs, nullptr, fileSystem);
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                // Any end other than a clean exit or SIGKILL fails the test.
                completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
                    << "wait status " << status;

                // The next write: to one folder (either one, with two), then to both.
                const auto putRight = [&](const std::vector<std::string>& paths) {
                    ::testing::internal::CaptureStderr();
                    // checkReplaceable is the check a next write starts with. It must put right
                    // what the killed run left without raising an error; what it prints on stderr
                    // is returned.
                    std::string error;
                    try
                    {
                        nelhost::checkReplaceable(paths);
                    }
                    catch (const std::runtime_error& e)
                    {
                        error = e.what();
                    }
                    EXPECT_EQ(error, "");
                    return ::testing::internal::GetCapturedStderr();
                };
                const std::string toOne =
                    putRight({path(twoFolders && at % 2 == 0 ? "sub/b.obj" : "a.obj")});
                // Once the files began taking their places, the next write finishes the killed one.
                const bool asWritten = completed || *renamed;
                std::map<std::string, std::string> expected = before;
                if (asWritten)
                {
                    for (const auto& [name, text] : allNew)
                    {
                        // With two folders, b and c are expected in sub, reached through the
                        // links.
                        expected[twoFolders && name != "a.obj" ? "sub/" + name : name] = text;
                    }
                }
                // A write to a folder where the killed one left nothing changes nothing.
                if (!toOne.empty())
                {
                    EXPECT_EQ(everything(), expected) << toOne;
                }
                // Then both folders are checked, so every folder the killed run touched has been
                // put right. `told` is everything that was said.
                const std::string told = toOne + putRight({path("a.obj"), path("sub/b.obj")});
                EXPECT_EQ(everything(), expected) << told;
                // The report starts by naming the stopped process and the stage it had reached. A
                // run that completed leaves nothing to say.
                const std::string said = "nelhost: a nelhost run (process " + std::to_string(child) + ") was stopped " +
                                         (asWritten ? "while its files took their places in "
                                                    : "while it wrote into ");
                const std::string finished = "; they are now all as it wrote them: ";
                const std::string back = "; its files are all back as they were before it: ";
                // Exactly one outcome must be reported: finished forward once the renames had
                // begun, or put back before that.
                EXPECT_TRUE(completed ? told.empty()
                                      : told.rfind(said, 0) == 0 &&
                                            told.find(asWritten ? finished : back) != std::string::npos &&
                                            told.find(asWritten ? back : finished) == std::string::npos)
                    << told;
                if (!twoFolders && !completed)
                {
                    // The files it had come to, in order.
                    const std::string files = path("a.obj") + ", " + path("b.obj") + ", " + path("c.obj") + "\n";
                    // The file list follows the first ": " after the heading. It must be a leading
                    // part of "a, b, c", name at least a.obj, and end with a newline.
                    const std::string named = told.substr(told.find(": ", said.size()) + 2);
                    EXPECT_TRUE(named.size() > path("a.obj").size() &&
                                files.compare(0, named.size() - 1, named, 0, named.size() - 1) == 0 &&
                                named.back() == '\n')
                        << told;
                }
            }
            // If no kill point below 300 lets the write finish, the test fails here.
            EXPECT_TRUE(completed) << "the write never ended";
        }
    }
    ::munmap(shared, sizeof(bool));
}

// What a stopped run's record names is renamed and removed by the next run: a record another user
// could have made or changed, or one naming anything but the output's and the writer's own names
// in its folder, would lead it to any file.
TEST_F(OutputFilesTest, OnlyTheUsersOwnRecordNamingItsOwnFilesInItsFolderIsActedOn)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "gives a record to another user: needs the superuser";
    }
    // A process number that has ended, so the record's writer is not running.
    const pid_t ended = ::fork();
    if (ended == 0)
    {
        ::_exit(0);
    }
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string writer = std::to_string(ended);
    const std::string record = ".nelhost-" + writer + "-0.job";
    // A name in the writer's form for box.obj's temporary file. It exists as the other user's
    // file.
    const std::string temporary = "box.obj.nelhost-" + writer + "-1";
    const uid_t other = nelhost::test::unusedUid();
    struct CaseT
    {
        std::string name;
        uid_t owner;
        mode_t mode;
        std::vector<std::string> events; // after the heading and the writer
        std::string refused;             // what the message names, when the record is refused
    };
    const std::string victim = path("victim");
    // The first four records are owned by another user or writable by others, so they are ignored
    // with no error. The rest are the user's own but name a path outside the folder, an absolute
    // path, or a name the writer does not make, so the check refuses them and quotes the bad
    // entry.
    const CaseT cases[] = {
        {"another user's, removing outside", other, 0600, {"temporary", "box.obj", "../victim"}, ""},
        {"another user's, renaming over", other, 0600, {"temporary", victim, "planted", "placing"}, ""},
        {"another user's, as the writer names", other, 0600, {"temporary", "box.obj", temporary, "placing"}, ""},
        {"own, that others may write in", 0, 0666, {"temporary", "box.obj", temporary, "placing"}, ""},
        {"own, a temporary outside", 0, 0600, {"temporary", "box.obj", "../victim"}, "../victim"},
        {"own, a temporary by its path", 0, 0600, {"temporary", "box.obj", victim}, victim},
        {"own, an output outside", 0, 0600, {"temporary", "../victim", "victim.nelhost-" + writer + "-1", "placing"},
         "../victim"},
        {"own, a second name not the writer's", 0, 0600, {"second name", "box.obj", "planted"}, "planted"},
        {"own, another record outside", 0, 0600, {"follower", path("shared") + "/", "DEV", "INO", "../victim"}, "../victim"},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder / "shared");
        // shared is sticky and writable by everyone, so another user could have put a record
        // there.
        ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
        put("victim", "precious");
        put("shared/box.obj", "old box");
        // planted and the temporary's name exist as the other user's files, so acting on a record
        // would change files the test later checks.
        for (const std::string& name : {std::string("planted"), temporary})
        {
            put("shared/" + name, "planted");
            ASSERT_EQ(::chown(path("shared/" + name).c_str(), other, other), 0);
        }
        struct stat shared = {};
        ASSERT_EQ(::stat(path("shared").c_str(), &shared), 0);
        // The record's bytes are the heading and the writer's number, each ended by a zero byte,
        // then each event ended the same way.
        std::string bytes = std::string("nelhost write record") + '\0' + writer + '\0';
        for (std::string event : c.events)
        {
            // Another record's folder, by its device and inode.
            event = event == "DEV" ? std::to_string(shared.st_dev)
                    : event == "INO" ? std::to_string(shared.st_ino)
                                     : event;
            bytes += event + '\0';
        }
        put("shared/" + record, bytes);
        // Owner and mode are set after put made the file as root.
        ASSERT_EQ(::chown(path("shared/" + record).c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(path("shared/" + record).c_str(), c.mode), 0);
        ::testing::internal::CaptureStderr();
        std::string error;
        try
        {
            nelhost::checkReplaceable({path("shared/box.obj")});
        }
        catch (const std::runtime_error& e)
        {
            error = e.what();
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        // In every case no file changes, the record stays, and nothing is printed.
        EXPECT_EQ(readText(victim), "precious");
        EXPECT_EQ(readText(path("shared/box.obj")), "old box");
        EXPECT_EQ(readText(path("shared/planted")), "planted");
        EXPECT_TRUE(fs::exists(m_Folder / "shared" / record));
        EXPECT_EQ(said, "");
        if (c.refused.empty())
        {
            EXPECT_EQ(error, "");
        }
        else
        {
            // A refusal quotes the bad entry and the record's path.
            EXPECT_EQ(error, "cannot put right what a nelhost run (process " + writer +
                                 ") that was stopped while it wrote its files left: its record names " + c.refused +
                                 ", which is no file nelhost makes there (its record: " + path("shared/" + record) +
                                 ")");
        }
    }
}

// A file named as a record is not one unless it says so: the next write into its folder leaves it
// as it is.
TEST_F(OutputFilesTest, AFileNamedAsARecordThatIsNoneIsLeftAlone)
{
    const std::string named = ".nelhost-1-0.job";
    // Neither text has the heading followed by a zero byte; the second uses newlines in their
    // place.
    for (const std::string& text : {std::string("v 0 0 0\n"), std::string("nelhost write record\n1\n")})
    {
        SCOPED_TRACE(text);
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder);
        // The file named like a record is itself written as an output.
        nelhost::writeAllOrNothing({{path(named), text}});
        ::testing::internal::CaptureStderr();
        // A second write into the same folder must print nothing and leave that file as written.
        nelhost::writeAllOrNothing({{path("b.obj"), "new b"}});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(folder(), (std::map<std::string, std::string>{{named, text}, {"b.obj", "new b"}}));
    }
}

// A write of another process held at its first temporary file, with its record made, until the
// test lets it go on.
class HeldWriteT
{
public:
    explicit HeldWriteT(const std::vector<OutputFileT>& outputs)
    {
        // `ready` tells the test that the child is holding; closing `go` lets the child go on.
        int ready[2] = {-1, -1};
        int go[2] = {-1, -1};
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
        {
            // If either pipe fails, no child is made, m_Writer stays -1 and held() returns false.
            return;
        }
        m_Writer = ::fork();
        if (m_Writer == 0)
        {
            ::close(ready[0]);
            ::close(go[1]);
            HoldingFileSystemT fileSystem(ready[1], go[0]);
            try
            {
                // The child exits 1 when its write is refused and 0 once it is written. _exit
                // skips the test framework's exit handling in the child.
                nelhost::writeAllOrNothing(outputs, nullptr, fileSystem);
            }
            catch (const std::runtime_error&)
            {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_Ready = ready[0];
        m_Go = go[1];
    }
    ~HeldWriteT()
    {
        // A child still held is let go and reaped.
        finish();
    }
    HeldWriteT(const HeldWriteT&) = delete;
    HeldWriteT& operator=(const HeldWriteT&) = delete;

    pid_t writer() const { return m_Writer; }
    // True once the write is held.
    bool held() const
    {
        char byte = 0;
        // Blocks until the child writes its byte. If the child ends first, its end of the pipe
        // closes and read returns 0, so held() returns false.
        return m_Writer > 0 && ::read(m_Ready, &byte, 1) == 1;
    }
    // Lets the write go on; its process's exit status, -1 when it did not exit.
    int finish()
    {
        // Closing `go` makes the child's read return at end of file, so the child goes on.
        if (m_Go >= 0)
        {
            ::close(m_Go);
            ::close(m_Ready);
            m_Go = -1;
        }
        int status = 0;
        if (m_Writer <= 0 || ::waitpid(m_Writer, &status, 0) != m_Writer || !WIFEXITED(status))
        {
            return -1;
        }
        // m_Writer is set to 0 so that a second finish, as in the destructor, returns -1 without
        // waiting again.
        m_Writer = 0;
        return WEXITSTATUS(status);
    }

private:
    // The system's calls, the first open waiting for the test.
    class HoldingFileSystemT : public FileSystemT
    {
    public:
        HoldingFileSystemT(int ready, int go) : m_Ready(ready), m_Go(go) {}
        int open(int folder, const char* name, int flags, mode_t mode) override
        {
            // Only the first open holds, since m_Ready is then set to -1.
            if (m_Ready >= 0)
            {
                char byte = 0;
                // The results are ignored: a failed read still lets the write go on.
                static_cast<void>(::write(m_Ready, &byte, 1));
                static_cast<void>(::read(m_Go, &byte, 1));
                m_Ready = -1;
            }
            return FileSystemT::open(folder, name, flags, mode);
        }

    private:
        int m_Ready;
        int m_Go;
    };

    pid_t m_Writer = -1;
    int m_Ready = -1;
    int m_Go = -1;
};

// Asks `first` before the first temporary file.
class FirstStepGateT : public nelhost::WriteGateT
{
public:
    explicit FirstStepGateT(std::function<void()> first) : m_First(std::move(first)) {}
    bool mayGoOn() override
    {
        // Runs the callback once, at the first mayGoOn, and always allows the write to go on.
        if (m_First)
        {
            m_First();
            m_First = nullptr;
        }
        return true;
    }
    bool mayCommit() override { return true; }

private:
    std::function<void()> m_First;
};

TEST_F(OutputFilesTest, OfTwoWritesOfOneFileAtOnceOneIsRefused)
{
    // The other write comes to b.obj after a.obj; this one writes b.obj alone, its check of b.obj
    // made before the other write began, or after.
    for (bool otherFirst : {true, false})
    {
        SCOPED_TRACE(otherFirst ? "the other write began first" : "the other write began after the check");
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder);
        put("a.obj", "old a");
        put("b.obj", "old b");
        std::unique_ptr<HeldWriteT> other;
        // The other write, of both a and b, held at its first open.
        const auto startOther = [&] {
            other = std::make_unique<HeldWriteT>(std::vector<OutputFileT>{{path("a.obj"), "their a"}, {path("b.obj"), "their b"}});
            ASSERT_TRUE(other->held());
        };
        if (otherFirst)
        {
            startOther();
        }
        // When the other write did not begin first, it begins inside this write's first gate call,
        // after this write has checked b.obj.
        FirstStepGateT gate([&] {
            if (!other)
            {
                startOther();
            }
        });
        std::string error;
        try
        {
            nelhost::writeAllOrNothing({{path("b.obj"), "our b"}}, &gate);
        }
        catch (const std::runtime_error& e)
        {
            error = e.what();
        }
        ASSERT_TRUE(other);
        // Either way this write is refused, and the message names the other process and the
        // folder.
        EXPECT_EQ(error, "cannot write " + path("b.obj") + ": another nelhost (process " +
                             std::to_string(other->writer()) + ") is writing into " + m_Folder.string() +
                             " now; run again once it has ended");
        // The other write then completes with exit 0, and both files hold its text; this write
        // changed nothing.
        EXPECT_EQ(other->finish(), 0);
        EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"a.obj", "their a"}, {"b.obj", "their b"}}));
    }
}

using SignalWhileWritingTest = OutputFilesTest;

TEST_F(SignalWhileWritingTest, BeforeTheFilesTakeTheirPlacesItEndsTheProcessWithNothingWritten)
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
    {
        SCOPED_TRACE(signal);
        const std::vector<OutputFileT> outputs = threeOutputs();
        const auto before = folder();
        // EXPECT_EXIT runs the block in a child process. The signal comes at the second write,
        // before any rename, so the child dies by that signal and the folder is as it was.
        EXPECT_EXIT(
            {
                nelhost::handleExitSignals();
                SignallingFileSystemT fileSystem("write", 2, signal);
                nelhost::SignalWriteGateT gate;
                nelhost::writeAllOrNothing(outputs, &gate, fileSystem);
                std::exit(0);
            },
            ::testing::KilledBySignal(signal), "");
        EXPECT_EQ(folder(), before);
    }
}

TEST_F(SignalWhileWritingTest, OnceTheyBeganTakingTheirPlacesTheWriteEndsAndTheProcessGoesOn)
{
    const std::vector<OutputFileT> outputs = threeOutputs();
    // The signal comes at the first rename. The write completes and the gate goes out of scope,
    // then the process reaches exit 7, so the signal did not end it. The regex escapes the
    // parentheses of the stderr message.
    EXPECT_EXIT(
        {
            nelhost::handleExitSignals();
            SignallingFileSystemT fileSystem("rename", 1, SIGTERM);
            {
                nelhost::SignalWriteGateT gate;
                nelhost::writeAllOrNothing(outputs, &gate, fileSystem);
            }
            std::exit(7);
        },
        ::testing::ExitedWithCode(7),
        "nelhost: signal 15 \\(Terminated\\) came once the files were taking their places; the job finishes");
    // All three outputs were written and nothing else is left.
    EXPECT_EQ(folder(), allNew);
}

} // namespace
