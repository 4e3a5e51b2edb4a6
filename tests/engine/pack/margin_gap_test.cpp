// Packed layouts keep their margins: for seeded island sets at every precision, margin and
// rotation step, the faces of two different islands never overlap and never come closer than the
// margin as the layout is finally scaled, measured exactly from the placed faces.
#include "bench/uv_cases.h"
#include "tests/engine/core/capturing_handler.h"
#include "packed_layout.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <tuple>
#include <cstdio>
#include <random>
#include <string>

using namespace nelcore;
using nelcore::testing::PackedLayoutT;

namespace
{

// Overlaps smaller than this are rounding (the placements travel as floats), not islands on islands.
constexpr double kOverlapArea = 1e-10;
// How much of the margin the float placements may lose.
constexpr double kGapTolerance = 1e-3;

struct PackedT
{
    int code = GENERAL_ERROR;
    std::size_t islands = 0;
    std::size_t placed = 0;
    double finalScale = 0.0;
    PackedLayoutT layout;
};

PackedT pack(bench::CaseMeshT& mesh, NelOperationInputT input)
{
    CapturingHandler handler;
    input.m_Opcode = OP_PACK;
    input.m_pMessageHandler = CapturingHandler::handle;
    input.m_pMessageHandlerData = &handler;
    input.m_pDeviceId = "cpu";
    input.m_ThreadCount = 1;
    input.m_UvData = mesh.data();
    PackedT packed;
    packed.code = NelOperationT(input).entry();
    const NelIslandsMessageT* islands = nullptr;
    const NelPackSolutionMessageT* solution = nullptr;
    for (NelMessageT* message : handler.messages)
    {
        if (auto* m = dynamic_cast<NelIslandsMessageT*>(message))
        {
            islands = m;
        }
        else if (auto* m = dynamic_cast<NelPackSolutionMessageT*>(message))
        {
            solution = m;
        }
    }
    if (!islands || !solution)
    {
        return packed;
    }
    packed.islands = islands->m_Islands.size();
    packed.placed = solution->m_IslandSolutions.size();
    if (packed.placed > 0)
    {
        const NelIslandPackSolutionT& first = solution->m_IslandSolutions[0];
        packed.finalScale = static_cast<double>(first.m_Scale) / static_cast<double>(first.m_Divisor);
    }
    packed.layout = PackedLayoutT::fromSolutions(mesh.verts.data(), mesh.verts.size(), mesh.faces.data(),
                                                 mesh.faces.size(), islands->m_Islands, solution->m_IslandSolutions);
    return packed;
}

// Checks one packed layout against the gap it must keep; returns the smallest gap over that gap
// (infinite when no two islands come within twice the gap, 0 without a gap to keep: then only
// overlaps count).
double expectGapKept(const PackedT& packed, double required, const std::string& what)
{
    EXPECT_EQ(packed.code, SUCCESS) << what;
    EXPECT_EQ(packed.placed, packed.islands) << what;
    const auto overlapping = packed.layout.overlappingIslands(kOverlapArea);
    EXPECT_TRUE(overlapping.empty()) << what << ": islands " << overlapping.begin()->first << " and "
                                     << overlapping.begin()->second << " overlap";
    if (!(required > 0.0))
    {
        return 0.0;
    }
    const auto gap = packed.layout.smallestGap(2.0 * required);
    EXPECT_GE(gap.distance, required * (1.0 - kGapTolerance))
        << what << ": islands " << gap.islandA << " and " << gap.islandB << " are " << gap.distance / required
        << " of the margin apart";
    return gap.distance / required;
}

using GeneratorT = bench::CaseMeshT (*)(std::mt19937&, int);

struct SetT
{
    const char* name;
    GeneratorT generate;
    int islands;
};

// Small sets, shrunk to a quarter of their usual area (a twenty-fifth at precision 2000): the
// search time grows with the number of rows, which keeps the table to seconds; at precision 10
// every island is thinner than a row.
double shrinkFor(int precision) { return precision > 500 ? 0.2 : 0.5; }
constexpr SetT kSets[] = {{"spiky stars", bench::spikyStars, 12},
                          {"concave with holes", bench::concaveWithHoles, 12},
                          {"rotated slivers", bench::rotatedSlivers, 16},
                          {"square cut", bench::squareCut, 20}};

bench::CaseMeshT shrunk(const SetT& set, double shrink)
{
    std::mt19937 rng(24);
    bench::CaseMeshT mesh = set.generate(rng, set.islands);
    for (UvVertT& vert : mesh.verts)
    {
        vert.m_UvCoords[0] *= static_cast<float>(shrink);
        vert.m_UvCoords[1] *= static_cast<float>(shrink);
    }
    return mesh;
}

class MarginGapTable : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

// Every margin and rotation step for one set and precision; prints the smallest gap over the
// margin for each margin, the worse of both rotation steps.
TEST_P(MarginGapTable, NoOverlapAndEveryGapAtLeastTheMargin)
{
    const SetT& set = kSets[std::get<0>(GetParam())];
    const int precision = std::get<1>(GetParam());
    bench::CaseMeshT mesh = shrunk(set, shrinkFor(precision));
    std::string figures = std::string(set.name) + ", precision " + std::to_string(precision) + ": gap / margin";
    for (float margin : {0.0f, 0.001f, 0.002f, 0.01f})
    {
        double worst = std::numeric_limits<double>::infinity();
        for (int rotationStep : {90, 15})
        {
            NelOperationInputT input;
            input.m_Precision = precision;
            input.m_Margin = margin;
            input.m_RotationStep = rotationStep;
            const PackedT packed = pack(mesh, input);
            char what[160];
            std::snprintf(what, sizeof what, "%s, precision %d, margin %g, rotation step %d", set.name, precision,
                          static_cast<double>(margin), rotationStep);
            worst = std::min(worst, expectGapKept(packed, static_cast<double>(margin) * packed.finalScale, what));
        }
        char figure[48];
        if (margin > 0.0f)
        {
            std::snprintf(figure, sizeof figure, "  %g: %.4f", static_cast<double>(margin), worst);
        }
        else
        {
            std::snprintf(figure, sizeof figure, "  0: %s", ::testing::Test::HasFailure() ? "overlaps" : "no overlap");
        }
        figures += figure;
    }
    std::printf("%s\n", figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(SetsAndPrecisions, MarginGapTable,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kSets))),
                                            ::testing::Values(10, 200, 500, 2000)));

