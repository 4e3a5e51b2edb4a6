// A user number for files another user owns in a test: one that no account has on this machine,
// so that messages name it "uid N" wherever the test runs.
#pragma once

#include <pwd.h>
#include <sys/types.h>

namespace nelhost::test
{

inline uid_t unusedUid()
{
    uid_t uid = 4321;
    while (::getpwuid(uid) != nullptr)
    {
        ++uid;
    }
    return uid;
}

} // namespace nelhost::test
