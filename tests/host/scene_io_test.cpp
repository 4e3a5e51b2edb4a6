#include "test_scene.h"

#include <hostsdk/scene_file.h>
#include <hostsdk/scene_stream.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using hostsim::Bytes;
using hostsim::SceneReader;
using hostsim::SceneWriter;

namespace
{

IOResult writeInt(ISave& save, int value)
{
    // Writes the int's raw bytes (four in the byte layouts below) and passes the stream's result
    // on.
    return save.Write(&value, sizeof value, nullptr);
}

int readInt(ILoad& load)
{
    // -1 marks a failed read, which is also recorded as a test failure.
    int value = -1;
    EXPECT_EQ(load.Read(&value, sizeof value, nullptr), IO_OK);
    return value;
}

// A shift modifier that keeps its offset in the scene, and its evaluation count as local data.
class StoredShiftT : public ShiftModifierT
{
public:
    IOResult Save(ISave* isave) override { return isave->Write(&offset, sizeof offset, nullptr); }
    IOResult Load(ILoad* iload) override { return iload->Read(&offset, sizeof offset, nullptr); }
    IOResult SaveLocalData(ISave* isave, LocalModData* data) override
    {
        return writeInt(*isave, static_cast<CountingDataT*>(data)->evaluations);
    }
    IOResult LoadLocalData(ILoad* iload, LocalModData** data) override
    {
        // The new data is handed out before the read, so the context gets it even when the read
        // fails.
        auto* counting = new CountingDataT;
        *data = counting;
        return iload->Read(&counting->evaluations, sizeof counting->evaluations, nullptr);
    }
};

} // namespace

TEST_F(HostTest, ChunksNestAndReadBackInTheirOrder)
{
    SceneWriter writer;
    writer.BeginChunk(1);
    EXPECT_EQ(writeInt(writer, 7), IO_OK);
    writer.BeginChunk(2);
    EXPECT_EQ(writeInt(writer, 8), IO_OK);
    writer.EndChunk();
    writer.EndChunk();
    writer.BeginChunk(3);
    writer.EndChunk();
    EXPECT_EQ(writer.openChunks(), 0u);
    // Each header is a 2-byte id and a 4-byte little-endian length of everything inside it. Chunk
    // 1 holds int 7 (4 bytes), chunk 2's header (6) and int 8 (4), which makes 14; chunk 3 is
    // empty, length 0.
    EXPECT_EQ(writer.bytes(), (Bytes{1, 0, 14, 0, 0, 0, 7, 0, 0, 0, 2, 0, 4, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0, 0, 0}));

    SceneReader reader(writer.bytes());
    EXPECT_EQ(reader.CloseChunk(), IO_ERROR);
    ASSERT_EQ(reader.OpenChunk(), IO_OK);
    EXPECT_EQ(reader.CurChunkID(), 1);
    EXPECT_EQ(reader.CurChunkLength(), 14u);
    EXPECT_EQ(readInt(reader), 7);
    ASSERT_EQ(reader.OpenChunk(), IO_OK);
    EXPECT_EQ(reader.CurChunkID(), 2);
    EXPECT_EQ(readInt(reader), 8);
    // Reading past the chunk's end fails and reads nothing more.
    char byte = 0;
    ULONG read = 9;
    // read starts at 9 to show that the failed read sets the count to 0.
    EXPECT_EQ(reader.Read(&byte, 1, &read), IO_ERROR);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(reader.CloseChunk(), IO_OK);
    // No chunk follows chunk 2 inside chunk 1, so opening gives IO_END; closing chunk 1 then
    // returns to the top level.
    EXPECT_EQ(reader.OpenChunk(), IO_END);
    EXPECT_EQ(reader.CloseChunk(), IO_OK);
    ASSERT_EQ(reader.OpenChunk(), IO_OK);
    EXPECT_EQ(reader.CurChunkID(), 3);
    EXPECT_EQ(reader.CloseChunk(), IO_OK);
    EXPECT_EQ(reader.OpenChunk(), IO_END);

    // A header that claims more than the data holds, or is cut short.
    SceneReader damaged(Bytes{5, 0, 9, 0, 0, 0, 1, 2});
    // Nine bytes are claimed but only two follow; the cut stream is shorter than a 6-byte header.
    EXPECT_EQ(damaged.OpenChunk(), IO_ERROR);
    SceneReader cut(Bytes{5, 0, 9});
    EXPECT_EQ(cut.OpenChunk(), IO_ERROR);
}

