// The engine input a Pack run sends, captured by the fake engine: option fields, the UV mesh
// with its offsets, selection flags, group ids, lock groups and 3D positions.
#include "executor_fixture.h"
#include "plugin/operation/grouping_helper.h"

#include <nelcore/codes.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

using namespace nelmora;
using fakeengine::CapturedInputT;

namespace
{

// Runs the Pack executor over in-memory records against the fake engine and reads back what that
// engine was handed. Tests set options through the fixture's modifier before a run and call
// resetEngine between runs, so the captures hold one run only.
class EngineInputTest : public ExecutorTest
{
protected:
    // Packs `records` with the fake engine answering SUCCESS at once; the captured input.
    CapturedInputT packCaptured(const std::vector<std::unique_ptr<NelModDataT>>& records)
    {
        // Several tests pack the same records more than once, so every record's result is cleared
        // before each run.
        for (const auto& record : records)
        {
            record->resetResult();
        }
        auto pack = executor(nelcore::OP_PACK);
        pack->execute(listOf(records));
        // Exactly one engine operation is expected per run. On any other count the test gets a
        // non-fatal failure and an empty capture, so the caller's checks fail instead of reading
        // an empty list.
        const auto captured = fakeengine::capturedInputs();
        if (captured.size() != 1)
        {
            ADD_FAILURE() << "operations made: " << captured.size();
            return CapturedInputT{};
        }
        return captured.front();
    }

    // The message of the std::runtime_error a Pack run over `records` throws; empty when none.
    std::string packError(const std::vector<std::unique_ptr<NelModDataT>>& records)
    {
        auto pack = executor(nelcore::OP_PACK);
        // Unlike packCaptured, this does not clear record results, so callers that reuse a packed
        // record clear it themselves first.
        try
        {
            pack->execute(listOf(records));
        }
        catch (const std::runtime_error& e)
        {
            // A refusal must come before any engine operation is made, so the counter is checked
            // only on the throwing path.
            EXPECT_EQ(fakeengine::counters().operationsMade, 0) << "the engine never starts after a refusal";
            return e.what();
        }
        // A run that completes without throwing also ends here, which is how a test asserts that
        // input is accepted.
        return "";
    }

