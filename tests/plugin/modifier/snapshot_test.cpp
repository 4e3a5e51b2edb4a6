/*
 * Checks the snapshots read from an object's mesh. readUvSnapshot turns one map channel into
 * snapshot vertices and faces, with per-face selection and hidden flags, a visible-face count and
 * the channel read. It also records the object type, and an object it cannot read directly is
 * converted to a tri object inside the ObjectState. readMeshSnapshot copies faces, material ids
 * and positions, and buildMeshParts later groups the faces that are joined by shared vertices.
 * UvSnapshotT::matches compares a fresh snapshot with a stored one by topology only, and on a
 * match it gives the stored one the fresh id.
 */
#include "mesh_fixtures.h"
#include "plugin/modifier/nel_mod_data.h"

#include <hostsdk/host_app.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

using namespace nelmora;

namespace
{

// One map-channel read. `uvs` are the expected (u, v) of each snapshot vertex in order, `faces`
// are the corners as snapshot vertex indices, and `mapChannel` is the channel the snapshot
// records, which is 0 when nothing could be read.
struct UvReadCase
{
    std::string name;
    std::function<MeshObject*()> make;
    int channel;
    std::vector<std::pair<float, float>> uvs;
    Corners faces;
    std::vector<bool> selected;
    std::vector<bool> hidden;
    int visibleFaceCount;
    int mapChannel;
};

std::vector<UvReadCase> uvReadCases()
{
    // Each map vertex has u equal to its index, so each expected u names the map vertex a snapshot
    // vertex came from.
    const std::vector<UVVert> six = {UVVert(0, 0, 0), UVVert(1, 0, 0), UVVert(2, 0, 0),
                                     UVVert(3, 0, 0), UVVert(4, 0, 0), UVVert(5, 0, 0)};
    // The last two cases both give an empty snapshot with channel 0: one asks for a channel the
    // square does not have, and one has a map face that names map vertex 7 when there are only
    // three.
    return {
        {"SharedMapVertices", [] { return makeSquare(); }, 1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
         {{0, 1, 2}, {2, 1, 3}}, {false, false}, {false, false}, 2, 1},
        // The quad uses map vertex 5 twice: two snapshot vertices at its position; the
        // neighbour that uses it once shares the first.
        {"RepeatedMapVertex",
         [six] { return makeMeshObject<PolyObject>({{0, 1, 2, 3}, {3, 2, 4}}, {{4, 5, 3, 5}, {5, 4, 0}}, six); }, 1,
         {{4, 0}, {5, 0}, {3, 0}, {5, 0}, {0, 0}}, {{0, 1, 2, 3}, {1, 0, 4}}, {false, false}, {false, false}, 2, 1},
        // Map vertex 5 at up to three corners of a face: each face takes the vertices made for it
        // in the order made, and a third corner of the second face makes a third vertex.
        {"MapVertexRepeatedAcrossFaces",
         [six]
         {
             // Face 1 uses map vertex 5 three times: its first two uses take vertices 0 and 2,
             // made in face 0, and its third makes vertex 4. Map vertex 3 made vertex 5 in face 1,
             // and faces 2 and 3 share that vertex; face 3's three uses of 5 take vertices 0, 2
             // and 4.
             return makeMeshObject<PolyObject>({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10}, {11, 12, 13, 14}},
                                               {{5, 1, 5, 2}, {5, 5, 5, 3}, {3, 5, 4}, {5, 3, 5, 5}}, six);
         },
         1, {{5, 0}, {1, 0}, {5, 0}, {2, 0}, {5, 0}, {3, 0}, {4, 0}},
         {{0, 1, 2, 3}, {0, 2, 4, 5}, {5, 0, 6}, {0, 5, 2, 4}}, {false, false, false, false},
         {false, false, false, false}, 4, 1},
        {"HiddenFaceAndShortSelection",
         []
         {
             TriObject* tri = makeSquare();
             tri->mesh.hidden[1] = true;
             // The selection is one bit long on a two-face mesh, so face 1, which lies past its
             // end, reads as unselected.
             tri->mesh.faceSel = BitArray(1);
             tri->mesh.faceSel.Set(0);
             return tri;
         },
         1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {2, 1, 3}}, {true, false}, {false, true}, 1, 1},
        {"AllHidden",
         []
         {
             TriObject* tri = makeSquare();
             // With every face hidden, the faces are still listed but none counts as visible, so
             // the snapshot is not valid.
             tri->mesh.hidden = {true, true};
             return tri;
         },
         1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {2, 1, 3}}, {false, false}, {true, true}, 0, 1},
        {"MissingChannel", [] { return makeSquare(); }, 3, {}, {}, {}, {}, 0, 0},
        {"MapVertexOutOfRange",
         [] { return makeMeshObject<TriObject>({{0, 1, 2}}, {{0, 1, 7}}, {UVVert(), UVVert(), UVVert()}); }, 1, {}, {},
         {}, {}, 0, 0},
    };
}

