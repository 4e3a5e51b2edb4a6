// The edges of one outline loop in the square cells of a uniform grid. The cells lie on a lattice
// fixed when the grid is made, so that the grid grows with its loop by taking in more cells of the
// lattice, without placing its edges again.
#pragma once

#include "engine/geometry/box.h"
#include "engine/topology/loop.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace nelcore
{

class LoopGridT
{
public:
    struct CellRangeT
    {
        int x0, y0, x1, y1;
    };

    // Cells of `cellSize` (larger where the box is too wide for so many) on the lattice through the
    // box's lower left corner, as many as hold the box.
    LoopGridT(double cellSize, const BoxT& box);

    // Takes in the cells of the lattice that hold the box. False, with the grid unchanged, when it
    // would then have more than `mostCells` cells.
    bool grow(const BoxT& box, std::size_t mostCells);

    double cellSize() const { return m_CellSize; }
    std::size_t cellCount() const { return m_Cells.size(); }
    // Cells of points outside the grid are those of its border.
    int cellX(double x) const;
    int cellY(double y) const;
    CellRangeT cellsOf(const BoxT& box) const;

    // Adds or removes the edge that starts at `node`, whose box is `box`; an edge outside the grid
    // goes into its border cells.
    void insert(LoopNodeT node, const BoxT& box);
    void erase(LoopNodeT node, const BoxT& box);
    // Adds the edge when its box lies within the grid's cells; false, adding nothing, when not.
    bool insertWithin(LoopNodeT node, const BoxT& box);
    // The edges counted once for every cell they are in.
    std::size_t entries() const { return m_Entries; }

    // The x range that the edges reach in grid row cy, the y range in grid column cx (they only grow).
    double rowMin(int cy) const { return m_RowMin[static_cast<std::size_t>(cy)]; }
    double rowMax(int cy) const { return m_RowMax[static_cast<std::size_t>(cy)]; }
    double columnMin(int cx) const { return m_ColumnMin[static_cast<std::size_t>(cx)]; }
    double columnMax(int cx) const { return m_ColumnMax[static_cast<std::size_t>(cx)]; }

    // Calls visit(node) for every edge whose cells may meet the box's, each edge once; edgeBox(node)
    // gives an edge's box.
    template <typename EdgeBox, typename Visit> void forEdgesNear(const BoxT& box, EdgeBox edgeBox, Visit visit) const;

private:
    static bool isLong(const CellRangeT& range);
    void insertInto(LoopNodeT node, const BoxT& box, const CellRangeT& range);
    double latticeX(double x) const;
    double latticeY(double y) const;
    const std::vector<LoopNodeT>& cell(int cx, int cy) const
    {
        return m_Cells[static_cast<std::size_t>(cy) * static_cast<std::size_t>(m_Columns) + static_cast<std::size_t>(cx)];
    }
    std::vector<LoopNodeT>& cell(int cx, int cy)
    {
        return m_Cells[static_cast<std::size_t>(cy) * static_cast<std::size_t>(m_Columns) + static_cast<std::size_t>(cx)];
    }

    double m_CellSize;
    double m_AnchorX, m_AnchorY;  // a corner of the lattice's cells
    double m_Column0, m_Row0;     // the lattice's column and row of the first cell
    int m_Columns, m_Rows;
    std::vector<std::vector<LoopNodeT>> m_Cells;
    // The diagonal edges whose box spans many more cells than they cross: kept apart from the
    // cells, which they would fill with copies.
    std::vector<LoopNodeT> m_LongEdges;
    std::vector<double> m_RowMin, m_RowMax, m_ColumnMin, m_ColumnMax;
    std::size_t m_Entries = 0;
};

template <typename EdgeBox, typename Visit>
void LoopGridT::forEdgesNear(const BoxT& box, EdgeBox edgeBox, Visit visit) const
{
    const CellRangeT range = cellsOf(box);
    for (LoopNodeT node : m_LongEdges)
    {
        const CellRangeT own = cellsOf(edgeBox(node));
        if (own.x0 <= range.x1 && range.x0 <= own.x1 && own.y0 <= range.y1 && range.y0 <= own.y1)
        {
            visit(node);
        }
    }
    for (int cy = range.y0; cy <= range.y1; ++cy)
    {
        for (int cx = range.x0; cx <= range.x1; ++cx)
        {
            for (LoopNodeT node : cell(cx, cy))
            {
                // An edge in several cells of the range is visited from the first of them only.
                const CellRangeT own = cellsOf(edgeBox(node));
                if (std::max(own.x0, range.x0) == cx && std::max(own.y0, range.y0) == cy)
                {
                    visit(node);
                }
            }
        }
    }
}

} // namespace nelcore