// Islands drawn in large UV units (a whole unit square of pieces, 64 times larger) pack in the
// time of small ones and as tightly: keeping the margin, and filling the box about as well.
TEST(LargeUvUnits, PackLikeSmallOnes)
{
    const SetT& set = kSets[3];
    bench::CaseMeshT small = shrunk(set, 1.0);
    bench::CaseMeshT large = shrunk(set, 64.0);
    NelOperationInputT input;
    input.m_Margin = 0.002f;
    const PackedT packedSmall = pack(small, input);
    expectGapKept(packedSmall, 0.002 * packedSmall.finalScale, "unit square");
    input.m_Margin = 0.002f * 64.0f;
    const PackedT packedLarge = pack(large, input);
    expectGapKept(packedLarge, 0.002 * 64.0 * packedLarge.finalScale, "64 units");
    EXPECT_LE(packedLarge.layout.farthestOutside(), 1e-6);
    const double ratio = packedLarge.finalScale * 64.0 / packedSmall.finalScale;
    EXPECT_GT(ratio, 0.9) << "the large islands take a smaller share of the box";
    EXPECT_LT(ratio, 1.2);
}

// Islands thousands of units wide with a margin kept in the box or a pixel margin: packed into the
// box, with the margin (how long they take is in bench/README.md). A texture 32 times taller than
// wide makes the box 1/32 wide, as the modifier sends it.
TEST(LargeUvUnits, KeepAPixelMarginOrAMarginInTheBox)
{
    struct CaseT
    {
        const char* what;
        void (*configure)(NelOperationInputT&);
        double margin;    // in the final layout
        double boxWidth;  // of the unit box or the target box
        double boxHeight; // of the unit box, or of the column of tiles
    };
    const CaseT cases[] = {
        {"pixel margin", [](NelOperationInputT& in) { in.m_PixelMargin = 2.0f; }, 2.0 / 1024.0, 1.0, 1.0},
        {"two tiles",
         [](NelOperationInputT& in) {
             in.m_Margin = 0.002f;
             in.m_PackingMode = 1;
             in.m_TileCount = 2;
         },
         0.002, 1.0, 2.0},
        {"pixel margin on a tall texture",
         [](NelOperationInputT& in) {
             in.m_PixelMargin = 2.0f;
             in.m_PixelMarginTextureSize = 8192;
             in.m_UseTargetBox = true;
             in.m_TargetBox = {{0.0f, 0.0f, 1.0f / 32.0f, 1.0f}};
         },
         2.0 / 8192.0, 1.0 / 32.0, 1.0},
        {"two tiles on a tall texture",
         [](NelOperationInputT& in) {
             in.m_Margin = 0.0005f;
             in.m_PackingMode = 1;
             in.m_TileCount = 2;
             in.m_UseTargetBox = true;
             in.m_TargetBox = {{0.0f, 0.0f, 1.0f / 32.0f, 1.0f}};
         },
         0.0005, 1.0 / 32.0, 2.0},
    };
    const SetT& set = kSets[3];
    for (const CaseT& c : cases)
    {
        bench::CaseMeshT large = shrunk(set, 2000.0);
        NelOperationInputT input;
        c.configure(input);
        const PackedT packed = pack(large, input);
        expectGapKept(packed, c.margin, c.what);
        EXPECT_LE(packed.layout.farthestOutside(0.0, 0.0, c.boxWidth, c.boxHeight), 1e-6) << c.what;
    }
}

