/*
 * Walks an output's path one name at a time from folders held open as paths (O_PATH) and returns
 * the last folder and name as an OutputPlaceT. PathWalkT keeps a queue of names still ahead: a
 * symbolic link is checked against the sticky-folder rule, then its text is pushed onto the front
 * of that queue, and an absolute text restarts the walk at "/". A link under /proc is opened by
 * the kernel instead of read. The other functions are helpers the writer shares: a closing
 * descriptor holder, folder names for messages, a folder listing, the error thrower and user
 * names.
 */
#include "output_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace nelhost
{

FdT::~FdT()
{
    // -1 marks a holder with nothing to close: moved from, or holding a failed open.
    if (m_Fd >= 0)
    {
        ::close(m_Fd);
    }
}

FdT& FdT::operator=(FdT&& other) noexcept
{
    // Without this guard a self-move would close its own descriptor and then keep the closed
    // number.
    if (this != &other)
    {
        if (m_Fd >= 0)
        {
            ::close(m_Fd);
        }
        // The other holder gives up its descriptor, so that only one of them ever closes it.
        m_Fd = other.m_Fd;
        other.m_Fd = -1;
    }
    return *this;
}

std::string OutputPlaceT::folderName() const
{
    return folderNameOf(folderShown);
}

std::string folderNameOf(const std::string& folderShown)
{
    if (folderShown.empty())
    {
        return ".";
    }
    // "" gives ".", "/" stays "/", and "a/b/" gives "a/b".
    return folderShown.size() == 1 ? folderShown : folderShown.substr(0, folderShown.size() - 1);
}

std::vector<std::string> namesIn(int folder)
{
    std::vector<std::string> names;
    // The folder may be open only as a path, which cannot be read, so "." is opened anew for
    // reading; once fdopendir succeeds the stream owns this descriptor and closedir closes it.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const entries = fd < 0 ? nullptr : ::fdopendir(fd);
    if (entries == nullptr)
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(entries))
    {
        names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    return names;
}

void cannotWrite(const std::string& path, const std::string& why)
{
    throw std::runtime_error("cannot write " + path + ": " + why);
}

std::string userName(uid_t uid)
{
    struct passwd entry = {};
    struct passwd* found = nullptr;
    // When an entry does not fit this buffer, getpwuid_r fails and the uid alone is shown.
    char buffer[1024];
    const std::string number = "uid " + std::to_string(uid);
    if (::getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr)
    {
        return std::string(found->pw_name) + " (" + number + ")";
    }
    return number;
}

namespace
{

// The kernel's own limit on the links one path may pass through.
constexpr int mostLinks = 40;

// The names of a path, without the empty ones its repeated or trailing '/' make.
std::deque<std::string> namesOf(const std::string& path)
{
    std::deque<std::string> names;
    for (std::size_t begin = 0; begin < path.size();)
    {
        // find gives npos past the last '/', which min turns into the end: "a//b/" gives "a" and
        // "b".
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin)
        {
            names.push_back(path.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return names;
}

// The walk from one folder to the next along a path.
class PathWalkT
{
public:
    explicit PathWalkT(const std::string& path) : m_Path(path), m_Ahead(namesOf(path))
    {
        startAt(!path.empty() && path.front() == '/' ? "/" : "");
    }

    OutputPlaceT walk()
    {
        // Counted over the whole walk, so links reached through other links' text add to one
        // total.
        int links = 0;
        while (!m_Ahead.empty())
        {
            std::string name = std::move(m_Ahead.front());
            m_Ahead.pop_front();
            const bool last = m_Ahead.empty();
            struct stat info = {};
            if (::fstatat(m_Folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            {
                // Only the last name may be missing, since a new file can take it; a missing name
                // before it is a missing folder.
                if (!last)
                {
                    folderFails(m_Shown + name, errno);
                }
                if (errno != ENOENT)
                {
                    cannotWrite(m_Path, std::strerror(errno));
                }
                return placeOf(std::move(name), nullptr);
            }
            if (S_ISLNK(info.st_mode))
            {
                if (++links > mostLinks)
                {
                    cannotWrite(m_Path, std::strerror(ELOOP));
                }
                follow(name, info, last);
                continue;
            }
            // The last name is returned whatever stands there.
            if (last)
            {
                return placeOf(std::move(name), &info);
            }
            // "." stays in the current folder with no open.
            if (name == ".")
            {
                continue;
            }
            if (!S_ISDIR(info.st_mode))
            {
                folderFails(m_Shown + name, ENOTDIR);
            }
            // O_NOFOLLOW makes the open fail, not follow, should the name have become a link since
            // fstatat looked.
            FdT next(::openat(m_Folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0)
            {
                folderFails(m_Shown + name, errno);
            }
            m_Folder = std::move(next);
            m_Shown += name + "/";
        }
        // Reached only when no name is left at all, as for "" or "/".
        cannotWrite(m_Path, "a folder of that name is in the way");
    }

private:
    [[noreturn]] void folderFails(const std::string& folder, int error) const
    {
        cannotWrite(m_Path, "folder " + folder + ": " + std::strerror(error));
    }

    void startAt(const std::string& root)
    {
        m_Shown = root;
        m_Folder = FdT(::open(root.empty() ? "." : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (m_Folder.get() < 0)
        {
            folderFails(root.empty() ? "." : root, errno);
        }
    }

    // Puts what the link `name` holds ahead of the rest of the path, once the link may be followed.
    void follow(const std::string& name, const struct stat& link, bool last)
    {
        struct stat folder = {};
        if (::fstat(m_Folder.get(), &folder) != 0)
        {
            folderFails(m_Shown.empty() ? "." : m_Shown, errno);
        }
        // Both the sticky bit and write for others must be set for the rule to apply.
        constexpr mode_t shared = S_ISVTX | S_IWOTH;
        if ((folder.st_mode & shared) == shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
        {
            cannotWrite(m_Path, "the symbolic link " + m_Shown + name + " is owned by " + userName(link.st_uid) +
                                    "; in a sticky folder that everyone may write in, nelhost follows only links "
                                    "owned by its own user or by the folder's owner (" + userName(folder.st_uid) +
                                    ")");
        }
        if (inProcessFileSystem())
        {
            enterKernelsLink(name, last);
            return;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(m_Folder.get(), name.c_str(), target, sizeof(target));
        // A text that fills the buffer may be cut short, so it is refused; an empty one counts as
        // ENOENT.
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof(target))
        {
            cannotWrite(m_Path, std::strerror(length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG));
        }
        const std::string to(target, static_cast<std::size_t>(length));
        const std::deque<std::string> names = namesOf(to);
        // A link "b" holding "x/y", with "c" still ahead, leaves "x", "y", "c" to walk from b's
        // folder.
        m_Ahead.insert(m_Ahead.begin(), names.begin(), names.end());
        if (to.front() == '/')
        {
            startAt("/");
        }
    }

    bool inProcessFileSystem() const
    {
        struct statfs system = {};
        return ::fstatfs(m_Folder.get(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
    }

    // A link of /proc (a process's root, its working folder, an open file) leads where the kernel
    // keeps it, which its text need not name: in another mount namespace, say, the same text names
    // another folder. The kernel follows it for the walk, which goes on from the folder it reaches;
    // a file has no folder and name for a new file to take its place.
    void enterKernelsLink(const std::string& name, bool last)
    {
        const std::string link = m_Shown + name;
        if (last)
        {
            cannotWrite(m_Path, "the symbolic link " + link +
                                    " is one of the kernel's links to a process's files, which leads to no folder "
                                    "and name that a new file could take");
        }
        // No O_NOFOLLOW here: the kernel itself resolves the link to the folder it keeps.
        FdT next(::openat(m_Folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next.get() < 0)
        {
            folderFails(link, errno);
        }
        m_Folder = std::move(next);
        m_Shown = link + "/";
    }

    OutputPlaceT placeOf(std::string name, const struct stat* file)
    {
        OutputPlaceT place;
        // The place takes over the folder's descriptor, so the walk must end with this call.
        place.folder = std::make_shared<const FdT>(std::move(m_Folder));
        place.folderShown = std::move(m_Shown);
        place.name = std::move(name);
        place.exists = file != nullptr;
        if (file != nullptr)
        {
            place.file = *file;
        }
        return place;
    }

    // A reference to the caller's string: a walk must not outlive the path it was given.
    const std::string& m_Path;
    std::deque<std::string> m_Ahead;
    FdT m_Folder;
    std::string m_Shown;
};

} // namespace

OutputPlaceT findOutputPlace(const std::string& path)
{
    return PathWalkT(path).walk();
}

} // namespace nelhost
