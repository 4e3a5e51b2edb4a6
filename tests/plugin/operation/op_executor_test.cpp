// Runs of the executors over the fake engine: which objects take part, the option checks, the
// device, statuses, and the engine's placements applied to the objects' snapshots.
#include "executor_fixture.h"
#include "plugin/operation/op_executors.h"

#include <nelcore/codes.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

using namespace nelmora;
using namespace fakeengine;

namespace
{

using RecordsT = std::vector<std::unique_ptr<NelModDataT>>;

// Builds a script step that sends an islands message: one list of engine face indices per island,
// in island order. The list is captured by value, so the step stays valid after this call returns.
StepT sendIslands(std::vector<std::vector<int>> faceLists)
{
    return send([faceLists] { return islands(faceLists); });
}

// Builds a step that sends placements as pairs of island index and (u, v) offset. For example, {0,
// {10, 0}} moves every vertex of island 0 by 10 in u.
StepT sendShifts(std::vector<std::pair<int, std::pair<float, float>>> moves)
{
    return send([moves] { return shifts(moves); });
}

// The result is what the fake engine's entry returns once all steps have run; it defaults to
// SUCCESS.
ScriptT scriptOf(std::vector<StepT> steps, int result = nelcore::SUCCESS)
{
    ScriptT script;
    script.steps = std::move(steps);
    script.result = result;
    return script;
}

// Flattens a snapshot's UVs into pairs in vertex order, so whole snapshots can be compared with
// EXPECT_EQ.
std::vector<std::pair<float, float>> uvsOf(const UvSnapshotT& snapshot)
{
    std::vector<std::pair<float, float>> uvs;
    for (const nelcore::UvVertT& vertex : snapshot.vertices)
    {
        uvs.emplace_back(vertex.m_UvCoords[0], vertex.m_UvCoords[1]);
    }
    return uvs;
}

class OpExecutorTest : public ExecutorTest
{
protected:
    // The text of the std::runtime_error `run` throws; empty when none.
    static std::string errorOf(const std::function<void()>& run)
    {
        try
        {
            run();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "";
    }

    // Runs a new pack executor over the records with the fixture's current options and returns the
    // error text, or an empty string if the run raised none.
    std::string packError(RecordsT& records)
    {
        auto pack = executor(nelcore::OP_PACK);
        return errorOf([&] { pack->execute(listOf(records)); });
    }
};

TEST_F(OpExecutorTest, FactoryAndStatusMapping)
{
    EXPECT_NE(dynamic_cast<OpExecutorPackT*>(executor(nelcore::OP_PACK).get()), nullptr);
    EXPECT_NE(dynamic_cast<OpExecutorAlignSimilarT*>(executor(nelcore::OP_ALIGN_SIMILAR).get()), nullptr);
    EXPECT_NE(dynamic_cast<OpExecutorDisplayUvsT*>(executor(nelcore::OP_DISPLAY_UVS, 2).get()), nullptr);
    // Opcodes that name no executor make createOpExecutor throw before an executor exists.
    for (int opcode : {0, 2, 7, 9, -1})
    {
        EXPECT_EQ(errorOf([&] { createOpExecutor(m_Mod.get(), opcode, -1); }), "Invalid operation") << opcode;
    }
    // Engine results 0 to 3, 6 and 11 map to themselves; 12, -1 and 999 all map to 1.
    const std::vector<std::pair<int, int>> results = {{0, 0},  {1, 1},  {2, 2},  {3, 3},   {6, 6},
                                                      {11, 11}, {12, 1}, {-1, 1}, {999, 1}};
    for (const auto& [engine, status] : results)
    {
        EXPECT_EQ(statusFromResult(engine), status) << engine;
    }
    EXPECT_EQ(executor(nelcore::OP_PACK)->channelsChanged(), TEXMAP_CHANNEL);
    EXPECT_EQ(executor(nelcore::OP_ALIGN_SIMILAR)->channelsChanged(), TEXMAP_CHANNEL);
    // Display only reads snapshots, so it reports no changed channel, while the two placing
    // operations report the texture-map channel.
    EXPECT_EQ(executor(nelcore::OP_DISPLAY_UVS, 0)->channelsChanged(), 0);
}

// Each case breaks two or more options at once, so the message that comes back shows which check
// runs first.
TEST_F(OpExecutorTest, PackChecksInOrder)
{
    struct CheckCaseT
    {
        const char* name;
        std::function<void(PackerOptionsT&)> set;
        const char* error;
    };
    const std::vector<CheckCaseT> cases = {
        {"device index equal to the device count", [](PackerOptionsT& o) { o.deviceIndex = 1; },
         "Could not find a packing device"},
        {"device index -1 before any other check",
         [](PackerOptionsT& o) { o.deviceIndex = -1; o.packingBoxCornerX2 = 0.0f; }, "Could not find a packing device"},
        {"pack to others on a non-square texture",
         [](PackerOptionsT& o) { o.selectionMode = 2; o.textureWidth = 2048; o.packingMode = 2; o.groupingMethod = 3; },
         "'Pack To Others' is not supported with the 'Adjust UV Map To Texture' option enabled when packing to a "
         "non-square texture"},
        {"similarity with pack to others before rotations",
         [](PackerOptionsT& o) { o.selectionMode = 2; o.packingMode = 2; o.groupingMethod = 3; o.rotationEnable = false; },
         "'Pack To Others' is not supported with grouping by similarity"},
        {"similarity without rotations",
         [](PackerOptionsT& o) { o.packingMode = 2; o.groupingMethod = 3; o.rotationEnable = false; o.prerotDisable = true; },
         "Island rotations must be enabled in order to group by similarity"},
        {"similarity with pre-rotation disabled",
         [](PackerOptionsT& o) { o.packingMode = 3; o.groupingMethod = 3; o.prerotDisable = true; },
         "'Pre-Rotation Disable' option must be off in order to group by similarity"},
        {"similarity rules only in group modes",
         [](PackerOptionsT& o) { o.packingMode = 1; o.groupingMethod = 3; o.rotationEnable = false; o.packingBoxCornerY2 = 0.01f; },
         "Packing box height must be larger than 0.050"},
        {"packing box width first",
         [](PackerOptionsT& o) { o.packingBoxCornerX2 = 0.0499f; o.packingBoxCornerY2 = 0.0f; o.textureWidth = 0; },
         "Packing box width must be larger than 0.050"},
        {"texture width 0", [](PackerOptionsT& o) { o.textureWidth = 0; },
         "Texture width and height must be greater than 0"},
        {"texture height negative", [](PackerOptionsT& o) { o.textureHeight = -1024; },
         "Texture width and height must be greater than 0"},
        {"pixel padding filling a narrow box",
         [](PackerOptionsT& o) {
             // The box is 0.05 × 128 = 6.4 pixels wide, and the height of 8192 comes from the
             // default box height; a padding of 4 leaves no usable width.
             o.pixelMargin = 1; o.pixelPadding = 4; o.textureWidth = 128; o.textureHeight = 8192;
             o.packingBoxCornerX2 = 0.05f;
         },
         "A Pixel Padding of 4 leaves no room in a packing box of 6.4 x 8192.0 texture pixels"},
        {"pixel padding filling a low box",
         [](PackerOptionsT& o) {
             // The box is 0.5 × 128 = 64 pixels high, and the width of 1024 comes from the default
             // texture width and box; a padding of 64 fills it.
             o.pixelMargin = 2; o.pixelPadding = 64; o.textureHeight = 128; o.packingBoxCornerY2 = 0.5f;
         },
         "A Pixel Padding of 64 leaves no room in a packing box of 1024.0 x 64.0 texture pixels"},
    };
    // The defaults are saved once and restored before every case, so one case's settings never
    // leak into the next.
    const PackerOptionsT defaults = options();
    for (const CheckCaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        options() = defaults;
        c.set(options());
        RecordsT records;
        records.push_back(makeSquareRecord());
        EXPECT_EQ(packError(records), c.error);
        // A failed check throws before any object is run, so the status stays NOT_RUN.
        EXPECT_EQ(records[0]->result.status, NOT_RUN);
    }
    // No failing check gets as far as creating an engine operation.
    EXPECT_EQ(counters().operationsMade, 0);
}

TEST_F(OpExecutorTest, EveryOpcodeChecksTheDeviceIndexAndKeepsItsOwnDeviceId)
{
    // Index 1 already equals the fixture's device count, since index 0 succeeds below.
    for (int index : {-1, 1, 1000})
    {
        options().deviceIndex = index;
        for (int opcode : {nelcore::OP_ALIGN_SIMILAR, nelcore::OP_DISPLAY_UVS})
        {
            RecordsT records;
            records.push_back(makeSquareRecord());
            auto run = executor(opcode, 0);
            EXPECT_EQ(errorOf([&] { run->execute(listOf(records)); }), "Could not find a packing device")
                << opcode << " " << index;
        }
    }
    EXPECT_EQ(counters().operationsMade, 0);

    options().deviceIndex = 0;
    RecordsT records;
    records.push_back(makeSquareRecord());
    auto align = executor(nelcore::OP_ALIGN_SIMILAR);
    align->execute(listOf(records));
    ASSERT_EQ(capturedInputs().size(), 1u);
    EXPECT_EQ(capturedInputs()[0].deviceId, "cpu");
    EXPECT_STREQ(align->input().m_pDeviceId, "cpu");
    // The input keeps its own copy of the device id and does not point into the mod's device list,
    // so that list can change without leaving the input with a stale pointer.
    EXPECT_NE(align->input().m_pDeviceId, m_Mod->devices()[0].id.c_str()) << "the executor's own copy";
    // Align Similar is sent with a rotation step of 90.
    EXPECT_EQ(capturedInputs()[0].input.m_RotationStep, 90);
    EXPECT_EQ(capturedInputs()[0].input.m_Opcode, nelcore::OP_ALIGN_SIMILAR);
}

TEST_F(OpExecutorTest, SourceAndTargetSnapshots)
{
    RecordsT records;
    records.push_back(makeSquareRecord());
    records.push_back(makeSquareRecord());
    records.push_back(makeSquareRecord());
    // Record 0 gets an aligned snapshot, so pack must read from it instead of from the original.
    records[0]->uvSnapshots[SNAPSHOT_ALIGNED] = std::make_unique<UvSnapshotT>(*makeSquareRecord(5, 5)->uvSnapshots[0]);
    for (auto& face : records[1]->uvSnapshots[SNAPSHOT_ORIGINAL]->faces)
    {
        face.hidden = true;
    }
    // All faces are hidden and the visible count is zero; record 2 has no faces at all. Both count
    // as having no UVs.
    records[1]->uvSnapshots[SNAPSHOT_ORIGINAL]->visibleFaceCount = 0;
    records[2]->uvSnapshots[SNAPSHOT_ORIGINAL]->faces.clear();

    auto pack = executor(nelcore::OP_PACK);
    pack->execute(listOf(records));
    EXPECT_EQ(records[0]->sourceIndex, SNAPSHOT_ALIGNED) << "aligned UVs are packed when there are any";
    EXPECT_EQ(records[0]->targetIndex, SNAPSHOT_PACKED);
    EXPECT_EQ(records[0]->result.status, nelcore::SUCCESS);
    ASSERT_TRUE(records[0]->uvSnapshots[SNAPSHOT_PACKED]);
    // The packed snapshot is built from the aligned source, not from the original.
    EXPECT_EQ(uvsOf(*records[0]->uvSnapshots[SNAPSHOT_PACKED]), uvsOf(*records[0]->uvSnapshots[SNAPSHOT_ALIGNED]));
    EXPECT_TRUE(records[0]->uvSnapshots[SNAPSHOT_ALIGNED]) << "the aligned snapshot stays";
    EXPECT_EQ(records[1]->result.status, nelcore::NO_UVS);
    EXPECT_EQ(records[2]->result.status, nelcore::NO_UVS);
    ASSERT_EQ(capturedInputs().size(), 1u);
    // Two faces are sent, the square of record 0 alone; records 1 and 2 never reach the engine.
    EXPECT_EQ(capturedInputs()[0].faces.size(), 2u) << "only the first object runs";

    resetEngine();
    records[1]->resetResult();
    auto align = executor(nelcore::OP_ALIGN_SIMILAR);
    // When no object of a run has UVs, no engine operation is created at all.
    align->execute({records[1].get()});
    EXPECT_EQ(records[1]->result.status, nelcore::NO_UVS);
    EXPECT_EQ(counters().operationsMade, 0) << "nothing left to run";
}

TEST_F(OpExecutorTest, DisplayNeedsOneAspectRatio)
{
    RecordsT records;
    records.push_back(makeSquareRecord());
    records.push_back(makeSquareRecord());
    for (const auto& record : records)
    {
        // Both records get packed snapshots with the same aspect ratio of 2, so the display run is
        // allowed.
        record->uvSnapshots[SNAPSHOT_PACKED] = std::make_unique<UvSnapshotT>(*record->uvSnapshots[0]);
        record->uvSnapshots[SNAPSHOT_PACKED]->aspectRatio = 2.0f;
    }
    auto display = executor(nelcore::OP_DISPLAY_UVS, SNAPSHOT_PACKED);
    display->execute(listOf(records));
    const auto captured = capturedInputs();
    ASSERT_EQ(captured.size(), 1u);
    const nelcore::NelOperationInputT& in = captured[0].input;
    EXPECT_EQ(in.m_Opcode, nelcore::OP_DISPLAY_UVS);
    EXPECT_FLOAT_EQ(in.m_AspectRatio, 2.0f);
    // The target box grows in u with the shared aspect ratio: a ratio of 2 gives a box 2 wide and
    // 1 high.
    EXPECT_TRUE(in.m_UseTargetBox);
    EXPECT_FLOAT_EQ(in.m_TargetBox[2], 2.0f);
    EXPECT_FLOAT_EQ(in.m_TargetBox[3], 1.0f);
    EXPECT_EQ(records[1]->result.status, nelcore::SUCCESS);
    EXPECT_EQ(records[0]->uvSnapshots[SNAPSHOT_ALIGNED], nullptr) << "display writes nothing";

    const std::string mixed =
        "Cannot display the UV maps together, because they were packed for textures of different proportions";
    // A ratio of 1 differs from 2. NaN compares unequal to every value, so it is treated as a
    // different proportion as well.
    for (float second : {1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        resetEngine();
        for (const auto& record : records)
        {
            record->resetResult();
        }
        records[1]->uvSnapshots[SNAPSHOT_PACKED]->aspectRatio = second;
        auto again = executor(nelcore::OP_DISPLAY_UVS, SNAPSHOT_PACKED);
        EXPECT_EQ(errorOf([&] { again->execute(listOf(records)); }), mixed);
        // The mismatch is found before any engine operation is created.
        EXPECT_EQ(counters().operationsMade, 0);
    }

    resetEngine();
    records[0]->resetResult();
    auto aligned = executor(nelcore::OP_DISPLAY_UVS, SNAPSHOT_ALIGNED);
    aligned->execute({records[0].get()});
    // The display source is the aligned snapshot, which record 0 does not have, so the status is
    // NO_UVS.
    EXPECT_EQ(records[0]->result.status, nelcore::NO_UVS) << "no aligned UVs to show";
}

TEST_F(OpExecutorTest, PlacementsReachEveryObjectOfTheRun)
{
    // Object 0: one square island (faces 0, 1). Object 1: two triangles, one island each (faces
    // 2 and 3 in the engine), sharing vertex 1.
    RecordsT records;
    records.push_back(makeSquareRecord());
    records.push_back(makeRecord({{0, 0}, {1, 0}, {0, 1}, {2, 0}, {2, 1}}, {{{0, 1, 2}}, {{1, 3, 4}}}));
    // Engine faces 2 and 3 belong to object 1, so islands 1 and 2 are object 1's triangles. Island
    // 2's shift is sent before island 1's.
    setScript(scriptOf({send([] { return progress(nelcore::INITIALIZATION); }), sendIslands({{0, 1}, {2}, {3}}),
                        sendShifts({{0, {10, 0}}, {2, {0, 20}}, {1, {0, 30}}}),
                        send([] { return counted<nelcore::NelBenchmarkMessageT>("CPU \xc3\xbc", 3u, 40u, 13u); }),
                        send([] { return progress(nelcore::DONE); })}));
    // The node's name becomes the benchmark's object name.
    INode* node = host().createNode(L"first", nullptr);
    records[0]->node = node;

    auto pack = executor(nelcore::OP_PACK);
    pack->execute(listOf(records));
    ASSERT_EQ(records[0]->result.status, nelcore::SUCCESS);
    EXPECT_EQ(pack->islandFaces(), (std::vector<std::vector<int>>{{0, 1}, {2}, {3}}));
    EXPECT_EQ(uvsOf(*records[0]->uvSnapshots[SNAPSHOT_PACKED]),
              (std::vector<std::pair<float, float>>{{10, 0}, {11, 0}, {10, 1}, {11, 1}}));
    // The shared vertex 1 is placed once, by island 2 (the first placement naming it), from its
    // source position.
    EXPECT_EQ(uvsOf(*records[1]->uvSnapshots[SNAPSHOT_PACKED]),
              (std::vector<std::pair<float, float>>{{0, 30}, {1, 20}, {0, 31}, {2, 20}, {2, 21}}));
    // The original snapshot is left alone: vertex 1 stays at (1, 0). Placements are read from the
    // source and written only to the target. That is why vertex 1 in the packed snapshot is (1, 0)
    // + (0, 20) = (1, 20), not (1, 30).
    EXPECT_EQ(uvsOf(*records[1]->uvSnapshots[SNAPSHOT_ORIGINAL])[1], (std::pair<float, float>{1, 0}));
    // The packed snapshot keeps the id of the snapshot it came from.
    EXPECT_EQ(records[1]->uvSnapshots[SNAPSHOT_PACKED]->id, records[1]->uvSnapshots[SNAPSHOT_ORIGINAL]->id);

    // A second run adds its benchmarks to those of the first.
    records[0]->resetResult();
    records[1]->resetResult();
    // The same executor is reused, so its benchmark list keeps the first run's entry and index 1
    // is this run's entry.
    pack->execute(listOf(records));
    ASSERT_EQ(pack->benchmarks().size(), 2u);
    // The benchmark's narrow device name comes back as this wide string.
    EXPECT_EQ(pack->benchmarks()[1].deviceName, L"CPU \u00fc");
    EXPECT_EQ(pack->benchmarks()[1].objectName, L"first");
    EXPECT_EQ(pack->benchmarks()[1].iterationCount, 3u);
    EXPECT_EQ(pack->benchmarks()[1].totalTime, 40u);
    EXPECT_EQ(pack->benchmarks()[1].avgTime, 13u);
    // Every message the fake engine made in both runs was destroyed.
    EXPECT_EQ(counters().messagesDestroyed, counters().messagesMade);
}

TEST_F(OpExecutorTest, StatusDecidesWhetherPlacementsApply)
{
    struct StatusCaseT
    {
        int engineResult;
        int status;
        bool applied;
    };
    const std::vector<StatusCaseT> cases = {{nelcore::SUCCESS, nelcore::SUCCESS, true},
                                            {nelcore::NO_SPACE, nelcore::NO_SPACE, true},
                                            {nelcore::CANCELLED, nelcore::CANCELLED, false},
                                            {nelcore::INVALID_ISLANDS, nelcore::INVALID_ISLANDS, false},
                                            {77, nelcore::GENERAL_ERROR, false}};
    for (const StatusCaseT& c : cases)
    {
        SCOPED_TRACE(c.engineResult);
        RecordsT records;
        records.push_back(makeSquareRecord());
        // A packed snapshot already exists with vertex 0 at u = 7. Placements that are applied
        // replace it with source u 0 + 3 = 3.
        records[0]->uvSnapshots[SNAPSHOT_PACKED] = std::make_unique<UvSnapshotT>(*makeSquareRecord(7, 7)->uvSnapshots[0]);
        setScript(scriptOf({sendIslands({{0, 1}}), sendShifts({{0, {3, 0}}})}, c.engineResult));
        auto pack = executor(nelcore::OP_PACK);
        pack->execute(listOf(records));
        EXPECT_EQ(records[0]->result.status, c.status);
        EXPECT_FLOAT_EQ(records[0]->uvSnapshots[SNAPSHOT_PACKED]->vertices[0].m_UvCoords[0], c.applied ? 3.0f : 7.0f);
    }
}

TEST_F(OpExecutorTest, PlacementOfAnUnknownIslandFailsTheRun)
{
    // Three kinds of bad island: index 4 beyond the list, island 1 with no faces, and island 1
    // naming face -5.
    const std::vector<std::vector<std::vector<int>>> islandLists = {{{0, 1}}, {{0, 1}, {}}, {{0, 1}, {-5}}};
    const std::vector<int> badIndex = {4, 1, 1};
    for (std::size_t i = 0; i < islandLists.size(); ++i)
    {
        SCOPED_TRACE(i);
        RecordsT records;
        records.push_back(makeSquareRecord());
        setScript(scriptOf({sendIslands(islandLists[i]), sendShifts({{0, {3, 0}}, {badIndex[i], {1, 1}}})}));
        auto pack = executor(nelcore::OP_PACK);
        pack->execute(listOf(records));
        // One bad placement fails the whole run. Even island 0's valid shift is dropped and no
        // packed snapshot is created.
        EXPECT_EQ(records[0]->result.status, nelcore::GENERAL_ERROR);
        EXPECT_EQ(records[0]->uvSnapshots[SNAPSHOT_PACKED], nullptr) << "nothing applied";
    }

    // Applied directly, such placements are skipped.
    auto record = makeSquareRecord();
    record->sourceIndex = SNAPSHOT_ORIGINAL;
    record->targetIndex = SNAPSHOT_ALIGNED;
    // This solution moves island 0 by (0, 2), as the expected UVs below show.
    const nelcore::NelIslandPackSolutionT up(0, 1.0f, 0.0f, {{0.0f, 0.0f}}, {{0.0f, 0.0f}}, 1.0f,
                                             {{0.0f, 2.0f}});
    auto shift = [&](int island) {
        nelcore::NelIslandPackSolutionT record = up;
        record.m_IslandIndex = island;
        return IslandTransformT{nelcore::PlacedIslandT(record), 1.0f, true};
    };
    // Islands -1 and 3 are out of range and island 1 has no faces, so only shift(0) moves
    // anything. Face 0 covers vertices 0 to 2, and vertex 3 keeps its source (1, 1). The aspect
    // ratio of 1.5 is stored on the target snapshot.
    record->applyPlacements({shift(-1), shift(3), shift(1), shift(0)}, {{0}, {}}, 1.5f);
    ASSERT_TRUE(record->uvSnapshots[SNAPSHOT_ALIGNED]);
    EXPECT_EQ(uvsOf(*record->uvSnapshots[SNAPSHOT_ALIGNED]),
              (std::vector<std::pair<float, float>>{{0, 2}, {1, 2}, {0, 3}, {1, 1}}));
    EXPECT_FLOAT_EQ(record->uvSnapshots[SNAPSHOT_ALIGNED]->aspectRatio, 1.5f);
}

TEST_F(OpExecutorTest, AreaIsInTheObjectsUvUnits)
{
    options().textureWidth = 2048;
    options().textureHeight = 1024;
    RecordsT records;
    records.push_back(makeSquareRecord());
    setScript(scriptOf({send([] { return area(0.5f); })}));
    auto pack = executor(nelcore::OP_PACK);
    pack->execute(listOf(records));
    // The engine's area is divided by the texture aspect ratio: 0.5 / (2048 / 1024) = 0.25.
    EXPECT_FLOAT_EQ(records[0]->result.area, 0.25f);
    EXPECT_FLOAT_EQ(records[0]->uvSnapshots[SNAPSHOT_PACKED]->aspectRatio, 2.0f);
}

} // namespace

namespace
{

TEST_F(OpExecutorTest, AlignSimilarWritesTheAlignedSnapshot)
{
    // With selection mode 1, only the selected face 0 is sent to the engine.
    options().selectionMode = 1;
    options().textureWidth = 2048; // not used by Align Similar: its placements keep aspect ratio 1
    options().similarityThreshold = 0.3f;
    RecordsT records;
    records.push_back(makeSquareRecord());
    records[0]->uvSnapshots[SNAPSHOT_ORIGINAL]->faces[0].selected = true;
    records[0]->uvSnapshots[SNAPSHOT_PACKED] = std::make_unique<UvSnapshotT>(*makeSquareRecord(7, 7)->uvSnapshots[0]);
    setScript(scriptOf({sendIslands({{0}}), sendShifts({{0, {0.5f, 0}}})}));
    auto align = executor(nelcore::OP_ALIGN_SIMILAR);
    align->execute(listOf(records));

    ASSERT_EQ(capturedInputs().size(), 1u);
    const fakeengine::CapturedInputT captured = capturedInputs()[0];
    EXPECT_EQ(captured.faces.size(), 1u) << "selected faces only";
    EXPECT_FLOAT_EQ(captured.input.m_SimilarityThreshold, 0.3f);
    // Align Similar is sent with a precision of 500 and no target box.
    EXPECT_EQ(captured.input.m_Precision, 500);
    EXPECT_FALSE(captured.input.m_UseTargetBox);
    EXPECT_EQ(records[0]->result.status, nelcore::SUCCESS);
    ASSERT_TRUE(records[0]->uvSnapshots[SNAPSHOT_ALIGNED]);
    // Island 0 is face 0, so vertices 0 to 2 move by 0.5 in u and vertex 3 stays at (1, 1).
    EXPECT_EQ(uvsOf(*records[0]->uvSnapshots[SNAPSHOT_ALIGNED]),
              (std::vector<std::pair<float, float>>{{0.5f, 0}, {1.5f, 0}, {0.5f, 1}, {1, 1}}));
    EXPECT_FLOAT_EQ(records[0]->uvSnapshots[SNAPSHOT_ALIGNED]->aspectRatio, 1.0f);
    EXPECT_FLOAT_EQ(records[0]->uvSnapshots[SNAPSHOT_PACKED]->vertices[0].m_UvCoords[0], 7.0f) << "packed UVs stay";
}

} // namespace