// A lone zero-area face (three points on a line) beside a tiny square, in a layout scaled down
// from large UV units: its grown outline must keep a square cap at both ends, whichever point its
// ring starts at. One end grew nothing and the square came half the margin close.
TEST(ZeroAreaFace, KeepsTheMarginAtBothEnds)
{
    bench::CaseMeshT mesh;
    mesh.addPolygon({{205.568298f, 12.5654173f}, {205.574646f, 12.5654173f}, {205.574646f, 12.5685759f},
                     {205.568298f, 12.5685759f}});
    mesh.addPolygon({{328.876007f, 415.816162f}, {328.129059f, 412.596405f}, {328.427856f, 413.884308f}});
    mesh.addPolygon({{4657.94434f, 4885.05078f}, {4645.979f, 4887.979f}, {4634.01367f, 4890.90674f},
                     {4630.5f, 4876.54834f}, {4654.43066f, 4870.69238f}, {4655.30908f, 4874.28174f},
                     {4656.1875f, 4877.87158f}, {4657.06592f, 4881.46094f}});
    NelOperationInputT input;
    input.m_Precision = 51;
    input.m_Margin = 0.0205415f;
    input.m_RotationStep = 7;
    const PackedT packed = pack(mesh, input);
    expectGapKept(packed, 0.0205415 * packed.finalScale, "zero-area face");
}

// Islands far from the origin: the placements travel as floats, whose steps there (6e-5 at 800)
// are larger than a thousandth of a margin about as wide as the islands; cut-square pieces sit
// side by side exactly the margin apart. In the single box and in groups packed together.
TEST(FarFromTheOrigin, GapsKeepTheMargin)
{
    for (const auto& [u, v] : {std::pair{-800.7, -801.6}, std::pair{303.2, 300.9}})
    {
        std::mt19937 rng(20119);
        bench::CaseMeshT mesh = bench::squareCut(rng, 12);
        for (UvVertT& vert : mesh.verts)
        {
            vert.m_UvCoords[0] = static_cast<float>(u + 0.004 * vert.m_UvCoords[0]);
            vert.m_UvCoords[1] = static_cast<float>(v + 0.004 * vert.m_UvCoords[1]);
        }
        for (const int mode : {0, 2})
        {
            for (const int rotationStep : {0, 30})
            {
                NelOperationInputT input;
                input.m_Precision = 200;
                input.m_Margin = 0.0026f;
                input.m_RotationStep = rotationStep;
                input.m_PackingMode = mode;
                input.m_GroupingMethod = mode == 2 ? 1 : 0;
                const PackedT packed = pack(mesh, input);
                char what[120];
                std::snprintf(what, sizeof what, "islands at (%g, %g), packing mode %d, rotation step %d", u, v,
                              mode, rotationStep);
                expectGapKept(packed, 0.0026 * packed.finalScale, what);
            }
        }
    }
}

} // namespace

