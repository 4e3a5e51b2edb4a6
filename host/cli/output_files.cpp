#include "output_files.h"

#include "output_path.h"
#include "write_record.h"
#include "writer_names.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace nelhost
{

int FileSystemT::open(int folder, const char* name, int flags, mode_t mode)
{
    return ::openat(folder, name, flags | O_NOFOLLOW, mode);
}

ssize_t FileSystemT::write(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, size);
}

int FileSystemT::fsync(int fd)
{
    return ::fsync(fd);
}

int FileSystemT::close(int fd)
{
    return ::close(fd);
}

int FileSystemT::link(int folder, const char* existing, const char* name)
{
    return ::linkat(folder, existing, folder, name, 0);
}

int FileSystemT::rename(int folder, const char* from, const char* to)
{
    return ::renameat(folder, from, folder, to);
}

int FileSystemT::unlink(int folder, const char* name)
{
    return ::unlinkat(folder, name, 0);
}

FileSystemT& systemFileSystem()
{
    static FileSystemT system;
    return system;
}

std::string fileNameOf(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

namespace
{

bool immutableOrAppendOnly(const OutputPlaceT& place)
{
    const FdT fd(::openat(place.folder->get(), place.name.c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
    {
        // A file this process may not read: should its flags forbid the rename, the rename fails
        // and is undone with the others.
        return false;
    }
    int flags = 0;
    return ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// A name beside an output under which the writer keeps the file it replaces.
struct SecondNameT
{
    std::string name;
    pid_t writer = 0;
    struct stat file = {};
};

// The writer's second name of the file at `place`, when one is in its folder.
std::optional<SecondNameT> writersSecondName(const OutputPlaceT& place)
{
    for (std::string& name : namesIn(place.folder->get()))
    {
        SecondNameT second;
        const std::optional<WriterNameT> made = writerOf(name, place.name);
        if (made && ::fstatat(place.folder->get(), name.c_str(), &second.file, AT_SYMLINK_NOFOLLOW) == 0 &&
            second.file.st_dev == place.file.st_dev && second.file.st_ino == place.file.st_ino)
        {
            second.name = std::move(name);
            second.writer = made->writer;
            return second;
        }
    }
    return std::nullopt;
}

// Why a file with more than one hard link is not replaced: said of the name the writer keeps while
// it replaces the file, a run still writing or one that was stopped.
std::string secondLinkWhy(const OutputPlaceT& place)
{
    const std::optional<SecondNameT> second = writersSecondName(place);
    if (!second)
    {
        return "it has " + std::to_string(place.file.st_nlink) +
               " hard links, and a new file in its place would part it from the others";
    }
    const std::string other = place.folderShown + second->name;
    // A run that still writes has a record of its second names, and was found by it: this one
    // was left before the writer kept records.
    return "it has a second name, " + other + ", left by a nelhost run (process " + std::to_string(second->writer) +
           ") that was stopped while it wrote its files (killed, or the power failed); both names are this file as "
           "it was before that run: remove " +
           other + " and run again (other " + place.folderShown + "*" + writerMark + std::to_string(second->writer) +
           "-* files are left from that run too)";
}

// A path to write as the checks found it.
struct DestinationT
{
    OutputPlaceT place;      // the file replaced, or the name a new one takes
    std::string target;      // the place as a path, for messages
    struct stat folder = {}; // the place's folder
};

// The runs that still write into each folder, by its device and inode.
using RunningWritesT = std::map<std::pair<dev_t, ino_t>, std::vector<RunningWriteT>>;

// Refuses `path`, at `place`, when one of `writes` (the runs that still write into its folder, but
// for the one of the record `ownRecord`) writes it too.
void refuseWhatOthersWrite(const std::string& path, const OutputPlaceT& place,
                           const std::vector<RunningWriteT>& writes, const std::string& ownRecord = "")
{
    for (const RunningWriteT& write : writes)
    {
        const auto output = write.outputs.find(place.name);
        if (write.record != ownRecord && output != write.outputs.end())
        {
            cannotWrite(path, "another nelhost (process " + std::to_string(write.writer) + ") is writing into " +
                                  place.folderName() + " now" +
                                  (output->second.empty() ? ""
                                                          : ", and keeps " + place.folderShown + output->second +
                                                                " as a second name of this file until its files are "
                                                                "in place") +
                                  "; run again once it has ended");
        }
    }
}

DestinationT inspect(const std::string& path, const RunningWritesT& running)
{
    DestinationT destination;
    destination.place = findOutputPlace(path);
    const OutputPlaceT& place = destination.place;
    destination.target = place.shown();
    const int folder = place.folder->get();
    const auto folderFails = [&](int error) {
        cannotWrite(path, "folder " + place.folderName() + ": " + std::strerror(error));
    };
    if (::fstat(folder, &destination.folder) != 0)
    {
        folderFails(errno);
    }
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
    {
        folderFails(errno);
    }
    const auto inFolder = running.find({destination.folder.st_dev, destination.folder.st_ino});
    if (inFolder != running.end())
    {
        refuseWhatOthersWrite(path, place, inFolder->second);
    }
    if (!place.exists)
    {
        return destination;
    }
    const struct stat& old = place.file;
    if (S_ISDIR(old.st_mode))
    {
        cannotWrite(path, "a folder of that name is in the way");
    }
    if (!S_ISREG(old.st_mode))
    {
        cannotWrite(path, "it is not a regular file");
    }
    if (::faccessat(folder, place.name.c_str(), W_OK, AT_EACCESS) != 0)
    {
        cannotWrite(path, std::strerror(errno));
    }
    // The superuser may write anything; a file that nobody may write was made read-only on purpose.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    {
        cannotWrite(path, "the file is read-only");
    }
    if (immutableOrAppendOnly(place))
    {
        cannotWrite(path, std::string(std::strerror(EPERM)) + " (the file is immutable or append-only)");
    }
    // In a sticky folder only the file's owner, the folder's owner or the superuser may replace it;
    // and where everyone may write in it, nobody takes over a file of a user other than the
    // folder's owner, since its owner could have put it there to be written into (the kernel's
    // fs.protected_regular, which a rename would bypass).
    const uid_t self = ::geteuid();
    const mode_t folderMode = destination.folder.st_mode;
    const uid_t folderOwner = destination.folder.st_uid;
    if ((folderMode & S_ISVTX) != 0 && old.st_uid != self &&
        ((self != 0 && folderOwner != self) || ((folderMode & S_IWOTH) != 0 && old.st_uid != folderOwner)))
    {
        cannotWrite(path, std::string(std::strerror(EPERM)) + " (another user's file in a sticky folder: it is " +
                              userName(old.st_uid) + "'s)");
    }
    if (old.st_nlink > 1)
    {
        cannotWrite(path, secondLinkWhy(place));
    }
    return destination;
}

std::vector<DestinationT> inspectAll(const std::vector<std::string>& paths)
{
    std::vector<DestinationT> destinations;
    destinations.reserve(paths.size());
    // Links may lead two paths to one file, of which only the last written would stay.
    std::set<std::tuple<dev_t, ino_t, std::string>> targets;
    // One descriptor per folder, however many outputs go there.
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const FdT>> folders;
    // In each folder, before its files are looked at, what stopped runs left there is put right,
    // and the runs that still write there are known.
    RunningWritesT running;
    for (const std::string& path : paths)
    {
        OutputPlaceT place;
        try
        {
            place = findOutputPlace(path);
        }
        catch (const std::runtime_error&)
        {
            // Said when its turn comes, after whatever stops an earlier path.
            continue;
        }
        struct stat folder = {};
        if (::fstat(place.folder->get(), &folder) == 0 && running.count({folder.st_dev, folder.st_ino}) == 0)
        {
            running[{folder.st_dev, folder.st_ino}] = putRightWhatStoppedRunsLeft(place.folder->get(), place.folderShown);
        }
    }
    for (const std::string& path : paths)
    {
        DestinationT& destination = destinations.emplace_back(inspect(path, running));
        const struct stat& folder = destination.folder;
        if (!targets.emplace(folder.st_dev, folder.st_ino, destination.place.name).second)
        {
            cannotWrite(path, "another output leads to the same file, " + destination.target);
        }
        destination.place.folder =
            folders.emplace(std::make_pair(folder.st_dev, folder.st_ino), destination.place.folder).first->second;
    }
    return destinations;
}

// A name beside `place` for a file of the writer's own: the place's name, the writer's mark and
// "PID-N", then `tag`; the name cut short where the whole would be longer than its folder allows.
std::string besideName(const OutputPlaceT& place, const std::string& tag)
{
    static std::atomic<unsigned> counter{0};
    const std::string suffix =
        writerMark + std::to_string(::getpid()) + "-" + std::to_string(counter++) + tag;
    std::string name = place.name;
    long longest = ::fpathconf(place.folder->get(), _PC_NAME_MAX);
    if (longest <= 0)
    {
        longest = NAME_MAX;
    }
    const std::size_t room =
        static_cast<std::size_t>(longest) > suffix.size() ? static_cast<std::size_t>(longest) - suffix.size() : 0;
    if (name.size() > room)
    {
        // Not inside a UTF-8 character.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        {
            --cut;
        }
        name.resize(cut);
    }
    return name + suffix;
}

// An output on its way to its place.
struct PendingFileT
{
    const std::string* shown = nullptr; // the path as asked for, for messages
    DestinationT destination;
    std::string temporary;   // the new file's name in the folder, until it takes its place
    std::string backup;      // a second name of the file replaced, until every file is in place
    bool movesAside = false; // the file system made no second link: the old file moves to `backup`
    bool movedAside = false;
    bool placed = false;

    int folder() const { return destination.place.folder->get(); }
    const char* name() const { return destination.place.name.c_str(); }
    // A name in the folder as a path, for messages.
    std::string shownInFolder(const std::string& name) const { return destination.place.folderShown + name; }
};

// The outputs of one write, from their temporary files to their places; whatever does not get
// there is removed again.
class OutputBatchT
{
public:
    explicit OutputBatchT(FileSystemT& fileSystem) : m_FileSystem(fileSystem) {}

    ~OutputBatchT()
    {
        for (const PendingFileT& file : m_Files)
        {
            for (const std::string* name : {&file.temporary, &file.backup})
            {
                if (!name->empty())
                {
                    m_FileSystem.unlink(file.folder(), name->c_str());
                }
            }
        }
        // The leading record last: it names the others.
        for (auto& [folder, record] : m_Records)
        {
            if (record.get() != m_Leader)
            {
                record->remove();
            }
        }
        if (m_Leader != nullptr)
        {
            m_Leader->remove();
        }
    }

    OutputBatchT(const OutputBatchT&) = delete;
    OutputBatchT& operator=(const OutputBatchT&) = delete;

    void reserve(std::size_t count) { m_Files.reserve(count); }

    // Makes the record of each folder, naming every output the write puts there. Another run may
    // have checked the same outputs before these records were there, and this one its own before
    // that run's record was: once its records are made, each run looks again, and refuses an
    // output that a run still writing there writes too. Of two runs at once, the one that looks
    // last sees the other's record.
    void claim(const std::vector<OutputFileT>& files, const std::vector<DestinationT>& destinations)
    {
        std::map<int, std::vector<std::string>> names;
        for (std::size_t i = 0; i < destinations.size(); ++i)
        {
            const OutputPlaceT& place = destinations[i].place;
            names[place.folder->get()].push_back(place.name);
            if (m_Records.count(place.folder->get()) == 0)
            {
                recorded(files[i].path, [&] {
                    auto record = std::make_unique<WriteRecordT>(place.folder->get(), place.folderShown, m_Leader);
                    m_Leader = m_Leader != nullptr ? m_Leader : record.get();
                    m_Records[place.folder->get()] = std::move(record);
                });
            }
        }
        for (std::size_t i = 0; i < destinations.size(); ++i)
        {
            const int folder = destinations[i].place.folder->get();
            const auto named = names.find(folder);
            if (named != names.end())
            {
                recorded(files[i].path, [&] { m_Records.at(folder)->outputs(named->second); });
                names.erase(named);
            }
        }
        std::map<int, std::vector<RunningWriteT>> running;
        for (std::size_t i = 0; i < destinations.size(); ++i)
        {
            const OutputPlaceT& place = destinations[i].place;
            const int folder = place.folder->get();
            if (running.count(folder) == 0)
            {
                running[folder] = putRightWhatStoppedRunsLeft(folder, place.folderShown);
            }
            refuseWhatOthersWrite(files[i].path, place, running[folder], m_Records.at(folder)->name());
        }
    }

    // Writes `text` to a temporary file beside the destination and keeps the file it replaces
    // under a second name.
    void add(const std::string& path, const std::string& text, DestinationT destination)
    {
        PendingFileT& file = m_Files.emplace_back();
        file.shown = &path;
        file.destination = std::move(destination);
        writeTemporary(file, text);
        if (file.destination.place.exists)
        {
            keepAside(file);
        }
    }

    // Renames every temporary file over its destination; when one rename fails, puts back those
    // already made and throws. Once all are in place their folders are flushed, so that the new
    // names outlast a power loss, and the second names go.
    void commit()
    {
        for (auto& [folder, record] : m_Records)
        {
            if (record.get() != m_Leader)
            {
                recorded(m_Files.front(), [&] { record->flush(); });
            }
        }
        recorded(m_Files.front(), [&] { m_Leader->placing(); });
        for (PendingFileT& file : m_Files)
        {
            if (file.movesAside)
            {
                if (m_FileSystem.rename(file.folder(), file.name(), file.backup.c_str()) != 0)
                {
                    fail(file, errno);
                }
                file.movedAside = true;
            }
            if (m_FileSystem.rename(file.folder(), file.temporary.c_str(), file.name()) != 0)
            {
                fail(file, errno);
            }
            file.temporary.clear();
            file.placed = true;
        }
        flushFolders();
        for (PendingFileT& file : m_Files)
        {
            if (!file.backup.empty())
            {
                m_FileSystem.unlink(file.folder(), file.backup.c_str());
                file.backup.clear();
            }
        }
    }

private:
    // Does `step` on the record of the file's folder, which says what `step` does before it is
    // done; "cannot write" the file when the record cannot say it.
    template <typename StepT>
    void recorded(const PendingFileT& file, StepT step)
    {
        recorded(*file.shown, step);
    }
    template <typename StepT>
    void recorded(const std::string& path, StepT step)
    {
        try
        {
            step();
        }
        catch (const std::runtime_error& e)
        {
            cannotWrite(path, e.what());
        }
    }

    WriteRecordT& recordOf(const PendingFileT& file) { return *m_Records.at(file.folder()); }

    // Makes the file `name`, which the record names first, in `make`; false (errno set) when it
    // cannot, and when another file already has the name, the record says so.
    template <typename MakeT>
    bool makeRecorded(const PendingFileT& file, const std::string& name, bool temporary, MakeT make)
    {
        recorded(file, [&] {
            temporary ? recordOf(file).temporary(file.destination.place.name, name)
                      : recordOf(file).secondName(file.destination.place.name, name);
        });
        if (make())
        {
            return true;
        }
        const int error = errno;
        if (error == EEXIST)
        {
            recorded(file, [&] { recordOf(file).notOurs(name); });
        }
        errno = error;
        return false;
    }

    void writeTemporary(PendingFileT& file, const std::string& text)
    {
        int fd = -1;
        for (;;)
        {
            const std::string name = besideName(file.destination.place, "");
            // Nobody but this process may open the file before it has the replaced file's mode.
            if (makeRecorded(file, name, true, [&] {
                    fd = m_FileSystem.open(file.folder(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                           file.destination.place.exists ? 0600 : 0666);
                    return fd >= 0;
                }))
            {
                // Only a name whose file this run made is its own to remove.
                file.temporary = name;
                break;
            }
            if (errno != EEXIST)
            {
                cannotWrite(*file.shown, std::strerror(errno));
            }
        }
        int error = keepOwnerAndMode(fd, file.destination.place) ? 0 : errno;
        for (std::size_t written = 0; error == 0 && written < text.size();)
        {
            const ssize_t count = m_FileSystem.write(fd, text.data() + written, text.size() - written);
            if (count < 0 && errno == EINTR)
            {
                continue;
            }
            if (count <= 0)
            {
                error = count < 0 ? errno : ENOSPC;
            }
            written += count > 0 ? static_cast<std::size_t>(count) : 0;
        }
        // On the disk before it takes its name, so that a power loss never leaves the name on an
        // empty or partial file.
        if (error == 0 && m_FileSystem.fsync(fd) != 0)
        {
            error = errno;
        }
        if (m_FileSystem.close(fd) != 0 && error == 0)
        {
            error = errno;
        }
        if (error != 0)
        {
            cannotWrite(*file.shown, std::strerror(error));
        }
    }

    // The new file takes the old one's owner and group where the process may set them, then its
    // mode (a change of owner may clear the set-ID bits); false (errno set) when the mode cannot be
    // kept, since the new file would be open to more than the old one.
    static bool keepOwnerAndMode(int fd, const OutputPlaceT& place)
    {
        if (!place.exists)
        {
            return true;
        }
        const struct stat& old = place.file;
        if (::fchown(fd, old.st_uid, old.st_gid) != 0)
        {
            // An ordinary user may still give it a group of their own.
            static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
        }
        return ::fchmod(fd, old.st_mode & 07777) == 0;
    }

    void keepAside(PendingFileT& file)
    {
        for (;;)
        {
            const std::string name = besideName(file.destination.place, keptMark);
            if (makeRecorded(file, name, false,
                             [&] { return m_FileSystem.link(file.folder(), file.name(), name.c_str()) == 0; }))
            {
                file.backup = name;
                return;
            }
            if (errno == EEXIST)
            {
                continue;
            }
            // A file system without hard links: the old file moves to the backup name at its turn,
            // a name taken now so that the move replaces nothing else. The record names it already.
            const int fd =
                m_FileSystem.open(file.folder(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0)
            {
                m_FileSystem.close(fd);
                file.backup = name;
                file.movesAside = true;
                return;
            }
            if (errno != EEXIST)
            {
                cannotWrite(*file.shown, std::string("cannot keep the old file aside: ") + std::strerror(errno));
            }
            recorded(file, [&] { recordOf(file).notOurs(name); });
        }
    }

    // Each folder written in, once. A folder this process may not read cannot be opened to be
    // flushed; its files are complete all the same. A failure here changes nothing any more: the
    // files are in place.
    void flushFolders()
    {
        std::set<int> flushed;
        for (const PendingFileT& file : m_Files)
        {
            if (!flushed.insert(file.folder()).second)
            {
                continue;
            }
            const int fd = m_FileSystem.open(file.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
            if (fd >= 0)
            {
                m_FileSystem.fsync(fd);
                m_FileSystem.close(fd);
            }
        }
    }

    // Puts back every file already replaced, from the last, and throws for `failed`.
    [[noreturn]] void fail(const PendingFileT& failed, int error)
    {
        m_Leader->undoing();
        std::string why = std::strerror(error);
        for (auto file = m_Files.rbegin(); file != m_Files.rend(); ++file)
        {
            const bool holdsOld = file->movedAside || (file->placed && file->destination.place.exists);
            if (holdsOld)
            {
                if (m_FileSystem.rename(file->folder(), file->backup.c_str(), file->name()) == 0)
                {
                    file->backup.clear();
                }
                else
                {
                    why += "; " + *file->shown + " could not be put back (" + std::strerror(errno) +
                           "): its old content is kept in " + file->shownInFolder(file->backup);
                    file->backup.clear(); // kept, not removed
                }
            }
            else if (file->placed && m_FileSystem.unlink(file->folder(), file->name()) != 0)
            {
                why += "; " + *file->shown + " was written and could not be removed again (" +
                       std::strerror(errno) + ")";
            }
            file->placed = file->movedAside = false;
        }
        m_Leader->undone();
        cannotWrite(*failed.shown, why);
    }

    FileSystemT& m_FileSystem;
    std::vector<PendingFileT> m_Files;
    // A record in each folder written in, by the folder's descriptor.
    std::map<int, std::unique_ptr<WriteRecordT>> m_Records;
    // The record of the first folder, which says for all whether the files take their places.
    WriteRecordT* m_Leader = nullptr;
};

std::vector<std::string> pathsOf(const std::vector<OutputFileT>& files)
{
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const OutputFileT& file : files)
    {
        paths.push_back(file.path);
    }
    return paths;
}

} // namespace

void checkReplaceable(const std::vector<std::string>& paths)
{
    inspectAll(paths);
}

void writeAllOrNothing(const std::vector<OutputFileT>& files, WriteGateT* gate, FileSystemT& fileSystem)
{
    std::vector<DestinationT> destinations = inspectAll(pathsOf(files));
    if (files.empty())
    {
        return;
    }
    OutputBatchT batch(fileSystem);
    batch.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        if (gate != nullptr && !gate->mayGoOn())
        {
            throw WriteAbandonedT();
        }
        if (i == 0)
        {
            batch.claim(files, destinations);
        }
        batch.add(files[i].path, files[i].text, std::move(destinations[i]));
    }
    if (gate != nullptr && !gate->mayCommit())
    {
        throw WriteAbandonedT();
    }
    batch.commit();
}

} // namespace nelhost
