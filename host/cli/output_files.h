// The files a run writes, written all or nothing: a run that cannot write one of them leaves every
// path as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace nelhost
{

struct OutputFileT
{
    std::string path;
    std::string text;
};

// The calls through which the writer changes the file system, so that a test can make one of them
// fail. Each does what the system call of its name does, errno included; a name is looked up in the
// folder open as `folder`, and never followed where it is a symbolic link.
class FileSystemT
{
public:
    virtual ~FileSystemT() = default;
    virtual int open(int folder, const char* name, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int link(int folder, const char* existing, const char* name);
    virtual int rename(int folder, const char* from, const char* to);
    virtual int unlink(int folder, const char* name);
};

// The system's own calls.
FileSystemT& systemFileSystem();

// What the writer asks on its way, so that a signal can stop it while stopping still leaves nothing
// behind.
class WriteGateT
{
public:
    virtual ~WriteGateT() = default;
    // Asked before each temporary file is made: false gives up the write.
    virtual bool mayGoOn() = 0;
    // Asked once, just before the first file takes its place: false gives up the write; after true
    // the writer no longer asks and goes on to the end.
    virtual bool mayCommit() = 0;
};

// A write its gate gave up: every temporary file is removed and no path has changed.
class WriteAbandonedT : public std::runtime_error
{
public:
    WriteAbandonedT() : std::runtime_error("the files were not written") {}
};

// First puts right, in each output's folder, what a writer that was stopped left there
// (putRightWhatStoppedRunsLeft). Then throws std::runtime_error ("cannot write PATH: why") for the
// first path that cannot be replaced by a new file, changing nothing: a folder on the way is
// missing, or the output's folder is not writable; a symbolic link on the way may not be followed
// (findOutputPlace); a folder, or anything but a regular file, stands at the path; the file is
// read-only (for this process, or for everyone: write permission that only the superuser's
// privilege gives is not taken), immutable or append-only, another user's in a sticky folder (in
// one everyone may write in, a file of neither this process's user nor the folder's owner, to the
// superuser too), written by another writer now, or has a second hard link, which a new file in its
// place would part from it. Where that second link is a name a writer kept of the file and no
// record names, the message names it as left by a stopped run.
void checkReplaceable(const std::vector<std::string>& paths);

// The last part of a path: what follows its last '/'.
std::string fileNameOf(const std::string& path);

// Writes each text into a new temporary file beside the file it replaces ("NAME.nelhost-PID-N"),
// flushed to the disk, and, once every one is complete, renames each over its file, then flushes
// the folders. A replaced file's mode is kept, and its owner and group as far as the process may
// set them. Checks every path first (checkReplaceable) and works in the folders that check found,
// whatever becomes of the names on the way meanwhile; keeps each file it replaces under a second
// name ("NAME.nelhost-PID-N.old") until all are in place, so that a rename that still fails puts
// back those already made; a record in each folder (WriteRecordT) names these files meanwhile, and
// every output from the start, so that of two writes of one file at once one is refused. A
// temporary file is open to nobody else before it has the mode of the file it replaces. Throws std::runtime_error ("cannot write PATH: why") when a file cannot
// be written, and WriteAbandonedT when `gate` gives up; either way every temporary file is removed
// and no path has changed. Should putting a file back fail as well, the message names the file and
// the name under which its old content is kept.
void writeAllOrNothing(const std::vector<OutputFileT>& files, WriteGateT* gate = nullptr,
                       FileSystemT& fileSystem = systemFileSystem());

} // namespace nelhost