namespace
{

struct PixelSetT
{
    const char* name;
    bench::CaseMeshT (*generate)(std::mt19937&, int);
    int islands;
    int precision;
    unsigned seed;
};

bench::CaseMeshT largeLogNormalStars(std::mt19937& rng, int n) { return bench::logNormalStars(rng, n, 1000.0); }
bench::CaseMeshT logNormalStarsOfArea16(std::mt19937& rng, int n) { return bench::logNormalStars(rng, n, 16.0); }

// Stars in large UV units (a total area of a thousand), packed scaled down: the first guess of the
// margin from the first layout lands below the wanted one, since a larger margin grows the layout
// too, and the search must go on to a layout that keeps it. A thousand stars of 16 square units
// cost more than a pass of the search affords: measured at coarse rows, they are laid out at finer
// ones with the margin the measure foretells.
constexpr PixelSetT kPixelSets[] = {{"square cut", bench::squareCut, 150, 500, 24},
                                    {"random concave", bench::randomConcave, 200, 500, 1},
                                    {"log-normal stars of area 1000", largeLogNormalStars, 30, 500, 1},
                                    {"a thousand log-normal stars of area 16", logNormalStarsOfArea16, 1000, 500, 1}};

class PixelMarginGap : public ::testing::TestWithParam<int>
{
};

TEST_P(PixelMarginGap, IsKeptAfterTheAdjustment)
{
    const PixelSetT& set = kPixelSets[GetParam()];
    std::mt19937 rng(set.seed);
    bench::CaseMeshT mesh = set.generate(rng, set.islands);
    NelOperationInputT input;
    input.m_Precision = set.precision;
    input.m_PixelMargin = 2.0f;
    input.m_PixelMarginTextureSize = 1024;
    input.m_PixelMarginAdjustTime = 1;
    const PackedT packed = pack(mesh, input);
    const std::string what = std::string(set.name) + ", precision " + std::to_string(set.precision) + ", 2 pixels at 1024";
    const double ratio = expectGapKept(packed, 2.0 / 1024.0, what);
    std::printf("%s: gap / margin %.4f\n", what.c_str(), ratio);
}

INSTANTIATE_TEST_SUITE_P(Sets, PixelMarginGap, ::testing::Range(0, static_cast<int>(std::size(kPixelSets))));

// Tiny islands far from the origin (a square cut to a thousandth, some fifty units out) drive the
// searched scale to about a thousand: the placements then carry pivots and offsets in the tens of
// thousands, where floats lie thousandths apart, and the pixel margin must survive the records.
// Groups to tiles with the margin adjusted divide each group's layout, a thousand times smaller
// than its tile, into the tile instead: the rounding of growing the islands on a grid of fixed
// step once took a hundredth of the margin there.
struct FarTinyCaseT
{
    const char* name;
    int packingMode;
    int pixelMarginMethod;
    float pixelPadding;
    bool normalize;  // islands scaled to their 3D areas, each by its own factor
};

constexpr FarTinyCaseT kFarTinyCases[] = {{"groups together, padded", 2, 0, 1.0f, false},
                                          {"single box, iterative", 0, 1, 0.0f, false},
                                          {"groups to tiles, iterative", 3, 1, 0.0f, false},
                                          {"single box, normalised", 0, 1, 0.0f, true},
                                          {"groups to tiles, margin adjusted", 3, 0, 0.0f, false}};

class PixelMarginAtSearchedScale : public ::testing::TestWithParam<int>
{
};

TEST_P(PixelMarginAtSearchedScale, IsKeptByFarTinyIslands)
{
    const FarTinyCaseT& c = kFarTinyCases[GetParam()];
    std::mt19937 rng(7);
    bench::CaseMeshT mesh = bench::squareCut(rng, 12);
    for (std::size_t f = 0; f < mesh.faces.size(); ++f)
    {
        mesh.faces[f].m_GroupId = static_cast<int>(f % 3);
        const float stretch = 1.0f + 0.37f * static_cast<float>(f % 4);
        for (int v : mesh.faces[f].m_VertIndices)
        {
            UvVertT& vert = mesh.verts[static_cast<std::size_t>(v)];
            vert.m_Vert3dCoords = {{vert.m_UvCoords[0] * stretch, vert.m_UvCoords[1] * stretch, 0.0f}};
        }
    }
    for (UvVertT& vert : mesh.verts)
    {
        vert.m_UvCoords[0] = vert.m_UvCoords[0] * 1e-3f + 50.0f;
        vert.m_UvCoords[1] = vert.m_UvCoords[1] * 1e-3f + 40.0f;
    }
    NelOperationInputT input;
    input.m_Precision = 100;
    input.m_PixelMargin = 4.0f;
    input.m_PixelMarginTextureSize = 1024;
    input.m_PixelMarginMethod = c.pixelMarginMethod;
    input.m_PixelPadding = c.pixelPadding;
    input.m_PackingMode = c.packingMode;
    input.m_GroupingMethod = c.packingMode >= 2 ? 1 : 0;
    input.m_TilesInRow = 3;
    input.m_NormalizeIslands = c.normalize;
    const PackedT packed = pack(mesh, input);
    EXPECT_GT(packed.finalScale, 300.0) << "the islands are not tiny enough to need a large scale";
    const double ratio = expectGapKept(packed, 4.0 / 1024.0, c.name);
    std::printf("%s: scale %.0f, gap / margin %.4f\n", c.name, packed.finalScale, ratio);
}

INSTANTIATE_TEST_SUITE_P(Modes, PixelMarginAtSearchedScale,
                         ::testing::Range(0, static_cast<int>(std::size(kFarTinyCases))));

} // namespace
