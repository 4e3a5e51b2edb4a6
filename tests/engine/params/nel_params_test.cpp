/*
 * Tests how operation input becomes parameters. A table of cases checks the fields NelParamsPack
 * derives (scan step, pixel margin and padding in UV units, adaptive scale, box limit, compactness
 * weights and packing box), and one test checks that plain options are copied unchanged.
 * createOperationParams must map opcodes 0 to 8 to their parameter class, need-flags and
 * OperationContextT callback and reject every other opcode with a runtime error. checkDevice must
 * accept or refuse each device and packing-mode pair, returning false or throwing with the
 * expected failure code.
 */
#include "engine/devices/device_desc.h"
#include "engine/operation/operation_context.h"
#include "engine/operation/operation_params.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

using namespace nelcore;

namespace
{

// The opcode is set before setUp runs, so a case could still change it; the parameters are built
// from the input as setUp leaves it.
NelParamsPack makeParams(const std::function<void(NelOperationInputT&)>& setUp)
{
    NelOperationInputT input;
    input.m_Opcode = OP_PACK;
    setUp(input);
    return NelParamsPack(input);
}

// One derived-fields case: a name for the trace, the input changes, and the value each derived
// field must then hold.
struct DerivedCase
{
    const char* name;
    std::function<void(NelOperationInputT&)> setUp;
    float scanStep;
    float pixelMarginUv;
    float pixelPaddingUv;
    bool adaptiveScale;
    bool limitToBox;
    float weight1;
    float weight2;
    BoxT box;
};

// Packing box expected whenever no target box is in use.
constexpr BoxT kUnitSquare{0.0, 0.0, 1.0, 1.0};

} // namespace

