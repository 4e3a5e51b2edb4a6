/*
 * Edits BoxT values in place or derives new ones: growing, resizing and moving them about the
 * centre, shifting them by whole box sizes into a tile grid, merging envelopes and comparing with
 * a tolerance.
 */
#include "engine/geometry/box.h"

#include <algorithm>
#include <stdexcept>

namespace nelcore
{

void BoxT::inflate(double d)
{
    // A negative d larger than half a side leaves min above max, which isEmpty reports.
    m_MinX -= d;
    m_MinY -= d;
    m_MaxX += d;
    m_MaxY += d;
}

void BoxT::resize(double w, double h)
{
    const PointT c = center();
    // Example: (0, 0)-(2, 2) resized to 4 x 1 keeps its centre (1, 1) and becomes (-1, 0.5)-(3,
    // 1.5).
    m_MinX = c.x() - w * 0.5;
    m_MinY = c.y() - h * 0.5;
    m_MaxX = c.x() + w * 0.5;
    m_MaxY = c.y() + h * 0.5;
}

void BoxT::moveCenterTo(const PointT& p)
{
    const double halfW = width() * 0.5;
    const double halfH = height() * 0.5;
    m_MinX = p.x() - halfW;
    m_MinY = p.y() - halfH;
    m_MaxX = p.x() + halfW;
    m_MaxY = p.y() + halfH;
}

BoxT BoxT::tileBox(int col, int row) const
{
    const double dx = col * width();
    const double dy = row * height();
    return BoxT{m_MinX + dx, m_MinY + dy, m_MaxX + dx, m_MaxY + dy};
}

BoxT BoxT::tileBox(const TileIndexT& tile) const
{
    if (tile.m_TilesInRow == 0)
    {
        throw std::invalid_argument("tilesInRow must not be 0");
    }
    // Example: index 5 with 4 tiles per row is column 1, row 1, so the unit box becomes (1, 1)-(2,
    // 2).
    return tileBox(tile.m_Index % tile.m_TilesInRow, tile.m_Index / tile.m_TilesInRow);
}

void BoxT::expand(const BoxT& other)
{
    // Skips boxes that are empty on an axis or hold a NaN, so only real extents widen this box.
    if (other.isEmpty())
    {
        return;
    }
    m_MinX = std::min(m_MinX, other.m_MinX);
    m_MinY = std::min(m_MinY, other.m_MinY);
    m_MaxX = std::max(m_MaxX, other.m_MaxX);
    m_MaxY = std::max(m_MaxY, other.m_MaxY);
}

bool BoxT::isEmpty() const
{
    // Written so that a NaN coordinate also counts as empty.
    return !(m_MinX <= m_MaxX && m_MinY <= m_MaxY);
}

bool boxNearlyEqual(const BoxT& a, const BoxT& b)
{
    constexpr double eps = 1e-4;
    return nearlyEqual(a.m_MinX, b.m_MinX, eps) && nearlyEqual(a.m_MinY, b.m_MinY, eps) &&
           nearlyEqual(a.m_MaxX, b.m_MaxX, eps) && nearlyEqual(a.m_MaxY, b.m_MaxY, eps);
}

const BoxT& unitBox()
{
    static const BoxT box{0.0, 0.0, 1.0, 1.0};
    return box;
}

} // namespace nelcore
