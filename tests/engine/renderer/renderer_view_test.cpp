#include "engine/renderer/solution_transform.h"
#include "engine/renderer/view_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace nelcore;

namespace
{

void expectBox(const BoxT& actual, double x1, double y1, double x2, double y2, double tolerance = 1e-7)
{
    EXPECT_NEAR(actual.m_MinX, x1, tolerance);
    EXPECT_NEAR(actual.m_MinY, y1, tolerance);
    EXPECT_NEAR(actual.m_MaxX, x2, tolerance);
    EXPECT_NEAR(actual.m_MaxY, y2, tolerance);
}

// Column-major matrix times the column vector (x, y, 0, 1).
void transformPoint(const float* m, double x, double y, double& outX, double& outY)
{
    outX = m[0] * x + m[4] * y + m[12];
    outY = m[1] * x + m[5] * y + m[13];
}

} // namespace

TEST(RendererView, HomeViewAndWindowSizeTable)
{
    struct Case
    {
        BoxT content;
        BoxT packingBox;
        BoxT home;
        int width;
        int height;
    };
    const double g = static_cast<double>(0.03f);
    const Case cases[] = {
        // The unit box dominates a small content box: a square window.
        {{0.2, 0.2, 0.4, 0.4}, {0, 0, 1, 1}, {-g, -g, 1 + g, 1 + g}, 900, 900},
        // 3.06 by 1.06 is wider than 2: 1800 wide, 1800 * 1.06 / 3.06 = 623.5 high.
        {{0, 0, 3, 1}, {0, 0, 3, 1}, {-g, -g, 3 + g, 1 + g}, 1800, 623},
        // 2.06 by 1.06 is not: 900 high, 900 * 2.06 / 1.06 = 1749.06 wide.
        {{0, 0, 2, 1}, {0, 0, 1, 1}, {-g, -g, 2 + g, 1 + g}, 1749, 900},
        // A tall content box: the window follows its aspect below 900 pixels wide.
        {{0, -1, 1, 2}, {0, 0, 1, 1}, {-g, -1 - g, 1 + g, 2 + g}, 311, 900},
        // Content partly outside the packing box widens the view on that side only.
        {{-0.5, 0.25, 0.5, 0.75}, {0, 0, 1, 1}, {-0.5 - g, -g, 1 + g, 1 + g}, 1324, 900},
    };
    for (const Case& c : cases)
    {
        const BoxT home = makeHomeView(c.content, c.packingBox);
        expectBox(home, c.home.m_MinX, c.home.m_MinY, c.home.m_MaxX, c.home.m_MaxY);
        int width = 0;
        int height = 0;
        windowSizeForView(home, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    EXPECT_EQ(g, 0.029999999329447746);
}

TEST(RendererView, SolutionTransformMatchesTheClosedForm)
{
    // Named cases: an identity entry is the identity, and scale 2 over divisor 4 halves (1, 1).
    const NelIslandPackSolutionT identity(0, 1.0f, 0.0f, {{0.0f, 0.0f}}, {{0.0f, 0.0f}}, 1.0f,
                                          {{0.0f, 0.0f}});
    float m[16];
    solutionTransformMatrix(identity, m, true);
    float expected[16];
    makeIdentity4x4(expected);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(m[i], expected[i]) << i;
    }
    const NelIslandPackSolutionT halving(0, 2.0f, 0.0f, {{0.0f, 0.0f}}, {{0.0f, 0.0f}}, 4.0f, {{0.0f, 0.0f}});
    solutionTransformMatrix(halving, m, true);
    double x = 0.0;
    double y = 0.0;
    transformPoint(m, 1.0, 1.0, x, y);
    EXPECT_DOUBLE_EQ(x, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.5);

    // Random placements: p' = f + (o + p + R(a) (s p - p_pivot)) / d, evaluated in double.
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 500; ++trial)
    {
        const float s = 0.1f + 2.0f * (unit(random) + 1.0f);
        const float a = 3.14159265f * unit(random);
        const float px = 2.0f * unit(random), py = 2.0f * unit(random);
        const float ox = 2.0f * unit(random), oy = 2.0f * unit(random);
        const float d = 0.5f + 2.0f * (unit(random) + 1.0f);
        const float fx = 2.0f * unit(random), fy = 2.0f * unit(random);
        const NelIslandPackSolutionT entry(trial, s, a, {{px, py}}, {{ox, oy}}, d, {{fx, fy}});
        // The reset switch: a stale matrix must not leak into the result.
        std::fill(m, m + 16, 7.0f);
        solutionTransformMatrix(entry, m, true);

        const double u = unit(random);
        const double v = unit(random);
        const double qx = s * u - px;
        const double qy = s * v - py;
        const double rx = std::cos(a) * qx - std::sin(a) * qy;
        const double ry = std::sin(a) * qx + std::cos(a) * qy;
        const double wantX = fx + (ox + px + rx) / d;
        const double wantY = fy + (oy + py + ry) / d;
        transformPoint(m, u, v, x, y);
        ASSERT_NEAR(x, wantX, 1e-4) << "trial " << trial;
        ASSERT_NEAR(y, wantY, 1e-4) << "trial " << trial;
        // A placement stays in the plane: z and w pass through untouched.
        EXPECT_EQ(m[10], 1.0f);
        EXPECT_EQ(m[15], 1.0f);
        EXPECT_EQ(m[2], 0.0f);
        EXPECT_EQ(m[3], 0.0f);
    }
}

