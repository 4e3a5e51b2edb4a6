// Where an output goes: its path walked one name at a time from folders held open, so that every
// symbolic link on the way is seen, and the files are written in the folder the walk found even if
// a name on the way is changed meanwhile.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace nelhost
{

// A file descriptor, closed with its holder.
class FdT
{
public:
    explicit FdT(int fd = -1) : m_Fd(fd) {}
    ~FdT();
    FdT(FdT&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
    FdT& operator=(FdT&& other) noexcept;
    FdT(const FdT&) = delete;
    FdT& operator=(const FdT&) = delete;

    int get() const { return m_Fd; }

private:
    int m_Fd;
};

// The end of an output's path: a folder held open and a name in it that is no symbolic link.
struct OutputPlaceT
{
    std::shared_ptr<const FdT> folder; // open as a path (O_PATH): for lookups relative to it
    std::string folderShown;           // the folder as the path and its links name it, with its '/' ("" for ".")
    std::string name;
    bool exists = false;
    struct stat file = {}; // what stands at the name, when something does

    // The path the output ends at, for messages.
    std::string shown() const { return folderShown + name; }
    // The folder, for messages.
    std::string folderName() const;
};

// A folder shown as `folderShown` ("" for ".", else with its '/'), for messages.
std::string folderNameOf(const std::string& folderShown);

// The names in the folder open as `folder`; none when it cannot be read.
std::vector<std::string> namesIn(int folder);

[[noreturn]] void cannotWrite(const std::string& path, const std::string& why);

// A user as messages name them: "NAME (uid N)", or "uid N" for a number without an account.
std::string userName(uid_t uid);

// Walks `path` to the place it names, following its symbolic links as the kernel would, but for a
// link in a sticky folder that everyone may write in (such as /tmp), which is followed only when it
// is the process's own or the folder owner's, whatever the system's fs.protected_symlinks: another
// user may have planted it there. A link of /proc is followed by the kernel itself, since its text
// need not name where it leads; one at the path's end is refused. Throws std::runtime_error ("cannot write PATH: why") for such a
// link (naming it and its owner), a folder on the way that is missing, no folder or not to be
// entered, too many links, or a path that ends at a folder.
OutputPlaceT findOutputPlace(const std::string& path);

} // namespace nelhost
