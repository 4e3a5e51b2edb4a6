// A spatial index over the outline loops of one island while its faces are merged into them: the
// loop nodes at each vertex, and every loop edge in the cells of a uniform grid over the island.
// It lets a merge look only at the loop edges near a face instead of walking the whole loop, so
// merging an island grows with F log F rather than F squared.
#pragma once

#include "engine/geometry/box.h"
#include "engine/topology/loop.h"
#include "engine/topology/topology_analysis.h"

#include <algorithm>
#include <memory>

#include <unordered_map>
#include <vector>

namespace nelcore
{

class LoopIndexT
{
public:
    // An edge of loop `loop`, from `node` to the next node.
    struct EdgeT
    {
        int loop;
        LoopNodeT node;
    };

    // Covers `bounds` with about `cellTarget` cells; coordinates are read from the analysis.
    LoopIndexT(const TopologyAnalysisT& topology, const BoxT& bounds, std::size_t cellTarget);

    // Registers every node and edge of loop `k`.
    void addLoop(int k, LoopT& loop);
    // Unregisters the nodes and edges that a merge along the run from `runStart` over `count`
    // edges replaces: the run's edges and its inner nodes.
    void removeRun(int k, LoopT& loop, LoopNodeT runStart, int count);
    // Registers the nodes and edges a merge put between `runStart` and the run's last vertex.
    void addAfterMerge(int k, LoopT& loop, LoopNodeT runStart);

    // The distinct nodes of loop `k` at `vertex` (none: an empty list).
    const std::vector<LoopNodeT>& nodesAt(int k, int vertex) const;

    // Calls visit(node) for every edge of loop `k` whose box may meet the box, each edge once.
    template <typename Visit> void forEdgesNear(int k, const BoxT& box, Visit visit) const;

    // The even-odd test of TopologyProcessorT::pointInLoop, answered from the edges along the
    // shortest way out of the loop's box; near the loop's outline, where rays in different
    // directions could disagree, from the edges along the full test's own ray, so that a point on
    // the outline gets the full test's answer.
    bool pointInLoop(int vertex, int k) const;

private:
    struct CellRangeT
    {
        int x0, y0, x1, y1;
    };
    CellRangeT cellsOf(double minX, double minY, double maxX, double maxY) const;
    CellRangeT edgeCells(LoopConstNodeT node) const;
    static bool isLong(const CellRangeT& range);
    int cellX(double x) const;
    int cellY(double y) const;
    void insertEdge(int k, LoopNodeT node);
    void eraseEdge(int k, LoopNodeT node);
    void insertNode(int k, LoopNodeT node);
    void eraseNode(int k, LoopNodeT node);
    double x(int vertex) const;
    double y(int vertex) const;

    const TopologyAnalysisT* m_pTopology;
    BoxT m_Bounds;
    double m_CellSize;
    int m_Columns;
    int m_Rows;
    std::vector<std::vector<EdgeT>> m_Cells;
    // Per loop, the diagonal edges whose box spans many more cells than they cross: kept apart
    // from the cells, which they would fill with copies (faces as large as their island, fanned
    // out over one another, each have such edges).
    std::vector<std::vector<LoopNodeT>> m_LongEdges;
    // Per grid row the x range, per grid column the y range that a loop's edges reach there (they
    // only grow): a ray stops where its row or column holds no more edges of the loop.
    struct ExtentsT
    {
        std::vector<double> rowMin, rowMax, columnMin, columnMax;
    };
    void growExtents(ExtentsT& extents, LoopConstNodeT node) const;

    std::vector<BoxT> m_LoopBoxes;  // per loop, a box that holds it (it only grows)
    std::vector<int> m_EdgeCounts;  // per loop
    std::vector<std::unique_ptr<ExtentsT>> m_Extents;  // per loop, once it is long
    std::vector<std::unordered_map<int, std::vector<LoopNodeT>>> m_Nodes;  // per loop, vertex -> nodes
};

template <typename Visit> void LoopIndexT::forEdgesNear(int k, const BoxT& box, Visit visit) const
{
    const CellRangeT range = cellsOf(box.m_MinX, box.m_MinY, box.m_MaxX, box.m_MaxY);
    for (LoopNodeT node : m_LongEdges[static_cast<std::size_t>(k)])
    {
        const CellRangeT own = edgeCells(node);
        if (own.x0 <= range.x1 && range.x0 <= own.x1 && own.y0 <= range.y1 && range.y0 <= own.y1)
        {
            visit(node);
        }
    }
    for (int cy = range.y0; cy <= range.y1; ++cy)
    {
        for (int cx = range.x0; cx <= range.x1; ++cx)
        {
            for (const EdgeT& edge : m_Cells[static_cast<std::size_t>(cy) * static_cast<std::size_t>(m_Columns) +
                                             static_cast<std::size_t>(cx)])
            {
                if (edge.loop != k)
                {
                    continue;
                }
                // An edge in several cells of the range is visited from the first of them only.
                const CellRangeT own = edgeCells(edge.node);
                if (std::max(own.x0, range.x0) == cx && std::max(own.y0, range.y0) == cy)
                {
                    visit(edge.node);
                }
            }
        }
    }
}

} // namespace nelcore
