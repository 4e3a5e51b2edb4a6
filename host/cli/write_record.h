// The record a run keeps beside the files it writes into a folder, from before the first file it
// makes there until the last is in place, locked for as long as the run lives: a run that is
// killed leaves it, and the next run into the folder reads in it what to undo or to finish.
#pragma once

#include "output_path.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace nelhost
{

class WriteRecordT
{
public:
    // Makes a record in the folder open as `folder`, and locks it. Throws std::runtime_error (why)
    // when it cannot.
    explicit WriteRecordT(int folder);
    ~WriteRecordT() = default;
    WriteRecordT(const WriteRecordT&) = delete;
    WriteRecordT& operator=(const WriteRecordT&) = delete;

    // Each is said before it is done, so that the record names every file that may be there.
    // Throws std::runtime_error (why) when the record cannot take it.
    void temporary(const std::string& name, const std::string& temporary); // `temporary` will be `name`
    void secondName(const std::string& name, const std::string& second);   // the old `name` is kept as `second`
    void notOurs(const std::string& taken); // a name said above that another file had already
    // From here on the files take their places: the record is on the disk, and after a stop the
    // next run finishes the write. Throws without a change made when it cannot be.
    void placing();
    // A rename failed: the files go back. Never throws; after a stop the next run puts them back.
    void undoing() noexcept;
    // Every file is back as it was.
    void undone() noexcept;

    // Removes the record: nothing is left to put right.
    void remove() noexcept;

private:
    void append(const std::vector<std::string>& fields);

    int m_Folder;
    std::string m_Name;
    FdT m_Fd;
    bool m_Failed = false;
};

// A run still writing into a folder: the outputs it writes there, each with the second name it
// keeps of the old file ("" for none yet).
struct RunningWriteT
{
    pid_t writer = 0;
    std::map<std::string, std::string> outputs;
};

// Puts right, in the folder open as `folder` ("" for ".", else with its '/': `folderShown`), what
// each run that no longer runs left there while it wrote its files: every file of that run back as
// it was before it, when it was stopped before its files began taking their places, else as it
// wrote them; says which on stderr, naming the files. Returns the runs that still write there.
std::vector<RunningWriteT> putRightWhatStoppedRunsLeft(int folder, const std::string& folderShown);

} // namespace nelhost