    // One group id per face sent, in the order sent; faces the executor leaves out, such as hidden
    // ones or unselected ones in Selected UVs mode, have no entry.
    static std::vector<int> groupIds(const CapturedInputT& captured)
    {
        std::vector<int> ids;
        for (const nelcore::UvFaceT& face : captured.faces)
        {
            ids.push_back(face.m_GroupId);
        }
        return ids;
    }
};

// A one-record list holding makeSquareRecord's square with its lower-left corner at (x, y).
std::vector<std::unique_ptr<NelModDataT>> oneSquare(float x = 0.0f, float y = 0.0f)
{
    std::vector<std::unique_ptr<NelModDataT>> records;
    records.push_back(makeSquareRecord(x, y));
    return records;
}

// One row of the option table: a name for the trace, a change applied to fresh default options,
// and the checks on the engine input that this change must produce.
struct OptionCaseT
{
    const char* name;
    std::function<void(PackerOptionsT&)> set;
    std::function<void(const nelcore::NelOperationInputT&)> check;
};

// The expectations show each bound. Width 1 rises to 128, height 100000 falls to 8192 and the box
// corner 1e30 falls to 100. With the UV map adjusted to the texture, the box width sent is 100 ×
// 128 / 8192 = 1.5625.
TEST_F(EngineInputTest, OptionsOutOfRangeAreClampedWhenUsed)
{
    // Values a scene may hold as stored; the engine gets each within its option's range.
    host().setProcessorCount(6);
    fakeengine::reset(); // the engine answers the new modifier's query
    m_Mod = std::make_unique<NelModT>(); // takes the processor count
    // Clears what the new modifier's construction left in the fake engine, so the run below is the
    // only captured operation.
    resetEngine();
    PackerOptionsT& o = options();
    o.precision = 2000000000;
    o.threadCount = 1000000;
    o.margin = std::numeric_limits<float>::quiet_NaN();
    o.rotationStep = -7;
    o.textureWidth = 1;
    o.textureHeight = 100000;
    o.heuristicEnable = true;
    o.heuristicSearchTime = 1 << 30;
    o.heuristicMaxWaitTime = -5;
    o.packingMode = 1;
    o.tileCount = 5000;
    o.tilesInRow = 0;
    o.pixelMargin = 1 << 20;
    o.pixelMarginAdjustTime = 1 << 20;
    o.packingBoxCornerX2 = 1e30f;
    std::vector<std::unique_ptr<NelModDataT>> records;
    records.push_back(makeSquareRecord());

    const CapturedInputT captured = packCaptured(records);

    const nelcore::NelOperationInputT& in = captured.input;
    EXPECT_EQ(in.m_Precision, 10000);
    // The thread count is capped at the processor count set above, 6.
    EXPECT_EQ(in.m_ThreadCount, 6);
    EXPECT_EQ(in.m_Margin, 0.0f);
    EXPECT_EQ(in.m_RotationStep, 1);
    EXPECT_EQ(in.m_HeuristicSearchTime, 120);
    EXPECT_EQ(in.m_HeuristicMaxWaitTime, 0);
    EXPECT_EQ(in.m_TileCount, 100);
    EXPECT_EQ(in.m_TilesInRow, 1);
    EXPECT_EQ(in.m_PixelMargin, 64.0f);
    EXPECT_EQ(in.m_PixelMarginTextureSize, 8192);
    EXPECT_EQ(in.m_PixelMarginAdjustTime, 60);
    EXPECT_FLOAT_EQ(in.m_TargetBox[2], 100.0f * 128.0f / 8192.0f) << "the box in engine units";
    EXPECT_EQ(o.precision, 2000000000) << "the stored value stays as read";

    // A box beyond the range on one side is pressed flat by clamping, and refused as such.
    o.packingBoxCornerX1 = 200.0f;
    // Both X corners, 200 and 300, land on the same upper bound of 100, which leaves a width of 0.
    o.packingBoxCornerX2 = 300.0f;
    resetEngine();
    // The record was packed above, and packError does not clear results itself.
    records.front()->resetResult();
    // rfind from position 0 matches only at the start, so this checks the message's prefix.
    EXPECT_EQ(packError(records).rfind("Packing box width must be larger than", 0), 0u);
}

TEST_F(EngineInputTest, OptionsBecomeInputFields)
{
    const std::vector<OptionCaseT> cases = {
        {"defaults",
         [](PackerOptionsT&) {},
         [](const nelcore::NelOperationInputT& in) {
             EXPECT_EQ(in.m_Opcode, nelcore::OP_PACK);
             EXPECT_TRUE(in.m_UseTargetBox);
             EXPECT_FLOAT_EQ(in.m_TargetBox[2], 1.0f);
             EXPECT_FLOAT_EQ(in.m_AspectRatio, 1.0f);
             EXPECT_EQ(in.m_RotationStep, 90);
             // With the heuristic off, -1 is sent as the search time; the heuristic cases below
             // send 0 or more.
             EXPECT_EQ(in.m_HeuristicSearchTime, -1);
             EXPECT_EQ(in.m_GroupingMethod, 0);
             EXPECT_EQ(in.m_TileCount, 0);
             EXPECT_EQ(in.m_TilesInRow, 1);
             EXPECT_FALSE(in.m_PackToOthers);
             EXPECT_FALSE(in.m_SplitSelectedFaces);
             EXPECT_TRUE(in.m_ReportBenchmark);
             EXPECT_FALSE(in.m_ReportIntermediateSolutions);
             EXPECT_TRUE(in.m_RenderInvalidIslands);
             EXPECT_TRUE(in.m_RenderResult);
             EXPECT_TRUE(in.m_MultiDevice);
             EXPECT_EQ(in.m_TopoAnalysisLevel, 3);
             EXPECT_FLOAT_EQ(in.m_PixelMargin, 0.0f);
         }},
        {"2048x1024 adjusting the UV map",
         [](PackerOptionsT& o) { o.textureWidth = 2048; o.textureHeight = 1024; },
         [](const nelcore::NelOperationInputT& in) {
             EXPECT_FLOAT_EQ(in.m_TargetBox[0], 0.0f);
             EXPECT_FLOAT_EQ(in.m_TargetBox[1], 0.0f);
             // With the UV map adjusted, the box widens by width / height: 1 × 2048 / 1024 = 2.
             EXPECT_FLOAT_EQ(in.m_TargetBox[2], 2.0f);
             EXPECT_FLOAT_EQ(in.m_TargetBox[3], 1.0f);
             EXPECT_FLOAT_EQ(in.m_AspectRatio, 1.0f) << "the UVs are packed as they are into a wider box";
         }},
        {"2048x1024 not adjusting, moved box",
         [](PackerOptionsT& o) {
             o.textureWidth = 2048; o.textureHeight = 1024; o.adjustUvMapToTexture = false;
             o.packingBoxCornerX1 = 0.5f; o.packingBoxCornerY1 = 0.25f; o.packingBoxCornerX2 = 1.5f;
         },
         [](const nelcore::NelOperationInputT& in) {
             // Without adjusting, the aspect ratio 2048 / 1024 = 2 is sent and the box X corners
             // are multiplied by it, so 0.5 becomes 1 and 1.5 becomes 3. Y keeps 0.25 and the
             // default upper corner 1.
             EXPECT_FLOAT_EQ(in.m_AspectRatio, 2.0f);
             EXPECT_FLOAT_EQ(in.m_TargetBox[0], 1.0f);
             EXPECT_FLOAT_EQ(in.m_TargetBox[1], 0.25f);
             EXPECT_FLOAT_EQ(in.m_TargetBox[2], 3.0f);
             EXPECT_FLOAT_EQ(in.m_TargetBox[3], 1.0f);
         }},
        {"heuristic without time limit",
         [](PackerOptionsT& o) {
             o.heuristicEnable = true; o.heuristicSearchTime = 0; o.heuristicMaxWaitTime = 7; o.advancedHeuristic = true;
         },
         [](const nelcore::NelOperationInputT& in) {
             // A search time of 0 passes through as 0, unlike the -1 sent when the heuristic is
             // off.
             EXPECT_EQ(in.m_HeuristicSearchTime, 0);
             EXPECT_EQ(in.m_HeuristicMaxWaitTime, 7);
             EXPECT_TRUE(in.m_AdvancedHeuristic);
         }},
        {"heuristic with a negative time from a scene",
         [](PackerOptionsT& o) { o.heuristicEnable = true; o.heuristicSearchTime = -4; },
         [](const nelcore::NelOperationInputT& in) { EXPECT_EQ(in.m_HeuristicSearchTime, 0); }},
        {"heuristic off keeps its times unsent",
         [](PackerOptionsT& o) { o.heuristicSearchTime = 30; o.heuristicMaxWaitTime = 7; o.advancedHeuristic = true; },
         [](const nelcore::NelOperationInputT& in) {
             // The stored 30, 7 and true are all ignored while heuristicEnable is false.
             EXPECT_EQ(in.m_HeuristicSearchTime, -1);
             EXPECT_EQ(in.m_HeuristicMaxWaitTime, 0);
             EXPECT_FALSE(in.m_AdvancedHeuristic);
         }},
        {"groups to tiles by UDIM tile",
         [](PackerOptionsT& o) { o.packingMode = 3; o.groupingMethod = 4; o.tilesInRow = 7; o.tileCount = 5; },
         [](const nelcore::NelOperationInputT& in) {
             EXPECT_EQ(in.m_PackingMode, 3);
             // Option grouping method 4 arrives as engine method 1. The stored tile layout gives
             // way to 1000 tiles in a row and no tile count, which matches the group ids in
             // UdimTileGroupIds, where each unit of V adds 1000.
             EXPECT_EQ(in.m_GroupingMethod, 1);
             EXPECT_EQ(in.m_TilesInRow, 1000);
             EXPECT_EQ(in.m_TileCount, 0);
         }},
        {"tiles",
         [](PackerOptionsT& o) { o.packingMode = 1; o.tilesInRow = 7; o.tileCount = 5; },
         [](const nelcore::NelOperationInputT& in) {
             // In plain tile mode the grouping method stays 0 and the tile layout passes through
             // unchanged.
             EXPECT_EQ(in.m_GroupingMethod, 0);
             EXPECT_EQ(in.m_TilesInRow, 7);
             EXPECT_EQ(in.m_TileCount, 5);
         }},
        {"groups together by similarity",
         [](PackerOptionsT& o) {
             o.packingMode = 2; o.groupingMethod = 3; o.similarityThreshold = 0.25f; o.groupingCompactness = 0.75f;
         },
         [](const nelcore::NelOperationInputT& in) {
             // Option grouping method 3 arrives as engine method 2, with its threshold and
             // compactness as stored.
             EXPECT_EQ(in.m_GroupingMethod, 2);
             EXPECT_FLOAT_EQ(in.m_SimilarityThreshold, 0.25f);
             EXPECT_FLOAT_EQ(in.m_GroupingCompactness, 0.75f);
         }},
        {"pixel margin, fixed scale, lock distance, no rotation",
         [](PackerOptionsT& o) {
             o.pixelMargin = 4; o.pixelPadding = 2; o.textureHeight = 512; o.textureWidth = 512; o.pixelMarginMethod = 1;
             o.pixelMarginAdjustTime = 9; o.fixedScale = true; o.fixedScaleStrategy = 2; o.lockOverlappingMode = 1;
             o.lockDistance = 0.05f; o.rotationEnable = false; o.threadCount = 3;
         },
         [](const nelcore::NelOperationInputT& in) {
             EXPECT_FLOAT_EQ(in.m_PixelMargin, 4.0f);
             EXPECT_FLOAT_EQ(in.m_PixelPadding, 2.0f);
             // The pixel margin texture size follows the 512 × 512 texture.
             EXPECT_EQ(in.m_PixelMarginTextureSize, 512);
             EXPECT_EQ(in.m_PixelMarginMethod, 1);
             EXPECT_EQ(in.m_PixelMarginAdjustTime, 9);
             EXPECT_TRUE(in.m_FixedScale);
             EXPECT_EQ(in.m_FixedScaleStrategy, 2);
             EXPECT_EQ(in.m_LockOverlappingMode, 1);
             EXPECT_FLOAT_EQ(in.m_LockDistance, 0.05f);
             // rotationEnable false is sent as a rotation step of -1.
             EXPECT_EQ(in.m_RotationStep, -1);
             EXPECT_EQ(in.m_ThreadCount, 3);
         }},
    };
    // A copy of the fixture's options, restored before each case so that no case's changes reach
    // the next.
    const PackerOptionsT defaults = options();
    for (const OptionCaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        options() = defaults;
        c.set(options());
        // Each case must start from an empty capture for packCaptured's one-operation check.
        resetEngine();
        const CapturedInputT captured = packCaptured(oneSquare());
        // Every case runs on the CPU device.
        EXPECT_EQ(captured.deviceId, "cpu");
        c.check(captured.input);
    }
}

TEST_F(EngineInputTest, ObjectsAreConcatenatedWithOffsets)
{
    std::vector<std::pair<float, float>> ten(10, {0.5f, 0.5f});
    std::vector<std::pair<float, float>> twenty(20, {0.25f, 0.25f});
    std::vector<std::unique_ptr<NelModDataT>> records;
    // Object one has 10 UVs and three faces; the middle one is hidden, its fields read as corners,
    // selected, hidden.
    records.push_back(makeRecord(ten, {{{0, 1, 2}}, {{3, 4, 5}, false, true}, {{6, 7, 8}}}));
    records.push_back(makeRecord(twenty, {{{0, 1, 2}}, {{17, 18, 19}}}));
    const CapturedInputT captured = packCaptured(records);

    ASSERT_EQ(captured.vertices.size(), 30u) << "every vertex is sent, also those of the hidden face";
    // m_ControlId carries the vertex offset of the vertex's object: 0 up to vertex 9, and 10 from
    // vertex 10 on.
    EXPECT_EQ(captured.vertices[9].m_ControlId, 0);
    EXPECT_EQ(captured.vertices[10].m_ControlId, 10);
    EXPECT_EQ(captured.vertices[29].m_ControlId, 10);
    ASSERT_EQ(captured.faces.size(), 4u) << "the hidden face is left out";
    // Face ids keep the UV face indices, so the hidden face 1 leaves a gap and the first object
    // sends ids 0 and 2.
    EXPECT_EQ(captured.faces[1].m_FaceId, 2);
    EXPECT_EQ(captured.faces[2].m_FaceId, 3) << "the second object's face ids start at the first's face count";
    EXPECT_EQ(captured.faces[3].m_FaceId, 4);
    // Corners are shifted by the vertex offset, so the second object's face {17, 18, 19} becomes
    // {27, 28, 29}.
    EXPECT_EQ(std::vector<int>(captured.faces[3].m_VertIndices.begin(), captured.faces[3].m_VertIndices.end()),
              (std::vector<int>{27, 28, 29}));
    // The offsets used are also stored on the record: 10 vertices and 3 faces, the hidden one
    // counted, come before it.
    EXPECT_EQ(records[1]->vertexOffset, 10);
    EXPECT_EQ(records[1]->faceOffset, 3);
}

TEST_F(EngineInputTest, SelectionModes)
{
    const std::vector<std::pair<float, float>> uvs(6, {0.5f, 0.5f});
    // Face 1 is the only selected face.
    const std::vector<FaceSpecT> faces = {{{0, 1, 2}}, {{1, 2, 3}, true}, {{2, 3, 4}}, {{3, 4, 5}}};

    options().selectionMode = 2; // Pack To Others, allowed on a square texture
    std::vector<std::unique_ptr<NelModDataT>> records;
    records.push_back(makeRecord(uvs, faces));
    CapturedInputT captured = packCaptured(records);
    ASSERT_EQ(captured.faces.size(), 4u);
    std::vector<int> flags;
    for (const nelcore::UvFaceT& face : captured.faces)
    {
        flags.push_back(face.m_InputFlags);
    }
    // Pack To Others sends every visible face, and only the selected one carries flag 1.
    EXPECT_EQ(flags, (std::vector<int>{0, 1, 0, 0}));
    EXPECT_TRUE(captured.input.m_PackToOthers);
    EXPECT_TRUE(captured.input.m_SplitSelectedFaces);

    resetEngine();
    options().selectionMode = 1; // Selected UVs
    captured = packCaptured(records);
    // In Selected UVs mode only face 1 is sent, and without the flag.
    ASSERT_EQ(captured.faces.size(), 1u);
    EXPECT_EQ(captured.faces[0].m_FaceId, 1);
    EXPECT_EQ(captured.faces[0].m_InputFlags, 0);

    resetEngine();
    // Adds a second object with no selected face and unselects record 0's only selected face, so
    // no object has a selection.
    records.push_back(makeRecord(uvs, {{{0, 1, 2}}}));
    records[0]->uvSnapshots[SNAPSHOT_ORIGINAL]->faces[1].selected = false;
    // Only record 0 was packed before, so only its result needs clearing.
    records[0]->resetResult();
    auto pack = executor(nelcore::OP_PACK);
    pack->execute(listOf(records));
    // With no selection anywhere, no engine operation is made and every record gets
    // NO_SELECTED_UVS instead of an exception.
    EXPECT_EQ(fakeengine::counters().operationsMade, 0);
    EXPECT_EQ(records[0]->result.status, nelcore::NO_SELECTED_UVS);
    EXPECT_EQ(records[1]->result.status, nelcore::NO_SELECTED_UVS);
}

TEST_F(EngineInputTest, GroupIdsByObjectMeshPartAndMaterialId)
{
    options().packingMode = 2;
    std::vector<std::unique_ptr<NelModDataT>> records;
    const std::vector<std::pair<float, float>> uvs(9, {0.5f, 0.5f});
    // Two mesh parts, then three (faces sharing a vertex join one part).
    records.push_back(makeRecord(uvs, {{{0, 1, 2}, false, false, 3}, {{3, 4, 5}, false, false, 1}, {{2, 6, 7}}}));
    records.push_back(makeRecord(uvs, {{{0, 1, 2}}, {{3, 4, 5}}, {{6, 7, 8}, false, false, 8}}));
    records.push_back(makeSquareRecord());

    options().groupingMethod = 1;
    // Method 1 gives one id per object, in order: three faces of object 0, three of object 1 and
    // two of the square.
    EXPECT_EQ(groupIds(packCaptured(records)), (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2}));
    resetEngine();
    options().groupingMethod = 2;
    // Method 2 gives one id per connected mesh part. Faces {0,1,2} and {2,6,7} share vertex 2 and
    // take 0, while {3,4,5} takes 1. Object 1's three disjoint faces take 2, 3 and 4, and the
    // square's two faces share an edge and take 5.
    EXPECT_EQ(groupIds(packCaptured(records)), (std::vector<int>{0, 1, 0, 2, 3, 4, 5, 5}));
    resetEngine();
    options().groupingMethod = 5;
    // Method 5 sends each face's material id unchanged, with 0 where none was set: 3, 1, 0, then
    // 0, 0, 8, then 0, 0.
    EXPECT_EQ(groupIds(packCaptured(records)), (std::vector<int>{3, 1, 0, 0, 0, 8, 0, 0}));
}

