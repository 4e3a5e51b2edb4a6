// Values that several parts of the engine must agree on: angles, the tolerance of the scanline fit
// (the GPU kernels compare as the CPU search does), and the codes of the input options that the
// parameters carry as plain ints.
#pragma once

namespace nelcore
{

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Scanline fit comparisons: values this close count as equal.
constexpr float kEps = 1e-5f;

// NelParams::m_PackingMode (0 packs every island into the packing box).
constexpr int PACKING_MODE_TILES = 1;
constexpr int PACKING_MODE_GROUPS_TOGETHER = 2;
constexpr int PACKING_MODE_GROUPS_TO_TILES = 3;

// NelParams::m_PixelMarginMethod.
constexpr int PIXEL_MARGIN_METHOD_ITERATIVE = 1;

} // namespace nelcore
