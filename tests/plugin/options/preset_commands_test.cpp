/*
 * Tests the command-level preset calls, which report an ok flag and user-facing text instead of
 * throwing, along with presetStartFolder and the UTF-8/UTF-16 conversion those calls depend on. A
 * save and an open go through a folder whose name holds Latin, CJK and a character outside the
 * Basic Multilingual Plane, so wide paths must survive conversion both ways. Each failure cause
 * gives one fixed message, and a failed open must leave the options unchanged. ScopedEnvironmentT
 * lets one test vary USERPROFILE without leaking the change into later tests.
 */
#include "plugin/options/preset_commands.h"

#include "plugin/common/text_conversion.h"

#include "options_fields.h"
#include "preset_test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace nelmora;
using namespace nelmora::test;

namespace
{

// Adds nothing to ScratchFolderTest; the named fixture only groups these tests under one name.
class PresetCommandsTest : public ScratchFolderTest
{
};

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnvironmentT
{
public:
    // The old value is captured before anything changes so the destructor can put it back; when
    // the variable was unset, m_Old stays empty and the destructor unsets it again.
    ScopedEnvironmentT(const char* name, const char* value) : m_Name(name)
    {
        if (const char* old = std::getenv(name))
        {
            m_Old = old;
        }
        // A null value means the test wants the variable absent, not set to an empty string.
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnvironmentT() { m_Old ? ::setenv(m_Name, m_Old->c_str(), 1) : ::unsetenv(m_Name); }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* m_Name;
    std::optional<std::string> m_Old;
};

} // namespace

TEST_F(PresetCommandsTest, SaveAndOpenThroughANonAsciiFolder)
{
    // The non-ASCII and four-byte characters make a lossy or byte-wise path conversion fail to
    // create, save into or reopen this folder.
    const std::wstring folder = utf8ToUtf16(m_Folder.string()) + L"/Jürgen 設定 \U0001D11E";
    ASSERT_TRUE(std::filesystem::create_directory(utf16ToUtf8(folder)));
    const std::wstring file = folder + L"/preset.nlmps";

    const PresetCommandResultT saved = savePresetFile(scrambledOptions(), file);
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.text, L"Preset saved");

    PackerOptionsT options;
    const PresetCommandResultT opened = openPresetFile(options, file);
    EXPECT_TRUE(opened.ok);
    EXPECT_EQ(opened.text, L"Preset loaded");
    // One field compared against the saved options shows the file's values reached the options,
    // beyond the call merely reporting success.
    EXPECT_EQ(options.precision, scrambledOptions().precision);
}

TEST_F(PresetCommandsTest, FailuresGiveTheErrorText)
{
    // "{}" parses as JSON but is not a preset, so it reaches validation rather than failing to
    // parse; the next check proves nothing was written into options.
    writeFile(path("bad.nlmps"), "{}");
    PackerOptionsT options = scrambledOptions();
    const PresetCommandResultT invalid = openPresetFile(options, utf8ToUtf16(path("bad.nlmps")));
    EXPECT_FALSE(invalid.ok);
    EXPECT_EQ(invalid.text, L"Invalid preset format");
    EXPECT_EQ(fieldDifferences(fieldsOf(options), fieldsOf(scrambledOptions())), "");

    const PresetCommandResultT missing = openPresetFile(options, utf8ToUtf16(path("missing.nlmps")));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, L"Could not read the preset");

    // The folder "none" does not exist inside the scratch folder, so the save cannot create its
    // file.
    const PresetCommandResultT unsaved = savePresetFile(options, utf8ToUtf16(path("none/p.nlmps")));
    EXPECT_FALSE(unsaved.ok);
    EXPECT_EQ(unsaved.text, L"Could not save a preset");
}

TEST(PresetStartFolder, ComesFromUserProfile)
{
    {
        ScopedEnvironmentT profile("USERPROFILE", "/home/J\xC3\xBCrgen");
        // The variable holds UTF-8 bytes while the result is wide text, so the folder must go
        // through utf8ToUtf16.
        EXPECT_EQ(presetStartFolder(), L"/home/Jürgen");
    }
    {
        ScopedEnvironmentT profile("USERPROFILE", nullptr);
        // An unset USERPROFILE yields an empty folder rather than an error.
        EXPECT_EQ(presetStartFolder(), L"");
    }
}

TEST(TextConvert, RoundTripAndMalformedInput)
{
    const std::wstring wide = L"Pack \u00FC \u8A2D \U0001D11E";
    const std::string utf8 = "Pack \xC3\xBC \xE8\xA8\xAD \xF0\x9D\x84\x9E";
    EXPECT_EQ(utf16ToUtf8(wide), utf8);
    EXPECT_EQ(utf8ToUtf16(utf8), wide);

    struct CaseT
    {
        std::string input;
        std::wstring expected;
    };
    // Malformed bytes become U+FFFD one per offending byte: the two-byte overlong gives two, the
    // encoded surrogate three, the value beyond U+10FFFF four, while a bad continuation replaces
    // only the lead byte and keeps the byte after it.
    const CaseT cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},                // a byte that starts nothing
        {"a\xC3", L"a\uFFFD"},                     // truncated at the end
        {"\xC3(x", L"\uFFFD(x"},                   // bad continuation
        {"\xC0\xAF", L"\uFFFD\uFFFD"},             // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
    };
    for (const CaseT& c : cases)
    {
        EXPECT_EQ(utf8ToUtf16(c.input), c.expected);
    }
    // A lone high surrogate is not passed through; it comes out as the UTF-8 form of U+FFFD.
    EXPECT_EQ(utf16ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}