TEST_F(HostTest, TheNthWriteOrReadFailsWithTheChosenResult)
{
    SceneWriter writer;
    // The second write gives IO_END and adds nothing, so the chunk holds 1 and 3 with length 8.
    // Chunk headers are not counted as writes, but the failed one is, which makes three.
    writer.failWrite(2, IO_END);
    writer.BeginChunk(1);
    EXPECT_EQ(writeInt(writer, 1), IO_OK);
    EXPECT_EQ(writeInt(writer, 2), IO_END);
    EXPECT_EQ(writeInt(writer, 3), IO_OK);
    writer.EndChunk();
    EXPECT_EQ(writer.writeCount(), 3u);
    EXPECT_EQ(writer.bytes(), (Bytes{1, 0, 8, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0}));

    SceneReader reader(writer.bytes());
    // The first read after opening fails and consumes nothing, so the next reads still give 1 and
    // then 3.
    reader.failRead(1);
    ASSERT_EQ(reader.OpenChunk(), IO_OK);
    int value = 0;
    EXPECT_EQ(reader.Read(&value, sizeof value, nullptr), IO_ERROR);
    EXPECT_EQ(readInt(reader), 1);
    EXPECT_EQ(readInt(reader), 3);
}

TEST_F(HostTest, SceneFileKeepsNodesMeshesModifiersAndLocalData)
{
    auto* lower = new StoredShiftT;
    auto* upper = new StoredShiftT;
    lower->offset = 0.25f;
    upper->offset = 2.0f;
    TriObject* triangle = makeTriangle();
    triangle->mesh.faceSel.Set(0);
    triangle->mesh.mtlIds[0] = 4;
    INode* node = host().createNode(L"tri \u00e9", triangle);
    host().applyModifier(node, lower);
    host().applyModifier(node, upper);
    // Each modifier adds its offset to u 0: 0 + 0.25 + 2.0 = 2.25.
    EXPECT_FLOAT_EQ(firstU(node), 2.25f);
    host().createNode(L"not a mesh", new ShapeObject);

    const std::string path = (std::filesystem::temp_directory_path() / "hostsdk_scene_test.nelscene").string();
    hostsim::saveSceneFile(path);
    const std::vector<std::vector<int>> faces = triangle->mesh.faces;
    host().reset();

    int made = 0;
    // The factory is asked once per stored modifier and gives nullptr for an unknown class id.
    hostsim::loadSceneFile(path, [&](SClass_ID superClass, Class_ID id) -> Modifier* {
        ++made;
        EXPECT_EQ(superClass, OSM_CLASS_ID);
        return id == StoredShiftT().ClassID() ? new StoredShiftT : nullptr;
    });
    std::remove(path.c_str());
    EXPECT_EQ(made, 2);
    // The node holding the shape does not come back.
    ASSERT_EQ(host().nodes().size(), 1u);
    INode* loaded = host().nodes()[0];
    EXPECT_STREQ(loaded->GetName(), L"tri \u00e9");
    auto* derived = dynamic_cast<DerivedObject*>(loaded->GetObjectRef());
    ASSERT_NE(derived, nullptr);
    ASSERT_EQ(derived->NumModifiers(), 2);
    EXPECT_EQ(static_cast<StoredShiftT*>(derived->GetModifier(0))->offset, 2.0f);
    EXPECT_EQ(static_cast<StoredShiftT*>(derived->GetModifier(1))->offset, 0.25f);
    // Upper's context keeps the count from the one evaluation before saving.
    EXPECT_EQ(static_cast<CountingDataT*>(derived->GetModContext(0)->localData)->evaluations, 1);
    auto* mesh = dynamic_cast<TriObject*>(derived->GetObjRef());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->mesh.faces, faces);
    EXPECT_EQ(mesh->mesh.mtlIds[0], 4);
    EXPECT_TRUE(mesh->mesh.faceSel[0]);
    EXPECT_FLOAT_EQ(firstU(loaded), 2.25f);

    // The file has been removed, so loading it throws.
    EXPECT_THROW(hostsim::loadSceneFile(path, nullptr), std::runtime_error);
    // What does not begin as a scene file is not read on: this one never ends.
    try
    {
        hostsim::loadSceneFile("/dev/zero", nullptr);
        ADD_FAILURE() << "/dev/zero loaded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "not a scene file: /dev/zero");
    }
}
