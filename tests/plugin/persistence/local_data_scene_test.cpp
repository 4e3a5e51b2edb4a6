/*
 * Tests how the modifier saves and loads its per-object local data through the simulated host
 * scene streams. Helpers from snapshot_image.h build byte images as chunk sequences and build
 * snapshots from specs. load passes bytes to LoadLocalData and takes ownership of the record it
 * hands back, and expectSnapshot compares a loaded snapshot with one built from a spec. The tests
 * cover the current layout: a version chunk, then chunks 3, 4 and 5 for the original, packed and
 * aligned snapshots, and chunks 16 and 17 for placed faces. They also cover the older mesh-chunk
 * form, unknown chunks, and how corrupt data, refused versions and failing readers are reported.
 */
#include "snapshot_image.h"

#include <memory>

using namespace nelmora;
using namespace nelmora::test;

namespace
{

// Pass keepsId as false for older data, whose snapshot ids are made afresh on each load rather
// than read.
void expectSnapshot(const UvSnapshotT* actual, const SnapshotSpecT& desc, bool keepsId = true)
{
    ASSERT_NE(actual, nullptr);
    // The expected snapshot is built from the spec by the same helper that built the saved one, so
    // the two can be compared field by field.
    const std::unique_ptr<UvSnapshotT> expected = snapshotOf(desc);
    // Sizes are asserted before the loops so that a short actual vector is never indexed past its
    // end.
    ASSERT_EQ(actual->vertices.size(), expected->vertices.size());
    for (std::size_t i = 0; i < expected->vertices.size(); ++i)
    {
        EXPECT_EQ(actual->vertices[i].m_ControlId, expected->vertices[i].m_ControlId);
        EXPECT_EQ(actual->vertices[i].m_UvCoords[0], expected->vertices[i].m_UvCoords[0]);
        EXPECT_EQ(actual->vertices[i].m_UvCoords[1], expected->vertices[i].m_UvCoords[1]);
    }
    ASSERT_EQ(actual->faces.size(), expected->faces.size());
    for (std::size_t i = 0; i < expected->faces.size(); ++i)
    {
        EXPECT_EQ(actual->faces[i].selected, expected->faces[i].selected) << i;
        EXPECT_EQ(actual->faces[i].hidden, expected->faces[i].hidden) << i;
        EXPECT_EQ(actual->faces[i].vertIndices, expected->faces[i].vertIndices) << i;
    }
    EXPECT_EQ(actual->visibleFaceCount, expected->visibleFaceCount);
    EXPECT_EQ(actual->mapChannel, expected->mapChannel);
    EXPECT_EQ(actual->objectType, expected->objectType);
    EXPECT_EQ(actual->aspectRatio, expected->aspectRatio);
    if (keepsId)
    {
        EXPECT_EQ(actual->id, expected->id);
    }
}

// Fixture that keeps the record from the latest load alive, so tests can inspect its snapshots.
class LocalDataSceneTest : public SceneTest
{
protected:
    // Loads `bytes` as one object's local data; the record the modifier handed over goes to m_Data.
    IOResult load(NelModT& mod, const Bytes& bytes)
    {
        hostsim::SceneReader reader(bytes);
        LocalModData* data = nullptr;
        // The tests show that a record is handed back even when loading fails or is refused, so
        // the out-pointer is always taken over.
        const IOResult result = mod.LoadLocalData(&reader, &data);
        // Resetting frees the previous load's record, so a snapshot pointer fetched before the
        // next load no longer points into a live record.
        m_Data.reset(data);
        return result;
    }
    // Yields null if the handed record is not a NelModDataT.
    NelModDataT* data() const { return dynamic_cast<NelModDataT*>(m_Data.get()); }
    // Dereferences data() without checking it, so data() must be non-null; index is one of the
    // SNAPSHOT_ constants.
    const UvSnapshotT* snapshot(int index) const { return data()->uvSnapshots[static_cast<std::size_t>(index)].get(); }

    std::unique_ptr<LocalModData> m_Data;
};

} // namespace