TEST(NelParams, DerivedFields)
{
    // Expected pixel margin for the NaN case; it is compared with isnan, since NaN never equals
    // itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<DerivedCase> cases = {
        {"defaults", [](NelOperationInputT&) {}, 0.002f, 0.0f, 0.0f, false, false, 0.0f, 0.0f, kUnitSquare},
        {"pixel margin in mode 0 with method 0 keeps step 1",
         [](NelOperationInputT& in) {
             in.m_PixelMargin = 4.0f;
             in.m_PixelPadding = 2.0f;
         },
         0.002f, 0.00390625f, 0.001953125f, false, false, 0.0f, 0.0f, kUnitSquare},
        {"pixel margin with the iterative method",
         [](NelOperationInputT& in) {
             in.m_PixelMargin = 4.0f;
             in.m_PixelMarginMethod = 1;
         },
         0.002f, 0.00390625f, 0.0f, true, true, 0.0f, 0.0f, kUnitSquare},
        {"pixel margin in mode 2, compactness 0.5",
         [](NelOperationInputT& in) {
             in.m_PackingMode = 2;
             in.m_PixelMargin = 4.0f;
             in.m_GroupingCompactness = 0.5f;
         },
         0.002f, 0.00390625f, 0.0f, true, true, 2000000.5f, 100.0f, kUnitSquare},
        {"NaN pixel margin in mode 2 is not above 0",
         [](NelOperationInputT& in) {
             in.m_PackingMode = 2;
             in.m_PixelMargin = std::numeric_limits<float>::quiet_NaN();
         },
         0.002f, nan, 0.0f, false, false, 1.0f, 100.0f, kUnitSquare},
        {"compactness outside mode 2",
         [](NelOperationInputT& in) {
             in.m_PackingMode = 3;
             in.m_GroupingCompactness = 0.5f;
         },
         0.002f, 0.0f, 0.0f, false, false, 0.0f, 0.0f, kUnitSquare},
        {"pack to others", [](NelOperationInputT& in) { in.m_PackToOthers = true; }, 0.002f, 0.0f, 0.0f, true,
         true, 0.0f, 0.0f, kUnitSquare},
        {"pack to others with fixed scale",
         [](NelOperationInputT& in) {
             in.m_PackToOthers = true;
             in.m_FixedScale = true;
         },
         0.002f, 0.0f, 0.0f, false, true, 0.0f, 0.0f, kUnitSquare},
        {"fixed scale beats the pixel margin",
         [](NelOperationInputT& in) {
             in.m_FixedScale = true;
             in.m_PixelMargin = 4.0f;
             in.m_PixelMarginMethod = 1;
         },
         0.002f, 0.00390625f, 0.0f, false, true, 0.0f, 0.0f, kUnitSquare},
        {"one tile", [](NelOperationInputT& in) {
             in.m_PackingMode = 1;
             in.m_TileCount = 1;
         },
         0.002f, 0.0f, 0.0f, false, false, 0.0f, 0.0f, kUnitSquare},
        {"tiles without a count", [](NelOperationInputT& in) { in.m_PackingMode = 1; }, 0.002f, 0.0f, 0.0f, true,
         true, 0.0f, 0.0f, kUnitSquare},
        {"precision 3 divides in double precision", [](NelOperationInputT& in) { in.m_Precision = 3; },
         static_cast<float>(1.0 / 3.0), 0.0f, 0.0f, false, false, 0.0f, 0.0f, kUnitSquare},
        {"target box from swapped corners",
         [](NelOperationInputT& in) {
             // Corners are given as max then min; the expected box is normalized, and its values
             // are the float corners widened to double, since 0.2f is not exactly 0.2 and the
             // comparison is exact.
             in.m_UseTargetBox = true;
             in.m_TargetBox = {{0.8f, 0.9f, 0.2f, 0.1f}};
         },
         0.002f, 0.0f, 0.0f, false, false, 0.0f, 0.0f,
         BoxT{double(0.2f), double(0.1f), double(0.8f), double(0.9f)}},
        {"target box corners ignored when unused",
         [](NelOperationInputT& in) { in.m_TargetBox = {{0.8f, 0.9f, 0.2f, 0.1f}}; }, 0.002f, 0.0f, 0.0f, false,
         false, 0.0f, 0.0f, kUnitSquare},
    };
    for (const DerivedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NelParamsPack params = makeParams(c.setUp);
        // Exact float comparison, so expected values must match bit for bit; precision 3 therefore
        // expects 1.0 / 3.0 divided in double and only then rounded to float.
        EXPECT_EQ(params.m_ScanStep, c.scanStep);
        if (std::isnan(c.pixelMarginUv))
            EXPECT_TRUE(std::isnan(params.m_PixelMarginUv));
        else
            EXPECT_EQ(params.m_PixelMarginUv, c.pixelMarginUv);
        EXPECT_EQ(params.m_PixelPaddingUv, c.pixelPaddingUv);
        EXPECT_EQ(params.m_AdaptiveScale, c.adaptiveScale);
        EXPECT_EQ(params.m_LimitToBox, c.limitToBox);
        EXPECT_EQ(params.m_CompactnessWeight1, c.weight1);
        EXPECT_EQ(params.m_CompactnessWeight2, c.weight2);
        EXPECT_EQ(params.m_PackingBox.m_MinX, c.box.m_MinX);
        EXPECT_EQ(params.m_PackingBox.m_MinY, c.box.m_MinY);
        EXPECT_EQ(params.m_PackingBox.m_MaxX, c.box.m_MaxX);
        EXPECT_EQ(params.m_PackingBox.m_MaxY, c.box.m_MaxY);
    }
}

