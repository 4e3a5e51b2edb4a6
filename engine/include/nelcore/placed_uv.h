// Where a placement record puts the points of its island: the one arithmetic that the caller
// applies and that the engine checks before it sends a layout.
#pragma once

#include <nelcore/records.h>

#include <array>
#include <cmath>

namespace nelcore
{

// A placement record ready to place its island's points, its turn's cosine and sine worked out
// once for all of them.
class PlacedIslandT
{
public:
    explicit PlacedIslandT(const NelIslandPackSolutionT& record)
        : m_Record(record), m_Cos(std::cos(static_cast<double>(record.m_Angle))),
          m_Sin(std::sin(static_cast<double>(record.m_Angle)))
    {
    }

    const NelIslandPackSolutionT& record() const { return m_Record; }

    // The point (x, y) of the island, in the engine's frame (u times the aspect ratio), moved by
    // the record: scale, rotation about the pivot, offset, division by the divisor, post offset.
    // Worked in double from the record's floats, whose products are exact there: the pivot lies
    // on the island, so the scaled point less the pivot is the island's own small frame, exact
    // however large the scale and however far the island lies from the origin. A float matrix
    // would first add values in the thousands and keep the island on a grid of their float steps.
    std::array<double, 2> point(double x, double y) const
    {
        const NelIslandPackSolutionT& s = m_Record;
        const double scale = s.m_Scale;
        const double dx = x * scale - static_cast<double>(s.m_Pivot[0]);
        const double dy = y * scale - static_cast<double>(s.m_Pivot[1]);
        const double shiftX = static_cast<double>(s.m_Pivot[0]) + static_cast<double>(s.m_Offset[0]);
        const double shiftY = static_cast<double>(s.m_Pivot[1]) + static_cast<double>(s.m_Offset[1]);
        const double divisor = s.m_Divisor;
        return {(m_Cos * dx - m_Sin * dy + shiftX) / divisor + static_cast<double>(s.m_PostOffset[0]),
                (m_Sin * dx + m_Cos * dy + shiftY) / divisor + static_cast<double>(s.m_PostOffset[1])};
    }

    // The UV point (u, v) of the island as the caller keeps it after the record, for a texture of
    // width over height `aspectRatio`. Unless the map is adjusted to the texture, u enters the
    // engine's frame multiplied by the aspect ratio as the engine multiplied it (in float) and
    // leaves it divided again.
    std::array<float, 2> uv(float aspectRatio, bool adjustedToTexture, float u, float v) const
    {
        const float frameU = adjustedToTexture ? u : u * aspectRatio;
        return keptUv(point(static_cast<double>(frameU), static_cast<double>(v)), aspectRatio);
    }

    // A placed point of the engine's frame as the caller's float UV keeps it.
    static std::array<float, 2> keptUv(const std::array<double, 2>& p, float aspectRatio)
    {
        return {static_cast<float>(p[0] / static_cast<double>(aspectRatio)), static_cast<float>(p[1])};
    }

private:
    NelIslandPackSolutionT m_Record;
    double m_Cos;
    double m_Sin;
};

} // namespace nelcore
