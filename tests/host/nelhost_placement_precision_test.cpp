// Small UV maps far from the origin, and small islands beside a large one, packed by the
// command-line host: checked from the float UVs it writes, which are what the user gets.
#include "nelhost_fixture.h"
#include "tests/engine/pack/packed_layout.h"

#include <cmath>
#include <complex>
#include <cstdio>

namespace
{

using namespace nelhost::test;
using nelcore::testing::PackedLayoutT;
using nelhost::ObjFileT;

// Half the distance between floats near 1, the largest UV of a packed layout.
constexpr double kHalfStepAtOne = 0x1p-24;

std::string formatted(const char* format, double a, double b, double c = 0.0)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// 60 stars of ten corners, each an island of one face, on a grid whose whole map is `span`
// across around (centre, centre).
std::string starMap(double span, double centre)
{
    constexpr int kColumns = 8;
    const double cell = span / kColumns;
    std::string positions, uvs, faces;
    for (int k = 0; k < 60; ++k)
    {
        const double cx = centre + (k % kColumns - 0.5 * (kColumns - 1)) * cell;
        const double cy = centre + (k / kColumns - 0.5 * (kColumns - 1)) * cell;
        std::string face = "f";
        for (int j = 0; j < 10; ++j)
        {
            const double a = 2.0 * M_PI * j / 10 + 0.37 * k;
            const double r = (j % 2 == 0 ? 0.45 : 0.2) * cell;
            positions += formatted("v %.9g %.9g %.9g\n", k + std::cos(a), std::sin(a));
            uvs += formatted("vt %.9g %.9g\n", static_cast<float>(cx + r * std::cos(a)),
                             static_cast<float>(cy + r * std::sin(a)));
            face += " " + std::to_string(10 * k + j + 1) + "/" + std::to_string(10 * k + j + 1);
        }
        faces += face + "\n";
    }
    return "o stars\n" + positions + uvs + faces;
}

// A unit square and 100 squares a millionth as wide near the origin, where their float UVs hold
// them exactly.
std::string specksBesideAUnitSquare()
{
    std::string positions, uvs, faces;
    auto square = [&](int first, double x, double y, double size)
    {
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::string face = "f";
        for (const auto& c : corners)
        {
            positions += formatted("v %.9g %.9g %.9g\n", first + c[0], c[1], first);
            uvs += formatted("vt %.9g %.9g\n", static_cast<float>(x + size * c[0]),
                             static_cast<float>(y + size * c[1]));
        }
        for (int i = 1; i <= 4; ++i)
        {
            face += " " + std::to_string(first + i) + "/" + std::to_string(first + i);
        }
        faces += face + "\n";
    };
    square(0, 0.0, 0.0, 1.0);
    for (int k = 0; k < 100; ++k)
    {
        square(4 * (k + 1), (k % 10) * 3e-6, -0.01 - (k / 10) * 3e-6, 1e-6);
    }
    return "o specks\n" + positions + uvs + faces;
}

// The margin preset: a margin of two pixels of a 1024 x 1024 texture and no padding.
std::vector<std::pair<std::string, std::string>> pixelMarginChanges()
{
    return {{"\"pixelMargin\":0,", "\"pixelMargin\":2,"}};
}

std::vector<std::pair<std::string, std::string>> noMarginChanges()
{
    return {{"\"margin\":0.009999999776482582", "\"margin\":0.0"}};
}

// How far the placed points of a face lie from the similarity of its own points that fits them
// best, with the largest of their coordinates.
struct FaceFitT
{
    double misfit = 0.0;
    double reach = 0.0;
    bool flat = true;
};

FaceFitT faceFit(const std::vector<std::array<float, 2>>& from, const std::vector<std::array<float, 2>>& to)
{
    std::vector<std::complex<double>> a, b;
    FaceFitT fit;
    for (std::size_t i = 0; i < from.size(); ++i)
    {
        a.emplace_back(from[i][0], from[i][1]);
        b.emplace_back(to[i][0], to[i][1]);
        fit.reach = std::max(
            {fit.reach, std::fabs(static_cast<double>(to[i][0])), std::fabs(static_cast<double>(to[i][1]))});
    }
    double area = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        area += std::imag(std::conj(a[i]) * a[(i + 1) % a.size()]);
    }
    fit.flat = !(std::fabs(area) > 0.0);
    fit.misfit = nelcore::testing::similarityMisfit(a, b);
    return fit;
}

struct OffOriginRowT
{
    const char* name;
    double span;
    double centre;
    bool pixelMargin; // else margin 0
};