// Options are set to values unlike their defaults, so a field that was not copied would show up as
// a mismatch.
TEST(NelParams, CopiesEveryOptionUnchanged)
{
    const char* deviceId = "cuda3";
    NelOperationInputT in;
    in.m_Opcode = OP_PACK;
    // EXPECT_EQ on const char* compares addresses, so the params must hold the very same pointer,
    // not a copy of the text.
    in.m_pDeviceId = deviceId;
    in.m_AspectRatio = 1.5f;
    in.m_SplitSelectedFaces = true;
    in.m_NormalizeIslands = true;
    in.m_Margin = 0.25f;
    in.m_PixelMarginMethod = 1;
    in.m_PixelMarginAdjustTime = 7;
    in.m_FixedScaleStrategy = 2;
    in.m_RotationStep = 45;
    in.m_PreRotationDisable = true;
    in.m_UseFaceRotationStep = true;
    in.m_HeuristicSearchTime = 11;
    in.m_HeuristicMaxWaitTime = 13;
    in.m_AdvancedHeuristic = true;
    in.m_PackingMode = 3;
    in.m_TilesInRow = 17;
    in.m_GroupingMethod = 2;
    in.m_SimilarityThreshold = 0.75f;
    in.m_LockOverlappingMode = 2;
    in.m_LockDistance = 0.125f;
    in.m_UseFaceLockGroup = true;
    in.m_MultiDevice = true;
    in.m_TileCount = 19;
    in.m_FixedScale = true;
    in.m_PackToOthers = true;

    const NelParamsPack p(in);
    EXPECT_EQ(p.m_Opcode, OP_PACK);
    EXPECT_EQ(p.m_pDeviceId, deviceId);
    EXPECT_EQ(p.m_AspectRatio, 1.5f);
    EXPECT_TRUE(p.m_SplitSelectedFaces);
    EXPECT_TRUE(p.m_NormalizeIslands);
    EXPECT_EQ(p.m_Margin, 0.25f);
    EXPECT_EQ(p.m_PixelMarginMethod, 1);
    EXPECT_EQ(p.m_PixelMarginAdjustTime, 7);
    EXPECT_TRUE(p.m_FixedScale);
    EXPECT_EQ(p.m_FixedScaleStrategy, 2);
    EXPECT_EQ(p.m_RotationStep, 45);
    EXPECT_TRUE(p.m_PreRotationDisable);
    EXPECT_TRUE(p.m_UseFaceRotationStep);
    EXPECT_EQ(p.m_HeuristicSearchTime, 11);
    EXPECT_EQ(p.m_HeuristicMaxWaitTime, 13);
    EXPECT_TRUE(p.m_AdvancedHeuristic);
    EXPECT_TRUE(p.m_PackToOthers);
    EXPECT_EQ(p.m_PackingMode, 3);
    EXPECT_EQ(p.m_TilesInRow, 17);
    EXPECT_EQ(p.m_GroupingMethod, 2);
    EXPECT_EQ(p.m_SimilarityThreshold, 0.75f);
    EXPECT_EQ(p.m_LockOverlappingMode, 2);
    EXPECT_EQ(p.m_LockDistance, 0.125f);
    EXPECT_TRUE(p.m_UseFaceLockGroup);
    EXPECT_TRUE(p.m_MultiDevice);
    EXPECT_EQ(p.m_TileCount, 19);
}

