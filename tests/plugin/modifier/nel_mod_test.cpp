/*
 * Drives NelModT through a simulated host and the scripted engine. Each test builds meshes with
 * the fixtures, applies the modifier to nodes and reads back the UVs the pipeline evaluates. The
 * fixture resets the host, the engine script and the counters before and after each test, so every
 * NelModT runs its version query against versionScript unless a test sets another script first.
 * Results come either from packShifted, which fills the packed slot, or from scripted islands and
 * shifts for runOperation. Other tests call the host interface directly: NotifyInputChanged,
 * ModifyObject, references and Clone.
 */
#include "mesh_fixtures.h"
#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"

#include <fake_engine.h>

#include <hostsdk/host_app.h>
#include <hostsdk/object_wrapper.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace nelmora;

namespace
{

using CornerUvs = std::vector<std::vector<std::pair<float, float>>>;

class NelModTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host().reset();
        fakeengine::reset();
        onFilePreOpen(nullptr, nullptr); // the error-box flag is module-wide
    }
    // Resets again, so nodes and scripts from this test do not reach the next one.
    void TearDown() override
    {
        host().reset();
        fakeengine::reset();
    }
    static hostsim::HostApp& host() { return hostsim::HostApp::instance(); }

    // The modifier's data in the node's pipeline (the modifier on top); null when there is none.
    static NelModDataT* dataOf(INode* node)
    {
        // Each step may find nothing. An object that is not a DerivedObject, no context at 0, or
        // local data of another type all give null.
        auto* derived = dynamic_cast<DerivedObject*>(node->GetObjectRef());
        ModContext* mc = derived != nullptr ? derived->GetModContext(0) : nullptr;
        return mc != nullptr ? dynamic_cast<NelModDataT*>(mc->localData) : nullptr;
    }

    // The UVs of map channel 1 of the node's evaluated object, corner by corner.
    static CornerUvs cornerUvs(INode* node)
    {
        ObjectState os = node->EvalWorldState(0);
        ObjectWrapper wrapper;
        CornerUvs uvs;
        // An object the wrapper does not accept yields an empty list, which compares unequal to
        // the UVs of any mesh with faces.
        if (!wrapper.Init(0, os, true))
        {
            return uvs;
        }
        for (int i = 0; i < wrapper.NumFaces(); ++i)
        {
            // Only map channel 1 is read, the channel the fixtures fill by default.
            const GenFace face = wrapper.GetMapFace(1, i);
            uvs.emplace_back();
            for (int c = 0; c < face.numVerts; ++c)
            {
                const UVVert uv = wrapper.GetMapVert(1, face.verts[c]);
                uvs.back().emplace_back(uv.x, uv.y);
            }
        }
        return uvs;
    }

    // Gives the node's data a packed result: its original snapshot moved by 2 in u.
    static void packShifted(INode* node)
    {
        NelModDataT* data = dataOf(node);
        ASSERT_NE(data, nullptr);
        // Adding 2 to every u makes corner (0, 0) read back as (2, 0), the same change shifted
        // applies to the expected corners.
        auto packed = std::make_unique<UvSnapshotT>(*data->uvSnapshots[SNAPSHOT_ORIGINAL]);
        for (nelcore::UvVertT& vertex : packed->vertices)
        {
            vertex.m_UvCoords[0] += 2.0f;
        }
        data->uvSnapshots[SNAPSHOT_PACKED] = std::move(packed);
    }

    static CornerUvs shifted(CornerUvs uvs)
    {
        for (auto& face : uvs)
        {
            for (auto& uv : face)
            {
                uv.first += 2.0f;
            }
        }
        return uvs;
    }
};

// A parameter block for the reference slot.
class FakeParamBlockT : public IParamBlock2
{
public:
    // Answers 7, the id GetParamBlockByID is asked for below; 8 then finds nothing.
    short ID() override { return 7; }
};

} // namespace