TEST(RendererView, WithoutResetTheTransformAppliesAfterTheGivenMatrix)
{
    const NelIslandPackSolutionT shift(0, 1.0f, 0.0f, {{0.0f, 0.0f}}, {{0.25f, 0.0f}}, 1.0f, {{0.0f, 0.0f}});
    float m[16];
    makeIdentity4x4(m);
    m[0] = 2.0f; // scale x by 2 after the placement
    solutionTransformMatrix(shift, m, false);
    double x = 0.0;
    double y = 0.0;
    transformPoint(m, 1.0, 1.0, x, y);
    EXPECT_DOUBLE_EQ(x, 2.5);
    EXPECT_DOUBLE_EQ(y, 1.0);
}

TEST(RendererView, FitPanAndResize)
{
    // Z in a 1000 by 500 window: a 1.06 square home view becomes 2.12 wide about its centre.
    const BoxT home{-0.03, -0.03, 1.03, 1.03};
    expectBox(fittedView(home, 1000, 500), -0.56, -0.03, 1.56, 1.03);
    expectBox(fittedView(home, 500, 1000), -0.03, -0.56, 1.03, 1.56);

    // 100 pixels right in a 1000 pixel window showing 2 units: the view moves 0.2 units left;
    // 50 pixels down in 500 pixels showing 1 unit moves it 0.1 up (screen y grows downwards).
    const BoxT view{0.0, 0.0, 2.0, 1.0};
    expectBox(pannedView(view, 1.0, 0.5, 100.0, 0.0, 1000, 500), -0.2, 0.0, 1.8, 1.0);
    expectBox(pannedView(view, 1.0, 0.5, 0.0, 50.0, 1000, 500), 0.0, 0.1, 2.0, 1.1);

    // A planned 1800 by 350 window opened at 1800 by 400: the height grows by 400 / 350.
    const BoxT wide{0.0, 0.0, 5.0, 1.0};
    const BoxT grown = rescaledView(wide, 1800, 350, 1800, 400);
    expectBox(grown, 0.0, 0.5 - 0.5 * 400.0 / 350.0, 5.0, 0.5 + 0.5 * 400.0 / 350.0);
}

