/*
 * Indexes the edges of one loop by the grid cells their boxes cover, so that edges near a box can
 * be found without scanning the whole loop. The constructor fixes the lattice at the first box's
 * lower left corner, and grow later takes in more lattice cells by moving each cell's list to its
 * new index. Each insert puts an edge in every cell its box covers, or in the long-edge list, and
 * widens the row and column extents. Because erase recomputes the cells from the box it is given,
 * it needs the same box the edge was inserted with.
 */
#include "engine/topology/loop_grid.h"

#include <cmath>
#include <utility>

namespace nelcore
{

namespace
{

// An edge whose box spans more cells than this, and far more than it crosses, is kept in the list
// of long edges.
constexpr long long kLongEdgeCells = 16;

// The cap on cells per side. Dividing the box's width by one less than this gives a cell size at
// which the box's last lattice column is at most kMostCellsAcross - 1, so the grid has at most
// this many columns.
constexpr double kMostCellsAcross = 1 << 15;

} // namespace

LoopGridT::LoopGridT(double cellSize, const BoxT& box)
    : m_CellSize(std::max({cellSize, box.width() / (kMostCellsAcross - 1), box.height() / (kMostCellsAcross - 1)})),
      m_AnchorX(box.m_MinX), m_AnchorY(box.m_MinY), m_Column0(0.0), m_Row0(0.0)
{
    // The negated test catches zero and NaN, and isfinite catches an infinite size.
    if (!(m_CellSize > 0.0) || !std::isfinite(m_CellSize))
    {
        m_CellSize = 1.0;  // a box of no size (or none that a cell can cover): one cell
    }
    // For example, a box 10 wide with cells of 4 has floor(10 / 4) = 2 as its last lattice column,
    // which gives 3 columns.
    const double columns = latticeX(box.m_MaxX) + 1.0;
    const double rows = latticeY(box.m_MaxY) + 1.0;
    // A NaN count, or one below 1 from an inverted box, falls back to a single column.
    m_Columns = columns >= 1.0 && columns <= kMostCellsAcross ? static_cast<int>(columns) : 1;
    m_Rows = rows >= 1.0 && rows <= kMostCellsAcross ? static_cast<int>(rows) : 1;
    m_Cells.resize(static_cast<std::size_t>(m_Columns) * static_cast<std::size_t>(m_Rows));
    // Each extent starts empty (minimum +inf, maximum -inf), so the first edge inserted sets it.
    m_RowMin.assign(static_cast<std::size_t>(m_Rows), HUGE_VAL);
    m_RowMax.assign(static_cast<std::size_t>(m_Rows), -HUGE_VAL);
    m_ColumnMin.assign(static_cast<std::size_t>(m_Columns), HUGE_VAL);
    m_ColumnMax.assign(static_cast<std::size_t>(m_Columns), -HUGE_VAL);
}

double LoopGridT::latticeX(double x) const { return std::floor((x - m_AnchorX) / m_CellSize); }
double LoopGridT::latticeY(double y) const { return std::floor((y - m_AnchorY) / m_CellSize); }

int LoopGridT::cellX(double x) const
{
    const double c = latticeX(x) - m_Column0;
    // A lattice column minus the grid's first column gives the grid index. A NaN or negative index
    // maps to 0, and one past the end maps to the last column.
    return !(c > 0.0) ? 0 : c >= m_Columns - 1 ? m_Columns - 1 : static_cast<int>(c);
}

int LoopGridT::cellY(double y) const
{
    const double c = latticeY(y) - m_Row0;
    return !(c > 0.0) ? 0 : c >= m_Rows - 1 ? m_Rows - 1 : static_cast<int>(c);
}

LoopGridT::CellRangeT LoopGridT::cellsOf(const BoxT& box) const
{
    return {cellX(box.m_MinX), cellY(box.m_MinY), cellX(box.m_MaxX), cellY(box.m_MaxY)};
}

bool LoopGridT::grow(const BoxT& box, std::size_t mostCells)
{
    // The first and last lattice column and row of the grown grid.
    const double column0 = std::min(m_Column0, latticeX(box.m_MinX));
    // The grid's current last lattice column.
    const double column1 = std::max(m_Column0 + m_Columns - 1, latticeX(box.m_MaxX));
    const double row0 = std::min(m_Row0, latticeY(box.m_MinY));
    const double row1 = std::max(m_Row0 + m_Rows - 1, latticeY(box.m_MaxY));
    const double columns = column1 - column0 + 1.0, rows = row1 - row0 + 1.0;
    // Written as a negation so that a NaN count also refuses to grow.
    if (!(columns <= kMostCellsAcross && rows <= kMostCellsAcross && columns * rows <= static_cast<double>(mostCells)))
    {
        return false;
    }
    const int newColumns = static_cast<int>(columns), newRows = static_cast<int>(rows);
    // The number of new columns and rows before the old first ones. For example, if the old first
    // column is 0 and the box reaches lattice column -2, dx is 2 and old cell (cx, cy) moves to
    // (cx + 2, cy + dy).
    const int dx = static_cast<int>(m_Column0 - column0), dy = static_cast<int>(m_Row0 - row0);
    std::vector<std::vector<LoopNodeT>> cells(static_cast<std::size_t>(newColumns) * static_cast<std::size_t>(newRows));
    for (int cy = 0; cy < m_Rows; ++cy)
    {
        for (int cx = 0; cx < m_Columns; ++cx)
        {
            cells[static_cast<std::size_t>(cy + dy) * static_cast<std::size_t>(newColumns) + static_cast<std::size_t>(cx + dx)] =
                std::move(cell(cx, cy));
        }
    }
    // The old extents are copied at the shift; the rows and columns added on either side start
    // empty.
    auto shifted = [](std::vector<double>& ranges, int count, int shift, double fill) {
        std::vector<double> grown(static_cast<std::size_t>(count), fill);
        std::copy(ranges.begin(), ranges.end(), grown.begin() + shift);
        ranges = std::move(grown);
    };
    shifted(m_RowMin, newRows, dy, HUGE_VAL);
    shifted(m_RowMax, newRows, dy, -HUGE_VAL);
    shifted(m_ColumnMin, newColumns, dx, HUGE_VAL);
    shifted(m_ColumnMax, newColumns, dx, -HUGE_VAL);
    m_Cells = std::move(cells);
    m_Column0 = column0;
    m_Row0 = row0;
    m_Columns = newColumns;
    m_Rows = newRows;
    return true;
}

bool LoopGridT::isLong(const CellRangeT& range)
{
    // A diagonal edge crosses about as many cells as its box is wide plus high, but fills its whole
    // box: only the edges that would fill far more cells than they cross are kept apart.
    const long long width = range.x1 - range.x0 + 1, height = range.y1 - range.y0 + 1;
    // A 5 by 5 box (25 cells, against 4 * 10 = 40) stays in the cells. A 10 by 10 box (100 cells,
    // against 80) is long.
    return width * height > kLongEdgeCells && width * height > 4 * (width + height);
}

void LoopGridT::insert(LoopNodeT node, const BoxT& box) { insertInto(node, box, cellsOf(box)); }

bool LoopGridT::insertWithin(LoopNodeT node, const BoxT& box)
{
    // Works on unclamped lattice indices, so a box partly outside the grid is refused rather than
    // pushed onto the border cells.
    const double x0 = latticeX(box.m_MinX) - m_Column0, x1 = latticeX(box.m_MaxX) - m_Column0;
    const double y0 = latticeY(box.m_MinY) - m_Row0, y1 = latticeY(box.m_MaxY) - m_Row0;
    if (!(x0 >= 0.0 && x1 < m_Columns && y0 >= 0.0 && y1 < m_Rows))
    {
        return false;
    }
    insertInto(node, box, {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)});
    return true;
}

