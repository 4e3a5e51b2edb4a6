/*
 * Tests that NelOperationInputT::validate returns the text of the first check that fails, or null
 * when the record passes. It also tests that NelOperationT::entry refuses bad options with
 * GENERAL_ERROR, and that UvVertT hashing and equality behave as expected. Most tests start from
 * validRecord, change one or two fields, and compare the exact message, so the order of the checks
 * is part of what is tested. The UV tests point the record at local vectors, which must outlive
 * each validate call.
 */
#include <nelcore/codes.h>
#include <nelcore/operation.h>
#include <nelcore/operation_input.h>

#include "tests/engine/core/capturing_handler.h"
#include "uv_mesh_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace nelcore;

namespace
{

// Does nothing, so the null-handler check passes without the test receiving any messages.
void ignoreMessage(void*, NelMessageT*) {}

// Builds a baseline record that validates cleanly: defaults, plus an opcode that needs no device
// id, plus a handler. Each row can then show the effect of its own change alone.
NelOperationInputT validRecord()
{
    NelOperationInputT input;
    input.m_Opcode = OP_OVERLAP_CHECK;
    input.m_pMessageHandler = ignoreMessage;
    return input;
}

// A null result means valid. Mapping it to "valid" lets every expectation be a plain string
// compare, and avoids building a std::string from a null pointer.
std::string validateText(const NelOperationInputT& input)
{
    const char* text = input.validate();
    return text == nullptr ? "valid" : text;
}

// Keeps the indices exactly as given, including repeats and out-of-range values, so validation
// sees them unaltered.
UvFaceT face(int id, std::vector<int> indices)
{
    UvFaceT result(id);
    for (int index : indices)
    {
        result.m_VertIndices.pushBack(index);
    }
    return result;
}

} // namespace

TEST(NelOperationInputT, Defaults)
{
    NelOperationInputT input;
    EXPECT_EQ(input.m_pMessageHandler, nullptr);
    EXPECT_EQ(input.m_UvData.m_FaceCount, 0u);
    EXPECT_EQ(input.m_pDeviceId, nullptr);
    EXPECT_EQ(input.m_Precision, 500);
    EXPECT_FLOAT_EQ(input.m_Margin, 0.003f);
    EXPECT_EQ(input.m_PixelMarginTextureSize, 1024);
    EXPECT_EQ(input.m_RotationStep, 90);
    EXPECT_EQ(input.m_HeuristicSearchTime, -1);
    EXPECT_EQ(input.m_PixelMarginAdjustTime, 1);
    EXPECT_FLOAT_EQ(input.m_AspectRatio, 1.0f);
    EXPECT_EQ(input.m_TilesInRow, 1);
    EXPECT_EQ(input.m_TopoAnalysisLevel, 3);
    EXPECT_EQ(input.m_Opcode, -1);
    EXPECT_FALSE(input.m_UseTargetBox);
    // A default record fails on opcode -1 first. Only after the opcode is set does the null
    // handler become the reported fault.
    EXPECT_EQ(validateText(input), "Invalid value: m_Opcode");
    input.m_Opcode = OP_REPORT_VERSION;
    EXPECT_EQ(validateText(input), "Invalid value: m_pMessageHandler");
}