TEST_F(EngineInputTest, GroupIdsByMaterial)
{
    options().packingMode = 3;
    options().groupingMethod = 0;
    Mtl* brick = host().createMaterial(L"brick");
    // Four sub-material slots, of which only 0 and 2 are filled below.
    Mtl* multi = host().createMaterial(L"multi", 4);
    Mtl* glass = host().createMaterial(L"glass");
    multi->SetSubMtl(0, glass);
    multi->SetSubMtl(2, brick);
    INode* plain = host().createNode(L"plain", nullptr);
    INode* mixed = host().createNode(L"mixed", nullptr);
    INode* bare = host().createNode(L"bare", nullptr);
    plain->SetMtl(brick);
    mixed->SetMtl(multi);

    std::vector<std::unique_ptr<NelModDataT>> records;
    const std::vector<std::pair<float, float>> uvs(3, {0.5f, 0.5f});
    records.push_back(makeRecord(uvs, {{{0, 1, 2}}}));
    // Sub-material 0 (glass), 2 (brick), 1 (empty slot) and 6 (beyond the 4 slots).
    records.push_back(makeRecord(uvs, {{{0, 1, 2}, false, false, 0},
                                       {{0, 1, 2}, false, false, 2},
                                       {{0, 1, 2}, false, false, 1},
                                       {{0, 1, 2}, false, false, 6}}));
    records.push_back(makeRecord(uvs, {{{0, 1, 2}}}));
    // The node with no material, the empty slot 1 and the out-of-range slot 6 all share one id.
    // Brick keeps id 0 whether it comes from a node or from slot 2 of the multi-material.
    records[0]->node = plain;
    records[1]->node = mixed;
    records[2]->node = bare;
    // brick 0, glass 1, no material 2 (first needed by the empty slot).
    EXPECT_EQ(groupIds(packCaptured(records)), (std::vector<int>{0, 1, 0, 2, 2, 2}));
}