TEST_F(NelModTest, EngineQueryKeepsTheDevicesInTheirOrder)
{
    // The second device's name is given as UTF-8 bytes; the test expects the modifier to widen it
    // to the wide string checked below.
    fakeengine::setScript(fakeengine::versionScript({{"cpu", "Cpu"}, {"cuda0", "CUDA (Fake \xE2\x82\xAC)"}}));
    // The processor count set on the host shows up both as processorCount and as the default
    // threadCount.
    host().setProcessorCount(6);
    NelModT mod;
    EXPECT_TRUE(mod.isReady());
    ASSERT_EQ(mod.devices().size(), 2u);
    EXPECT_EQ(mod.devices()[0].id, "cpu");
    EXPECT_EQ(mod.devices()[0].name, L"Cpu");
    EXPECT_TRUE(mod.devices()[0].supportsGroupsTogether);
    EXPECT_EQ(mod.devices()[1].id, "cuda0");
    EXPECT_EQ(mod.devices()[1].name, L"CUDA (Fake \u20AC)");
    EXPECT_TRUE(mod.devices()[1].supported);
    EXPECT_FALSE(mod.devices()[1].supportsGroupsTogether);
    EXPECT_EQ(mod.selectedDeviceId(), "cpu");
    EXPECT_EQ(mod.processorCount(), 6);
    EXPECT_EQ(mod.options().threadCount, 6);
    EXPECT_EQ(mod.options().margin, 0.003f);

    // The version query is a single operation, made and destroyed inside the constructor. Equal
    // message counts mean the modifier destroyed every message it received.
    const fakeengine::CountersT counters = fakeengine::counters();
    EXPECT_EQ(counters.operationsMade, 1);
    EXPECT_EQ(counters.operationsDestroyed, 1);
    EXPECT_EQ(counters.messagesDestroyed, counters.messagesMade);
    EXPECT_TRUE(host().messageBoxes().empty());
}

TEST_F(NelModTest, FailedEngineQueryLeavesTheModifierNotReady)
{
    fakeengine::ScriptT noVersion;
    noVersion.steps = {fakeengine::send([] { return fakeengine::progress(nelcore::INITIALIZATION); }),
                       fakeengine::send([] { return fakeengine::progress(nelcore::DONE); })};
    // Two ways to fail: a run without any version message, and a run that sends one but returns
    // GENERAL_ERROR.
    fakeengine::ScriptT failed = fakeengine::versionScript();
    failed.result = nelcore::GENERAL_ERROR;
    for (const fakeengine::ScriptT& script : {noVersion, failed})
    {
        // Each script gets fresh counters, host and error-box flag, so each expects exactly one
        // message box of its own.
        fakeengine::reset();
        host().reset();
        onFilePreOpen(nullptr, nullptr);
        fakeengine::setScript(script);
        auto* mod = new NelModT;
        EXPECT_FALSE(mod->isReady());
        // rfind with position 0 can only match at the start, so this is a prefix test: the text
        // must begin with the version error and the warning heading.
        EXPECT_EQ(mod->errorText().rfind("Nelmora ERROR: Could not determine packer version\n\nWARNING: ", 0), 0u);
        EXPECT_TRUE(mod->devices().empty());
        EXPECT_EQ(host().messageBoxes().size(), 1u);
        EXPECT_EQ(fakeengine::counters().messagesDestroyed, fakeengine::counters().messagesMade);

        INode* node = host().createNode(L"tri", makeSquare());
        const CornerUvs incoming = cornerUvs(node);
        // A modifier that is not ready passes the UVs through untouched and attaches no local
        // data.
        host().applyModifier(node, mod);
        EXPECT_EQ(cornerUvs(node), incoming);
        EXPECT_EQ(dataOf(node), nullptr);
    }
}