TEST(NelOperationInputT, OptionChecksInOrder)
{
    // The rows expect a NaN margin to be accepted, while an infinite or negative margin is
    // refused.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* what;
        std::function<void(NelOperationInputT&)> change;
        std::string expected;
    };
    // The paired rows mark boundaries: texture size 63 fails and 64 passes, rotation -1 passes and
    // -2 fails, compactness 1 passes and 1.5 fails.
    const std::vector<Row> rows = {
        {"precision 0", [](auto& in) { in.m_Precision = 0; }, "Invalid value: m_Precision"},
        {"margin NaN", [&](auto& in) { in.m_Margin = nan; }, "valid"},
        {"margin inf", [&](auto& in) { in.m_Margin = inf; }, "Invalid value: m_Margin"},
        {"margin negative", [](auto& in) { in.m_Margin = -0.001f; }, "Invalid value: m_Margin"},
        {"pixel margin", [](auto& in) { in.m_PixelMargin = -1; }, "Invalid value: m_PixelMargin"},
        {"pixel padding", [&](auto& in) { in.m_PixelPadding = inf; }, "Invalid value: m_PixelPadding"},
        {"texture 63", [](auto& in) { in.m_PixelMarginTextureSize = 63; }, "Invalid value: m_PixelMarginTextureSize"},
        {"texture 64", [](auto& in) { in.m_PixelMarginTextureSize = 64; }, "valid"},
        {"rotation -2", [](auto& in) { in.m_RotationStep = -2; }, "Invalid value: m_RotationStep"},
        {"rotation -1", [](auto& in) { in.m_RotationStep = -1; }, "valid"},
        {"heuristic -2", [](auto& in) { in.m_HeuristicSearchTime = -2; }, "Invalid value: m_HeuristicSearchTime"},
        {"max wait -1", [](auto& in) { in.m_HeuristicMaxWaitTime = -1; }, "Invalid value: m_HeuristicMaxWaitTime"},
        {"adjust 0", [](auto& in) { in.m_PixelMarginAdjustTime = 0; }, "Invalid value: m_PixelMarginAdjustTime"},
        {"compactness 1.5", [](auto& in) { in.m_GroupingCompactness = 1.5f; }, "Invalid value: m_GroupingCompactness"},
        {"compactness 1", [](auto& in) { in.m_GroupingCompactness = 1.0f; }, "valid"},
        {"similarity", [](auto& in) { in.m_SimilarityThreshold = -1; }, "Invalid value: m_SimilarityThreshold"},
        {"tile count", [](auto& in) { in.m_TileCount = -1; }, "Invalid value: m_TileCount"},
        {"tiles in row", [](auto& in) { in.m_TilesInRow = 0; }, "Invalid value: m_TilesInRow"},
        {"lock distance", [&](auto& in) { in.m_LockDistance = inf; }, "Invalid value: m_LockDistance"},
        {"threads", [](auto& in) { in.m_ThreadCount = -1; }, "Invalid value: m_ThreadCount"},
        {"opcode 9", [](auto& in) { in.m_Opcode = 9; }, "Invalid value: m_Opcode"},
        {"margin method", [](auto& in) { in.m_PixelMarginMethod = 2; }, "Invalid value: m_PixelMarginMethod"},
        {"margin method -1", [](auto& in) { in.m_PixelMarginMethod = -1; }, "Invalid value: m_PixelMarginMethod"},
        {"strategy", [](auto& in) { in.m_FixedScaleStrategy = 3; }, "Invalid value: m_FixedScaleStrategy"},
        {"packing mode", [](auto& in) { in.m_PackingMode = 4; }, "Invalid value: m_PackingMode"},
        {"grouping", [](auto& in) { in.m_GroupingMethod = 3; }, "Invalid value: m_GroupingMethod"},
        {"lock mode", [](auto& in) { in.m_LockOverlappingMode = 3; }, "Invalid value: m_LockOverlappingMode"},
        {"topology level", [](auto& in) { in.m_TopoAnalysisLevel = 4; }, "Invalid value: m_TopoAnalysisLevel"},
        {"no handler", [](auto& in) { in.m_pMessageHandler = nullptr; }, "Invalid value: m_pMessageHandler"},
        {"thin box",
         [](auto& in) {
             in.m_UseTargetBox = true;
             // Width 0.04 is below the 0.05 minimum, so the box-specific message comes back
             // instead of an "Invalid value" one.
             in.m_TargetBox = {{0.0f, 0.0f, 0.04f, 1.0f}};
         },
         "Both sides of the Target Box should not be smaller than 0.05"},
        {"reversed box",
         [](auto& in) {
             in.m_UseTargetBox = true;
             // This box lists its corners in reverse order, yet it is expected to validate. The
             // next row shows that an all-zero box is ignored while m_UseTargetBox stays false.
             in.m_TargetBox = {{1.0f, 1.0f, 0.0f, 0.0f}};
         },
         "valid"},
        {"thin box unused", [](auto& in) { in.m_TargetBox = {{0.0f, 0.0f, 0.0f, 0.0f}}; }, "valid"},
        {"pack without device", [](auto& in) { in.m_Opcode = OP_PACK; }, "Invalid value: m_pDeviceId"},
        {"pack with device",
         [](auto& in) {
             in.m_Opcode = OP_PACK;
             // OP_PACK needs a device id. The following row shows that OP_REPORT_VERSION does not.
             in.m_pDeviceId = "cpu";
         },
         "valid"},
        {"version without device", [](auto& in) { in.m_Opcode = OP_REPORT_VERSION; }, "valid"},
        // The first failing check wins.
        {"precision before opcode",
         [](auto& in) {
             in.m_Opcode = -1;
             // Both fields are bad, but precision is reported, so the precision check runs before
             // the opcode check.
             in.m_Precision = -5;
         },
         "Invalid value: m_Precision"},
        {"handler before device",
         [](auto& in) {
             in.m_Opcode = OP_PACK;
             // Handler and device id are both missing, and the handler is reported first.
             in.m_pMessageHandler = nullptr;
         },
         "Invalid value: m_pMessageHandler"},
    };
    for (const Row& row : rows)
    {
        // A fresh record for each row keeps one row's change from leaking into the next.
        NelOperationInputT input = validRecord();
        row.change(input);
        EXPECT_EQ(validateText(input), row.expected) << row.what;
    }
}