TEST_F(EngineInputTest, UdimTileGroupIds)
{
    options().packingMode = 3;
    options().groupingMethod = 4;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One probe point per case: the id is checked when error is null, and the message otherwise.
    struct TileCaseT
    {
        float u;
        float v;
        int id;            // when accepted
        const char* error; // when refused
    };
    const std::vector<TileCaseT> cases = {
        {2.5f, 1.2f, 1002, nullptr},
        {0.0f, 0.0f, 0, nullptr},
        {1000.0f, 0.5f, 1000, nullptr},
        {1000.5f, 0.5f, 0, "Grouping method 'UDIM Tile' requires all UV X coordinates to be lower than 1000"},
        {-0.1f, 0.5f, 0, "Grouping method 'UDIM Tile' requires all UV coordinates to be greater than 0"},
        {0.5f, -3.0f, 0, "Grouping method 'UDIM Tile' requires all UV coordinates to be greater than 0"},
        {nan, 0.5f, 0, "Grouping method 'UDIM Tile' requires all UV coordinates to be greater than 0"},
        {0.5f, nan, 0, "Grouping method 'UDIM Tile' requires all UV coordinates to be greater than 0"},
        {0.5f, 3.0e9f, 0, "Grouping method 'UDIM Tile' requires all UV Y coordinates to be lower than 2000000"},
        {0.5f, std::numeric_limits<float>::infinity(), 0,
         "Grouping method 'UDIM Tile' requires all UV Y coordinates to be lower than 2000000"},
    };
    for (const TileCaseT& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.u) + ", " + std::to_string(c.v));
        resetEngine();
        auto records = oneSquare();
        // The expected ids match floor(u) + 1000 × floor(v) at each face's first corner. Face
        // {0,1,2} starts at the probe, so (2.5, 1.2) gives 2 + 1000 = 1002.
        records[0]->uvSnapshots[SNAPSHOT_ORIGINAL]->vertices[0] = nelcore::UvVertT(c.u, c.v);
        // Face {2,1,3} starts at vertex 2, moved from (0, 1) to (0.5, 0.5) so that its expected id
        // stays 0 in every accepted case.
        records[0]->uvSnapshots[SNAPSHOT_ORIGINAL]->vertices[2] = nelcore::UvVertT(0.5f, 0.5f);
        if (c.error != nullptr)
        {
            // A coordinate outside the bounds refuses the whole run before the engine starts.
            EXPECT_EQ(packError(records), c.error);
        }
        else
        {
            EXPECT_EQ(groupIds(packCaptured(records)), (std::vector<int>{c.id, 0}));
        }
    }

    // Faces that stay in place are not grouped, whatever their coordinates.
    resetEngine();
    // In Pack To Others, the unselected face 0 keeps its place.
    options().selectionMode = 2;
    // Every corner of a square at (-5, -5) lies below 0, which the UDIM checks refuse for grouped
    // faces.
    auto records = oneSquare(-5.0f, -5.0f);
    records[0]->uvSnapshots[SNAPSHOT_ORIGINAL]->vertices[2] = nelcore::UvVertT(3.5f, 2.5f);
    records[0]->uvSnapshots[SNAPSHOT_ORIGINAL]->faces[1].selected = true;
    // The staying face gets -1. Face 1 starts at (3.5, 2.5), which gives 3 + 2000 = 2003.
    EXPECT_EQ(groupIds(packCaptured(records)), (std::vector<int>{-1, 2003}));
}