TEST_F(LocalDataSceneTest, SnapshotsRoundTripWithFaceFlagsAndIds)
{
    NelModT mod;
    NelModDataT record;
    // The three snapshots are built with different spec arguments, so a mix-up between slots shows
    // in the comparison.
    record.uvSnapshots[SNAPSHOT_ORIGINAL] = snapshotOf(sampleSpec(0x1122334455667788ull));
    record.uvSnapshots[SNAPSHOT_ALIGNED] = snapshotOf(sampleSpec(7, 2.0f));
    record.uvSnapshots[SNAPSHOT_PACKED] = snapshotOf(sampleSpec(9, 4.0f));
    hostsim::SceneWriter writer;
    ASSERT_EQ(mod.SaveLocalData(&writer, &record), IO_OK);

    // Version, original, packed, aligned; each body item by item.
    const ImageT expected = ImageT()
                                .versionChunk(2, 5, 3)
                                .chunk(3, currentBody(sampleSpec(0x1122334455667788ull)))
                                .chunk(4, currentBody(sampleSpec(9, 4.0f)))
                                .chunk(5, currentBody(sampleSpec(7, 2.0f)));
    // The chunk ids map to the slots as 3 for original, 4 for packed and 5 for aligned, so packed
    // is written before aligned even though the slot constants are named the other way round.
    EXPECT_EQ(writer.bytes(), expected.data());

    EXPECT_EQ(load(mod, writer.bytes()), IO_OK);
    EXPECT_TRUE(mod.isReady()) << mod.errorText();
    ASSERT_NE(data(), nullptr);
    expectSnapshot(snapshot(SNAPSHOT_ORIGINAL), sampleSpec(0x1122334455667788ull));
    expectSnapshot(snapshot(SNAPSHOT_ALIGNED), sampleSpec(7, 2.0f));
    expectSnapshot(snapshot(SNAPSHOT_PACKED), sampleSpec(9, 4.0f));
    EXPECT_EQ(snapshot(SNAPSHOT_ORIGINAL)->visibleFaceCount, 2); // faces 1 and 2 are hidden
}

TEST_F(LocalDataSceneTest, PlacedFacesOfAResultFollowItsChunk)
{
    NelModT mod;
    // Placed-face body: a 64-bit count of 4 followed by one byte per face, matching the four faces
    // of the sample spec.
    const ImageT placedChunk = ImageT().u64(4).u8(1).u8(0).u8(0).u8(1);
    // The packed result with its placed faces in chunk 16, the aligned one in chunk 17.
    const struct
    {
        int result;
        USHORT resultChunk;
        USHORT placedChunk;
    } results[] = {{SNAPSHOT_PACKED, 4, 16}, {SNAPSHOT_ALIGNED, 5, 17}};
    for (const auto& r : results)
    {
        SCOPED_TRACE(r.placedChunk);
        NelModDataT record;
        record.uvSnapshots[SNAPSHOT_ORIGINAL] = snapshotOf(sampleSpec(1));
        // Only one result is set per round, so the other result slot stays empty and writes no
        // chunk.
        record.uvSnapshots[static_cast<std::size_t>(r.result)] = snapshotOf(sampleSpec(1, 4.0f));
        record.uvSnapshots[static_cast<std::size_t>(r.result)]->placedFaces = {1, 0, 0, 1};
        hostsim::SceneWriter writer;
        ASSERT_EQ(mod.SaveLocalData(&writer, &record), IO_OK);
        const ImageT saved = ImageT()
                                 .versionChunk(2, 5, 3)
                                 .chunk(3, currentBody(sampleSpec(1)))
                                 .chunk(r.resultChunk, currentBody(sampleSpec(1, 4.0f)))
                                 .chunk(r.placedChunk, placedChunk);
        EXPECT_EQ(writer.bytes(), saved.data());
        ASSERT_EQ(load(mod, writer.bytes()), IO_OK);
        ASSERT_NE(snapshot(r.result), nullptr);
        EXPECT_EQ(snapshot(r.result)->placedFaces, (std::vector<char>{1, 0, 0, 1}));
        // Placed faces belong to a result only; the original snapshot never gets them.
        EXPECT_TRUE(snapshot(SNAPSHOT_ORIGINAL)->placedFaces.empty());
    }

    // A body that does not fit the result before it, or comes without one, is passed over: the
    // placed faces stay unknown and nothing else is lost.
    const ImageT misfits[] = {
        ImageT().versionChunk(2, 5, 3).chunk(4, currentBody(sampleSpec(1, 4.0f))).chunk(16, ImageT().u64(3).u8(1).u8(1).u8(1)),
        ImageT().versionChunk(2, 5, 3).chunk(4, currentBody(sampleSpec(1, 4.0f))).chunk(16, ImageT().u8(1)),
        ImageT().versionChunk(2, 5, 3).chunk(16, placedChunk).chunk(4, currentBody(sampleSpec(1, 4.0f))),
        ImageT().versionChunk(2, 5, 3).chunk(4, currentBody(sampleSpec(1, 4.0f))).chunk(17, placedChunk),
    };
    for (const ImageT& misfit : misfits)
    {
        ASSERT_EQ(load(mod, misfit.data()), IO_OK);
        EXPECT_TRUE(mod.isReady());
        ASSERT_NE(snapshot(SNAPSHOT_PACKED), nullptr);
        EXPECT_TRUE(snapshot(SNAPSHOT_PACKED)->placedFaces.empty());
    }
}

