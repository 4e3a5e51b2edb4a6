/*
 * Tests how the modifier saves its packer options to the scene and loads them back: a version
 * chunk 0, then an option chunk 1 whose items are laid out per data revision. Each revision's item
 * list is derived from revision 10 by dropping or changing items while going back one revision at
 * a time. optionContent turns a list and a field map into chunk bytes, and optionsImage puts that
 * revision's version chunk in front. The tests check the saved bytes, then load every revision and
 * check migration of missing fields. They also check correction of the device and thread settings,
 * refusal of bad data without changing the options, and save failures.
 */
#include "tests/plugin/options/options_fields.h"
#include "scene_image.h"

#include <algorithm>
#include <new>

using namespace nelmora;
using namespace nelmora::test;

namespace
{

// One stored item of the option chunk: a field name and its width: 'i' int, 'f' float, 'b' bool,
// 'L' the old on/off lock flag, 'x' the ignored byte of revision 1.
struct StoredT
{
    std::string name;
    char kind;
};

// Revision 10 order, which is also the order in which Save writes the fields.
std::vector<StoredT> revisionTenItems()
{
    return {{"multiObjectPackMode", 'i'}, {"renderResult", 'b'}, {"alwaysShowSummary", 'b'}, {"deviceIndex", 'i'},
            {"mapChannel", 'i'}, {"threadCount", 'i'}, {"margin", 'f'}, {"precision", 'i'}, {"rotationEnable", 'b'},
            {"prerotDisable", 'b'}, {"rotationStep", 'i'}, {"selectionMode", 'i'}, {"fixedScale", 'b'},
            {"fixedScaleStrategy", 'i'}, {"normalizeIslands", 'b'}, {"lockOverlappingMode", 'i'},
            {"lockIslandsByMaterialId", 'b'}, {"lockDistance", 'f'}, {"packingMode", 'i'}, {"tileCount", 'i'},
            {"tilesInRow", 'i'}, {"groupingMethod", 'i'}, {"groupingCompactness", 'f'}, {"similarityThreshold", 'f'},
            {"pixelMargin", 'i'}, {"pixelPadding", 'i'}, {"pixelMarginMethod", 'i'}, {"pixelMarginAdjustTime", 'i'},
            {"heuristicEnable", 'b'}, {"heuristicSearchTime", 'i'}, {"heuristicMaxWaitTime", 'i'},
            {"advancedHeuristic", 'b'}, {"lockDimensions", 'b'}, {"textureWidth", 'i'}, {"textureHeight", 'i'},
            {"adjustUvMapToTexture", 'b'}, {"udimTileX", 'i'}, {"udimTileY", 'i'}, {"packingBoxCornerX1", 'f'},
            {"packingBoxCornerY1", 'f'}, {"packingBoxCornerX2", 'f'}, {"packingBoxCornerY2", 'f'}};
}

// The items of a revision, going back from revision 10 one revision at a time.
std::vector<StoredT> revisionItems(int revision)
{
    std::vector<StoredT> items = revisionTenItems();
    // Each dropped name must still be in the list when it is dropped.
    const auto drop = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
        {
            items.erase(std::find_if(items.begin(), items.end(), [&](const StoredT& s) { return s.name == name; }));
        }
    };
    const auto at = [&](const char* name) {
        return std::find_if(items.begin(), items.end(), [&](const StoredT& s) { return s.name == name; });
    };
    // The drops add up going back, so revision 7 lacks the four fields dropped at revisions 9, 8
    // and 7: 42 minus 4 gives 38.
    if (revision <= 9) drop({"lockIslandsByMaterialId"});
    if (revision <= 8) drop({"fixedScaleStrategy", "lockDistance"});
    if (revision <= 7) drop({"normalizeIslands"});
    if (revision <= 6) drop({"renderResult", "alwaysShowSummary"});
    if (revision <= 5) drop({"groupingCompactness", "similarityThreshold"});
    if (revision <= 4) drop({"pixelMarginMethod", "heuristicMaxWaitTime"});
    // Before revision 4, the int mode sat at the same position as a one-byte lock flag.
    if (revision <= 3) *at("lockOverlappingMode") = {"lockOverlapping", 'L'};
    if (revision <= 2)
        drop({"udimTileX", "udimTileY", "packingBoxCornerX1", "packingBoxCornerY1", "packingBoxCornerX2",
              "packingBoxCornerY2"});
    if (revision <= 1)
    {
        drop({"fixedScale", "tileCount"});
        // Revision 1 holds one ignored byte right after rotationStep, so its count is 26 minus 2
        // plus 1, or 25.
        items.insert(at("rotationStep") + 1, {"ignored", 'x'});
    }
    return items;
}