// Maps whose islands are 1e-6 to 1e-4 across, at 0.5 and at 100 where their own floats are
// coarser still; scaled into the box by 1e3 to 1e5.
const OffOriginRowT kOffOriginRows[] = {
    {"1e-5 at 0.5, margin 0", 1e-5, 0.5, false},   {"1e-5 at 0.5, pixel margin", 1e-5, 0.5, true},
    {"1e-4 at 0.5, margin 0", 1e-4, 0.5, false},   {"1e-4 at 0.5, pixel margin", 1e-4, 0.5, true},
    {"1e-3 at 0.5, margin 0", 1e-3, 0.5, false},   {"1e-3 at 0.5, pixel margin", 1e-3, 0.5, true},
    {"1e-4 at 100, margin 0", 1e-4, 100.0, false}, {"1e-4 at 100, pixel margin", 1e-4, 100.0, true},
    {"1e-3 at 100, margin 0", 1e-3, 100.0, false}, {"1e-3 at 100, pixel margin", 1e-3, 100.0, true},
};

TEST_F(NelhostTest, ASmallMapFarFromTheOriginComesBackAsTheLayoutThatWasChecked)
{
    const std::string margin0 = presetWith("margin0.nlmps", noMarginChanges());
    const std::string pixels = presetWith("pixels.nlmps", pixelMarginChanges());
    for (const OffOriginRowT& row : kOffOriginRows)
    {
        SCOPED_TRACE(row.name);
        const std::string text = starMap(row.span, row.centre);
        const std::string file = write("stars.obj", text);
        std::filesystem::remove(out("stars.obj"));
        EXPECT_EQ(
            run("--obj " + file + " --preset " + (row.pixelMargin ? pixels : margin0) + " --command pack"), 0)
            << m_Output << m_Errors;
        EXPECT_NE(m_Output.find("Result: Done"), std::string::npos) << m_Output;
        const ObjFileT before = ObjFileT::parse(text, "stars.obj");
        const ObjFileT after = ObjFileT::read(out("stars.obj"));
        if (after.faces().size() != before.faces().size())
        {
            ADD_FAILURE() << "faces written: " << after.faces().size();
            continue;
        }
        PackedLayoutT layout;
        double worstMisfit = 0.0;
        for (std::size_t f = 0; f < after.faces().size(); ++f)
        {
            std::vector<std::array<float, 2>> from, to;
            std::vector<std::array<double, 2>> corners;
            for (std::size_t i = 0; i < after.faces()[f].uvs.size(); ++i)
            {
                from.push_back(before.uvs()[static_cast<std::size_t>(before.faces()[f].uvs[i])]);
                to.push_back(after.uvs()[static_cast<std::size_t>(after.faces()[f].uvs[i])]);
                corners.push_back({to.back()[0], to.back()[1]});
            }
            layout.addFace(static_cast<int>(f), corners);
            // Every island a similarity of its own float UVs, but for the rounding of the
            // floats it is written in.
            const FaceFitT fit = faceFit(from, to);
            if (!fit.flat)
            {
                worstMisfit =
                    std::max(worstMisfit, fit.misfit / (4.0 * kHalfStepAtOne * std::max(1.0, fit.reach)));
            }
        }
        EXPECT_LE(worstMisfit, 1.0) << "misfit in float steps of the box / 2";
        EXPECT_LE(layout.farthestOutside(), 2.0 * kHalfStepAtOne);
        const auto floatStep = [](int, int) { return 4.0 * kHalfStepAtOne; };
        EXPECT_TRUE(layout.overlappingIslands(0.0, floatStep).empty());
        if (row.pixelMargin)
        {
            const double margin = 2.0 / 1024.0;
            EXPECT_GE(layout.smallestGap(margin, floatStep).distance, margin - 4.0 * kHalfStepAtOne);
        }
    }
}

TEST_F(NelhostTest, SmallIslandsThatFloatUvsCannotHoldBesideALargeOneAreNotDone)
{
    const std::string text = specksBesideAUnitSquare();
    const std::string file = write("specks.obj", text);
    const std::string presets[] = {EXAMPLES + "/demo.nlmps", presetWith("margin0.nlmps", noMarginChanges()),
                                   presetWith("pixels.nlmps", pixelMarginChanges())};
    for (const std::string& preset : presets)
    {
        SCOPED_TRACE(preset);
        EXPECT_EQ(run("--obj " + file + " --preset " + preset + " --command pack"), 3)
            << m_Output << m_Errors;
        EXPECT_NE(
            m_Output.find("Name: specks\nResult: Error\nThe UV islands are too small to be packed with this "
                          "margin and precision: "),
            std::string::npos)
            << m_Output;
        EXPECT_NE(m_Output.find("an island far smaller than the others must be scaled up on its own."),
                  std::string::npos)
            << m_Output;
        EXPECT_NE(m_Output.find("1 object(s) not done"), std::string::npos) << m_Output;
        EXPECT_EQ(readText(out("specks.obj")), text) << "the UVs stay where they were";
    }
}

} // namespace
