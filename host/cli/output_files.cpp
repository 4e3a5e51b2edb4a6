#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace nelhost
{

namespace
{

[[noreturn]] void cannotWrite(const std::string& path, const std::string& why)
{
    throw std::runtime_error("cannot write " + path + ": " + why);
}

// A new file beside a path, holding a text; removed again unless it was moved into place.
class TemporaryFileT
{
public:
    TemporaryFileT(const std::string& path, const std::string& text)
    {
        static std::atomic<unsigned> counter{0};
        int fd = -1;
        do
        {
            m_Path = path + ".nelhost-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            fd = ::open(m_Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EEXIST);
        if (fd < 0)
        {
            const int error = errno;
            m_Path.clear();
            cannotWrite(path, std::strerror(error));
        }
        // A constructor that throws runs no destructor: the file goes here.
        const auto fail = [&](int error) {
            ::unlink(m_Path.c_str());
            m_Path.clear();
            cannotWrite(path, std::strerror(error));
        };
        std::size_t written = 0;
        while (written < text.size())
        {
            const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
            if (count < 0 && errno == EINTR)
            {
                continue;
            }
            if (count <= 0)
            {
                const int error = count < 0 ? errno : ENOSPC;
                ::close(fd);
                fail(error);
            }
            written += static_cast<std::size_t>(count);
        }
        if (::close(fd) != 0)
        {
            fail(errno);
        }
    }

    ~TemporaryFileT()
    {
        if (!m_Path.empty())
        {
            ::unlink(m_Path.c_str());
        }
    }

    TemporaryFileT(const TemporaryFileT&) = delete;
    TemporaryFileT& operator=(const TemporaryFileT&) = delete;

    // Renames the file to `path`; false (errno set) when that fails.
    bool moveTo(const std::string& path)
    {
        if (std::rename(m_Path.c_str(), path.c_str()) != 0)
        {
            return false;
        }
        m_Path.clear();
        return true;
    }

private:
    std::string m_Path;
};

} // namespace

void writeAllOrNothing(const std::vector<OutputFileT>& files)
{
    // Renaming a file over a folder fails; that must be known before anything is in place.
    for (const OutputFileT& file : files)
    {
        struct stat existing = {};
        if (::stat(file.path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        {
            cannotWrite(file.path, "a folder of that name is in the way");
        }
    }
    std::vector<std::unique_ptr<TemporaryFileT>> temporaries;
    temporaries.reserve(files.size());
    for (const OutputFileT& file : files)
    {
        temporaries.push_back(std::make_unique<TemporaryFileT>(file.path, file.text));
    }
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        if (!temporaries[i]->moveTo(files[i].path))
        {
            std::string why = std::strerror(errno);
            for (std::size_t done = 0; done < i; ++done)
            {
                why += (done == 0 ? "; already written: " : ", ") + files[done].path;
            }
            cannotWrite(files[i].path, why);
        }
    }
}

} // namespace nelhost