TEST_F(EngineInputTest, GroupingHelperFactory)
{
    for (int method : {0, 1, 2, 4, 5})
    {
        // Each of these five method numbers yields a helper.
        EXPECT_NE(createGroupingHelper(method), nullptr);
    }
    for (int method : {3, 6, -1})
    {
        try
        {
            createGroupingHelper(method);
            // This is reached only when no exception is thrown, and it reports the method number.
            ADD_FAILURE() << method;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Unsupported grouping method provided");
        }
    }
}

TEST_F(EngineInputTest, PositionsAndLockGroupsFromTheMesh)
{
    // Both flags make the executor read the mesh snapshot: corner positions for normalisation, and
    // material ids as lock groups.
    options().normalizeIslands = true;
    options().lockIslandsByMaterialId = true;
    std::vector<std::unique_ptr<NelModDataT>> records;
    const std::vector<std::pair<float, float>> uvs(6, {0.5f, 0.5f});
    records.push_back(makeRecord(uvs, {{{0, 1, 2}, false, false, 4}, {{3, 4, 5}, false, true}}));
    records.push_back(makeRecord(uvs, {{{0, 1, 2}, false, false, 9}}));
    // The mesh corners differ from the UV corners: positions follow the mesh face.
    records[1]->meshSnapshot->faces[0].vertIndices = {5, 4, 3};

    const CapturedInputT captured = packCaptured(records);
    EXPECT_TRUE(captured.input.m_NormalizeIslands);
    EXPECT_TRUE(captured.input.m_UseFaceLockGroup);
    ASSERT_EQ(captured.faces.size(), 2u);
    // Lock group ids are the faces' material ids, 4 and 9; the hidden face sends none.
    EXPECT_EQ(captured.faces[0].m_LockGroupId, 4);
    EXPECT_EQ(captured.faces[1].m_LockGroupId, 9);
    const auto position = [&](int v) {
        const auto& p = captured.vertices[static_cast<std::size_t>(v)].m_Vert3dCoords;
        return std::vector<float>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(position(1), (std::vector<float>{1, 2, 3}));
    // Mesh vertex i sits at (i, 2i, 3i), and record 1's vertices start at 6. Its mesh face {5, 4,
    // 3} pairs UV corners 0, 1, 2 with mesh vertices 5, 4, 3, so UV vertex 6 gets (5, 10, 15) and
    // UV vertex 8 gets (3, 6, 9).
    EXPECT_EQ(position(6), (std::vector<float>{5, 10, 15}));
    EXPECT_EQ(position(8), (std::vector<float>{3, 6, 9}));
    EXPECT_EQ(position(4), (std::vector<float>{0, 0, 0})) << "a vertex of the hidden face only";
}

TEST_F(EngineInputTest, MeshDataThatDoesNotFitIsRefused)
{
    // Every refusal below carries this one message.
    const std::string refused = "Data required for grouping not valid";
    auto records = oneSquare();
    records[0]->meshSnapshot->faces.pop_back();
    EXPECT_EQ(packError(records), refused) << "face counts differ";

    records = oneSquare();
    records[0]->meshSnapshot.reset();
    EXPECT_EQ(packError(records), refused) << "no mesh snapshot";

    // The two corner checks below apply only with normalisation on. The option stays set for the
    // records rebuilt after it.
    options().normalizeIslands = true;
    records = oneSquare();
    records[0]->meshSnapshot->faces[1].vertIndices = {2, 1};
    EXPECT_EQ(packError(records), refused) << "a mesh face with fewer corners than its UV face";

    records = oneSquare();
    records[0]->meshSnapshot->faces[1].vertIndices = {2, 1, 40};
    EXPECT_EQ(packError(records), refused) << "a corner beyond the mesh vertices";

    // Turned off again for the same short face that was refused above.
    options().normalizeIslands = false;
    records = oneSquare();
    records[0]->meshSnapshot->faces[1].vertIndices = {2, 1};
    EXPECT_EQ(packError(records), "") << "without normalisation the corners are not read";
}

} // namespace
