// The preview window's view arithmetic: boxes of UV space shown in a window of some pixel size,
// and how sizing, fitting, panning and zooming change them. Plain functions without GL.
#pragma once

#include "../geometry/box.h"

#include <vector>

namespace nelcore
{

constexpr double minViewSide = 0.001;
constexpr double maxViewSide = 100.0;
// Most grid lines drawn across one axis; beyond that the grid skips tiles evenly.
constexpr int maxGridLines = 256;

inline double viewWidth(const BoxT& box)
{
    return box.m_MaxX - box.m_MinX;
}
inline double viewHeight(const BoxT& box)
{
    return box.m_MaxY - box.m_MinY;
}
inline double viewCentreX(const BoxT& box)
{
    return (box.m_MinX + box.m_MaxX) / 2.0;
}
inline double viewCentreY(const BoxT& box)
{
    return (box.m_MinY + box.m_MaxY) / 2.0;
}

// The box of the given size with the same centre.
BoxT resizedAboutCentre(const BoxT& box, double width, double height);

// The view a window starts with: the content box joined with the packing box, grown by 0.03 (the
// single-precision constant) on every side, each side at least minViewSide long.
BoxT makeHomeView(const BoxT& content, const BoxT& packingBox);

// The planned window size for a view: 1800 pixels wide when the view is more than twice as wide
// as high, else 900 high; the other side follows the view's aspect (as float, truncated), and is
// at least 1 pixel. A view without a finite positive aspect plans 900 by 900.
void windowSizeForView(const BoxT& view, int& width, int& height);

// The view kept at the same pixel size of a UV unit when the window goes from old to new pixels.
// The view stays as it is when a side of either size is not above 0.
BoxT rescaledView(const BoxT& view, int oldWidth, int oldHeight, int newWidth, int newHeight);

// The home view widened to the window's aspect ratio, so that all of it is visible; the home view
// itself for a window without pixels.
BoxT fittedView(const BoxT& home, int windowWidth, int windowHeight);

// The view of the same size as `view` whose centre is startCentre moved by the cursor's travel
// (dx, dy pixels; screen y grows downwards).
BoxT pannedView(const BoxT& view, double startCentreX, double startCentreY, double dx, double dy,
                int windowWidth, int windowHeight);

// Scales the view by `factor` about the UV point under the cursor (cx, cy pixels). Returns false,
// leaving `view` unchanged, when the step would shrink a side below minViewSide or grow one above
// maxViewSide, or when the window has no pixels.
bool zoomView(BoxT& view, double factor, double cx, double cy, int windowWidth, int windowHeight);

// The end points (x, y pairs) of the grid lines inside the view: the packing box's edges and their
// repetitions, vertical lines first. A packing box side of zero length gives no lines across it.
// At most maxGridLines + 1 lines per axis: when more repetitions fall into the view, only every
// n-th is drawn.
void gridLines(const BoxT& view, const BoxT& packingBox, std::vector<float>& points);

// The column-major orthographic projection of the view, depth range -100 to 100 (a higher zCoord
// lies nearer). A side of no width in float collapses onto the centre instead of dividing by 0.
void orthoProjection(const BoxT& view, float* matrix);

} // namespace nelcore