class UvSnapshotReadTest : public ::testing::TestWithParam<UvReadCase>
{
protected:
    void SetUp() override { hostsim::HostApp::instance().reset(); }
};

} // namespace

TEST_P(UvSnapshotReadTest, ReadsTheMapChannel)
{
    const UvReadCase& c = GetParam();
    // Tri and poly objects are read in place, so the unique_ptr stays the only owner.
    std::unique_ptr<Object> object(c.make());
    ObjectState os(object.get());
    const std::unique_ptr<UvSnapshotT> snapshot = readUvSnapshot(os, c.channel);

    std::vector<std::pair<float, float>> uvs;
    for (const nelcore::UvVertT& vertex : snapshot->vertices)
    {
        // Reading gives every vertex control id 0.
        EXPECT_EQ(vertex.m_ControlId, 0);
        uvs.emplace_back(vertex.m_UvCoords[0], vertex.m_UvCoords[1]);
    }
    EXPECT_EQ(uvs, c.uvs);
    Corners faces;
    std::vector<bool> selected;
    std::vector<bool> hidden;
    for (const UvSnapshotFaceT& face : snapshot->faces)
    {
        faces.push_back(face.vertIndices);
        selected.push_back(face.selected);
        hidden.push_back(face.hidden);
    }
    EXPECT_EQ(faces, c.faces);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(hidden, c.hidden);
    EXPECT_EQ(snapshot->visibleFaceCount, c.visibleFaceCount);
    EXPECT_EQ(snapshot->mapChannel, c.mapChannel);
    // The aspect ratio is 1 for every case read here.
    EXPECT_EQ(snapshot->aspectRatio, 1.0f);

    NelModDataT record;
    // isValid looks at the snapshot stored in a record's slot, so a copy goes into the original
    // slot of an empty record. Across these cases it is valid exactly when some face is visible.
    record.uvSnapshots[SNAPSHOT_ORIGINAL].reset(new UvSnapshotT(*snapshot));
    EXPECT_EQ(UvSnapshotT::isValid(record, SNAPSHOT_ORIGINAL), c.visibleFaceCount > 0);
}

INSTANTIATE_TEST_SUITE_P(Meshes, UvSnapshotReadTest, ::testing::ValuesIn(uvReadCases()),
                         [](const auto& info) { return info.param.name; });

TEST(UvSnapshot, ObjectTypeFollowsTheObjectAndConversionReplacesIt)
{
    hostsim::HostApp::instance().reset();
    std::unique_ptr<Object> tri(makeSquare<TriObject>());
    std::unique_ptr<Object> poly(makeSquare<PolyObject>());
    std::unique_ptr<Object> patch(makeSquare<PatchObject>());
    std::unique_ptr<Object> parametric(makeSquare<ParametricObject>());
    // Tri, poly and patch objects are read as they are and give object types 1, 2 and 3, and the
    // state keeps the same object.
    const std::pair<Object*, int> cases[] = {{tri.get(), 1}, {poly.get(), 2}, {patch.get(), 3}};
    for (const auto& [object, type] : cases)
    {
        ObjectState os(object);
        EXPECT_EQ(readUvSnapshot(os, 1)->objectType, type);
        EXPECT_EQ(os.obj, object);
    }
    ObjectState os(parametric.get());
    const auto snapshot = readUvSnapshot(os, 1);
    // A parametric object is converted: the state then points at a new tri object, which the test
    // must delete. The snapshot reads it as type 1 with the square's two faces.
    ASSERT_NE(os.obj, parametric.get()) << "the parametric object was converted";
    std::unique_ptr<Object> converted(os.obj);
    EXPECT_EQ(converted->ClassID(), triObjectClassID);
    EXPECT_EQ(snapshot->objectType, 1);
    EXPECT_EQ(snapshot->faces.size(), 2u);
}

