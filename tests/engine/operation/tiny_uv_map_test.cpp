// UV maps of tiny extent through the pack operation: packed with every island a similarity of
// itself and large enough in the box for float UVs to keep its shape, or refused with an error and
// no placement sent, so that the islands stay where they were.
#include "engine/operation/placement_precision.h"

#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/pack/packed_layout.h"
#include "uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <iterator>
#include <string>
#include <vector>

using namespace nelcore;
using nelcore::testing::UvMeshFixture;

namespace
{

// 29 triangles of assorted shapes, each an island of its own, the whole map `span` across from
// the origin.
UvMeshFixture scatteredTriangles(double span)
{
    UvMeshFixture mesh;
    const double unit = span / 10.0;
    auto at = [&](double x, double y) { return std::pair<float, float>(float(x * unit), float(y * unit)); };
    for (int k = 0; k < 29; ++k)
    {
        const double x = (k % 6) * 1.6, y = (k / 6) * 1.9;
        mesh.addPolygon({at(x, y), at(x + 1.0, y + 0.05 * k), at(x + 0.3, y + 1.1)});
    }
    return mesh;
}

// Two copies of one triangle 1.2e-11 wide over each other, and a third apart: Lock Overlapping
// "exact" locks the copies.
UvMeshFixture twoCopiesOfATinyTriangle()
{
    UvMeshFixture mesh;
    for (int copy = 0; copy < 2; ++copy)
    {
        mesh.addPolygon({{0.0f, 0.0f}, {1.2e-11f, 0.2e-11f}, {0.4e-11f, 1.0e-11f}});
    }
    mesh.addPolygon({{3e-11f, 0.0f}, {4e-11f, 0.0f}, {3e-11f, 1e-11f}});
    return mesh;
}

// A unit square and 100 squares a millionth as wide near the origin, where their own float UVs
// hold them exactly: packed beside the unit square, they are a few float steps of the box across.
UvMeshFixture specksBesideAUnitSquare(double speck)
{
    UvMeshFixture mesh;
    mesh.addPolygon({{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    for (int k = 0; k < 100; ++k)
    {
        const double x = (k % 10) * 3.0 * speck, y = -0.01 - (k / 10) * 3.0 * speck;
        auto at = [&](double dx, double dy) { return std::pair<float, float>(float(x + dx), float(y + dy)); };
        mesh.addPolygon({at(0, 0), at(speck, 0), at(speck, speck), at(0, speck)});
    }
    return mesh;
}

struct RowT
{
    const char* name;
    UvMeshFixture (*mesh)(double);
    double span;
    float margin;
    float pixelMargin;
    int lockMode;
    bool packed;  // else refused
};

UvMeshFixture lockedCopies(double) { return twoCopiesOfATinyTriangle(); }

constexpr RowT kRows[] = {
    {"Span3e11WithAMargin", scatteredTriangles, 3e-11, 0.01f, 0.0f, 0, false},
    {"Span3e8WithAMargin", scatteredTriangles, 3e-8, 0.01f, 0.0f, 0, false},
    {"LockedExactCopies", lockedCopies, 0.0, 0.01f, 0.0f, 2, false},
    {"Span1e5WithoutMargin", scatteredTriangles, 1e-5, 0.0f, 0.0f, 0, true},
    {"Span1e5WithAPixelMargin", scatteredTriangles, 1e-5, 0.0f, 2.0f, 0, true},
    {"Span1WithAMargin", scatteredTriangles, 1.0, 0.01f, 0.0f, 0, true},
    {"SpecksBesideAUnitSquareWithAMargin", specksBesideAUnitSquare, 1e-6, 0.01f, 0.0f, 0, false},
    {"SpecksBesideAUnitSquareWithoutMargin", specksBesideAUnitSquare, 1e-6, 0.0f, 0.0f, 0, false},
    {"SpecksBesideAUnitSquareWithAPixelMargin", specksBesideAUnitSquare, 1e-6, 0.0f, 2.0f, 0, false},
};

// A point of the engine's frame moved by a placement, rounded to floats as the caller keeps UVs.
std::complex<double> placed(const NelIslandPackSolutionT& s, float u, float v)
{
    const double x = u * s.m_Scale - s.m_Pivot[0];
    const double y = v * s.m_Scale - s.m_Pivot[1];
    const double c = std::cos(static_cast<double>(s.m_Angle));
    const double n = std::sin(static_cast<double>(s.m_Angle));
    return {static_cast<float>((s.m_Pivot[0] + c * x - n * y + s.m_Offset[0]) / s.m_Divisor + s.m_PostOffset[0]),
            static_cast<float>((s.m_Pivot[1] + n * x + c * y + s.m_Offset[1]) / s.m_Divisor + s.m_PostOffset[1])};
}

class TinyUvMap : public ::testing::TestWithParam<int>
{
};

TEST_P(TinyUvMap, PacksEveryIslandAsASimilarityOrRefuses)
{
    const RowT& row = kRows[GetParam()];
    UvMeshFixture mesh = row.mesh(row.span);
    CapturingHandler handler;
    NelOperationInputT input = handledRecord(OP_PACK, handler);
    input.m_pDeviceId = "cpu";
    input.m_ThreadCount = 2;
    input.m_Margin = row.margin;
    input.m_PixelMargin = row.pixelMargin;
    input.m_LockOverlappingMode = row.lockMode;
    input.m_UseTargetBox = true;
    input.m_TargetBox = {{0.0f, 0.0f, 1.0f, 1.0f}};
    input.m_UvData = mesh.data();
    NelOperationT operation(input);
    const int code = operation.entry();
    EXPECT_EQ(handler.last<NelInvalidIslandIndiciesMessageT>(), nullptr);
    const NelPackSolutionMessageT* solution = handler.last<NelPackSolutionMessageT>();
    const std::string failureText = operation.failureText();
    if (!row.packed)
    {
        EXPECT_EQ(code, GENERAL_ERROR);
        EXPECT_EQ(solution, nullptr);
        // The caller can tell the user why.
        EXPECT_EQ(failureText.rfind("The UV islands are too small to be packed with this margin and precision", 0), 0u)
            << failureText;
        EXPECT_NE(failureText.find("Scale the UV map up or lower the margin."), std::string::npos) << failureText;
        return;
    }
    EXPECT_EQ(failureText, "");
    ASSERT_EQ(code, SUCCESS);
    ASSERT_NE(solution, nullptr);
    const NelIslandsMessageT* islands = handler.last<NelIslandsMessageT>();
    ASSERT_NE(islands, nullptr);
    ASSERT_EQ(solution->m_IslandSolutions.size(), islands->m_Islands.size());
    double largestExtent = 0.0;
    for (const NelIslandPackSolutionT& s : solution->m_IslandSolutions)
    {
        // Each face fitted by the similarity that maps it best onto its placed points: what is
        // left over is how far the placement bent it.
        for (int face : islands->m_Islands[static_cast<std::size_t>(s.m_IslandIndex)])
        {
            std::vector<std::complex<double>> from, to;
            for (int v : mesh.faces[static_cast<std::size_t>(face)].m_VertIndices)
            {
                const auto& uv = mesh.verts[static_cast<std::size_t>(v)].m_UvCoords;
                from.emplace_back(uv[0], uv[1]);
                to.push_back(placed(s, uv[0], uv[1]));
            }
            std::complex<double> toCentre;
            for (const std::complex<double>& p : to)
            {
                toCentre += p / static_cast<double>(to.size());
            }
            const double bent = nelcore::testing::similarityMisfit(from, to);
            double extent = 0.0;
            for (std::size_t i = 0; i < from.size(); ++i)
            {
                extent = std::max(extent, std::abs(to[i] - toCentre));
                EXPECT_GE(to[i].real(), -1e-6);
                EXPECT_GE(to[i].imag(), -1e-6);
                EXPECT_LE(to[i].real(), 1.0 + 1e-6);
                EXPECT_LE(to[i].imag(), 1.0 + 1e-6);
            }
            EXPECT_LE(bent, 1e-3 * extent) << "face " << face;
            largestExtent = std::max(largestExtent, extent);
        }
    }
    // Packed to fill the box, not as specks on a raster far coarser than the islands.
    EXPECT_GT(largestExtent, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyUvMap, ::testing::Range(0, static_cast<int>(std::size(kRows))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kRows[info.param].name); });

TEST(PlacementPrecision, EveryIslandsPlacedExtentAndRoundingTellWhetherItsShapeHolds)
{
    // A unit triangle and a speck a millionth as wide at the origin, and an island a thousandth
    // as wide fifty units out, whose own float UVs are some thousandths of its size apart.
    UvMeshFixture mesh;
    mesh.addPolygon({{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}});
    mesh.addPolygon({{0.0f, 0.0f}, {1e-6f, 0.0f}, {0.0f, 1e-6f}});
    mesh.addPolygon({{50.0f, 40.0f}, {50.001f, 40.0f}, {50.0f, 40.001f}});
    const std::vector<std::set<int>> faces{{0}, {1}, {2}};
    auto record = [](int island, float divisor, float offset, float post, float scale = 1.0f, float pivot = 0.0f) {
        return NelIslandPackSolutionT(island, scale, 0.0f, {{pivot, pivot}}, {{offset, offset}}, divisor, {{post, post}});
    };
    const double far = static_cast<double>(50.001f - 50.0f) * 1000.0;
    struct CaseT
    {
        const char* name;
        std::vector<NelIslandPackSolutionT> records;
        double extent; // of the island that fares worst, or the largest when all hold
        bool holds;
    };
    const CaseT cases[] = {
        {"unit size in the box", {record(0, 1.0f, 0.0f, 0.0f)}, 1.0, true},
        {"a speck beside a unit island in the box",
         {record(0, 1.0f, 0.0f, 0.0f), record(1, 1.0f, 0.0f, 0.5f)},
         1e-6,
         false},
        // Small numbers keep their shape as well as large ones; a small shape at a large position
        // does not.
        {"divided a billion times near the origin", {record(0, 1e9f, 0.25f, 0.0f)}, 1e-9, true},
        {"divided a billion times in the box",
         {record(0, 1e9f, 0.25f, 0.5f), record(1, 1e9f, 0.5f, 0.25f)},
         1e-15,
         false},
        {"a speck alone in the box", {record(1, 1.0f, 0.0f, 0.5f)}, 1e-6, false},
        {"a far island scaled up, held no worse than its UVs held it",
         {record(2, 1.0f, -49999.0f, 0.0f, 1000.0f, 50000.0f)},
         far,
         true},
        {"nothing placed", {}, 0.0, true},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArrayT<NelIslandPackSolutionT> records;
        for (const NelIslandPackSolutionT& r : c.records)
        {
            records.pushBack(r);
        }
        const PlacementPrecisionT precision = worstIslandPrecision(mesh.data(), 1.0f, faces, records);
        EXPECT_NEAR(precision.m_PlacedExtent, c.extent, 1e-6 * c.extent);
        EXPECT_EQ(!precision.shapeLost(), c.holds) << precision.m_RelativeError << " " << precision.m_InputError;
    }
}

} // namespace
