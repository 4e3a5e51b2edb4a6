// The record a run keeps beside the files it writes into a folder, from before the first file it
// makes there until the last is in place, locked for as long as the run lives: a run that is
// killed leaves it, and the next run into the folder reads in it what to undo or to finish.
#pragma once

#include "output_path.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace nelhost
{

// A write into several folders keeps a record in each: the first one's, which the others name,
// says for all of them whether the files began taking their places, and names the others, so that
// a stopped run's files are put right all alike from whichever folder the next run comes to.
class WriteRecordT
{
public:
    // Makes a record in the folder open as `folder`, shown as `folderShown` ("" for ".", else with
    // its '/'), and locks it; one led by `leader` when given, which then names it. Throws
    // std::runtime_error (why) when it cannot.
    WriteRecordT(int folder, const std::string& folderShown, WriteRecordT* leader = nullptr);
    ~WriteRecordT() = default;
    WriteRecordT(const WriteRecordT&) = delete;
    WriteRecordT& operator=(const WriteRecordT&) = delete;

    // The record's name in its folder.
    const std::string& name() const { return m_Name; }

    // Each is said before it is done, so that the record names every file that may be there.
    // Throws std::runtime_error (why) when the record cannot take it.
    void outputs(const std::vector<std::string>& names); // every output the run writes into the folder
    void temporary(const std::string& name, const std::string& temporary); // `temporary` will be `name`
    void secondName(const std::string& name, const std::string& second);   // the old `name` is kept as `second`
    void notOurs(const std::string& taken); // a name said above that another file had already
    // The record on the disk, with the name of every file it names. Throws when it cannot be.
    void flush();
    // Of the leading record, once every other one is flushed: from here on the files take their
    // places, and after a stop the next run finishes the write. Throws without a change made when
    // it cannot be.
    void placing();
    // Of the leading record: a rename failed, and the files go back. Never throws; after a stop the
    // next run puts them back.
    void undoing() noexcept;
    // Of the leading record: every file is back as it was.
    void undone() noexcept;

    // Removes the record: nothing is left to put right.
    void remove() noexcept;

private:
    void append(const std::vector<std::string>& fields);
    // Appends when it can, and else leaves the record as it is.
    void appendIfItCan(const std::vector<std::string>& fields) noexcept;

    int m_Folder;
    std::string m_Name;
    FdT m_Fd;
    // Where the next run finds the record: the folder's absolute path as walked, with its '/',
    // and its device and inode.
    std::string m_FolderPath;
    struct stat m_FolderFound = {};
};

// A run still writing into a folder: the outputs it writes there, each with the second name it
// keeps of the old file ("" for none yet).
struct RunningWriteT
{
    pid_t writer = 0;
    std::string record; // its record's name in the folder
    std::map<std::string, std::string> outputs;
};

// Puts right, in the folder open as `folder` ("" for ".", else with its '/': `folderShown`), what
// each run that no longer runs left there while it wrote its files: every file of that run back as
// it was before it, when it was stopped before its files began taking their places, else as it
// wrote them; says which on stderr, naming the files. Only a record of this process's user that
// nobody else may write is read; one naming anything but its outputs in that folder, the writer's
// own names beside them and other records throws std::runtime_error (why, and the record), and is
// left as it is. Returns the runs that still write there.
std::vector<RunningWriteT> putRightWhatStoppedRunsLeft(int folder, const std::string& folderShown);

} // namespace nelhost