// The table is indexed by opcode: row k states what opcode k must produce, so its order is the
// opcode numbering.
TEST(NelParams, CreateOperationParamsPicksTheClassFlagsAndBodyOfTheOpcode)
{
    struct Row
    {
        std::type_index type;
        bool devices, topology, islandSet;
        NelParams::CallbackT body;
    };
    const std::vector<Row> rows = {
        {typeid(NelParamsReportVersion), true, false, false, &OperationContextT::reportVersion},
        {typeid(NelParamsPack), true, true, true, &OperationContextT::pack},
        {typeid(NelParamsOverlapCheck), false, true, true, &OperationContextT::overlapCheck},
        {typeid(NelParamsMeasureArea), false, true, true, &OperationContextT::measureArea},
        {typeid(NelParamsValidateUvs), false, true, true, &OperationContextT::validateUvs},
        {typeid(NelParamsSelectSimilar), false, true, true, &OperationContextT::selectSimilar},
        {typeid(NelParamsAlignSimilar), false, true, true, &OperationContextT::alignSimilar},
        {typeid(NelParamsGetIslandsMetadata), false, true, false, &OperationContextT::getIslandsMetadata},
        {typeid(NelParamsDisplayUvs), false, true, true, &OperationContextT::displayUvs},
    };
    for (int opcode = 0; opcode < static_cast<int>(rows.size()); ++opcode)
    {
        SCOPED_TRACE(opcode);
        NelOperationInputT input;
        input.m_Opcode = opcode;
        const std::unique_ptr<NelParams> params = createOperationParams(input);
        const Row& row = rows[static_cast<std::size_t>(opcode)];
        // typeid on the dereferenced pointer yields the dynamic type, which must be the row's
        // class exactly and not merely a class derived from it.
        EXPECT_EQ(std::type_index(typeid(*params)), row.type);
        EXPECT_EQ(params->m_Opcode, opcode);
        EXPECT_EQ(params->m_NeedsDevices, row.devices);
        EXPECT_EQ(params->m_NeedsTopology, row.topology);
        EXPECT_EQ(params->m_NeedsIslandSet, row.islandSet);
        // Compares callback pointers, so the opcode must be bound to that exact OperationContextT
        // method.
        EXPECT_TRUE(params->m_Callback == row.body);
    }
    // Below the range, one past the last opcode and far above it must all be refused with the same
    // message.
    for (int opcode : {-1, 9, 1000})
    {
        NelOperationInputT input;
        input.m_Opcode = opcode;
        try
        {
            createOperationParams(input);
            ADD_FAILURE() << "opcode " << opcode << " accepted";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Invalid opcode provided");
        }
    }
}

namespace
{

// A device description whose createDevice returns null; checkDevice refuses it in every packing
// mode listed below with DEVICE_NOT_SUPPORTED.
class UnsupportedDescT : public DeviceDescT
{
public:
    UnsupportedDescT() : DeviceDescT("odd", "Odd", false, true) {}
    std::unique_ptr<DeviceT> createDevice(TaskPackerT&) const override { return nullptr; }
};

} // namespace

TEST(NelParams, CheckDeviceAcceptsOrRefusesWithTheRightCode)
{
    const DeviceDescCpuT cpu;
    // A CUDA description accepts modes 0 and 3 but is refused in mode 2 with the groups-together
    // code.
    const DeviceDescCudaT cuda(0, "GPU");
    const UnsupportedDescT unsupported;
    struct Row
    {
        const DeviceDescT& device;
        int packingMode;
        int refusal;  // SUCCESS when accepted
    };
    const std::vector<Row> rows = {
        {cpu, 0, SUCCESS},
        {cpu, 2, SUCCESS},
        {cuda, 0, SUCCESS},
        {cuda, 3, SUCCESS},
        {cuda, 2, DEVICE_DOESNT_SUPPORT_GROUPS_TOGETHER},
        {unsupported, 0, DEVICE_NOT_SUPPORTED},
        {unsupported, 2, DEVICE_NOT_SUPPORTED},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.device.id() + " in mode " + std::to_string(row.packingMode));
        const NelParamsPack params = makeParams([&](NelOperationInputT& in) { in.m_PackingMode = row.packingMode; });
        // With false, a refusal is reported as a false return and not as an exception.
        EXPECT_EQ(params.checkDevice(row.device, false), row.refusal == SUCCESS);
        try
        {
            // With true, an accepted device returns true and its row must expect SUCCESS; a
            // refusal must throw OpFailedExceptionT carrying the row's code, and a false return
            // would fail the EXPECT_TRUE.
            EXPECT_TRUE(params.checkDevice(row.device, true));
            EXPECT_EQ(row.refusal, SUCCESS);
        }
        catch (const OpFailedExceptionT& failure)
        {
            EXPECT_EQ(failure.code(), row.refusal);
        }
    }
}