TEST_F(NelModTest, AnswersTheHost)
{
    NelModT mod;
    EXPECT_EQ(mod.LocalValidity(0), NEVER);
    EXPECT_EQ(mod.ChannelsUsed(), 0x8000001fu);
    EXPECT_EQ(mod.ChannelsChanged(), 0x4u);
    EXPECT_EQ(mod.InputType(), defObjectClassID);
    EXPECT_EQ(mod.SubAnimName(0), L"");
    EXPECT_EQ(mod.GetParamBlockByID(7), nullptr) << "empty slot";

    auto* block = new FakeParamBlockT;
    ASSERT_EQ(mod.ReplaceReference(0, block), REF_SUCCEED);
    EXPECT_EQ(mod.GetReference(0), block);
    EXPECT_EQ(mod.GetReference(1), nullptr);
    EXPECT_EQ(mod.SubAnim(0), block);
    EXPECT_EQ(mod.GetParamBlock(0), block);
    EXPECT_EQ(mod.GetParamBlockByID(7), block);
    EXPECT_EQ(mod.GetParamBlockByID(8), nullptr);
    // Deleting the block must clear slot 0 in the modifier, so GetReference no longer returns the
    // deleted block.
    block->DeleteThis();
    EXPECT_EQ(mod.GetReference(0), nullptr) << "a deleted target leaves the slot";
}

TEST_F(NelModTest, ComboDescriptorsBindTheirOptions)
{
    NelModT mod;
    PackerOptionsT& o = mod.options();
    const std::pair<int, int*> expected[] = {
        {1020, &o.multiObjectPackMode}, {4010, &o.selectionMode},  {4020, &o.packingMode},
        {4100, &o.fixedScaleStrategy},  {11020, &o.groupingMethod}, {13010, &o.lockOverlappingMode},
        {12050, &o.pixelMarginMethod}};
    const std::size_t itemCounts[] = {2, 3, 4, 3, 6, 3, 2};
    for (std::size_t i = 0; i < 7; ++i)
    {
        const ComboOptionT& combo = mod.comboOptions()[i];
        EXPECT_EQ(combo.comboId, expected[i].first);
        // Help ids follow the combo id: combo 1020 has help 1520, and its first item has 1521.
        EXPECT_EQ(combo.helpId, expected[i].first + 500);
        EXPECT_EQ(combo.option, expected[i].second);
        ASSERT_EQ(combo.items.size(), itemCounts[i]);
        EXPECT_EQ(combo.shownValue, static_cast<int>(itemCounts[i]));
        EXPECT_EQ(combo.items[0].helpId, combo.helpId + 1);
        EXPECT_EQ(combo.tooltip, nullptr);
    }
    EXPECT_EQ(std::wstring(mod.comboOptions()[6].items[0].label), L"Adjustment Time (Recommended)");
    // upperLabel is the label in capitals.
    EXPECT_EQ(mod.comboOptions()[6].items[0].upperLabel, L"ADJUSTMENT TIME (RECOMMENDED)");
}

TEST_F(NelModTest, OneModifierOnEveryKindOfObject)
{
    // One modifier instance is applied to all five nodes, and each node gets local data of its
    // own.
    auto* mod = new NelModT;
    struct Case
    {
        const wchar_t* name;
        Object* object;
        int objectType; // 0: not read
    };
    // Parametric objects are read with object type 1, like tri meshes; the shape is not read at
    // all.
    const Case cases[] = {
        {L"tri", makeSquare<TriObject>(), 1},
        {L"poly", makeSquare<PolyObject>(), 2},
        {L"patch", makeSquare<PatchObject>(), 3},
        {L"parametric", makeSquare<ParametricObject>(), 1},
        {L"shape", new ShapeObject, 0},
    };
    for (const Case& c : cases)
    {
        INode* node = host().createNode(c.name, c.object);
        host().applyModifier(node, mod);
        // Read after applying the modifier. With no result yet the UVs pass through, so this is
        // the baseline for the shifted checks.
        const CornerUvs incoming = cornerUvs(node);
        NelModDataT* data = dataOf(node);
        if (c.objectType == 0)
        {
            EXPECT_EQ(data, nullptr) << "no local data for a shape";
            EXPECT_EQ(node->EvalWorldState(0).obj->ClassID(), shapeObjectClassID);
            continue;
        }
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(data->meshSnapshot);
        EXPECT_EQ(data->meshSnapshot->faces.size(), 2u);
        ASSERT_TRUE(data->uvSnapshots[SNAPSHOT_ORIGINAL]);
        EXPECT_EQ(data->uvSnapshots[SNAPSHOT_ORIGINAL]->objectType, c.objectType);
        EXPECT_EQ(data->uvSnapshots[SNAPSHOT_ORIGINAL]->mapChannel, 1);
        EXPECT_FALSE(data->uvSnapshots[SNAPSHOT_PACKED]);

        packShifted(node);
        EXPECT_EQ(cornerUvs(node), shifted(incoming));
        // An aligned result is shown only while there is no packed one.
        auto aligned = std::make_unique<UvSnapshotT>(*data->uvSnapshots[SNAPSHOT_ORIGINAL]);
        // The aligned copy is unshifted, so the shift still seen next can only come from the
        // packed slot.
        data->uvSnapshots[SNAPSHOT_ALIGNED] = std::move(aligned);
        EXPECT_EQ(cornerUvs(node), shifted(incoming));
        data->uvSnapshots[SNAPSHOT_PACKED].reset();
        // With the packed slot cleared, the aligned copy, equal to the original, is written, so
        // the incoming UVs come back.
        EXPECT_EQ(cornerUvs(node), incoming);
    }
}

