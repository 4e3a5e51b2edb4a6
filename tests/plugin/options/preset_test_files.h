// Test helpers for preset files: a scratch folder and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nelmora::test
{

// A fresh folder per test, removed afterwards.
class ScratchFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nelpreset-XXXXXX").string();
        // mkdtemp fills in the XXXXXX suffix in place and creates the folder, so pattern holds the
        // real path afterwards; a null return stops SetUp before m_Folder is set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        // Removal errors are swallowed so that teardown never fails a test, even one that stopped
        // midway.
        std::filesystem::remove_all(m_Folder, ignored);
    }

    std::string path(const std::string& name) const { return (m_Folder / name).string(); }

    static void writeFile(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
        // A fatal assertion in this helper returns only from the helper, not from the calling
        // test; the message names the path.
        ASSERT_TRUE(out.good()) << path;
    }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Returns an empty string when the file cannot be read, since the iterator then equals the
        // end at once.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::size_t entryCount() const
    {
        // Counts only the folder's direct entries, not the contents of subfolders.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_Folder),
                                                      std::filesystem::directory_iterator()));
    }

    std::filesystem::path m_Folder;
};

} // namespace nelmora::test