// Runs each bad option through entry on a real mesh, so a refusal has to come before packing
// starts, not just from validate called alone.
TEST(NelOperationInputT, EntryRefusesOptionsValidateRefusesBeforeTheBodyUsesThem)
{
    // Each of these once reached the pack body: an adjustment time of 0 never ended, the others
    // packed as if nothing were wrong.
    const std::vector<std::pair<const char*, std::function<void(NelOperationInputT&)>>> rows = {
        {"pixel margin with adjustment time 0",
         [](auto& in) {
             in.m_PixelMargin = 2.0f;
             in.m_PixelMarginAdjustTime = 0;
         }},
        {"rotation step -7", [](auto& in) { in.m_RotationStep = -7; }},
        {"fixed scale strategy 9", [](auto& in) { in.m_FixedScaleStrategy = 9; }},
        {"lock mode 9", [](auto& in) { in.m_LockOverlappingMode = 9; }},
        {"topology level -1", [](auto& in) { in.m_TopoAnalysisLevel = -1; }},
        {"precision 0", [](auto& in) { in.m_Precision = 0; }},
        {"target box of no width",
         [](auto& in) {
             in.m_UseTargetBox = true;
             in.m_TargetBox = {{0.5f, 0.0f, 0.5f, 1.0f}};
         }},
    };
    for (const auto& [what, change] : rows)
    {
        SCOPED_TRACE(what);
        nelcore::testing::UvMeshFixture mesh;
        // Gives the pack real UV data, so the option under test is the only thing wrong with the
        // record.
        mesh.addGrid(1, 1, 0, 0, 0.5f);
        CapturingHandler handler;
        NelOperationInputT input = handledRecord(OP_PACK, handler);
        // Set so the missing-device check cannot be what triggers the error.
        input.m_pDeviceId = "cpu";
        input.m_UvData = mesh.data();
        // Applied last, after mesh and device setup, so the row can override any field set above.
        change(input);
        NelOperationT operation(input);
        // Every row expects the same GENERAL_ERROR code, so this only proves that a refusal
        // happened, not which check caused it.
        EXPECT_EQ(operation.entry(), GENERAL_ERROR);
    }
}

TEST(NelOperationInputT, UvDataRulesInOrder)
{
    struct Row
    {
        const char* what;
        std::vector<std::vector<int>> faces;
        std::vector<int> ids;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"clean", {{0, 1, 2}, {2, 3, 0}}, {1, 2}, "valid"},
        {"two corners", {{0, 1}}, {1}, "UV face with less than 3 vertices encountered"},
        {"negative then out of range", {{0, -1, 9}}, {1}, "Vertex index less than 0 encountered in a UV face"},
        {"out of range", {{0, 1, 4}}, {1}, "Vertex index greater or equal m_VertCount encountered in a UV face"},
        {"repeat", {{0, 1, 0}}, {1}, "Duplicated vertices encountered in a UV face"},
        {"same id", {{0, 1, 2}, {1, 2, 3}}, {7, 7}, "Two UV faces with the same id encountered"},
        {"index fault before id fault", {{0, 1, 2}, {1, 2, -1}}, {7, 7},
         "Vertex index less than 0 encountered in a UV face"},
    };
    for (const Row& row : rows)
    {
        std::vector<UvFaceT> faces;
        for (std::size_t i = 0; i < row.faces.size(); ++i)
        {
            faces.push_back(face(row.ids[i], row.faces[i]));
        }
        // Four vertices, so indices 0 to 3 are valid and 4 fails the "greater or equal
        // m_VertCount" check.
        std::vector<UvVertT> verts(4);
        NelOperationInputT input = validRecord();
        input.m_UvData.m_FaceCount = faces.size();
        input.m_UvData.m_pFaceArray = faces.data();
        input.m_UvData.m_VertCount = verts.size();
        // These pointers refer to the local vectors, which stay alive and unresized through the
        // validate call below.
        input.m_UvData.m_pVertArray = verts.data();
        EXPECT_EQ(validateText(input), row.expected) << row.what;
    }
}