TEST_F(NelModTest, PackedFacesNeverDragTheFacesThatStay)
{
    // Two triangles sharing an edge; face 1 is selected and packed, face 0 must stay. The engine
    // sends faces in object order, so in Pack To Others face 1 is engine face 1 (island 0) and
    // face 0 the static island 1; in Selected UVs face 1 alone is engine face 0.
    struct ModeCaseT
    {
        const char* name;
        int selectionMode;
        std::vector<std::vector<int>> islands;
    };
    const ModeCaseT cases[] = {{"Pack To Others", 2, {{1}, {0}}}, {"Selected UVs", 1, {{0}}}};
    for (const ModeCaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        host().reset();
        fakeengine::reset();
        // Faces 0 and 1 share vertices 1 and 2. Each map vertex has its own third coordinate
        // (0.25, 0.5, 0.75, 0), so later checks can see it survive.
        auto* tri = makeMeshObject<TriObject>({{0, 1, 2}, {1, 3, 2}}, {{0, 1, 2}, {1, 3, 2}},
                                              {UVVert(0.1f, 0.1f, 0.25f), UVVert(0.4f, 0.1f, 0.5f),
                                               UVVert(0.1f, 0.4f, 0.75f), UVVert(0.4f, 0.4f, 0.0f)});
        tri->mesh.faceSel = BitArray(2);
        tri->mesh.faceSel.Set(1);
        INode* node = host().createNode(L"tri", tri);
        auto* mod = new NelModT;
        mod->options().selectionMode = c.selectionMode;
        mod->options().renderResult = false;
        host().applyModifier(node, mod);
        host().select(node);
        const CornerUvs before = cornerUvs(node);
        fakeengine::ScriptT script;
        // Whatever the input, the engine answers with c.islands, a shift of island 0 by (0.5,
        // 0.25), and the default SUCCESS.
        script.steps = {fakeengine::send([&c] { return fakeengine::islands(c.islands); }),
                        fakeengine::send([] { return fakeengine::shifts({{0, {0.5f, 0.25f}}}); })};
        fakeengine::setScript(script);

        mod->runOperation(nelcore::OP_PACK, -1);

        ASSERT_EQ(dataOf(node)->result.status, nelcore::SUCCESS);
        const CornerUvs after = cornerUvs(node);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0], before[0]) << "the face that stays keeps its UVs bit for bit";
        // Face 1's corners use map vertices 1, 3 and 2: (0.4, 0.1), (0.4, 0.4) and (0.1, 0.4),
        // each plus (0.5, 0.25).
        const std::pair<float, float> moved[] = {{0.9f, 0.35f}, {0.9f, 0.65f}, {0.6f, 0.65f}};
        ASSERT_EQ(after[1].size(), 3u);
        for (std::size_t k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(after[1][k].first, moved[k].first, 1e-6);
            EXPECT_NEAR(after[1][k].second, moved[k].second, 1e-6);
        }
        // The stayed face keeps its map vertices, third coordinate and all.
        ObjectState os = node->EvalWorldState(0);
        const auto& map = static_cast<TriObject*>(os.obj)->mesh.maps.at(1);
        EXPECT_EQ(map.faces[0], (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(map.verts[1].z, 0.5f);
        EXPECT_EQ(map.verts[2].z, 0.75f);
        // Face 0 still uses map vertices 1 and 2 at their old places, so face 1 must have been
        // given new ones; moving the shared ones would drag face 0 along.
        EXPECT_NE(map.faces[1][0], 1) << "the moved face has map vertices of its own";
        EXPECT_NE(map.faces[1][2], 2);
    }
}

