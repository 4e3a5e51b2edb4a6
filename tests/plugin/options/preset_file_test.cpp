/*
 * Tests reading and writing preset files: the exact bytes written for defaults, round trips,
 * per-value clamping or refusal, documents that are not presets, migration from every accepted
 * older version, and replacement of an existing file that keeps the old content when a save fails.
 * Test files are made by textual edits of defaultsFile or by rewriting a saved preset through
 * rapidjson with an older version header and a chosen key subset. access() is interposed so one
 * path chosen by a test reads as unwritable even to root; the test sets g_NotWritable just before
 * the save and clears it right after. Refused loads must leave every option field as it was, and
 * saves must leave no temporary file behind, checked through entryCount.
 */
#include "plugin/options/preset_file.h"
#include "plugin/persistence/data_version.h"

#include "options_fields.h"
#include "preset_test_files.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace nelmora;
using namespace nelmora::test;

namespace
{

// The file savePreset writes for the default options.
const std::string defaultsFile =
    R"({"versionMajor":2,"versionMinor":5,"versionPatch":3,"properties":{"renderResult":true,)"
    R"("alwaysShowSummary":true,"multiDevice":true,"multiObjectPackMode":0,"margin":0.003000000026077032,)"
    R"("precision":500,"rotationEnable":true,"prerotDisable":false,"rotationStep":90,"selectionMode":0,)"
    R"("fixedScale":false,"fixedScaleStrategy":0,"normalizeIslands":false,"lockOverlappingMode":0,)"
    R"("lockIslandsByMaterialId":false,"lockDistance":0.0,"packingMode":0,"tileCount":2,"tilesInRow":10,)"
    R"("groupingMethod":0,"groupingCompactness":0.0,"similarityThreshold":0.5,"pixelMargin":0,"pixelPadding":0,)"
    R"("pixelMarginMethod":0,"pixelMarginAdjustTime":1,"heuristicEnable":false,"heuristicSearchTime":0,)"
    R"("heuristicMaxWaitTime":0,"advancedHeuristic":false,"lockDimensions":true,"adjustUvMapToTexture":true,)"
    R"("textureWidth":1024,"textureHeight":1024,"udimTileX":0,"udimTileY":0,"packingBoxCornerX1":0.0,)"
    R"("packingBoxCornerY1":0.0,"packingBoxCornerX2":1.0,"packingBoxCornerY2":1.0}})";

// Key order matters: the round-trip test compares the written members of a current file to this
// list element by element.
const std::vector<std::string> revision10Keys = {
    "renderResult", "alwaysShowSummary", "multiDevice", "multiObjectPackMode", "margin", "precision",
    "rotationEnable", "prerotDisable", "rotationStep", "selectionMode", "fixedScale", "fixedScaleStrategy",
    "normalizeIslands", "lockOverlappingMode", "lockIslandsByMaterialId", "lockDistance", "packingMode",
    "tileCount", "tilesInRow", "groupingMethod", "groupingCompactness", "similarityThreshold", "pixelMargin",
    "pixelPadding", "pixelMarginMethod", "pixelMarginAdjustTime", "heuristicEnable", "heuristicSearchTime",
    "heuristicMaxWaitTime", "advancedHeuristic", "lockDimensions", "adjustUvMapToTexture", "textureWidth",
    "textureHeight", "udimTileX", "udimTileY", "packingBoxCornerX1", "packingBoxCornerY1", "packingBoxCornerX2",
    "packingBoxCornerY2",
};

// The keys a file of the given revision holds, in file order: each older revision lacks what
// the next newer one added; revisions 1 to 3 hold the on/off "lockOverlapping" instead of the mode.
std::vector<std::string> keysOfRevision(int revision)
{
    // Indexed by revision: addedBy[r] lists the keys first present in revision r, and index 0 is
    // never reached. For revision 8 the keys of revisions 9 and 10 are dropped, leaving 40 - 3 =
    // 37, the count the migration test expects.
    const std::vector<std::vector<std::string>> addedBy = {
        {}, {}, {"fixedScale", "tileCount"},
        {"udimTileX", "udimTileY", "packingBoxCornerX1", "packingBoxCornerY1", "packingBoxCornerX2",
         "packingBoxCornerY2"},
        {}, {"pixelMarginMethod", "heuristicMaxWaitTime"}, {"groupingCompactness", "similarityThreshold"},
        {"alwaysShowSummary"}, {"normalizeIslands"}, {"fixedScaleStrategy", "lockDistance"},
        {"lockIslandsByMaterialId"},
    };
    std::vector<std::string> keys;
    for (const std::string& key : revision10Keys)
    {
        bool lacking = false;
        // A key is absent from an older file if any revision newer than the requested one added
        // it.
        for (int newer = revision + 1; newer <= 10; ++newer)
        {
            const auto& added = addedBy[static_cast<std::size_t>(newer)];
            lacking = lacking || std::find(added.begin(), added.end(), key) != added.end();
        }
        if (!lacking)
        {
            // The old name takes the place of the mode in the list, so file order is kept.
            keys.push_back(key == "lockOverlappingMode" && revision <= 3 ? "lockOverlapping" : key);
        }
    }
    return keys;
}

// Replaces the value of key (a scalar) in a compact JSON text.
std::string withValue(std::string json, const std::string& key, const std::string& value)
{
    // The closing quote and colon in the pattern stop "lockOverlapping" from matching inside
    // "lockOverlappingMode".
    const std::string name = "\"" + key + "\":";
    // Only the first occurrence is changed, which the duplicate-key test relies on to insert a
    // second member after the first.
    const std::size_t begin = json.find(name) + name.size();
    // The value ends at the next comma or closing brace, which holds only for scalars such as
    // numbers, booleans, null or strings without those characters.
    const std::size_t end = json.find_first_of(",}", begin);
    return json.replace(begin, end - begin, value);
}

// Removes the member key (a scalar, not the first of its object) from a compact JSON text.
std::string withoutMember(std::string json, const std::string& key)
{
    // Matching with the leading comma removes the separator along with the member, so the rest
    // stays valid JSON; the first member has no leading comma and cannot be matched.
    const std::size_t begin = json.find(",\"" + key + "\":");
    const std::size_t end = json.find_first_of(",}", begin + 1);
    return json.erase(begin, end - begin);
}

// Turns success into "ok" and a failure into its message so table cases compare a single string.
std::string loadResult(PackerOptionsT& options, const std::string& path)
{
    try
    {
        // The loader writes into the options it was built with; a temporary is enough because only
        // that side effect is kept.
        PresetLoaderT(options).load(path);
        return "ok";
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

std::string saveResult(const PackerOptionsT& options, const std::string& path)
{
    try
    {
        savePreset(options, path);
        return "ok";
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

// A preset file of the given version holding only the given keys, their values taken from a
// preset written by this version; "lockOverlapping" is written as true.
std::string presetOfVersion(const std::string& currentFile, const VersionT& version,
                            const std::vector<std::string>& keys)
{
    // Values are copied from a preset saved by the current code so each key carries the value of
    // the options that were saved; "lockOverlapping" has no counterpart there, hence the literal
    // true.
    rapidjson::Document source;
    source.Parse(currentFile.c_str());
    const rapidjson::Value& properties = source["properties"];
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    // The comma operator writes the key and then its value on one line.
    writer.Key("versionMajor"), writer.Int(version.versionMajor);
    writer.Key("versionMinor"), writer.Int(version.versionMinor);
    writer.Key("versionPatch"), writer.Int(version.versionPatch);
    writer.Key("properties");
    writer.StartObject();
    for (const std::string& key : keys)
    {
        writer.Key(key.c_str());
        if (key == "lockOverlapping")
        {
            writer.Bool(true);
        }
        else
        {
            // Accept re-serializes the stored value with its JSON type, so integers stay integers
            // and floats stay floats as the loader requires.
            properties[key.c_str()].Accept(writer);
        }
    }
    writer.EndObject();
    writer.EndObject();
    return buffer.GetString();
}

class PresetFileTest : public ScratchFolderTest
{
};

// The file that access() reports as not writable: root may write to any file, so permissions
// alone cannot make a preset read-only to whoever runs the tests.
std::string g_NotWritable;

} // namespace

// Defined with C linkage in the test executable, this definition is found before the C library's,
// so every access() call in the process arrives here. Only a write check on a path spelled exactly
// as g_NotWritable is refused with EACCES; every other call goes to the library.
extern "C" int access(const char* path, int mode) noexcept
{
    if ((mode & W_OK) != 0 && path == g_NotWritable)
    {
        errno = EACCES;
        return -1;
    }
    // RTLD_NEXT finds the next definition after this one, the library's access, and the static
    // local looks it up once.
    static const auto systemAccess = reinterpret_cast<int (*)(const char*, int)>(::dlsym(RTLD_NEXT, "access"));
    return systemAccess(path, mode);
}

TEST_F(PresetFileTest, DefaultsAreWrittenByteForByte)
{
    // Any change to key order, number formatting or the version header breaks this; the margin
    // shows the float 0.003 printed at double precision.
    savePreset(PackerOptionsT(), path("defaults.nlmps"));
    EXPECT_EQ(readFile(path("defaults.nlmps")), defaultsFile);
    // One entry means the save left only the preset and no temporary file beside it.
    EXPECT_EQ(entryCount(), 1u) << "the temporary file is left behind";
}

TEST_F(PresetFileTest, RoundTripKeepsEveryPresetField)
{
    savePreset(scrambledOptions(), path("p.nlmps"));
    PackerOptionsT loaded = otherOptions();
    ASSERT_EQ(loadResult(loaded, path("p.nlmps")), "ok");
    PackerOptionsT expected = scrambledOptions();
    // These three fields are not stored in a preset, so loading keeps the values they had before.
    expected.threadCount = otherOptions().threadCount;
    expected.mapChannel = otherOptions().mapChannel;
    expected.deviceIndex = otherOptions().deviceIndex;
    EXPECT_EQ(fieldDifferences(fieldsOf(loaded), fieldsOf(expected)), "");

    rapidjson::Document written;
    written.Parse(readFile(path("p.nlmps")).c_str());
    std::vector<std::string> keys;
    for (const auto& member : written["properties"].GetObject())
    {
        keys.push_back(member.name.GetString());
    }
    EXPECT_EQ(keys, revision10Keys);
}

TEST_F(PresetFileTest, ValuesAreCheckedClampedOrRefused)
{
    struct CaseT
    {
        const char* key;
        const char* value; // raw JSON; null removes the key
        const char* field;
        double expected; // the field's value when the load succeeds
        const char* error;
    };
    const char* invalid = "Invalid preset format";
    // Integers clamp to their range (precision to 10..10000, udimTileY to -100) but must fit a
    // 32-bit int and be written without a fraction; floats must carry a fraction or exponent, so
    // "1" is refused while "1e0" loads, and values beyond float range are refused whereas 3.0e38
    // fits and is clamped to lockDistance's 0.1f. Enumerations out of range are refused, booleans
    // must be true or false, and a missing key is refused.
    const CaseT cases[] = {
        {"precision", "5", "precision", 10, nullptr},
        {"precision", "20000", "precision", 10000, nullptr},
        {"precision", "-2147483648", "precision", 10, nullptr},
        {"precision", "2147483648", nullptr, 0, invalid},
        {"precision", "500.0", nullptr, 0, invalid},
        {"precision", "\"500\"", nullptr, 0, invalid},
        {"packingMode", "4", nullptr, 0, invalid},
        {"packingMode", "3", "packingMode", 3, nullptr},
        {"multiObjectPackMode", "-1", nullptr, 0, invalid},
        {"groupingMethod", "5", "groupingMethod", 5, nullptr},
        {"groupingMethod", "6", nullptr, 0, invalid},
        {"margin", "2.5", "margin", 1.0, nullptr},
        {"margin", "1", nullptr, 0, invalid},
        {"margin", "1e0", "margin", 1.0, nullptr},
        {"margin", "0.0", "margin", 0.0, nullptr},
        {"margin", "-0.5", "margin", 0.0, nullptr},
        {"margin", "3.5e38", nullptr, 0, invalid},
        {"margin", "-3.5e38", nullptr, 0, invalid},
        {"margin", "1e400", nullptr, 0, invalid},
        {"margin", "null", nullptr, 0, invalid},
        {"lockDistance", "3.0e38", "lockDistance", double(0.1f), nullptr},
        {"packingBoxCornerX1", "-250.5", "packingBoxCornerX1", -100.0, nullptr},
        {"textureWidth", "100.0", nullptr, 0, invalid},
        {"textureWidth", "100", "textureWidth", 128, nullptr},
        {"udimTileY", "-500", "udimTileY", -100, nullptr},
        {"renderResult", "0", nullptr, 0, invalid},
        {"renderResult", "false", "renderResult", 0, nullptr},
        {"heuristicEnable", nullptr, nullptr, 0, invalid},
        {"packingBoxCornerY2", nullptr, nullptr, 0, invalid},
    };
    for (const CaseT& c : cases)
    {
        // Each case is one edit of defaultsFile, so only the named key differs from a valid
        // preset.
        const std::string content =
            c.value != nullptr ? withValue(defaultsFile, c.key, c.value) : withoutMember(defaultsFile, c.key);
        writeFile(path("case.nlmps"), content);
        PackerOptionsT options = scrambledOptions();
        const std::string result = loadResult(options, path("case.nlmps"));
        const std::string label = std::string(c.key) + " = " + (c.value != nullptr ? c.value : "(missing)");
        if (c.error != nullptr)
        {
            EXPECT_EQ(result, c.error) << label;
            // A refused value must not leave any field, including ones read before it, changed.
            EXPECT_EQ(fieldDifferences(fieldsOf(options), fieldsOf(scrambledOptions())), "") << label;
        }
        else
        {
            EXPECT_EQ(result, "ok") << label;
            // fieldsOf gives numbers as doubles, which is why the table stores double expectations
            // such as double(0.1f).
            EXPECT_EQ(fieldsOf(options).at(c.field), c.expected) << label;
        }
    }
}

TEST_F(PresetFileTest, DocumentsThatAreNotPresets)
{
    // The members of the defaults' "properties" object, and that object closing a document.
    const std::size_t firstKey = defaultsFile.find("\"renderResult\"");
    // Takes everything from the first key up to the last two characters, the closing braces of
    // properties and of the document, leaving the bare member list.
    const std::string members = defaultsFile.substr(firstKey, defaultsFile.size() - firstKey - 2);
    const std::string properties = "\"properties\":{" + members + "}}";
    struct CaseT
    {
        std::string content;
        const char* expected;
    };
    const char* invalid = "Invalid preset format";
    const char* unsupported = "Unsupported preset version";
    // Only a single JSON object with no comments and nothing after it except whitespace is a
    // preset; the 100000-deep array must be refused rather than crash. Version fields must be
    // 32-bit integers and all three present; 2.5.4 and 2.1.1 are unsupported, and a non-object
    // properties still gives that message, so the version is judged first. Member order and
    // unknown members are ignored.
    const CaseT cases[] = {
        {"", invalid},
        {"[]", invalid},
        {"42", invalid},
        {"null", invalid},
        {"\"preset\"", invalid},
        {"{}", invalid},
        {defaultsFile + " x", invalid},
        {defaultsFile + defaultsFile, invalid},
        {defaultsFile.substr(0, defaultsFile.size() - 1), invalid},
        {"// preset\n" + defaultsFile, invalid},
        {defaultsFile.substr(0, 1) + "/* c */" + defaultsFile.substr(1), invalid},
        {"\n\t " + defaultsFile + " \r\n", "ok"},
        {std::string(100000, '[') + std::string(100000, ']'), invalid},
        {R"({"versionMajor":2,"versionMinor":5,"versionPatch":3})", invalid},
        {R"({"versionMajor":2,"versionMinor":5,"versionPatch":3,"properties":[]})", invalid},
        {R"({"versionMajor":2,"versionMinor":5,"versionPatch":3,"properties":{}})", invalid},
        {R"({"versionMajor":2,"versionMinor":5,"versionPatch":3,)" + properties, "ok"},
        {R"({"versionMajor":"2","versionMinor":5,"versionPatch":3,)" + properties, invalid},
        {R"({"versionMajor":2.0,"versionMinor":5,"versionPatch":3,)" + properties, invalid},
        {R"({"versionMajor":2,"versionMinor":5,"versionPatch":4294967299,)" + properties, invalid},
        {R"({"versionMajor":2,"versionMinor":5,)" + properties, invalid},
        {R"({"versionMajor":2,"versionMinor":5,"versionPatch":4,)" + properties, unsupported},
        {R"({"versionMajor":2,"versionMinor":1,"versionPatch":1,)" + properties, unsupported},
        {R"({"versionMajor":2,"versionMinor":5,"versionPatch":4,"properties":7})", unsupported},
        {R"({"properties":{"extra":[1,{"a":null}],)" + members +
             R"(},"versionPatch":3,"versionMinor":5,"other":{},"versionMajor":2})",
         "ok"},
    };
    for (const CaseT& c : cases)
    {
        writeFile(path("doc.nlmps"), c.content);
        PackerOptionsT options = scrambledOptions();
        EXPECT_EQ(loadResult(options, path("doc.nlmps")), c.expected) << c.content.substr(0, 120);
        // Only refused documents are checked for untouched options; accepted ones change them on
        // purpose.
        if (std::string(c.expected) != "ok")
        {
            EXPECT_EQ(fieldDifferences(fieldsOf(options), fieldsOf(scrambledOptions())), "")
                << c.content.substr(0, 120);
        }
    }
}

TEST_F(PresetFileTest, FirstOfDuplicateKeysIsRead)
{
    // The inserted text adds a second precision member right after the first; reading 700 rather
    // than 900 proves the first one counts.
    writeFile(path("dup.nlmps"), withValue(defaultsFile, "precision", "700,\"precision\":900"));
    PackerOptionsT options;
    ASSERT_EQ(loadResult(options, path("dup.nlmps")), "ok");
    EXPECT_EQ(options.precision, 700);
}

TEST_F(PresetFileTest, UnreadableFiles)
{
    PackerOptionsT options = scrambledOptions();
    EXPECT_EQ(loadResult(options, path("missing.nlmps")), "Could not read the preset");
    // A folder opens as no file either and gets the same message as a missing one.
    EXPECT_EQ(loadResult(options, m_Folder.string()), "Could not read the preset");
    EXPECT_EQ(fieldDifferences(fieldsOf(options), fieldsOf(scrambledOptions())), "");
}

TEST_F(PresetFileTest, EveryAcceptedVersionIsReadFromItsKeyList)
{
    // Indexed by revision with index 0 unused: revision 1 holds 23 keys, revision 10 all 40.
    const std::vector<std::size_t> keyCounts = {0, 23, 25, 31, 31, 33, 35, 36, 37, 39, 40};
    ASSERT_EQ(keysOfRevision(1),
              (std::vector<std::string>{"renderResult", "multiDevice", "multiObjectPackMode", "margin", "precision",
                                        "rotationEnable", "prerotDisable", "rotationStep", "selectionMode",
                                        "lockOverlapping", "packingMode", "tilesInRow", "groupingMethod",
                                        "pixelMargin", "pixelPadding", "pixelMarginAdjustTime", "heuristicEnable",
                                        "heuristicSearchTime", "advancedHeuristic", "lockDimensions",
                                        "adjustUvMapToTexture", "textureWidth", "textureHeight"}));

    savePreset(scrambledOptions(), path("current.nlmps"));
    const std::string current = readFile(path("current.nlmps"));
    const OptionFieldsT scrambled = fieldsOf(scrambledOptions());
    const OptionFieldsT before = fieldsOf(otherOptions());
    const OptionFieldsT defaults = fieldsOf(PackerOptionsT());
    // Several versions share a revision, for example 2.1.5 and 2.2.0 both read revision 3's keys,
    // and every revision from 1 to 10 appears.
    const std::pair<VersionT, int> versions[] = {
        {{2, 0, 0}, 1}, {{2, 1, 0}, 2}, {{2, 1, 5}, 3}, {{2, 2, 0}, 3}, {{2, 2, 1}, 4},  {{2, 2, 5}, 5},
        {{2, 3, 0}, 6}, {{2, 3, 1}, 6}, {{2, 3, 2}, 7}, {{2, 3, 3}, 8}, {{2, 4, 0}, 9},  {{2, 4, 1}, 9},
        {{2, 5, 0}, 9}, {{2, 5, 1}, 10}, {{2, 5, 2}, 10}, {{2, 5, 3}, 10},
    };
    for (const auto& [version, revision] : versions)
    {
        const std::string label = std::to_string(version.versionMajor) + "." + std::to_string(version.versionMinor) +
                                  "." + std::to_string(version.versionPatch);
        const std::vector<std::string> keys = keysOfRevision(revision);
        ASSERT_EQ(keys.size(), keyCounts[static_cast<std::size_t>(revision)]) << label;

        // Carried keys come from the file, lacking ones from the migration table, the rest stay.
        OptionFieldsT expected = before;
        // Fields the migration fills for this revision take the defaults, except
        // lockOverlappingMode, which becomes 1 because presetOfVersion writes lockOverlapping as
        // true.
        for (const std::string& field : migratedFields(revision))
        {
            expected[field] = field == "lockOverlappingMode" ? 1 : defaults.at(field);
        }
        for (const std::string& key : keys)
        {
            // lockOverlapping is no option field; its effect appears only through the migrated
            // mode.
            if (key != "lockOverlapping")
            {
                expected[key] = scrambled.at(key);
            }
        }
        writeFile(path("old.nlmps"), presetOfVersion(current, version, keys));
        PackerOptionsT options = otherOptions();
        ASSERT_EQ(loadResult(options, path("old.nlmps")), "ok") << label;
        EXPECT_EQ(fieldDifferences(fieldsOf(options), expected), "") << label;

        // The reader needs every key of its list.
        for (std::size_t skipped = 0; skipped < keys.size(); ++skipped)
        {
            // Dropping any single key must make the file invalid and leave the options exactly as
            // they were.
            std::vector<std::string> fewer = keys;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(skipped));
            writeFile(path("old.nlmps"), presetOfVersion(current, version, fewer));
            PackerOptionsT unchanged = otherOptions();
            EXPECT_EQ(loadResult(unchanged, path("old.nlmps")), "Invalid preset format")
                << label << " without " << keys[skipped];
            EXPECT_EQ(fieldDifferences(fieldsOf(unchanged), before), "") << label << " without " << keys[skipped];
        }
    }
}

TEST_F(PresetFileTest, OldLockFlagOffGivesNoLocking)
{
    savePreset(scrambledOptions(), path("current.nlmps"));
    std::string file = presetOfVersion(readFile(path("current.nlmps")), {2, 2, 0}, keysOfRevision(3));
    // With the old flag false the mode becomes 0, where the previous test's true gave 1.
    writeFile(path("old.nlmps"), withValue(file, "lockOverlapping", "false"));
    PackerOptionsT options = otherOptions();
    ASSERT_EQ(loadResult(options, path("old.nlmps")), "ok");
    EXPECT_EQ(options.lockOverlappingMode, 0);
}

TEST_F(PresetFileTest, SaveReplacesAnExistingFile)
{
    writeFile(path("p.nlmps"), "old content that is longer than nothing");
    // The old content is longer than nothing, so matching defaultsFile exactly shows no stale
    // bytes survived the replacement.
    savePreset(PackerOptionsT(), path("p.nlmps"));
    EXPECT_EQ(readFile(path("p.nlmps")), defaultsFile);
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(PresetFileTest, SaveKeepsPermissionsAndFollowsLinks)
{
    writeFile(path("p.nlmps"), "old");
    std::filesystem::permissions(path("p.nlmps"), std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write |
                                                      std::filesystem::perms::others_read);
    // The relative target resolves beside the link; saving through the link must rewrite p.nlmps,
    // keep link.nlmps a symlink and keep the target's permissions, two entries in all.
    std::filesystem::create_symlink("p.nlmps", path("link.nlmps"));
    savePreset(PackerOptionsT(), path("link.nlmps"));
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.nlmps")));
    EXPECT_EQ(readFile(path("p.nlmps")), defaultsFile);
    EXPECT_EQ(std::filesystem::status(path("p.nlmps")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::others_read);
    EXPECT_EQ(entryCount(), 2u);
}

TEST_F(PresetFileTest, ReadOnlyPresetIsNotReplaced)
{
    writeFile(path("p.nlmps"), "old");
    // Set only around the save and cleared at once, so no later access() call, in this test or
    // another, is refused.
    g_NotWritable = std::filesystem::weakly_canonical(path("p.nlmps")).string();
    const std::string result = saveResult(PackerOptionsT(), path("p.nlmps"));
    g_NotWritable.clear();
    EXPECT_EQ(result, "Could not save a preset");
    EXPECT_EQ(readFile(path("p.nlmps")), "old");
    EXPECT_EQ(entryCount(), 1u) << "a temporary file is left behind";
}

TEST_F(PresetFileTest, FailedSaveLeavesTheOldFileIntact)
{
    const std::string old = "the preset saved before";
    // A name so long that no temporary name beside it can be created.
    const std::string longName = path(std::string(250, 'p'));
    // The long name exists already, so only the temporary name beside it is too long to create.
    writeFile(longName, old);
    EXPECT_EQ(saveResult(PackerOptionsT(), longName), "Could not save a preset");
    EXPECT_EQ(readFile(longName), old);

    PackerOptionsT notFinite;
    // A NaN cannot be written as a JSON number, so the save fails before the old file is touched.
    notFinite.margin = std::numeric_limits<float>::quiet_NaN();
    writeFile(path("p.nlmps"), old);
    EXPECT_EQ(saveResult(notFinite, path("p.nlmps")), "Could not save a preset");
    EXPECT_EQ(readFile(path("p.nlmps")), old);

    EXPECT_EQ(saveResult(PackerOptionsT(), path("no-such-folder/p.nlmps")), "Could not save a preset");
    // The scratch folder itself cannot be replaced by a file.
    EXPECT_EQ(saveResult(PackerOptionsT(), m_Folder.string()), "Could not save a preset");
    // The two entries are the long-named file and p.nlmps; nothing else may remain.
    EXPECT_EQ(entryCount(), 2u) << "a temporary file is left behind";
}

TEST_F(PresetFileTest, FullDiskLeavesTheOldFileIntact)
{
    const std::string old(3000, 'x');
    writeFile(path("p.nlmps"), old);
    // A file size limit makes writes past 100 bytes fail as they would on a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it
    // makes the write fail with an error instead, as on a full disk.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The new preset, with the same keys as defaultsFile, is far longer than 100 bytes, so its
    // write must fail; the 3000-byte old file is already on disk.
    limited.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string result = saveResult(scrambledOptions(), path("p.nlmps"));
    // The limit and handler are restored before any expectation so later file writes are
    // unaffected.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, "Could not save a preset");
    EXPECT_EQ(readFile(path("p.nlmps")), old);
    EXPECT_EQ(entryCount(), 1u) << "the temporary file is left behind";
}