// The option chunk's content: the items of a revision with the values of `fields` (the lock flag
// and the ignored byte take `lockFlag` and `ignored`).
ImageT optionContent(const std::vector<StoredT>& items, const OptionFieldsT& fields, bool lockFlag = true,
                     std::uint8_t ignored = 7)
{
    // Items are written in list order with no padding; any kind other than i, f, b and L writes
    // the ignored byte.
    ImageT content;
    for (const StoredT& item : items)
    {
        switch (item.kind)
        {
        // at() throws if the field map lacks the item's name.
        case 'i': content.i32(static_cast<std::int32_t>(fields.at(item.name))); break;
        case 'f': content.f32(static_cast<float>(fields.at(item.name))); break;
        case 'b': content.u8(fields.at(item.name) != 0 ? 1 : 0); break;
        case 'L': content.u8(lockFlag ? 1 : 0); break;
        default: content.u8(ignored); break;
        }
    }
    return content;
}

std::size_t byteSize(const std::vector<StoredT>& items)
{
    std::size_t size = 0;
    for (const StoredT& item : items)
    {
        // Ints and floats take 4 bytes and every other kind 1, which gives 135 for revision 10.
        size += (item.kind == 'i' || item.kind == 'f') ? 4 : 1;
    }
    return size;
}

// A version of each revision, the first listed for it.
const VersionT versionOfRevision[] = {{2, 0, 0}, {2, 1, 0}, {2, 1, 5}, {2, 2, 1}, {2, 2, 5},
                                      {2, 3, 0}, {2, 3, 2}, {2, 3, 3}, {2, 4, 0}, {2, 5, 1}};

ImageT optionsImage(int revision, const OptionFieldsT& fields)
{
    // revision must lie between 1 and 10.
    const VersionT& v = versionOfRevision[revision - 1];
    return ImageT().versionChunk(v.versionMajor, v.versionMinor, v.versionPatch)
        .chunk(1, optionContent(revisionItems(revision), fields));
}

// Options that a fresh modifier with two devices and eight processors keeps as loaded.
PackerOptionsT storableOptions()
{
    // A device index of 1 and six threads fit a machine with two devices and eight processors, so
    // loading keeps them.
    PackerOptionsT options = scrambledOptions();
    options.deviceIndex = 1;
    options.threadCount = 6;
    options.multiDevice = true; // not stored: the loading modifier keeps its own
    return options;
}

} // namespace

TEST_F(SceneTest, TheTestsItemListsHaveTheStoredSizes)
{
    // Each count is the previous one plus the items added at that revision, for example 41 at
    // revision 9 plus lockIslandsByMaterialId gives 42.
    const std::size_t counts[] = {25, 26, 32, 32, 34, 36, 38, 39, 41, 42};
    for (int revision = 1; revision <= 10; ++revision)
    {
        EXPECT_EQ(revisionItems(revision).size(), counts[revision - 1]) << revision;
    }
    EXPECT_EQ(byteSize(revisionItems(1)), 76u);
    EXPECT_EQ(byteSize(revisionItems(10)), 135u);
}

TEST_F(SceneTest, SaveWritesTheVersionAndEveryOptionOfRevisionTen)
{
    NelModT mod;
    mod.options() = storableOptions();
    const Bytes saved = saveOptions(mod);

    const ImageT golden = ImageT().versionChunk(2, 5, 3).chunk(1, optionContent(revisionTenItems(), fieldsOf(mod.options())));
    EXPECT_EQ(saved, golden.data());
    // 18 bytes of version chunk (a 6-byte header and three ints), a 6-byte option chunk header and
    // 135 bytes of content.
    ASSERT_EQ(saved.size(), 18u + 6u + 135u);
    // Spot checks against hand-placed bytes: the option chunk's length and lockIslandsByMaterialId
    // right after the int lockOverlappingMode.
    EXPECT_EQ(saved[18], 1);
    // saved[18] is the low byte of the option chunk's id and saved[20] the low byte of its length;
    // the content starts at byte 24.
    EXPECT_EQ(saved[20], 135);
    const std::size_t options = 24;
    // multiObjectPackMode takes bytes 0 to 3, the two bools take bytes 4 and 5, and deviceIndex
    // starts at byte 6.
    EXPECT_EQ(saved[options + 0], 1);  // multiObjectPackMode
    EXPECT_EQ(saved[options + 4], 0);  // renderResult
    EXPECT_EQ(saved[options + 6], 1);  // deviceIndex
    EXPECT_EQ(saved[options + 42], 2); // lockOverlappingMode
    EXPECT_EQ(saved[options + 46], 1); // lockIslandsByMaterialId
}