TEST_F(NelModTest, ResultsStayWhileTheUvTopologyStays)
{
    struct Case
    {
        const char* name;
        std::function<void(TriObject&)> change;
        PartID part;
        bool resultKept;
        bool originalRead;
        bool meshRead;
    };
    // Each case names the part it notifies, whether the packed result survives, and whether the
    // original UV snapshot and the mesh snapshot are dropped and read again.
    const Case cases[] = {
        {"moved UVs", [](TriObject& tri) { tri.mesh.maps[1].verts[0] = UVVert(0.3f, 0.3f, 0); }, PART_TEXMAP, true, true,
         false},
        {"geometry only", [](TriObject& tri) { tri.mesh.verts[0].z = 5.0f; }, PART_GEOM, true, false, true},
        {"added face",
         [](TriObject& tri)
         {
             tri.mesh.addFace({1, 3, 2});
             tri.mesh.maps[1].faces.push_back({1, 3, 2});
         },
         PART_TOPO, false, true, true},
        {"hidden face", [](TriObject& tri) { tri.mesh.hidden[0] = true; }, PART_SELECT, false, true, false},
    };
    for (const Case& c : cases)
    {
        host().reset();
        auto* tri = makeSquare<TriObject>();
        INode* node = host().createNode(L"tri", tri);
        host().applyModifier(node, new NelModT);
        const CornerUvs first = cornerUvs(node);
        packShifted(node);
        NelModDataT* data = dataOf(node);
        const UvSnapshotT* original = data->uvSnapshots[SNAPSHOT_ORIGINAL].get();
        const std::uint64_t originalId = original->id;
        const MeshSnapshotT* mesh = data->meshSnapshot.get();

        c.change(*tri);
        // The change goes straight into the object under the node. NotifyDependents carries it to
        // the modifier, which drops the snapshots that part outdates before any evaluation.
        tri->NotifyDependents(FOREVER, c.part, REFMSG_CHANGE);
        EXPECT_EQ(data->uvSnapshots[SNAPSHOT_ORIGINAL] == nullptr, c.originalRead) << c.name;
        EXPECT_EQ(data->meshSnapshot == nullptr, c.meshRead) << c.name;
        // Evaluating reads the dropped snapshots again, which the next asserts require.
        const CornerUvs after = cornerUvs(node);

        ASSERT_TRUE(data->uvSnapshots[SNAPSHOT_ORIGINAL]) << c.name;
        ASSERT_TRUE(data->meshSnapshot) << c.name;
        if (!c.originalRead)
        {
            EXPECT_EQ(data->uvSnapshots[SNAPSHOT_ORIGINAL].get(), original) << c.name;
        }
        if (!c.meshRead)
        {
            EXPECT_EQ(data->meshSnapshot.get(), mesh) << c.name;
        }
        // The mesh snapshot follows the geometry: after "geometry only", vertex 0 has z 5.
        EXPECT_EQ(data->meshSnapshot->vertices[0].z, tri->mesh.verts[0].z) << c.name;
        EXPECT_EQ(data->uvSnapshots[SNAPSHOT_PACKED] != nullptr, c.resultKept) << c.name;
        if (c.resultKept)
        {
            // In "moved UVs" the move of map vertex 0 does not show, because the packed result,
            // built from the old original, is written over it.
            EXPECT_EQ(after, shifted(first)) << c.name << ": the packed result is written again";
            // A kept result takes the id of the original read again, so the two still pair up.
            EXPECT_EQ(data->uvSnapshots[SNAPSHOT_PACKED]->id, data->uvSnapshots[SNAPSHOT_ORIGINAL]->id);
        }
        else
        {
            // When the result is dropped, the freshly read original carries a new id.
            EXPECT_NE(data->uvSnapshots[SNAPSHOT_ORIGINAL]->id, originalId);
            EXPECT_EQ(after.size(), tri->mesh.faces.size()) << c.name << ": the incoming UVs show";
            // Face 1 is the same in both cases and keeps its first UVs.
            EXPECT_EQ(after[1], first[1]) << c.name;
        }
    }
}