TEST(NelOperationInputT, UvDataArraysAndLongFaces)
{
    NelOperationInputT input = validRecord();
    // Zero faces with a null face array passes. A count of 1 with the same null array fails next.
    EXPECT_EQ(validateText(input), "valid");  // no faces and a null face array

    input.m_UvData.m_FaceCount = 1;
    EXPECT_EQ(validateText(input), "Invalid value: m_pFaceArray");

    std::vector<UvFaceT> faces;
    // The face count goes back to 0 so the face-array check passes and the null vertex array with
    // a count of 3 is what gets reported.
    input.m_UvData.m_FaceCount = 0;
    input.m_UvData.m_VertCount = 3;
    EXPECT_EQ(validateText(input), "Invalid value: m_pVertArray");

    // A long polygon whose repeat comes late is still found.
    std::vector<int> ring;
    // Indices 0 to 199 are all distinct and all below the vertex count of 200.
    for (int i = 0; i < 200; ++i)
    {
        ring.push_back(i);
    }
    std::vector<UvVertT> verts(200);
    input.m_UvData.m_VertCount = verts.size();
    input.m_UvData.m_pVertArray = verts.data();
    faces.push_back(face(1, ring));
    input.m_UvData.m_FaceCount = 1;
    input.m_UvData.m_pFaceArray = faces.data();
    EXPECT_EQ(validateText(input), "valid");
    // The repeat of 17 lands at position 200, far from its first use at position 17. The faces
    // vector is not resized, so m_pFaceArray still points at this face.
    faces[0].m_VertIndices.pushBack(17);
    EXPECT_EQ(validateText(input), "Duplicated vertices encountered in a UV face");
}

TEST(UvVertT, HashAndEqualityTreatSignedZerosAlike)
{
    UvVertT positive(0.0f, 0.5f);
    UvVertT negative(-0.0f, 0.5f);
    // Signed zeros must compare equal and hash alike. A different m_ControlId must make both
    // equality and these particular hashes differ.
    EXPECT_TRUE(UvVertEqualT()(positive, negative));
    EXPECT_EQ(UvVertHashT()(positive), UvVertHashT()(negative));

    UvVertT other(0.0f, 0.5f);
    other.m_ControlId = 3;
    EXPECT_FALSE(UvVertEqualT()(positive, other));
    EXPECT_NE(UvVertHashT()(positive), UvVertHashT()(other));

    UvVertT nan(std::nanf(""), 0.0f);
    // NaN fails equality even against itself.
    EXPECT_FALSE(UvVertEqualT()(nan, nan));
}

TEST(UvVertT, HashFollowsTheCombiningRule)
{
    // Worked by hand for id 0, u 0, v 0: each value hashes to the FNV-1a of four zero bytes.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 4; ++i)
    {
        // XOR with a zero byte leaves h unchanged, so each of the four bytes only multiplies by
        // the prime.
        h *= 0x100000001b3ull;
    }
    std::uint64_t seed = 0;
    for (int i = 0; i < 3; ++i)
    {
        // Folds three field hashes into the seed. Because id, u and v are all zero here, each one
        // contributes the same h.
        seed ^= h + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
    }
    // Relies on a default UvVertT having id 0 and zero coordinates, as in the worked case above.
    EXPECT_EQ(UvVertHashT()(UvVertT()), static_cast<std::size_t>(seed));
}