TEST(MeshSnapshot, ReadsFacesMaterialIdsAndPositions)
{
    std::unique_ptr<PolyObject> poly(makeMeshObject<PolyObject>({{0, 1, 2, 3}, {3, 2, 4}}, {}, {}));
    // Material ids pass through unchanged, 65535 included.
    poly->mesh.mtlIds = {3, 65535};
    ObjectState os(poly.get());
    const auto snapshot = readMeshSnapshot(os);
    ASSERT_EQ(snapshot->faces.size(), 2u);
    EXPECT_EQ(snapshot->faces[0].vertIndices, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(snapshot->faces[1].vertIndices, (std::vector<int>{3, 2, 4}));
    EXPECT_EQ(snapshot->faces[0].materialId, 3);
    EXPECT_EQ(snapshot->faces[1].materialId, 65535);
    EXPECT_EQ(snapshot->vertices, poly->mesh.verts);
    // Reading does not build the mesh parts.
    EXPECT_FALSE(snapshot->meshParts);
}

TEST(MeshSnapshot, MeshPartsAreNumberedByTheirSmallestFace)
{
    // Two boxes' worth of faces, interleaved: faces 0, 2, 4 share vertices 0..3; faces 1, 3 and 5
    // share 10..13, and face 5 reaches them only through face 3.
    MeshSnapshotT mesh;
    // Faces 3 and 5 share only vertex 13, so face 5 joins part 1 through face 3. Face 0 is the
    // smallest face of the first group and face 1 the smallest of the second, which gives parts 0
    // and 1.
    const Corners corners = {{0, 1, 2}, {10, 11, 12}, {1, 2, 3}, {11, 12, 13}, {3, 0, 2}, {13, 14, 15}};
    for (const auto& face : corners)
    {
        mesh.faces.push_back(MeshFaceT{face, 0});
    }
    mesh.buildMeshParts();
    ASSERT_TRUE(mesh.meshParts);
    EXPECT_EQ(mesh.meshParts->partCount, 2);
    EXPECT_EQ(mesh.meshParts->faceToPart, (std::map<int, int>{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}}));
    // vertexToFaces lists each vertex's faces in ascending order; for example, vertex 2 is in
    // faces 0, 2 and 4.
    EXPECT_EQ(mesh.meshParts->vertexToFaces.at(2), (std::vector<int>{0, 2, 4}));

    // Built once: a later call keeps the parts even when the faces changed.
    mesh.faces.push_back(MeshFaceT{{20, 21, 22}, 0});
    mesh.buildMeshParts();
    EXPECT_EQ(mesh.meshParts->partCount, 2);
}

TEST(UvSnapshot, MatchesComparesTopologyOnly)
{
    hostsim::HostApp::instance().reset();
    std::unique_ptr<TriObject> tri(makeSquare());
    ObjectState os(tri.get());
    const auto fresh = readUvSnapshot(os, 1);

    struct Case
    {
        const char* name;
        std::function<void(UvSnapshotT&)> change;
        bool matches;
    };
    const Case cases[] = {
        {"same id", [](UvSnapshotT&) {}, true},
        {"moved UVs and selection",
         [](UvSnapshotT& r)
         {
             // Flipping every bit of the id makes it differ, so a later equal id can only come
             // from a match.
             r.id = ~r.id;
             r.vertices[0].m_UvCoords[0] = 0.75f;
             r.faces[1].selected = true;
         },
         true},
        {"one vertex more", [](UvSnapshotT& r) { r.id = ~r.id; r.vertices.emplace_back(); }, false},
        {"one face fewer", [](UvSnapshotT& r) { r.id = ~r.id; r.faces.pop_back(); }, false},
        {"visible count", [](UvSnapshotT& r) { r.id = ~r.id; r.visibleFaceCount = 1; }, false},
        {"control id", [](UvSnapshotT& r) { r.id = ~r.id; r.vertices[3].m_ControlId = 7; }, false},
        {"hidden flag", [](UvSnapshotT& r) { r.id = ~r.id; r.faces[0].hidden = true; }, false},
        {"corner order", [](UvSnapshotT& r) { r.id = ~r.id; std::swap(r.faces[1].vertIndices[0], r.faces[1].vertIndices[1]); }, false},
        {"corner count", [](UvSnapshotT& r) { r.id = ~r.id; r.faces[1].vertIndices.pop_back(); }, false},
    };
    for (const Case& c : cases)
    {
        // A copy of the fresh snapshot, changed for each case, plays the stored one.
        UvSnapshotT stored(*fresh);
        c.change(stored);
        const std::uint64_t storedId = stored.id;
        EXPECT_EQ(fresh->matches(stored), c.matches) << c.name;
        // On a match the stored snapshot takes the fresh id; on a mismatch it keeps its own.
        EXPECT_EQ(stored.id, c.matches ? fresh->id : storedId) << c.name << ": a match takes the fresh id";
    }
}