void LoopGridT::insertInto(LoopNodeT node, const BoxT& box, const CellRangeT& range)
{
    if (isLong(range))
    {
        // A long edge counts once in the entries, not once per cell.
        m_LongEdges.push_back(node);
        ++m_Entries;
    }
    else
    {
        for (int cy = range.y0; cy <= range.y1; ++cy)
        {
            for (int cx = range.x0; cx <= range.x1; ++cx)
            {
                cell(cx, cy).push_back(node);
                ++m_Entries;
            }
        }
    }
    // The extents are widened for long edges as well, across every row and column of the box.
    for (int cy = range.y0; cy <= range.y1; ++cy)
    {
        m_RowMin[static_cast<std::size_t>(cy)] = std::min(m_RowMin[static_cast<std::size_t>(cy)], box.m_MinX);
        m_RowMax[static_cast<std::size_t>(cy)] = std::max(m_RowMax[static_cast<std::size_t>(cy)], box.m_MaxX);
    }
    for (int cx = range.x0; cx <= range.x1; ++cx)
    {
        m_ColumnMin[static_cast<std::size_t>(cx)] = std::min(m_ColumnMin[static_cast<std::size_t>(cx)], box.m_MinY);
        m_ColumnMax[static_cast<std::size_t>(cx)] = std::max(m_ColumnMax[static_cast<std::size_t>(cx)], box.m_MaxY);
    }
}

void LoopGridT::erase(LoopNodeT node, const BoxT& box)
{
    const CellRangeT range = cellsOf(box);
    // The long-edge test is recomputed from the box, so it picks the same store that the insert
    // chose.
    if (isLong(range))
    {
        auto found = std::find(m_LongEdges.begin(), m_LongEdges.end(), node);
        if (found != m_LongEdges.end())
        {
            *found = m_LongEdges.back();
            m_LongEdges.pop_back();
            --m_Entries;
        }
        return;
    }
    for (int cy = range.y0; cy <= range.y1; ++cy)
    {
        for (int cx = range.x0; cx <= range.x1; ++cx)
        {
            std::vector<LoopNodeT>& edges = cell(cx, cy);
            auto found = std::find(edges.begin(), edges.end(), node);
            if (found != edges.end())
            {
                *found = edges.back();
                edges.pop_back();
                --m_Entries;
            }
        }
    }
}

} // namespace nelcore
