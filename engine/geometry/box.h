// Axis-aligned boxes: envelopes of shapes, target boxes and UDIM-style tiles.
#pragma once

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/register/box.hpp>

#include <cmath>
#include <limits>

namespace nelcore
{

// A 2D point of the engine's UV space (u already multiplied by the aspect ratio).
using PointT = boost::geometry::model::d2::point_xy<double>;

// A position in a row-wise grid of tiles: the tile's index and the number of tiles per row.
struct TileIndexT
{
    int m_Index;
    int m_TilesInRow;
};

struct BoxT
{
    double m_MinX, m_MinY, m_MaxX, m_MaxY;

    double width() const { return m_MaxX - m_MinX; }
    double height() const { return m_MaxY - m_MinY; }
    PointT center() const { return PointT((m_MinX + m_MaxX) * 0.5, (m_MinY + m_MaxY) * 0.5); }

    // Grows the box by d on every side (shrinks it for a negative d).
    void inflate(double d);
    // Keeps the centre and sets the size to w x h.
    void resize(double w, double h);
    // Keeps the size and moves the centre to p.
    void moveCenterTo(const PointT& p);
    // Returns this box shifted by whole box sizes: col widths right and row heights up.
    BoxT tileBox(int col, int row) const;
    // Returns the tile at a position of a row-wise grid: column index % tilesInRow, row
    // index / tilesInRow (integer remainder and division). Throws std::invalid_argument when
    // tilesInRow is 0.
    BoxT tileBox(const TileIndexT& tile) const;
    // Enlarges the box to contain the other one. Merging an inverted (empty) box changes nothing.
    void expand(const BoxT& other);
    // True when the box holds no point (min above max on some axis, or a NaN coordinate).
    bool isEmpty() const;
};

// The envelope of nothing: min at the largest double, max at its negation, so that expanding it
// by any point gives that point's box.
constexpr BoxT invertedBox()
{
    return BoxT{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
}

// True when abs(a - b) <= eps.
inline bool nearlyEqual(double a, double b, double eps) { return std::abs(a - b) <= eps; }

// True when each of the four coordinates of a and b differs by at most 1e-4.
bool boxNearlyEqual(const BoxT& a, const BoxT& b);

// The unit UV square (0, 0)-(1, 1), created once on first use.
const BoxT& unitBox();

} // namespace nelcore

BOOST_GEOMETRY_REGISTER_BOX_2D_4VALUES(nelcore::BoxT, nelcore::PointT, m_MinX, m_MinY, m_MaxX, m_MaxY)
