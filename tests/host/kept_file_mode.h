// The check shared by the writer's unit tests and nelhost's end-to-end tests: a replaced file
// keeps the private mode and, where the test could give it one, the owner it had.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

inline void expectPrivateFileKept(const std::string& path, bool superuser)
{
    struct stat replaced = {};
    ASSERT_EQ(::stat(path.c_str(), &replaced), 0) << path;
    EXPECT_EQ(replaced.st_mode & 07777, 0600u) << path;
    if (superuser)
    {
        EXPECT_EQ(replaced.st_uid, 1234u) << path;
        EXPECT_EQ(replaced.st_gid, 4321u) << path;
    }
}