TEST_F(NelModTest, InputChangesDropOnlyTheSnapshotsTheyOutdate)
{
    struct PartCaseT
    {
        const char* name;
        PartID part;
        RefMessage message;
        bool originalDropped;
        bool meshDropped;
    };
    // Material parts outdate only the mesh snapshot, selection only the original UVs, a mix of
    // both drops both, and a message other than REFMSG_CHANGE drops nothing.
    const PartCaseT cases[] = {
        {"material", PART_MTL, REFMSG_CHANGE, false, true},
        {"global material", PART_GLOBMTL, REFMSG_CHANGE, false, true},
        {"selection", PART_SELECT, REFMSG_CHANGE, true, false},
        {"texture map and material", PART_TEXMAP | PART_MTL, REFMSG_CHANGE, true, true},
        {"not a change", PART_TOPO | PART_MTL, REFMSG_TARGET_DELETED, false, false},
    };
    NelModT mod;
    for (const PartCaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A bare ModContext with hand-made snapshots; no node or host pipeline is involved.
        ModContext mc;
        auto* data = new NelModDataT;
        data->meshSnapshot = std::make_unique<MeshSnapshotT>();
        data->uvSnapshots[SNAPSHOT_ORIGINAL] = std::make_unique<UvSnapshotT>();
        data->uvSnapshots[SNAPSHOT_PACKED] = std::make_unique<UvSnapshotT>();
        mc.localData = data;
        mod.NotifyInputChanged(FOREVER, c.part, c.message, &mc);
        EXPECT_EQ(data->uvSnapshots[SNAPSHOT_ORIGINAL] == nullptr, c.originalDropped);
        EXPECT_EQ(data->meshSnapshot == nullptr, c.meshDropped);
        EXPECT_NE(data->uvSnapshots[SNAPSHOT_PACKED], nullptr) << "results stay for ModifyObject to judge";
    }
}

// A mesh object that answers the host's mappability query with no.
class UnmappableTriObject : public TriObject
{
public:
    int IsMappable() override { return 0; }
};

