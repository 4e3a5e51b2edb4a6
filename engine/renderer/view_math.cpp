#include "view_math.h"

#include <algorithm>
#include <cmath>

namespace nelcore
{

BoxT resizedAboutCentre(const BoxT& box, double width, double height)
{
    const double cx = viewCentreX(box);
    const double cy = viewCentreY(box);
    return BoxT{cx - width / 2.0, cy - height / 2.0, cx + width / 2.0, cy + height / 2.0};
}

BoxT makeHomeView(const BoxT& content, const BoxT& packingBox)
{
    // The growth is the single-precision constant widened, as the window has always used it.
    const double grow = static_cast<double>(0.03f);
    BoxT view{std::min(content.m_MinX, packingBox.m_MinX) - grow,
              std::min(content.m_MinY, packingBox.m_MinY) - grow,
              std::max(content.m_MaxX, packingBox.m_MaxX) + grow,
              std::max(content.m_MaxY, packingBox.m_MaxY) + grow};
    if (viewWidth(view) < minViewSide)
    {
        view = resizedAboutCentre(view, minViewSide, viewHeight(view));
    }
    if (viewHeight(view) < minViewSide)
    {
        view = resizedAboutCentre(view, viewWidth(view), minViewSide);
    }
    return view;
}

void windowSizeForView(const BoxT& view, int& width, int& height)
{
    float aspect = static_cast<float>(viewWidth(view) / viewHeight(view));
    if (!(std::isfinite(aspect) && aspect > 0.0f))
    {
        aspect = 1.0f;
    }
    // A view thousands of times wider than high would truncate to no pixels at all; every later
    // step divides by the window's sides.
    if (aspect > 2.0f)
    {
        width = 1800;
        height = std::max(1, static_cast<int>(1800.0f / aspect));
    }
    else
    {
        height = 900;
        width = std::max(1, static_cast<int>(900.0f * aspect));
    }
}

BoxT rescaledView(const BoxT& view, int oldWidth, int oldHeight, int newWidth, int newHeight)
{
    if (oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0)
    {
        return view;
    }
    return resizedAboutCentre(view, viewWidth(view) * newWidth / oldWidth,
                              viewHeight(view) * newHeight / oldHeight);
}

BoxT fittedView(const BoxT& home, int windowWidth, int windowHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0)
    {
        return home;
    }
    const double ratio = static_cast<double>(windowHeight) / windowWidth;
    const double w = viewWidth(home);
    const double h = viewHeight(home);
    return resizedAboutCentre(home, std::max(w, h / ratio), std::max(h, w * ratio));
}

BoxT pannedView(const BoxT& view, double startCentreX, double startCentreY, double dx, double dy,
                int windowWidth, int windowHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0)
    {
        return view;
    }
    const double w = viewWidth(view);
    const double h = viewHeight(view);
    const double cx = startCentreX - dx * w / windowWidth;
    const double cy = startCentreY + dy * h / windowHeight;
    return BoxT{cx - w / 2.0, cy - h / 2.0, cx + w / 2.0, cy + h / 2.0};
}

bool zoomView(BoxT& view, double factor, double cx, double cy, int windowWidth, int windowHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0 || !(factor > 0.0))
    {
        return false;
    }
    const double w = viewWidth(view);
    const double h = viewHeight(view);
    const double newW = w * factor;
    const double newH = h * factor;
    if (factor < 1.0 && (newW < minViewSide || newH < minViewSide))
    {
        return false;
    }
    if (factor > 1.0 && (newW > maxViewSide || newH > maxViewSide))
    {
        return false;
    }
    const double xc = view.m_MinX + w * cx / windowWidth;
    const double yc = view.m_MaxY - h * cy / windowHeight;
    const double x1 = xc - (xc - view.m_MinX) * factor;
    const double y1 = yc - (yc - view.m_MinY) * factor;
    view = BoxT{x1, y1, x1 + newW, y1 + newH};
    return true;
}

namespace
{

// Appends the lines at base + k * step inside [low, high] as segments from (at, across1) to
// (at, across2), swapped into (x, y) order for horizontal lines. When more than maxGridLines would
// fit, only every n-th of them is drawn, n as small as keeps them within that number, so a view
// far out in UV space never asks for millions of lines.
void appendLines(double low, double high, double base, double step, double across1, double across2,
                 bool vertical, std::vector<float>& points)
{
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(low) || !std::isfinite(high) ||
        !std::isfinite(base))
    {
        return;
    }
    double first = std::ceil((low - base) / step);
    double last = std::floor((high - base) / step);
    if (!std::isfinite(first) || !std::isfinite(last) || last < first)
    {
        return;
    }
    const double count = last - first + 1.0;
    if (count > static_cast<double>(maxGridLines))
    {
        step *= std::ceil(count / static_cast<double>(maxGridLines));
        first = std::ceil((low - base) / step);
        last = std::floor((high - base) / step);
        if (!std::isfinite(first) || !std::isfinite(last) || last < first)
        {
            return;
        }
    }
    // Counted in integers: far from the origin k += 1.0 could stop changing k.
    const long lines = static_cast<long>(std::min(last - first, static_cast<double>(maxGridLines))) + 1;
    const float a = static_cast<float>(across1);
    const float b = static_cast<float>(across2);
    for (long i = 0; i < lines; ++i)
    {
        const float at = static_cast<float>(base + (first + static_cast<double>(i)) * step);
        if (vertical)
        {
            points.insert(points.end(), {at, a, at, b});
        }
        else
        {
            points.insert(points.end(), {a, at, b, at});
        }
    }
}

// `numerator` / span, or 0 for a span that is not above 0 (a degenerate view draws nothing).
float overSpan(float numerator, float span)
{
    return span > 0.0f ? numerator / span : 0.0f;
}

} // namespace

void gridLines(const BoxT& view, const BoxT& packingBox, std::vector<float>& points)
{
    points.clear();
    appendLines(view.m_MinX, view.m_MaxX, packingBox.m_MinX, viewWidth(packingBox), view.m_MinY, view.m_MaxY,
                true, points);
    appendLines(view.m_MinY, view.m_MaxY, packingBox.m_MinY, viewHeight(packingBox), view.m_MinX, view.m_MaxX,
                false, points);
}

void orthoProjection(const BoxT& view, float* matrix)
{
    const float l = static_cast<float>(view.m_MinX);
    const float r = static_cast<float>(view.m_MaxX);
    const float b = static_cast<float>(view.m_MinY);
    const float t = static_cast<float>(view.m_MaxY);
    std::fill(matrix, matrix + 16, 0.0f);
    // A view narrower than a float step at its place (far out in UV space) has a span of 0.
    matrix[0] = overSpan(2.0f, r - l);
    matrix[5] = overSpan(2.0f, t - b);
    matrix[10] = -0.01f;
    matrix[12] = overSpan(-(r + l), r - l);
    matrix[13] = overSpan(-(t + b), t - b);
    matrix[14] = -0.0f;
    matrix[15] = 1.0f;
}

} // namespace nelcore