TEST_F(LocalDataSceneTest, ARecordWithoutSnapshotsSavesTheVersionAlone)
{
    NelModT mod;
    NelModDataT record;
    hostsim::SceneWriter writer;
    ASSERT_EQ(mod.SaveLocalData(&writer, &record), IO_OK);
    // With every slot empty, only the version chunk is written.
    EXPECT_EQ(writer.bytes(), ImageT().versionChunk(2, 5, 3).data());

    EXPECT_EQ(load(mod, writer.bytes()), IO_OK);
    ASSERT_NE(data(), nullptr);
    // Each slot must come back null after the load.
    for (int index = 0; index < SNAPSHOT_COUNT; ++index)
    {
        EXPECT_EQ(snapshot(index), nullptr);
    }
}

TEST_F(LocalDataSceneTest, OlderLocalDataReadsTheOriginalAndPackedSnapshots)
{
    // The older form keeps face selection in a separate list, so the spec's flags are cleared and
    // then set to what that list should yield.
    SnapshotSpecT original = sampleSpec(0);
    for (FaceSpecT& face : original.faces)
    {
        face.flags = 0;
    }
    // Entry 0 is 2 (not a selection), entry 1 selects, entries past the four faces are ignored.
    const std::vector<int> selection = {2, 1, 0, 1, 1, 1};
    // Faces 1 and 3 take flag 1 to match the selection entries 1 and 3; entry 2 is 0.
    original.faces[1].flags = 1;
    original.faces[3].flags = 1;
    const SnapshotSpecT packed = sampleSpec(0, 3.0f);
    // An empty selection leaves every packed face unselected, which is why packedRead clears all
    // flags.
    const std::vector<int> packedSelection = {};

    // Version 2.1.5 gives local-data revision 1. Chunks 6 and 5 carry one byte each here, and the
    // aligned slot still comes back empty in this form.
    const Bytes withBoth = ImageT()
                               .versionChunk(2, 1, 5)
                               .chunk(2, meshBody())
                               .chunk(6, ImageT().u8(1))
                               .chunk(3, olderBody(original, selection))
                               .chunk(4, olderBody(packed, packedSelection))
                               .chunk(5, ImageT().u8(1))
                               .data();
    SnapshotSpecT packedRead = packed;
    for (FaceSpecT& face : packedRead.faces)
    {
        face.flags = 0;
    }
    std::uint64_t firstId = 0;
    // Each round uses a fresh modifier. The original and packed ids must differ from each other
    // and from the previous round's id; because firstId starts at 0, the first round also checks
    // for a non-zero id.
    for (int round = 0; round < 2; ++round)
    {
        NelModT mod;
        EXPECT_EQ(load(mod, withBoth), IO_OK);
        EXPECT_TRUE(mod.isReady()) << mod.errorText();
        expectSnapshot(snapshot(SNAPSHOT_ORIGINAL), original, false);
        expectSnapshot(snapshot(SNAPSHOT_PACKED), packedRead, false);
        EXPECT_EQ(snapshot(SNAPSHOT_ALIGNED), nullptr);
        EXPECT_NE(snapshot(SNAPSHOT_ORIGINAL)->id, snapshot(SNAPSHOT_PACKED)->id);
        // A new id on every load.
        EXPECT_NE(snapshot(SNAPSHOT_ORIGINAL)->id, firstId);
        firstId = snapshot(SNAPSHOT_ORIGINAL)->id;
    }

    NelModT withoutPacked;
    // Version 2.0.0 without chunk 4 loads the original and leaves the packed slot empty.
    EXPECT_EQ(load(withoutPacked,
                   ImageT().versionChunk(2, 0, 0).chunk(2, meshBody()).chunk(3, olderBody(original, selection)).data()),
              IO_OK);
    EXPECT_NE(snapshot(SNAPSHOT_ORIGINAL), nullptr);
    EXPECT_EQ(snapshot(SNAPSHOT_PACKED), nullptr);

    struct RefusedT
    {
        const char* name;
        Bytes image;
    };
    // The older form needs both the mesh chunk and the original chunk. Per its name, the last
    // case's extra olderBody argument breaks the face index sequence.
    const RefusedT refused[] = {
        {"no mesh chunk", ImageT().versionChunk(2, 1, 0).chunk(3, olderBody(original, selection)).data()},
        {"no original chunk", ImageT().versionChunk(2, 1, 0).chunk(2, meshBody()).chunk(4, olderBody(packed, {})).data()},
        {"no chunk at all", ImageT().versionChunk(2, 1, 0).data()},
        {"face index out of sequence",
         ImageT().versionChunk(2, 1, 0).chunk(2, meshBody()).chunk(3, olderBody(original, selection, 1)).data()},
    };
    for (const RefusedT& r : refused)
    {
        NelModT mod;
        // A refused older image still answers IO_OK; the refusal shows only in the modifier's
        // error text, and a record is still handed back.
        EXPECT_EQ(load(mod, r.image), IO_OK) << r.name;
        EXPECT_TRUE(reported(mod, "Invalid data format")) << r.name << ": " << mod.errorText();
        EXPECT_NE(data(), nullptr) << r.name;
    }
}

