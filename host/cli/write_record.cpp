#include "write_record.h"

#include "writer_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace nelhost
{

namespace
{

// What a record begins with, and what it says after it; each field ends with a '\0', which no
// file name holds.
const std::string heading = "nelhost write record";
const std::string outputEvent = "output";
const std::string temporaryEvent = "temporary";
const std::string secondEvent = "second name";
const std::string notOursEvent = "not ours";
const std::string placingEvent = "placing";
const std::string undoingEvent = "undoing";
const std::string undoneEvent = "undone";
// A record of a write into several folders: the leading one, in the first, and each other one.
const std::string ledByEvent = "led by";
const std::string followerEvent = "follower";

// A write lock on the whole file, owned by the open file (not the process), so that it lasts as
// long as the record is open and ends with the process however it ends.
bool lock(int fd, bool wait)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int result = 0;
    do
    {
        result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A record the next run may act on: its own user's, which nobody else may change. Another user
// could have put one in a folder that both may write in, naming any file for this run to rename
// over or to remove.
bool trusted(const struct stat& record)
{
    return S_ISREG(record.st_mode) && record.st_uid == ::geteuid() && (record.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           record.st_nlink == 1;
}

// True when `name` is in `folder`, with what stands there in `info`.
bool exists(int folder, const std::string& name, struct stat& info)
{
    return !name.empty() && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// What a record says of one output.
struct RecordedOutputT
{
    std::string name;
    std::string temporary; // the new file, until it takes the name
    std::string second;    // the old file's second name, when it had one
};

enum class PhaseT
{
    writing, // no file has taken its place
    placing, // the files take their places
    undoing, // a rename failed: the files go back
    undone,  // every file is back as it was
};

// Another record of the same write: its folder's absolute path as walked, with its '/', the
// folder's device and inode, and the record's name.
struct OtherRecordT
{
    std::string folder;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
};

struct ReadRecordT
{
    pid_t writer = 0;
    PhaseT phase = PhaseT::writing;
    std::vector<RecordedOutputT> outputs; // in the order the record first names them
    bool led = false;
    OtherRecordT leader;                // when led
    std::vector<OtherRecordT> followers; // of the leading record
    // A file of a record's name that does not begin as one: no run's record, and nobody's to
    // remove (an output of that name, say).
    bool none = false;
};

RecordedOutputT& outputNamed(ReadRecordT& record, const std::string& name)
{
    for (RecordedOutputT& output : record.outputs)
    {
        if (output.name == name)
        {
            return output;
        }
    }
    RecordedOutputT& output = record.outputs.emplace_back();
    output.name = name;
    return output;
}

// The record open as `fd`; with no writer when it holds not even its heading (a record just made).
ReadRecordT readRecord(int fd)
{
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;)
    {
        const ssize_t count = ::pread(fd, buffer, sizeof(buffer), at);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        at += count;
        const std::string start = heading + '\0';
        const std::size_t compared = std::min(bytes.size(), start.size());
        if (bytes.compare(0, compared, start, 0, compared) != 0)
        {
            ReadRecordT none;
            none.none = true;
            return none;
        }
    }
    // Only whole fields: a run stopped in the middle of a write may have left part of one.
    std::vector<std::string> fields;
    for (std::size_t begin = 0, end = 0; (end = bytes.find('\0', begin)) != std::string::npos; begin = end + 1)
    {
        fields.push_back(bytes.substr(begin, end - begin));
    }
    ReadRecordT record;
    if (fields.size() < 2 || fields[0] != heading || !allDigits(fields[1], 9))
    {
        return record;
    }
    record.writer = static_cast<pid_t>(std::stol(fields[1]));
    for (std::size_t i = 2; i < fields.size();)
    {
        const std::string& event = fields[i];
        const std::size_t left = fields.size() - i - 1;
        if ((event == temporaryEvent || event == secondEvent) && left >= 2)
        {
            RecordedOutputT& output = outputNamed(record, fields[i + 1]);
            (event == temporaryEvent ? output.temporary : output.second) = fields[i + 2];
            i += 3;
        }
        else if (event == outputEvent && left >= 1)
        {
            outputNamed(record, fields[i + 1]);
            i += 2;
        }
        else if (event == notOursEvent && left >= 1)
        {
            for (RecordedOutputT& output : record.outputs)
            {
                for (std::string* name : {&output.temporary, &output.second})
                {
                    if (*name == fields[i + 1])
                    {
                        name->clear();
                    }
                }
            }
            i += 2;
        }
        else if ((event == ledByEvent || event == followerEvent) && left >= 4 && allDigits(fields[i + 2], 19) &&
                 allDigits(fields[i + 3], 19))
        {
            OtherRecordT other;
            other.folder = fields[i + 1];
            other.device = static_cast<dev_t>(std::stoull(fields[i + 2]));
            other.inode = static_cast<ino_t>(std::stoull(fields[i + 3]));
            other.name = fields[i + 4];
            if (event == ledByEvent)
            {
                record.led = true;
                record.leader = other;
            }
            else
            {
                record.followers.push_back(other);
            }
            i += 5;
        }
        else if (event == placingEvent || event == undoingEvent || event == undoneEvent)
        {
            record.phase = event == placingEvent ? PhaseT::placing
                           : event == undoingEvent ? PhaseT::undoing
                                                   : PhaseT::undone;
            i += 1;
        }
        else
        {
            break;
        }
    }
    return record;
}

bool isNameInFolder(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// What a record names beyond its outputs' names in its folder, the writer's own names beside them
// and other records: "" when nothing.
std::string strayName(const ReadRecordT& record)
{
    for (const RecordedOutputT& output : record.outputs)
    {
        if (!isNameInFolder(output.name))
        {
            return output.name;
        }
        for (const std::string* name : {&output.temporary, &output.second})
        {
            const std::optional<WriterNameT> made = writerOf(*name, output.name);
            if (!name->empty() && (!made || made->writer != record.writer || made->kept != (name == &output.second)))
            {
                return *name;
            }
        }
    }
    if (record.led && !isRecordName(record.leader.name))
    {
        return record.leader.name;
    }
    for (const OtherRecordT& follower : record.followers)
    {
        if (!isRecordName(follower.name))
        {
            return follower.name;
        }
    }
    return "";
}

std::string failed(const char* what, const std::string& name, int error)
{
    return std::string(what) + " " + name + ": " + std::strerror(error);
}

// Brings one output back to what it was before the run; "" when done, else what is in the way.
// Once the files took their places (`moved`), an output without its new file took it.
std::string takeBack(int folder, const RecordedOutputT& output, bool moved)
{
    struct stat temporary = {};
    struct stat second = {};
    struct stat now = {};
    const bool hasTemporary = exists(folder, output.temporary, temporary);
    const bool placed = moved && !output.temporary.empty() && !hasTemporary;
    if (hasTemporary && ::unlinkat(folder, output.temporary.c_str(), 0) != 0)
    {
        return failed("cannot remove", output.temporary, errno);
    }
    const bool hasSecond = exists(folder, output.second, second);
    const bool hasName = exists(folder, output.name, now);
    const char* const name = output.name.c_str();
    if (placed)
    {
        // The second name holds the old file: a second link of it, or the file moved aside.
        if (hasSecond && ::renameat(folder, output.second.c_str(), folder, name) != 0)
        {
            return failed("cannot put back", output.name, errno);
        }
        // A name that had no file before the run.
        if (!hasSecond && output.second.empty() && hasName && ::unlinkat(folder, name, 0) != 0)
        {
            return failed("cannot remove", output.name, errno);
        }
        return "";
    }
    if (!hasSecond)
    {
        return "";
    }
    // A second link of the file, or where the file system makes no links, the empty name taken for
    // the old file to move to: the old file is still at its name.
    if (hasName && (sameFile(second, now) || (S_ISREG(second.st_mode) && second.st_size == 0)))
    {
        return ::unlinkat(folder, output.second.c_str(), 0) == 0 ? "" : failed("cannot remove", output.second, errno);
    }
    // Moved aside before its new file took the name.
    if (!hasName && moved)
    {
        return ::renameat(folder, output.second.c_str(), folder, name) == 0
                   ? ""
                   : failed("cannot put back", output.name, errno);
    }
    return output.second + " holds what " + output.name + " was before that run";
}

// Puts the new file of one output in its place; "" when done, else what is in the way.
std::string finish(int folder, const RecordedOutputT& output)
{
    struct stat info = {};
    if (exists(folder, output.temporary, info) &&
        ::renameat(folder, output.temporary.c_str(), folder, output.name.c_str()) != 0)
    {
        return failed("cannot put in place", output.name, errno);
    }
    if (!exists(folder, output.second, info))
    {
        return "";
    }
    if (!exists(folder, output.name, info))
    {
        return output.second + " holds what " + output.name + " was before that run, which has no new file";
    }
    return ::unlinkat(folder, output.second.c_str(), 0) == 0 ? "" : failed("cannot remove", output.second, errno);
}

// Puts right what the stopped run of `record` left; throws std::runtime_error when it cannot.
void putRight(int folder, const std::string& folderShown, const std::string& recordName, const ReadRecordT& record)
{
    const bool forward = record.phase == PhaseT::placing;
    std::string names;
    std::string problems;
    for (const RecordedOutputT& output : record.outputs)
    {
        const std::string problem =
            forward ? finish(folder, output) : takeBack(folder, output, record.phase == PhaseT::undoing);
        if (!problem.empty())
        {
            problems += (problems.empty() ? "" : "; ") + problem;
        }
        // The outputs it had not come to yet are as they were.
        if (!output.temporary.empty() || !output.second.empty())
        {
            names += (names.empty() ? "" : ", ") + folderShown + output.name;
        }
    }
    const std::string folderName = folderNameOf(folderShown);
    const std::string run = "a nelhost run (process " + std::to_string(record.writer) + ")";
    if (!problems.empty())
    {
        throw std::runtime_error("cannot put right what " + run + " stopped while it wrote into " + folderName +
                                 " left there: " + problems + " (its record: " + folderShown + recordName + ")");
    }
    if (names.empty())
    {
        return;
    }
    if (forward)
    {
        std::fprintf(stderr,
                     "nelhost: %s was stopped while its files took their places in %s; they are now all as it "
                     "wrote them: %s\n",
                     run.c_str(), folderName.c_str(), names.c_str());
    }
    else
    {
        std::fprintf(stderr,
                     "nelhost: %s was stopped while it wrote into %s; its files are all back as they were before "
                     "it: %s\n",
                     run.c_str(), folderName.c_str(), names.c_str());
    }
}

[[noreturn]] void cannotKeepRecord(int error)
{
    throw std::runtime_error(std::string("cannot keep a record of the write: ") + std::strerror(error));
}

} // namespace

WriteRecordT::WriteRecordT(int folder, const std::string& folderShown, WriteRecordT* leader) : m_Folder(folder)
{
    m_FolderPath = folderShown;
    if (m_FolderPath.empty() || m_FolderPath.front() != '/')
    {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof(here)) != nullptr)
        {
            m_FolderPath = std::string(here) + (here[1] == '\0' ? "" : "/") + m_FolderPath;
        }
    }
    if (::fstat(folder, &m_FolderFound) != 0)
    {
        cannotKeepRecord(errno);
    }
    static std::atomic<unsigned> counter{0};
    for (;;)
    {
        m_Name = recordName(::getpid(), counter++);
        FdT fd(::openat(folder, m_Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno == EEXIST)
        {
            continue;
        }
        if (fd.get() < 0)
        {
            cannotKeepRecord(errno);
        }
        // Where the file system has no locks, nobody can lock the record: every run takes it for
        // one that still writes, and leaves it alone.
        lock(fd.get(), true);
        // Until it was locked, another run may have taken the new record for one a stopped run
        // left, and removed it.
        struct stat opened = {};
        struct stat named = {};
        if (::fstat(fd.get(), &opened) == 0 && exists(folder, m_Name, named) && sameFile(opened, named))
        {
            m_Fd = std::move(fd);
            break;
        }
    }
    try
    {
        append({heading, std::to_string(::getpid())});
        if (leader != nullptr)
        {
            append({ledByEvent, leader->m_FolderPath, std::to_string(leader->m_FolderFound.st_dev),
                    std::to_string(leader->m_FolderFound.st_ino), leader->m_Name});
            leader->append({followerEvent, m_FolderPath, std::to_string(m_FolderFound.st_dev),
                            std::to_string(m_FolderFound.st_ino), m_Name});
        }
    }
    catch (const std::runtime_error&)
    {
        remove();
        throw;
    }
}

void WriteRecordT::append(const std::vector<std::string>& fields)
{
    std::string bytes;
    for (const std::string& field : fields)
    {
        bytes += field;
        bytes += '\0';
    }
    // One write, so that a stop leaves the fields whole or a part that the reader leaves out.
    for (std::size_t written = 0; written < bytes.size();)
    {
        const ssize_t count = ::write(m_Fd.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            cannotKeepRecord(count < 0 ? errno : ENOSPC);
        }
        written += static_cast<std::size_t>(count);
    }
}

void WriteRecordT::outputs(const std::vector<std::string>& names)
{
    std::vector<std::string> fields;
    for (const std::string& name : names)
    {
        fields.insert(fields.end(), {outputEvent, name});
    }
    append(fields);
}

void WriteRecordT::temporary(const std::string& name, const std::string& temporary)
{
    append({temporaryEvent, name, temporary});
}

void WriteRecordT::secondName(const std::string& name, const std::string& second)
{
    append({secondEvent, name, second});
}

void WriteRecordT::notOurs(const std::string& taken)
{
    append({notOursEvent, taken});
}

void WriteRecordT::placing()
{
    append({placingEvent});
    flush();
}

void WriteRecordT::flush()
{
    // The record and the temporary files' names on the disk before the first rename, so that after
    // a power loss too the next run finds what to finish.
    if (::fsync(m_Fd.get()) != 0)
    {
        cannotKeepRecord(errno);
    }
    const FdT folder(::openat(m_Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
    {
        ::fsync(folder.get());
    }
}

void WriteRecordT::undoing() noexcept
{
    // Else the next run finishes the write instead.
    appendIfItCan({undoingEvent});
}

void WriteRecordT::undone() noexcept
{
    // Else the next run finds every file back already.
    appendIfItCan({undoneEvent});
}

void WriteRecordT::appendIfItCan(const std::vector<std::string>& fields) noexcept
{
    try
    {
        append(fields);
    }
    catch (const std::runtime_error&)
    {
    }
}

void WriteRecordT::remove() noexcept
{
    if (m_Fd.get() >= 0)
    {
        ::unlinkat(m_Folder, m_Name.c_str(), 0);
        m_Fd = FdT();
    }
}

namespace
{

// A record opened to be put right.
enum class OpenedT
{
    missing,  // no longer there: put right meanwhile
    running,  // locked by the run that writes it, or by another run putting it right
    unusable, // not one this process may open
    locked,   // locked by this process
};

OpenedT openLocked(int folder, const std::string& name, FdT& fd)
{
    fd = FdT(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
    {
        return errno == ENOENT ? OpenedT::missing : OpenedT::unusable;
    }
    struct stat opened = {};
    if (::fstat(fd.get(), &opened) != 0 || !trusted(opened))
    {
        return OpenedT::unusable;
    }
    if (!lock(fd.get(), false))
    {
        return OpenedT::running;
    }
    // Another run may have put it right and removed it before the lock was this one's.
    struct stat named = {};
    if (!exists(folder, name, named) || !sameFile(opened, named))
    {
        return OpenedT::missing;
    }
    return OpenedT::locked;
}

// The folder of another record of a write, walked to from its path as that run found it; nullptr
// when it is not that folder any more.
std::shared_ptr<const FdT> folderOf(const OtherRecordT& other, std::string& shown)
{
    try
    {
        OutputPlaceT place = findOutputPlace(other.folder + ".");
        struct stat found = {};
        if (::fstat(place.folder->get(), &found) != 0 || found.st_dev != other.device || found.st_ino != other.inode)
        {
            return nullptr;
        }
        shown = place.folderShown;
        return place.folder;
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
}

// One folder's record of a stopped write.
struct FolderRecordT
{
    std::shared_ptr<const FdT> folderHeld;
    int folder = -1;
    std::string shown;
    std::string name;
    ReadRecordT record;
};

[[noreturn]] void cannotPutRight(pid_t writer, const std::string& folderShown, const std::string& name,
                                 const std::string& why)
{
    throw std::runtime_error("cannot put right what a nelhost run (process " + std::to_string(writer) +
                             ") that was stopped while it wrote its files left: " + why + " (its record: " +
                             folderShown + name + ")");
}

// Reads the record open as `fd`; throws when it names a file that is not the writer's to act on.
ReadRecordT readNames(int fd, const std::string& folderShown, const std::string& name)
{
    const ReadRecordT record = readRecord(fd);
    const std::string stray = strayName(record);
    if (!stray.empty())
    {
        cannotPutRight(record.writer, folderShown, name,
                       "its record names " + stray + ", which is no file nelhost makes there");
    }
    return record;
}

// Puts right, by the leading record `leader` (locked), every folder of its write, and `here` too
// when it is not among the folders the leader names; removes their records, the leader's last.
void putRightWrite(const FolderRecordT& leader, const FolderRecordT* here)
{
    std::vector<OtherRecordT> followers = leader.record.followers;
    struct stat hereFound = {};
    const bool hereNamed =
        here == nullptr || (::fstat(here->folder, &hereFound) == 0 &&
                            std::any_of(followers.begin(), followers.end(), [&](const OtherRecordT& other) {
                                return other.device == hereFound.st_dev && other.inode == hereFound.st_ino &&
                                       other.name == here->name;
                            }));
    for (const OtherRecordT& other : followers)
    {
        FolderRecordT follower;
        if (here != nullptr && other.device == hereFound.st_dev && other.inode == hereFound.st_ino)
        {
            follower.folder = here->folder;
            follower.shown = here->shown;
        }
        else
        {
            follower.folderHeld = folderOf(other, follower.shown);
            if (!follower.folderHeld)
            {
                cannotPutRight(leader.record.writer, leader.shown, leader.name,
                               "its files in " + other.folder + " are no longer in that folder");
            }
            follower.folder = follower.folderHeld->get();
        }
        FdT fd;
        const OpenedT opened = openLocked(follower.folder, other.name, fd);
        if (opened == OpenedT::missing)
        {
            continue;
        }
        if (opened != OpenedT::locked)
        {
            cannotPutRight(leader.record.writer, follower.shown, other.name, "its record cannot be taken");
        }
        follower.record = readNames(fd.get(), follower.shown, other.name);
        if (follower.record.none)
        {
            continue;
        }
        follower.record.writer = leader.record.writer;
        follower.record.phase = leader.record.phase;
        putRight(follower.folder, follower.shown, other.name, follower.record);
        ::unlinkat(follower.folder, other.name.c_str(), 0);
    }
    // A folder whose record the leader did not name yet: the run was stopped before its files
    // began taking their places.
    if (!hereNamed)
    {
        ReadRecordT record = here->record;
        record.phase = PhaseT::writing;
        putRight(here->folder, here->shown, here->name, record);
        ::unlinkat(here->folder, here->name.c_str(), 0);
    }
    putRight(leader.folder, leader.shown, leader.name, leader.record);
    ::unlinkat(leader.folder, leader.name.c_str(), 0);
}

RunningWriteT runningWrite(const ReadRecordT& record, const std::string& name)
{
    RunningWriteT write;
    write.writer = record.writer;
    write.record = name;
    for (const RecordedOutputT& output : record.outputs)
    {
        write.outputs[output.name] = output.second;
    }
    return write;
}

} // namespace

std::vector<RunningWriteT> putRightWhatStoppedRunsLeft(int folder, const std::string& folderShown)
{
    std::vector<RunningWriteT> running;
    std::vector<std::string> records = namesIn(folder);
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const std::string& name) { return !isRecordName(name); }),
                  records.end());
    std::sort(records.begin(), records.end());
    for (const std::string& name : records)
    {
        FolderRecordT here;
        here.folder = folder;
        here.shown = folderShown;
        here.name = name;
        // Another user's record is theirs to put right, by a run of their own: one this process may
        // not open is of a folder it may not write in, and one it may is not to be trusted.
        FdT fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat found = {};
        if (fd.get() < 0 || ::fstat(fd.get(), &found) != 0 || !trusted(found))
        {
            continue;
        }
        here.record = readNames(fd.get(), folderShown, name);
        if (here.record.none)
        {
            continue;
        }
        if (!here.record.led)
        {
            const OpenedT opened = openLocked(folder, name, fd);
            if (opened == OpenedT::running)
            {
                running.push_back(runningWrite(here.record, name));
            }
            if (opened == OpenedT::locked)
            {
                here.record = readNames(fd.get(), folderShown, name);
                putRightWrite(here, nullptr);
            }
            continue;
        }
        // The leading record decides for every folder of the write.
        FolderRecordT leader;
        leader.name = here.record.leader.name;
        leader.folderHeld = folderOf(here.record.leader, leader.shown);
        if (!leader.folderHeld)
        {
            cannotPutRight(here.record.writer, folderShown, name,
                           "its leading record's folder " + here.record.leader.folder + " is no longer there");
        }
        leader.folder = leader.folderHeld->get();
        FdT leaderFd;
        const OpenedT opened = openLocked(leader.folder, leader.name, leaderFd);
        if (opened == OpenedT::running || opened == OpenedT::unusable)
        {
            running.push_back(runningWrite(here.record, name));
            continue;
        }
        if (opened == OpenedT::locked)
        {
            leader.record = readNames(leaderFd.get(), leader.shown, leader.name);
            if (leader.record.none)
            {
                cannotPutRight(here.record.writer, folderShown, name,
                               "its leading record " + here.record.leader.folder + leader.name + " is no record");
            }
            putRightWrite(leader, &here);
            continue;
        }
        // No leading record: it was put right, and this one was not named in it yet, which it is
        // before the files begin taking their places.
        if (openLocked(folder, name, fd) == OpenedT::locked)
        {
            here.record = readNames(fd.get(), folderShown, name);
            here.record.phase = PhaseT::writing;
            putRight(folder, folderShown, name, here.record);
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    return running;
}

} // namespace nelhost
