// Where a placement record puts the points of its island: the one arithmetic that the caller
// applies and that the engine checks before it sends a layout.
#pragma once

#include <nelcore/records.h>

#include <array>
#include <cmath>

namespace nelcore
{

// The point (x, y) of an island, in the engine's frame (u times the aspect ratio), moved by its
// record: scale, rotation about the pivot, offset, division by the divisor, post offset. Worked in
// double from the record's floats, whose products are exact there: the pivot lies on the island,
// so the scaled point less the pivot is the island's own small frame, exact however large the
// scale and however far the island lies from the origin. A float matrix would first add values
// in the thousands and keep the island on a grid of their float steps.
inline std::array<double, 2> placeIslandPoint(const NelIslandPackSolutionT& s, double x, double y)
{
    const double scale = s.m_Scale;
    const double dx = x * scale - static_cast<double>(s.m_Pivot[0]);
    const double dy = y * scale - static_cast<double>(s.m_Pivot[1]);
    const double c = std::cos(static_cast<double>(s.m_Angle));
    const double n = std::sin(static_cast<double>(s.m_Angle));
    const double shiftX = static_cast<double>(s.m_Pivot[0]) + static_cast<double>(s.m_Offset[0]);
    const double shiftY = static_cast<double>(s.m_Pivot[1]) + static_cast<double>(s.m_Offset[1]);
    const double divisor = s.m_Divisor;
    return {(c * dx - n * dy + shiftX) / divisor + static_cast<double>(s.m_PostOffset[0]),
            (n * dx + c * dy + shiftY) / divisor + static_cast<double>(s.m_PostOffset[1])};
}

// The UV point (u, v) of an island as the caller keeps it after the record, for a texture of
// width over height `aspectRatio`. Unless the map is adjusted to the texture, u enters the
// engine's frame multiplied by the aspect ratio as the engine multiplied it (in float) and leaves
// it divided again.
inline std::array<float, 2> placeUv(const NelIslandPackSolutionT& s, float aspectRatio,
                                    bool adjustedToTexture, float u, float v)
{
    const float frameU = adjustedToTexture ? u : u * aspectRatio;
    const std::array<double, 2> p = placeIslandPoint(s, static_cast<double>(frameU), static_cast<double>(v));
    return {static_cast<float>(p[0] / static_cast<double>(aspectRatio)), static_cast<float>(p[1])};
}

} // namespace nelcore