TEST(RendererView, ZoomKeepsTheCursorPointAndRespectsTheLimits)
{
    const double notch = std::pow(1.2, -1.2);
    EXPECT_NEAR(notch, 0.8035, 1e-4);

    BoxT view{-0.5, 0.0, 1.5, 1.0};
    const double cx = 250.0;
    const double cy = 100.0;
    auto underCursor = [&](const BoxT& box, double& u, double& v)
    {
        u = box.m_MinX + viewWidth(box) * cx / 1000.0;
        v = box.m_MaxY - viewHeight(box) * cy / 500.0;
    };
    double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
    underCursor(view, u0, v0);
    ASSERT_TRUE(zoomView(view, notch, cx, cy, 1000, 500));
    underCursor(view, u1, v1);
    EXPECT_NEAR(u1, u0, 1e-12);
    EXPECT_NEAR(v1, v0, 1e-12);
    EXPECT_NEAR(viewWidth(view), 2.0 * notch, 1e-12);
    EXPECT_NEAR(viewHeight(view), notch, 1e-12);

    // A step past a limit is ignored entirely, even when only one side would cross it.
    BoxT tiny{0.0, 0.0, 0.5, 0.0011};
    EXPECT_FALSE(zoomView(tiny, notch, cx, cy, 1000, 500));
    expectBox(tiny, 0.0, 0.0, 0.5, 0.0011, 0.0);
    BoxT huge{0.0, 0.0, 90.0, 10.0};
    EXPECT_FALSE(zoomView(huge, 1.0 / notch, cx, cy, 1000, 500));
    expectBox(huge, 0.0, 0.0, 90.0, 10.0, 0.0);
    // Zooming out of a tiny view and into a huge one is allowed.
    EXPECT_TRUE(zoomView(tiny, 1.0 / notch, cx, cy, 1000, 500));
    EXPECT_TRUE(zoomView(huge, notch, cx, cy, 1000, 500));
}

TEST(RendererView, GridMarksThePackingBoxAndItsTiles)
{
    std::vector<float> points;
    gridLines(BoxT{-0.03, -0.03, 1.03, 1.03}, BoxT{0, 0, 1, 1}, points);
    const float lo = -0.03f;
    const float hi = 1.03f;
    const std::vector<float> unit = {0, lo, 0, hi, 1, lo, 1, hi, lo, 0, hi, 0, lo, 1, hi, 1};
    EXPECT_EQ(points, unit);

    // Tiles of a 0.5 by 2 box from (0.25, 0) inside a view of -1 .. 1 by -3 .. 3: vertical lines
    // at -0.75, -0.25, 0.25, 0.75 and horizontal ones at -2, 0, 2.
    gridLines(BoxT{-1, -3, 1, 3}, BoxT{0.25, 0, 0.75, 2}, points);
    ASSERT_EQ(points.size(), 7u * 4u);
    const float xs[] = {-0.75f, -0.25f, 0.25f, 0.75f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(points[i * 4], xs[i]);
        EXPECT_FLOAT_EQ(points[i * 4 + 2], xs[i]);
    }
    const float ys[] = {-2.0f, 0.0f, 2.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(points[16 + i * 4 + 1], ys[i]);
        EXPECT_FLOAT_EQ(points[16 + i * 4 + 3], ys[i]);
    }

    // A packing box without width gives no vertical lines, not an endless loop.
    gridLines(BoxT{0, 0, 1, 1}, BoxT{0.5, 0, 0.5, 1}, points);
    EXPECT_EQ(points.size(), 8u);
}