TEST_F(SceneTest, EveryOptionComesBackFromTheScene)
{
    NelModT saver;
    saver.options() = storableOptions();
    const Bytes saved = saveOptions(saver);

    NelModT loader;
    EXPECT_EQ(loadOptions(loader, saved), IO_OK);
    EXPECT_TRUE(loader.isReady()) << loader.errorText();
    // An empty string means that no field of the loaded options differs from what was saved.
    EXPECT_EQ(fieldDifferences(fieldsOf(loader.options()), fieldsOf(storableOptions())), "");
}

TEST_F(SceneTest, EveryRevisionReadsItsFieldsAndMigratesWhatItLacks)
{
    // Stored: values off the defaults with every bool at its default; before: every field (bools
    // too) off both, so stored, migrated and untouched fields all tell apart.
    PackerOptionsT stored = otherOptions();
    stored.threadCount = 5;
    stored.deviceIndex = 1;
// Applied to every option field by NEL_OPTION_FIELDS; if constexpr limits the reset to bool
// members.
#define NEL_BOOL_DEFAULT(name)                                                                                       \
    if constexpr (std::is_same_v<decltype(stored.name), bool>)                                                       \
    {                                                                                                                \
        stored.name = PackerOptionsT().name;                                                                         \
    }
    NEL_OPTION_FIELDS(NEL_BOOL_DEFAULT)
#undef NEL_BOOL_DEFAULT
    const OptionFieldsT storedFields = fieldsOf(stored);
    const OptionFieldsT before = fieldsOf(scrambledOptions());
    const OptionFieldsT defaults = fieldsOf(PackerOptionsT());

    for (int revision = 1; revision <= 10; ++revision)
    {
        // Fields start at their pre-load values. Fields the revision stores take the stored
        // values; names outside the field map, such as the lock flag and the ignored byte, are
        // skipped. Fields the revision lacks are then migrated to their defaults.
        OptionFieldsT expected = before;
        for (const StoredT& item : revisionItems(revision))
        {
            if (storedFields.count(item.name) != 0)
            {
                expected[item.name] = storedFields.at(item.name);
            }
        }
        for (const std::string& name : migratedFields(revision))
        {
            expected[name] = defaults.at(name);
        }
        if (revision <= 3)
        {
            // optionContent writes the lock flag as on by default.
            expected["lockOverlappingMode"] = 1; // the stored flag is on
        }

        NelModT mod;
        mod.options() = scrambledOptions();
        // Bytes after the revision's fields and chunks after the option chunk are not read.
        ImageT image = optionsImage(revision, storedFields);
        Bytes bytes = image.data();
        // Raising the length's low byte by 3 makes room for the three bytes inserted right after
        // the revision's items, at offset 24 plus their size.
        bytes[20] += 3; // the option chunk's length
        bytes.insert(bytes.begin() + 24 + static_cast<long>(byteSize(revisionItems(revision))), {9, 9, 9});
        bytes = ImageT().bytes(bytes).chunk(7, ImageT().u8(1)).data();

        EXPECT_EQ(loadOptions(mod, bytes), IO_OK) << revision;
        EXPECT_TRUE(mod.isReady()) << revision << ": " << mod.errorText();
        EXPECT_EQ(fieldDifferences(fieldsOf(mod.options()), expected), "") << "revision " << revision;
    }
}

TEST_F(SceneTest, DeviceIndexAndThreadCountAreCorrectedToTheMachine)
{
    struct CaseT
    {
        int storedDevice, loadedDevice, storedThreads, loadedThreads;
    };
    // With two devices and eight processors: device 2 becomes 0 and 64 threads become 8; 0 threads
    // are kept; device -1 becomes 0 and -3 threads become 8.
    const CaseT cases[] = {{2, 0, 64, 8}, {1, 1, 0, 0}, {-1, 0, -3, 8}, {0, 0, 8, 8}};
    for (const CaseT& c : cases)
    {
        OptionFieldsT fields = fieldsOf(PackerOptionsT());
        fields["deviceIndex"] = c.storedDevice;
        fields["threadCount"] = c.storedThreads;
        NelModT mod;
        EXPECT_EQ(loadOptions(mod, optionsImage(10, fields).data()), IO_OK);
        EXPECT_EQ(mod.options().deviceIndex, c.loadedDevice) << c.storedDevice;
        EXPECT_EQ(mod.options().threadCount, c.loadedThreads) << c.storedThreads;
    }
}

