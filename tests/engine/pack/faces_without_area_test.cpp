// Islands of real models whose faces have no area (lines, faces 3e-7 off an edge, strips seen
// edge-on), islands whose faces lie over one another (stacked on the same vertices, fanned out
// about one corner, one face crossing itself or running back along its own edges), faces of
// thousands of spikes or teeth closer together than the margin, and other islands that once broke
// an operation (a stray UV far out, small detailed islands locked by distance), align and pack like
// any others: judged from their placed faces, inside the box, apart and the margin kept, with a
// plain margin and with a pixel margin; islands locked together move as one.
#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/operation/uv_mesh_fixture.h"
#include "tests/engine/pack/packed_layout.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace nelcore;
using nelcore::testing::PackedLayoutT;
using nelcore::testing::UvMeshFixture;

namespace
{

// Two faces that repeat a corner, two lines of different lengths. The modifier gives a corner
// that repeats a map vertex a vertex of its own at the same place.
UvMeshFixture twoLines()
{
    return UvMeshFixture::of({{0.513999999f, 0.446999997f}, {0.513999999f, 0.42899999f}, {0.513999999f, 0.42899999f},
                   {0.519999981f, 0.465000004f}, {0.519999981f, 0.465000004f}, {0.521000028f, 0.465999991f}},
                  {{0, 1, 2}, {3, 4, 5}});
}

UvMeshFixture oneLine()
{
    return UvMeshFixture::of({{0.519999981f, 0.465000004f}, {0.519999981f, 0.465000004f}, {0.521000028f, 0.465999991f}},
                  {{0, 1, 2}});
}

// Two triangles and a quad of no area whose corners lie 3e-7 off their shared corners.
UvMeshFixture zeroAreaQuad()
{
    return UvMeshFixture::of({{0.198877871f, 0.0881944373f}, {0.181183279f, 0.0409018807f}, {0.179216698f, 0.0556187741f},
                   {0.178005636f, 0.0715875477f}, {0.181183308f, 0.0409016348f}, {0.179216728f, 0.0556184612f}},
                  {{0, 1, 2}, {0, 2, 3}, {1, 4, 5, 2}});
}

// Every corner on one u but for about 1e-6, as aligning a strip seen edge-on leaves it.
UvMeshFixture alongOneU()
{
    return UvMeshFixture::of({{0.5430885f, 0.036343306f}, {0.5430888f, 0.034886304f}, {0.54308754f, 0.041809604f},
                   {0.5430875f, 0.042150706f}, {0.54308915f, 0.032761704f}, {0.5430895f, 0.030616304f}},
                  {{0, 1, 2, 3}, {4, 5, 1, 0}});
}

// Two quads folded flat onto one v, which once crashed the pack.
UvMeshFixture twoFlatQuads()
{
    return UvMeshFixture::of({{0.94135499f, 0.434276015f}, {0.942701995f, 0.434278995f}, {0.942662001f, 0.434278995f},
                   {0.941362023f, 0.434278995f}, {0.940063f, 0.434278995f}, {0.940066993f, 0.434278995f}},
                  {{0, 1, 2, 3}, {0, 3, 4, 5}});
}

// A triangle, a five-cornered face crossing itself over it, a quad crossing itself, and a face of
// no area along that quad's edge: uniting the pieces of its outline once dropped the corner
// (0.075, 0.496).
UvMeshFixture crossedFacesAndAFlatOne()
{
    return UvMeshFixture::of({{0.382999986f, 0.513999999f}, {0.075000003f, 0.495999992f}, {0.0769999996f, 0.856999993f},
                   {0.159999996f, 0.0649999976f}, {0.317999989f, 0.876999974f}, {0.432000011f, 0.508000016f},
                   {0.296000302f, 0.286499709f}, {0.296000004f, 0.286500007f}},
                  {{0, 1, 2}, {0, 1, 2, 3, 4}, {5, 3, 4, 2}, {5, 6, 7, 3}});
}

// Two quads, each with one corner 150,000 units up: a stray UV.
UvMeshFixture farCornerQuads()
{
    return UvMeshFixture::of({{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 150000.0f}, {2.0f, 0.0f}, {3.0f, 0.0f},
                              {3.0f, 1.0f}, {2.0f, 150000.0f}},
                             {{0, 1, 2, 3}, {4, 5, 6, 7}});
}

// A disc of 256 corners and radius 0.005 whose radius drops by 3 % at every other corner, a small
// square 0.003 beside it, and a square further away: at a lock distance of 0.01 the first two are
// locked together, the third is not.
UvMeshFixture serratedDiscBesideASquare()
{
    UvMeshFixture mesh;
    UvFaceT& disc = mesh.addFace({});
    for (int k = 0; k < 256; ++k)
    {
        const double angle = 2.0 * 3.141592653589793 * k / 256.0;
        const double r = 0.005 * (k % 2 == 0 ? 1.0 : 0.97);
        disc.m_VertIndices.pushBack(mesh.addVertex(static_cast<float>(0.5 + r * std::cos(angle)),
                                                   static_cast<float>(0.5 + r * std::sin(angle))));
    }
    mesh.addPolygon({{0.508f, 0.498f}, {0.512f, 0.498f}, {0.512f, 0.502f}, {0.508f, 0.502f}});
    mesh.addPolygon({{0.53f, 0.498f}, {0.534f, 0.498f}, {0.534f, 0.502f}, {0.53f, 0.502f}});
    return mesh;
}

// A unit square's island beside each shape below, so that two islands must keep the margin.
void addSquare(UvMeshFixture& mesh) { mesh.addGrid(1, 1, 2.0f, 0.0f, 1.0f); }

// Tiled faces whose UVs were welded: 40 quads over the same four vertices.
UvMeshFixture stackedQuads()
{
    UvMeshFixture mesh = UvMeshFixture::of({{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}, {});
    for (int k = 0; k < 40; ++k)
    {
        mesh.addFace({0, 1, 2, 3});
    }
    addSquare(mesh);
    return mesh;
}

// 24 unit squares that share one corner, each turned a little further about it.
UvMeshFixture fannedSquares()
{
    UvMeshFixture mesh;
    const int centre = mesh.addVertex(0.0f, 0.0f);
    for (int k = 0; k < 24; ++k)
    {
        const double angle = 0.5 * 3.141592653589793 * k / 24.0;
        const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
        const int a = mesh.addVertex(c, s);
        const int b = mesh.addVertex(c - s, s + c);
        const int d = mesh.addVertex(-s, c);
        mesh.addFace({centre, a, b, d});
    }
    addSquare(mesh);
    return mesh;
}

// A strip of 60 quads with a triangle of no area on each bottom edge.
UvMeshFixture stripWithFlatTriangles()
{
    UvMeshFixture mesh;
    const int k = 60;
    for (int i = 0; i <= k; ++i)
    {
        mesh.addVertex(static_cast<float>(i) / k, 0.0f);
        mesh.addVertex(static_cast<float>(i) / k, 0.05f);
    }
    for (int i = 0; i < k; ++i)
    {
        const int middle = mesh.addVertex((static_cast<float>(i) + 0.5f) / k, 0.0f);
        mesh.addFace({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
        mesh.addFace({2 * i + 2, 2 * i, middle});
    }
    addSquare(mesh);
    return mesh;
}

// One face of 50 teeth whose closing edge runs back along the bottoms of its teeth.
UvMeshFixture combClosedAlongItsTeeth()
{
    UvMeshFixture mesh;
    UvFaceT& face = mesh.addFace({});
    const float width = 1.0f / 50.0f;
    for (int j = 0; j < 50; ++j)
    {
        const float x = static_cast<float>(j) * width;
        for (const auto& [u, v] : {std::pair{x, 0.0f}, {x, 0.9f}, {x + width / 2, 0.9f}, {x + width / 2, 0.0f}})
        {
            face.m_VertIndices.pushBack(mesh.addVertex(u, v));
        }
    }
    addSquare(mesh);
    return mesh;
}

// One face of 201 corners that runs twice round a circle.
UvMeshFixture faceRunningTwiceRound()
{
    UvMeshFixture mesh;
    UvFaceT& face = mesh.addFace({});
    for (int k = 0; k < 201; ++k)
    {
        const double angle = 4.0 * 3.141592653589793 * k / 201.0;
        face.m_VertIndices.pushBack(mesh.addVertex(static_cast<float>(0.5 + 0.45 * std::cos(angle)),
                                                   static_cast<float>(0.5 + 0.45 * std::sin(angle))));
    }
    addSquare(mesh);
    return mesh;
}

// One face of 3,000 corners, spikes of alternating radii far closer together than the margin.
UvMeshFixture starOfManySpikes()
{
    UvMeshFixture mesh;
    UvFaceT& face = mesh.addFace({});
    for (int k = 0; k < 3000; ++k)
    {
        const double radius = k % 2 == 0 ? 0.45 : 0.225;
        const double angle = 2.0 * 3.141592653589793 * k / 3000.0;
        face.m_VertIndices.pushBack(mesh.addVertex(static_cast<float>(0.5 + radius * std::cos(angle)),
                                                   static_cast<float>(0.5 + radius * std::sin(angle))));
    }
    addSquare(mesh);
    return mesh;
}

// One face: a bar 0.1 high with 600 teeth up to 1, walked right to left along the top.
UvMeshFixture combOfManyTeeth()
{
    UvMeshFixture mesh;
    UvFaceT& face = mesh.addFace({});
    face.m_VertIndices.pushBack(mesh.addVertex(0.0f, 0.0f));
    face.m_VertIndices.pushBack(mesh.addVertex(1.0f, 0.0f));
    const float width = 1.0f / 600.0f;
    for (int j = 599; j >= 0; --j)
    {
        const float x = static_cast<float>(j) * width;
        for (const auto& [u, v] : {std::pair{x + width, 0.1f}, {x + 0.75f * width, 0.1f}, {x + 0.75f * width, 1.0f},
                                   {x + 0.25f * width, 1.0f}})
        {
            face.m_VertIndices.pushBack(mesh.addVertex(u, v));
        }
    }
    addSquare(mesh);
    return mesh;
}

struct RowT
{
    const char* name;
    UvMeshFixture (*mesh)();
    int pixelMargin;  // at 1024; 0 for the sample preset's plain margin
    bool alignFirst;  // Align Similar runs before the pack, as the artist would
    // Above 0: islands within this distance of each other are locked (mode 1). Islands 0 and 1
    // must then share one placement, no other pair.
    float lockDistance = 0.0f;
    int rotationStep = 90;
    bool preRotationOff = false;
    int precision = 500;
    bool fixedScale = false;  // islands kept at their size in the box, filled left to right
    float margin = 0.01f;
    bool someDoNotFit = false;  // at a fixed scale: NO_SPACE, the islands that fit placed
};

constexpr RowT kRows[] = {{"TwoLinesAlignedPixelMargin", twoLines, 2, true},
                          {"OneLinePixelMargin", oneLine, 2, false},
                          {"ZeroAreaQuad", zeroAreaQuad, 0, false},
                          {"AlongOneUAlignedPixelMargin", alongOneU, 2, true},
                          {"TwoFlatQuads", twoFlatQuads, 0, false},
                          {"CrossedFacesAndAFlatOne", crossedFacesAndAFlatOne, 0, false},
                          {"StackedQuadsPixelMargin", stackedQuads, 2, false},
                          {"FannedSquares", fannedSquares, 0, false},
                          {"StripWithFlatTriangles", stripWithFlatTriangles, 0, false},
                          {"CombClosedAlongItsTeeth", combClosedAlongItsTeeth, 0, false},
                          {"FaceRunningTwiceRoundAligned", faceRunningTwiceRound, 0, true},
                          {"StarOfManySpikes", starOfManySpikes, 0, false},
                          {"CombOfManyTeeth", combOfManyTeeth, 0, false},
                          {"FarCornerAligned", farCornerQuads, 0, true},
                          {"SerratedDiscLockedToASquare", serratedDiscBesideASquare, 0, false, 0.01f}};


// The sample preset as the modifier hands it over, with a pixel margin of 0 or 2 at 1024 and the
// row's lock distance.
NelOperationInputT presetRecord(int opcode, CapturingHandler& handler, const RowT& row)
{
    const int pixelMargin = row.pixelMargin;
    NelOperationInputT input = handledRecord(opcode, handler);
    input.m_pDeviceId = "cpu";
    input.m_ThreadCount = 2;
    input.m_Precision = row.precision;
    if (opcode == OP_ALIGN_SIMILAR)
    {
        input.m_RotationStep = 90;
        input.m_SimilarityThreshold = 0.5f;
        return input;
    }
    input.m_Margin = row.margin;
    input.m_RotationStep = row.rotationStep;
    input.m_PreRotationDisable = row.preRotationOff;
    input.m_FixedScale = row.fixedScale;
    input.m_FixedScaleStrategy = 1;
    input.m_HeuristicSearchTime = -1;
    input.m_UseTargetBox = true;
    input.m_TargetBox = {{0.0f, 0.0f, 1.0f, 1.0f}};
    if (row.lockDistance > 0.0f)
    {
        input.m_LockOverlappingMode = 1;
        input.m_LockDistance = row.lockDistance;
    }
    if (pixelMargin > 0)
    {
        input.m_PixelMargin = static_cast<float>(pixelMargin);
        input.m_PixelPadding = 0.0f;
        input.m_PixelMarginTextureSize = 1024;
        input.m_PixelMarginAdjustTime = 1;
    }
    return input;
}

// One operation on the mesh, its islands and its placements (none when it sent none). An operation
// still running long after any of these should have ended is stopped and counts as hung.
struct RunT
{
    CapturingHandler handler;
    int code = GENERAL_ERROR;
    bool hung = false;
    const NelIslandsMessageT* islands = nullptr;
    const NelPackSolutionMessageT* solution = nullptr;

    RunT(int opcode, UvMeshFixture& mesh, const RowT& row)
    {
        NelOperationInputT input = presetRecord(opcode, handler, row);
        input.m_UvData = mesh.data();
        NelOperationT operation(input);
        auto ended = std::async(std::launch::async, [&] { return operation.entry(); });
        if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        {
            hung = true;
            operation.cancel();
        }
        code = ended.get();
        islands = handler.last<NelIslandsMessageT>();
        solution = handler.last<NelPackSolutionMessageT>();
    }
};

// Moves every vertex of an island that the solution places to where the placement puts it.
void applySolution(UvMeshFixture& mesh, const NelIslandsMessageT& islands, const NelPackSolutionMessageT& solution)
{
    std::vector<char> moved(mesh.verts.size(), 0);
    for (const NelIslandPackSolutionT& s : solution.m_IslandSolutions)
    {
        ASSERT_LT(static_cast<std::size_t>(s.m_IslandIndex), islands.m_Islands.size());
        for (int face : islands.m_Islands[static_cast<std::size_t>(s.m_IslandIndex)])
        {
            for (int v : mesh.faces.at(static_cast<std::size_t>(face)).m_VertIndices)
            {
                if (moved.at(static_cast<std::size_t>(v)))
                {
                    continue;
                }
                moved[static_cast<std::size_t>(v)] = 1;
                auto& uv = mesh.verts[static_cast<std::size_t>(v)].m_UvCoords;
                const auto placed = nelcore::testing::placePoint(s, uv[0], uv[1]);
                uv[0] = static_cast<float>(placed[0]);
                uv[1] = static_cast<float>(placed[1]);
            }
        }
    }
}

// The pack ended by itself with every island placed once (those that fit, for a row where some do
// not), inside the box, apart and keeping the margin; islands locked by the row's distance share
// one placement.
void expectPackedApart(const RunT& pack, const UvMeshFixture& mesh, const RowT& row)
{
    ASSERT_FALSE(pack.hung);
    ASSERT_EQ(pack.code, row.someDoNotFit ? NO_SPACE : SUCCESS);
    const NelIslandsMessageT* islands = pack.islands;
    const NelPackSolutionMessageT* solution = pack.solution;
    ASSERT_NE(islands, nullptr);
    ASSERT_NE(solution, nullptr);
    ASSERT_FALSE(solution->m_IslandSolutions.empty());
    const PackedLayoutT layout = PackedLayoutT::fromSolutions(mesh.verts.data(), mesh.verts.size(), mesh.faces.data(),
                                                              mesh.faces.size(), islands->m_Islands,
                                                              solution->m_IslandSolutions);
    // A face that crosses itself is judged by its pieces.
    if (!row.someDoNotFit)
    {
        ASSERT_GE(layout.faceCount(), mesh.faces.size());
    }
    EXPECT_LE(layout.farthestOutside(), 1e-6);

    std::vector<const NelIslandPackSolutionT*> placementOf(islands->m_Islands.size(), nullptr);
    for (const NelIslandPackSolutionT& s : solution->m_IslandSolutions)
    {
        placementOf.at(static_cast<std::size_t>(s.m_IslandIndex)) = &s;
    }
    const auto placed = static_cast<std::size_t>(
        std::count_if(placementOf.begin(), placementOf.end(), [](const auto* p) { return p != nullptr; }));
    ASSERT_EQ(placed, solution->m_IslandSolutions.size()) << "an island placed twice";
    ASSERT_TRUE(row.someDoNotFit || placed == islands->m_Islands.size());
    // Islands locked together keep their own distance, however close; they are not judged apart.
    const auto locked = [&](int a, int b) {
        return row.lockDistance > 0.0f && nelcore::testing::sameTransform(*placementOf.at(a), *placementOf.at(b));
    };
    if (row.lockDistance > 0.0f)
    {
        for (std::size_t a = 0; a < placementOf.size(); ++a)
        {
            for (std::size_t b = a + 1; b < placementOf.size(); ++b)
            {
                EXPECT_EQ(locked(static_cast<int>(a), static_cast<int>(b)), a == 0 && b == 1) << a << " and " << b;
            }
        }
    }
    const auto forgiven = [&](int a, int b) { return locked(a, b) ? std::numeric_limits<double>::infinity() : 0.0; };
    EXPECT_TRUE(layout.overlappingIslands(1e-12, forgiven).empty());
    const NelIslandPackSolutionT& first = solution->m_IslandSolutions[0];
    const double margin = row.pixelMargin > 0
                              ? row.pixelMargin / 1024.0
                              : row.margin * static_cast<double>(first.m_Scale) / static_cast<double>(first.m_Divisor);
    EXPECT_GE(layout.smallestGap(2.0 * margin, forgiven).distance, margin * (1.0 - 1e-3));
}

class FacesWithoutArea : public ::testing::TestWithParam<int>
{
};

TEST_P(FacesWithoutArea, PackInsideTheBoxKeepingTheMargin)
{
    const RowT& row = kRows[GetParam()];
    UvMeshFixture mesh = row.mesh();

    if (row.alignFirst)
    {
        const RunT align(OP_ALIGN_SIMILAR, mesh, row);
        ASSERT_EQ(align.code, SUCCESS);
        ASSERT_NE(align.islands, nullptr);
        if (align.solution != nullptr)
        {
            applySolution(mesh, *align.islands, *align.solution);
        }
    }

    const RunT pack(OP_PACK, mesh, row);
    expectPackedApart(pack, mesh, row);
}

INSTANTIATE_TEST_SUITE_P(RealModels, FacesWithoutArea, ::testing::Range(0, static_cast<int>(std::size(kRows))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kRows[info.param].name); });

// Two triangles whose corners lie on one line, 19 and 17 units long. Islands of no area are never
// scaled down by their area, and with pre-rotation off and a fine step the variant that lies
// beside the first line comes late: the search of the second once went on for ever.
UvMeshFixture twoLongLines()
{
    return UvMeshFixture::of({{7.0f, 0.0f}, {26.0f, 0.0f}, {15.0f, 0.0f}, {10.0f, 0.0f}, {27.0f, 0.0f}, {8.0f, 0.0f}},
                             {{0, 1, 2}, {3, 4, 5}});
}

// Six lines of no area 1.2 long and a small grid, at a fixed scale: only turns near the box's
// diagonal fit the box. Every turn searched every row to its first fit, far outside the box, with
// nothing cheaper to stop it.
UvMeshFixture sixLinesBesideAGrid()
{
    UvMeshFixture mesh;
    mesh.addGrid(3, 3, 0.0f, 0.0f, 0.1f);
    for (int k = 0; k < 6; ++k)
    {
        const float v = 0.5f + 0.01f * static_cast<float>(k);
        mesh.addPolygon({{0.0f, v}, {1.2f, v}, {0.36f, v}});
    }
    return mesh;
}

// Three lines of no area about a unit long and a turned grid more than a unit wide, as a fuzz seed
// drew them, at a fixed scale: only a few turns of the lines fit the box and none of the grid. The
// turns that fit nowhere searched every row to its first fit beyond the box, with no cost below
// DBL_MAX to stop them.
UvMeshFixture linesAndAGridTooWide()
{
    return UvMeshFixture::of(
        {{1.81619275f, 0.669079483f}, {1.85393584f, -0.344377816f}, {1.85222054f, -0.298317522f},
         {1.81778705f, 0.626269519f}, {1.85344231f, -0.33112359f},  {1.81119752f, 0.803207874f},
         {1.82927454f, 0.317813724f}, {1.8148669f, 0.704678535f},   {1.83572328f, 0.144654632f},
         {1.30229259f, -0.505998611f}, {1.44154561f, -0.439684123f}, {1.58079851f, -0.373369634f},
         {1.72005153f, -0.307055175f}, {1.85930455f, -0.240740672f}, {1.99855757f, -0.174426198f},
         {2.13781047f, -0.108111709f}, {1.16966367f, -0.22749263f},  {1.30891657f, -0.161178157f},
         {1.44816959f, -0.0948636681f}, {1.58742261f, -0.0285491813f}, {1.72667563f, 0.0377653018f},
         {1.86592853f, 0.10407979f},  {2.00518155f, 0.170394272f},  {1.03703463f, 0.051013343f},
         {1.17628765f, 0.117327824f}, {1.31554067f, 0.183642313f},  {1.45479357f, 0.249956802f},
         {1.59404659f, 0.316271275f}, {1.73329961f, 0.382585764f},  {1.87255263f, 0.448900253f},
         {0.904405653f, 0.329519331f}, {1.04365861f, 0.39583382f},  {1.18291163f, 0.462148279f},
         {1.32216465f, 0.528462768f}, {1.46141768f, 0.594777286f},  {1.60067058f, 0.661091745f},
         {1.7399236f, 0.727406263f}},
        {{0, 1, 2},          {3, 4, 5},          {6, 7, 8},          {9, 10, 17, 16},    {10, 11, 18, 17},
         {11, 12, 19, 18},   {12, 13, 20, 19},   {13, 14, 21, 20},   {14, 15, 22, 21},   {16, 17, 24, 23},
         {17, 18, 25, 24},   {18, 19, 26, 25},   {20, 21, 28, 27},   {21, 22, 29, 28},   {23, 24, 31, 30},
         {24, 25, 32, 31},   {25, 26, 33, 32},   {26, 27, 34, 33},   {27, 28, 35, 34},   {28, 29, 36, 35}});
}

constexpr RowT kRotationRows[] = {{"Step1", twoLongLines, 0, false, 0.0f, 1, true},
                                  {"Step2", twoLongLines, 0, false, 0.0f, 2, true},
                                  {"Step5", twoLongLines, 0, false, 0.0f, 5, true},
                                  {"Step45", twoLongLines, 0, false, 0.0f, 45, true},
                                  {"Step1PreRotated", twoLongLines, 0, false, 0.0f, 1, false},
                                  {"RotationOff", twoLongLines, 0, false, 0.0f, -1, true},
                                  {"FixedScaleStep1", sixLinesBesideAGrid, 0, false, 0.0f, 1, false, 2000, true, 0.002f},
                                  {"FixedScaleSomeFitNowhere", linesAndAGridTooWide, 0, false, 0.0f, 1, false, 3500, true,
                                   0.0018f, true}};

class LongLinesOfNoArea : public ::testing::TestWithParam<int>
{
};

TEST_P(LongLinesOfNoArea, PackUnderEveryRotation)
{
    const RowT& row = kRotationRows[GetParam()];
    UvMeshFixture mesh = row.mesh();
    const RunT pack(OP_PACK, mesh, row);
    expectPackedApart(pack, mesh, row);
}

INSTANTIATE_TEST_SUITE_P(RotationOptions, LongLinesOfNoArea,
                         ::testing::Range(0, static_cast<int>(std::size(kRotationRows))),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kRotationRows[info.param].name);
                         });

} // namespace