TEST(RendererView, FarOutViewsStayFiniteAndBounded)
{
    // A quad at u 2000..2001 with the unit packing box: the home view is 1890 times wider than
    // high, which truncates to no pixels unless bounded.
    const BoxT wide = makeHomeView(BoxT{2000.0, 0.0, 2001.0, 1.0}, BoxT{0, 0, 1, 1});
    int width = 0;
    int height = 0;
    windowSizeForView(wide, width, height);
    EXPECT_EQ(width, 1800);
    EXPECT_EQ(height, 1);
    windowSizeForView(BoxT{0.0, 0.0, 1.0, 3000.0}, width, height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 900);
    windowSizeForView(BoxT{0.0, 0.0, 1.0, 0.0}, width, height);
    EXPECT_EQ(width, 900) << "no aspect at all";
    EXPECT_EQ(height, 900);

    // Sizes without pixels leave the view alone instead of dividing by them.
    const BoxT view{0.0, 0.0, 2.0, 1.0};
    for (const auto& [oldW, oldH, newW, newH] :
         {std::array<int, 4>{1800, 0, 1800, 400}, {0, 400, 1800, 400}, {1800, 400, 0, 0}})
    {
        const BoxT same = rescaledView(view, oldW, oldH, newW, newH);
        EXPECT_EQ(same.m_MinX, view.m_MinX);
        EXPECT_EQ(same.m_MaxY, view.m_MaxY);
    }
    const BoxT fitted = fittedView(view, 0, 0);
    EXPECT_EQ(fitted.m_MaxX, view.m_MaxX);
    const BoxT panned = pannedView(view, 1.0, 0.5, 10.0, 10.0, 0, 0);
    EXPECT_EQ(panned.m_MinX, view.m_MinX);
    BoxT zoomed = view;
    EXPECT_FALSE(zoomView(zoomed, 0.8, 0.0, 0.0, 0, 400));

    // The grid over a view of 1e8 units holds at most maxGridLines + 1 lines per axis, and they
    // still mark tile edges.
    std::vector<float> points;
    const BoxT far = makeHomeView(BoxT{1e8, 1e8, 1e8 + 1.0, 1e8 + 1.0}, BoxT{0, 0, 1, 1});
    gridLines(far, BoxT{0, 0, 1, 1}, points);
    EXPECT_GT(points.size(), 0u);
    EXPECT_LE(points.size(), 2u * 4u * (maxGridLines + 1));
    EXPECT_EQ(points[0], std::round(points[0]));
    gridLines(BoxT{-5000.0, 0.0, 5000.0, 1.0}, BoxT{0, 0, 1, 1}, points);
    EXPECT_LE(points.size() / 4, static_cast<std::size_t>(maxGridLines + 1 + 2));

    // A view narrower than a float step projects without infinities.
    float p[16];
    orthoProjection(BoxT{1e8, 0.0, 1e8 + 1e-3, 1.0}, p);
    for (float value : p)
    {
        EXPECT_TRUE(std::isfinite(value));
    }
}

TEST(RendererView, ProjectionMapsTheViewOntoTheClipSquare)
{
    float p[16];
    orthoProjection(BoxT{-1.0, 2.0, 3.0, 4.0}, p);
    auto clip = [&](double x, double y, double z, double& cx, double& cy, double& cz)
    {
        cx = p[0] * x + p[4] * y + p[8] * z + p[12];
        cy = p[1] * x + p[5] * y + p[9] * z + p[13];
        cz = p[2] * x + p[6] * y + p[10] * z + p[14];
    };
    double cx = 0, cy = 0, cz = 0;
    clip(-1.0, 2.0, 0.0, cx, cy, cz);
    EXPECT_NEAR(cx, -1.0, 1e-6);
    EXPECT_NEAR(cy, -1.0, 1e-6);
    clip(3.0, 4.0, 0.0, cx, cy, cz);
    EXPECT_NEAR(cx, 1.0, 1e-6);
    EXPECT_NEAR(cy, 1.0, 1e-6);
    // Depth: zCoord 100 is nearest (-1), -100 farthest (+1); a higher zCoord lies nearer.
    clip(0.0, 0.0, 100.0, cx, cy, cz);
    EXPECT_NEAR(cz, -1.0, 1e-6);
    clip(0.0, 0.0, -100.0, cx, cy, cz);
    EXPECT_NEAR(cz, 1.0, 1e-6);
    EXPECT_EQ(p[15], 1.0f);
}