TEST_F(NelModTest, ModifyObjectPassesUnmappableObjectsAndDatesTheWrittenUvs)
{
    NelModT mod;
    ASSERT_TRUE(mod.isReady());
    {
        UnmappableTriObject unmappable;
        fillMesh(unmappable.mesh, {{0, 1, 2}}, {{0, 1, 2}}, {UVVert(0, 0, 0), UVVert(1, 0, 0), UVVert(0, 1, 0)});
        ObjectState os(&unmappable);
        ModContext mc;
        mod.ModifyObject(0, mc, &os, nullptr);
        EXPECT_EQ(mc.localData, nullptr) << "no data for an object that carries no UVs to change";
    }

    // The written UVs are valid where the incoming geometry, topology and UVs all are.
    std::unique_ptr<TriObject> tri(makeSquare<TriObject>());
    // Validity per channel: geometry [10, 40], topology [0, 100], UVs [20, 50].
    tri->SetChannelValidity(GEOM_CHAN_NUM, Interval(10, 40));
    tri->SetChannelValidity(TOPO_CHAN_NUM, Interval(0, 100));
    tri->SetChannelValidity(TEXMAP_CHAN_NUM, Interval(20, 50));
    ObjectState os(tri.get());
    ModContext mc;
    mod.ModifyObject(30, mc, &os, nullptr);
    auto* data = dynamic_cast<NelModDataT*>(mc.localData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(tri->ChannelValidity(30, TEXMAP_CHAN_NUM).Start(), 20) << "nothing written without a result";
    // A packed copy of the original is enough for ModifyObject to write UVs.
    data->uvSnapshots[SNAPSHOT_PACKED] = std::make_unique<UvSnapshotT>(*data->uvSnapshots[SNAPSHOT_ORIGINAL]);
    mod.ModifyObject(30, mc, &os, nullptr);
    // The written UVs take the overlap of the three at time 30: start max(10, 0, 20) = 20, end
    // min(40, 100, 50) = 40.
    const Interval written = tri->ChannelValidity(30, TEXMAP_CHAN_NUM);
    EXPECT_EQ(written.Start(), 20);
    EXPECT_EQ(written.End(), 40);
}

TEST_F(NelModTest, CloneKeepsTheOptionsAndChecksTheDeviceIndex)
{
    // Two devices, so that deviceIndex 1 is valid and selects cuda0.
    fakeengine::setScript(fakeengine::versionScript({{"cpu", "Cpu"}, {"cuda0", "CUDA (A)"}}));
    auto* mod = new NelModT;
    mod->options().margin = 0.02f;
    mod->options().packingMode = 2;
    mod->options().mapChannel = 1;
    mod->options().deviceIndex = 1;
    INode* node = host().createNode(L"tri", makeSquare());
    host().applyModifier(node, mod);
    const CornerUvs incoming = cornerUvs(node);
    packShifted(node);
    const CornerUvs packed = cornerUvs(node);
    ASSERT_EQ(packed, shifted(incoming));

    // Copying the node clones the modifier (with its own engine query) and the local data.
    INode* copy = host().copyNode(node, L"copy");
    // The clone is the modifier at index 0 of the copy's DerivedObject, a different object from
    // mod.
    auto* cloned = dynamic_cast<NelModT*>(static_cast<DerivedObject*>(copy->GetObjectRef())->GetModifier(0));
    ASSERT_NE(cloned, nullptr);
    ASSERT_NE(cloned, mod);
    EXPECT_EQ(cloned->options().margin, 0.02f);
    EXPECT_EQ(cloned->options().packingMode, 2);
    EXPECT_EQ(cloned->options().deviceIndex, 1);
    EXPECT_EQ(cloned->selectedDeviceId(), "cuda0");
    ASSERT_NE(dataOf(copy), nullptr);
    ASSERT_TRUE(dataOf(copy)->uvSnapshots[SNAPSHOT_PACKED]);
    // The cloned local data keeps the packed snapshot's id, so the copy shows the packed UVs
    // without a new run.
    EXPECT_EQ(dataOf(copy)->uvSnapshots[SNAPSHOT_PACKED]->id, dataOf(node)->uvSnapshots[SNAPSHOT_PACKED]->id);
    EXPECT_EQ(cornerUvs(copy), packed);

    // A clone whose engine reports fewer devices falls back to the first.
    fakeengine::setScript(fakeengine::versionScript({{"cpu", "Cpu"}}));
    RemapDir remap;
    // Clone returns a host object that is released through DeleteThis, so the unique_ptr uses it
    // as the deleter.
    std::unique_ptr<NelModT, void (*)(NelModT*)> alone(dynamic_cast<NelModT*>(mod->Clone(remap)),
                                                       [](NelModT* m) { m->DeleteThis(); });
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->options().margin, 0.02f);
    EXPECT_EQ(alone->options().deviceIndex, 0);
    EXPECT_EQ(alone->selectedDeviceId(), "cpu");
}