// Every refused image must leave the options exactly as they were before the load.
TEST_F(SceneTest, RefusedOptionDataIsReportedAndChangesNothing)
{
    const OptionFieldsT fields = fieldsOf(storableOptions());
    const ImageT good = optionContent(revisionTenItems(), fields);
    const Bytes truncated(good.data().begin(), good.data().end() - 1);
    OptionFieldsT badMode = fields;
    badMode["packingMode"] = 4;
    OptionFieldsT badGrouping = fields;
    badGrouping["groupingMethod"] = -1;

    struct CaseT
    {
        const char* name;
        Bytes image;
        IOResult result;
        std::string text;
    };
    const std::string newer =
        "The scene was saved with a newer version of the Nelmora plugin - update the plugin before modifing the scene!";
    // Empty data and a missing option chunk answer IO_END, a short version chunk and a truncated
    // option chunk answer IO_ERROR, and every other refusal answers IO_OK with an error text.
    const CaseT cases[] = {
        {"empty data", {}, IO_END, "IO error"},
        {"first chunk not 0", ImageT().chunk(1, ImageT().i32(2).i32(5).i32(3)).chunk(1, good).data(), IO_OK,
         "Invalid data format"},
        {"version chunk short", ImageT().chunk(0, ImageT().i32(2).i32(5)).chunk(1, good).data(), IO_ERROR, "IO error"},
        {"unknown version", ImageT().versionChunk(2, 1, 1).chunk(1, good).data(), IO_OK, newer},
        {"newer version", ImageT().versionChunk(2, 5, 4).chunk(1, good).data(), IO_OK, newer},
        {"no option chunk", ImageT().versionChunk(2, 5, 3).data(), IO_END, "IO error"},
        {"option chunk not 1", ImageT().versionChunk(2, 5, 3).chunk(2, good).data(), IO_OK, "Invalid data format"},
        {"option chunk truncated", ImageT().versionChunk(2, 5, 3).chunk(1, ImageT().bytes(truncated)).data(), IO_ERROR,
         "IO error"},
        {"packing mode 4", ImageT().versionChunk(2, 5, 3).chunk(1, optionContent(revisionTenItems(), badMode)).data(),
         IO_OK, "Invalid data format"},
        {"grouping method -1",
         ImageT().versionChunk(2, 5, 3).chunk(1, optionContent(revisionTenItems(), badGrouping)).data(), IO_OK,
         "Invalid data format"},
    };
    for (const CaseT& c : cases)
    {
        NelModT mod;
        const OptionFieldsT before = fieldsOf(mod.options());
        EXPECT_EQ(loadOptions(mod, c.image), c.result) << c.name;
        EXPECT_TRUE(reported(mod, c.text)) << c.name << ": " << mod.errorText();
        EXPECT_EQ(fieldDifferences(fieldsOf(mod.options()), before), "") << c.name;
    }
}

// There are 3 version writes and 42 option writes, 45 in all. In every case the write count equals
// the failing write, which shows that nothing is written after a failure.
TEST_F(SceneTest, SaveStopsAtTheFirstFailedWriteAndAnswersItsResult)
{
    NelModT mod;
    // Writes 1..3 are the version, 4.. the options one field each.
    for (const std::size_t failing : {1u, 3u, 4u, 5u, 30u, 45u})
    {
        hostsim::SceneWriter writer;
        writer.failWrite(failing, IO_END);
        EXPECT_EQ(mod.Save(&writer), IO_END) << failing;
        EXPECT_EQ(writer.writeCount(), failing);
    }
    hostsim::SceneWriter writer;
    // Write 46 is never reached, so the save succeeds; zero open chunks shows that each chunk
    // begun was also ended.
    writer.failWrite(46);
    EXPECT_EQ(mod.Save(&writer), IO_OK);
    EXPECT_EQ(writer.writeCount(), 45u);
    EXPECT_EQ(writer.openChunks(), 0u);
}

// A std::bad_alloc thrown from Write turns into IO_ERROR for both Save and SaveLocalData. The
// empty record still writes its version chunk, so Write is reached.
TEST_F(SceneTest, SaveAnswersAnErrorWhenSomethingElseFails)
{
    // A host writer that runs out of memory.
    class ThrowingSaveT : public ISave
    {
    public:
        void BeginChunk(USHORT) override {}
        void EndChunk() override {}
        IOResult Write(const void*, ULONG, ULONG*) override { throw std::bad_alloc(); }
    };
    NelModT mod;
    ThrowingSaveT save;
    EXPECT_EQ(mod.Save(&save), IO_ERROR);
    nelmora::NelModDataT data;
    EXPECT_EQ(mod.SaveLocalData(&save, &data), IO_ERROR);
}
