// Holds nelhost in the middle of writing its files, for the tests of what a signal or a key does
// then.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace nelhost::test
{

// Holds nelhost in the middle of writing its files: its open of the Nth temporary file in a folder
// waits until release(), so that whatever comes meanwhile surely comes while the files are being
// written. Needs the superuser (fanotify's permission events). Opens in the folder by anyone wait
// for the hold to answer them: the test itself opens none there until release().
class WriteHoldT
{
public:
    explicit WriteHoldT(const std::string& folder)
        : m_Group(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC))
    {
        if (m_Group >= 0 &&
            ::fanotify_mark(m_Group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0)
        {
            ::close(m_Group);
            m_Group = -1;
        }
    }
    ~WriteHoldT() { release(); }
    WriteHoldT(const WriteHoldT&) = delete;
    WriteHoldT& operator=(const WriteHoldT&) = delete;

    bool available() const { return m_Group >= 0; }
    // Why a test that holds a write is skipped where no hold is available.
    static constexpr const char* NEEDS = "holding a write needs the superuser and fanotify's permission events";

    // Lets every other open go on until the `n`th of a temporary file, which it holds; false when
    // none comes within two minutes.
    bool holdTemporary(int n)
    {
        int temporaries = 0;
        pollfd events{m_Group, POLLIN, 0};
        alignas(fanotify_event_metadata) char buffer[4096];
        while (m_Held < 0 && ::poll(&events, 1, 120000) > 0)
        {
            ssize_t length = ::read(m_Group, buffer, sizeof(buffer));
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, length);
                 event = FAN_EVENT_NEXT(event, length))
            {
                if (event->fd < 0)
                {
                    continue;
                }
                if (m_Held < 0 && isTemporary(nameOf(event->fd)) && ++temporaries == n)
                {
                    m_Held = event->fd;
                    continue;
                }
                answer(event->fd);
            }
        }
        return m_Held >= 0;
    }

    // The file whose open is held.
    std::string heldPath() const { return m_Held >= 0 ? nameOf(m_Held) : ""; }

    // Lets every open but the held one go on until `done` is true, which it asks between them.
    void letOthersThroughUntil(const std::function<bool()>& done)
    {
        pollfd events{m_Group, POLLIN, 0};
        alignas(fanotify_event_metadata) char buffer[4096];
        while (!done())
        {
            if (::poll(&events, 1, 100) <= 0)
            {
                continue;
            }
            ssize_t length = ::read(m_Group, buffer, sizeof(buffer));
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, length);
                 event = FAN_EVENT_NEXT(event, length))
            {
                if (event->fd >= 0)
                {
                    answer(event->fd);
                }
            }
        }
    }

    // Lets the held open and every later one go on.
    void release()
    {
        if (m_Held >= 0)
        {
            answer(m_Held);
            m_Held = -1;
        }
        if (m_Group >= 0)
        {
            ::close(m_Group);
            m_Group = -1;
        }
    }

private:
    // Not the record of the write, nor a second name of an old file.
    static bool isTemporary(const std::string& path)
    {
        const auto endsIn = [&](const std::string& end) {
            return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
        };
        return path.find(".nelhost-") != std::string::npos && !endsIn(".job") && !endsIn(".old");
    }

    static std::string nameOf(int fd)
    {
        char name[4096];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof(name));
        return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : "";
    }

    void answer(int fd)
    {
        const fanotify_response response{fd, FAN_ALLOW};
        EXPECT_EQ(::write(m_Group, &response, sizeof(response)), static_cast<ssize_t>(sizeof(response)));
        ::close(fd);
    }

    int m_Group;
    int m_Held = -1;
};

} // namespace nelhost::test