TEST_F(LocalDataSceneTest, UnknownChunksAreSkippedAndALaterSnapshotReplacesAnEarlierOne)
{
    // Chunks 1 and 7 are unknown here, so they are skipped. The huge value in chunk 7 shows its
    // body is not parsed. The second chunk 3 must replace the first.
    const Bytes image = ImageT()
                            .versionChunk(2, 2, 0)
                            .chunk(1, ImageT().i32(5))
                            .chunk(3, currentBody(sampleSpec(1)))
                            .chunk(2, meshBody())
                            .chunk(6, ImageT())
                            .chunk(3, currentBody(sampleSpec(2, 1.0f)))
                            .chunk(7, ImageT().u64(1ull << 62))
                            .chunk(5, currentBody(sampleSpec(3)))
                            .data();
    NelModT mod;
    EXPECT_EQ(load(mod, image), IO_OK);
    EXPECT_TRUE(mod.isReady()) << mod.errorText();
    expectSnapshot(snapshot(SNAPSHOT_ORIGINAL), sampleSpec(2, 1.0f));
    expectSnapshot(snapshot(SNAPSHOT_ALIGNED), sampleSpec(3));
    // No chunk 4 appears, so the packed slot stays empty.
    EXPECT_EQ(snapshot(SNAPSHOT_PACKED), nullptr);
}

TEST_F(LocalDataSceneTest, CorruptDataIsRefusedKeepingTheSnapshotsReadBefore)
{
    // good serves as the original chunk in every case; truncated is good less its last byte.
    const ImageT good = currentBody(sampleSpec(1));
    const Bytes truncated(good.data().begin(), good.data().end() - 1);
    SnapshotSpecT indexOut = sampleSpec(2);
    // An index of 4 is one past the last index of the four vertices.
    indexOut.faces[2].indices[1] = 4;
    SnapshotSpecT negative = sampleSpec(2);
    negative.faces[0].indices[0] = -1;
    SnapshotSpecT repeated = sampleSpec(2);
    // Vertex 1 appears twice in one face.
    repeated.faces[3].indices = {1, 3, 1};
    SnapshotSpecT badFlags = sampleSpec(2);
    badFlags.faces[1].flags = 4;
    SnapshotSpecT badType = sampleSpec(2);
    badType.objectType = 9;
    // A valid vertex section on its own, so the count cases below can fail after the vertices are
    // read.
    const ImageT fourVertices = verticesImage(sampleSpec(2).vertices);

    struct CaseT
    {
        const char* name;
        ImageT packedChunk;
        IOResult result;
        const char* text;
    };
    // Only reads that run past the data (the truncated body and the hand-written oversized chunk)
    // answer IO_ERROR with "IO error". Counts, indices, flags and types that fail their checks
    // answer IO_OK with "Invalid data format".
    const CaseT cases[] = {
        {"truncated body", ImageT().chunk(4, ImageT().bytes(truncated)), IO_ERROR, "IO error"},
        {"huge vertex count", ImageT().chunk(4, ImageT().u64(1ull << 60).bytes(good.data())), IO_OK,
         "Invalid data format"},
        {"vertex count one past the chunk", ImageT().chunk(4, ImageT().u64(2).i32(0).f32(0).f32(0).i32(0)), IO_OK,
         "Invalid data format"},
        {"huge face count", ImageT().chunk(4, ImageT().bytes(fourVertices.data()).u64(~0ull).i32(0)), IO_OK,
         "Invalid data format"},
        {"huge index count", ImageT().chunk(4, ImageT().bytes(fourVertices.data()).u64(1).i32(0).u64(1ull << 40)),
         IO_OK, "Invalid data format"},
        {"index past the vertices", ImageT().chunk(4, currentBody(indexOut)), IO_OK, "Invalid data format"},
        {"negative index", ImageT().chunk(4, currentBody(negative)), IO_OK, "Invalid data format"},
        {"index twice in a face", ImageT().chunk(4, currentBody(repeated)), IO_OK, "Invalid data format"},
        {"unknown face flag", ImageT().chunk(4, currentBody(badFlags)), IO_OK, "Invalid data format"},
        {"object type 9", ImageT().chunk(4, currentBody(badType)), IO_OK, "Invalid data format"},
        {"mesh face count past the chunk", ImageT().chunk(2, ImageT().u64(1ull << 50)), IO_OK, "Invalid data format"},
        {"mesh index count past the chunk", ImageT().chunk(2, ImageT().u64(1).u64(3).i32(0).i32(1)), IO_OK,
         "Invalid data format"},
        {"chunk longer than the data", ImageT().u16(4).u16(100).u16(0).i32(1), IO_ERROR, "IO error"},
    };
    for (const CaseT& c : cases)
    {
        NelModT mod;
        // Each bad chunk follows a valid original chunk, so every case also checks that the
        // original survives and the packed slot stays empty.
        const Bytes image = ImageT().versionChunk(2, 5, 3).chunk(3, good).bytes(c.packedChunk.data()).data();
        EXPECT_EQ(load(mod, image), c.result) << c.name;
        EXPECT_TRUE(reported(mod, c.text)) << c.name << ": " << mod.errorText();
        ASSERT_NE(data(), nullptr) << c.name;
        expectSnapshot(snapshot(SNAPSHOT_ORIGINAL), sampleSpec(1));
        EXPECT_EQ(snapshot(SNAPSHOT_PACKED), nullptr) << c.name;
    }
}

// failingRead is 0 for the cases that need no host failure. Otherwise it names the read that
// answers IO_END, and that result is passed back unchanged.
TEST_F(LocalDataSceneTest, RefusedVersionsAndAFailingHostAreReported)
{
    struct CaseT
    {
        const char* name;
        Bytes image;
        std::size_t failingRead;
        IOResult result;
        std::string text;
    };
    const CaseT cases[] = {
        {"version 2.5.4", ImageT().versionChunk(2, 5, 4).chunk(3, currentBody(sampleSpec(1))).data(), 0, IO_OK,
         "The scene was saved with a newer version of the Nelmora plugin - update the plugin before modifing the "
         "scene!"},
        {"first chunk not 0", ImageT().chunk(3, currentBody(sampleSpec(1))).data(), 0, IO_OK, "Invalid data format"},
        {"host read error", ImageT().versionChunk(2, 5, 3).chunk(3, currentBody(sampleSpec(1))).data(), 6, IO_END,
         "IO error"},
    };
    for (const CaseT& c : cases)
    {
        NelModT mod;
        hostsim::SceneReader reader(c.image);
        reader.failRead(c.failingRead, IO_END);
        LocalModData* handed = nullptr;
        EXPECT_EQ(mod.LoadLocalData(&reader, &handed), c.result) << c.name;
        m_Data.reset(handed);
        EXPECT_TRUE(reported(mod, c.text)) << c.name << ": " << mod.errorText();
        ASSERT_NE(data(), nullptr) << c.name;
        // The original slot is empty in every case: the version is refused or the first chunk is
        // wrong before chunk 3, or the read fails before the original is complete.
        EXPECT_EQ(snapshot(SNAPSHOT_ORIGINAL), nullptr) << c.name;
    }
}

// An int thrown by the reader becomes IO_ERROR with "Unexpected error", and a record is still
// handed back.
TEST_F(LocalDataSceneTest, AFailureOtherThanARuntimeErrorIsAnError)
{
    // A host reader that fails in a way the plug-in does not know.
    class ThrowingLoadT : public hostsim::SceneReader
    {
    public:
        using SceneReader::SceneReader;
        IOResult Read(void*, ULONG, ULONG*) override { throw 42; }
    };
    NelModT mod;
    ThrowingLoadT reader(ImageT().versionChunk(2, 5, 3).data());
    LocalModData* handed = nullptr;
    EXPECT_EQ(mod.LoadLocalData(&reader, &handed), IO_ERROR);
    m_Data.reset(handed);
    EXPECT_NE(data(), nullptr);
    EXPECT_TRUE(reported(mod, "Unexpected error")) << mod.errorText();
    // Passing a null out-pointer also answers IO_ERROR.
    EXPECT_EQ(mod.LoadLocalData(&reader, nullptr), IO_ERROR);
}
