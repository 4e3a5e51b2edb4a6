#include "engine/topology/loop_index.h"

#include "engine/geometry/polygon.h"

#include <cmath>

namespace nelcore
{

namespace
{

// Points this close to a loop edge (relative to the island's size) get the full test: there the
// rounding of a crossing could tell rays in different directions apart.
constexpr double kNearOutline = 1e-9;

const std::vector<LoopNodeT> kNoNodes;

// An edge whose box spans more cells than this, and far more than it crosses, is kept in its
// loop's list of long edges.
constexpr long long kLongEdgeCells = 16;

// Loops of more edges than this keep the ranges of their edges per grid row and column.
constexpr int kExtentsFromEdges = 32;

} // namespace

LoopIndexT::LoopIndexT(const TopologyAnalysisT& topology, const BoxT& bounds, std::size_t cellTarget)
    : m_pTopology(&topology), m_Bounds(bounds), m_CellSize(1.0), m_Columns(1), m_Rows(1)
{
    const double width = std::max(bounds.width(), 0.0);
    const double height = std::max(bounds.height(), 0.0);
    const double extent = std::max(width, height);
    if (extent > 0.0 && std::isfinite(extent))
    {
        // Square cells, about cellTarget of them over the box (a flat box gets a row of them).
        const double area = std::max(width * height, extent * extent / static_cast<double>(cellTarget));
        m_CellSize = std::sqrt(area / static_cast<double>(std::max<std::size_t>(cellTarget, 1)));
        m_Columns = std::max(1, std::min(1 << 15, static_cast<int>(width / m_CellSize) + 1));
        m_Rows = std::max(1, std::min(1 << 15, static_cast<int>(height / m_CellSize) + 1));
    }
    m_Cells.resize(static_cast<std::size_t>(m_Columns) * static_cast<std::size_t>(m_Rows));
}

double LoopIndexT::x(int vertex) const { return m_pTopology->pointX(vertex); }
double LoopIndexT::y(int vertex) const { return m_pTopology->pointY(vertex); }

int LoopIndexT::cellX(double value) const
{
    const double c = std::floor((value - m_Bounds.m_MinX) / m_CellSize);
    return c <= 0.0 ? 0 : c >= m_Columns - 1 ? m_Columns - 1 : static_cast<int>(c);
}

int LoopIndexT::cellY(double value) const
{
    const double c = std::floor((value - m_Bounds.m_MinY) / m_CellSize);
    return c <= 0.0 ? 0 : c >= m_Rows - 1 ? m_Rows - 1 : static_cast<int>(c);
}

LoopIndexT::CellRangeT LoopIndexT::cellsOf(double minX, double minY, double maxX, double maxY) const
{
    return {cellX(minX), cellY(minY), cellX(maxX), cellY(maxY)};
}

bool LoopIndexT::isLong(const CellRangeT& range)
{
    // A diagonal edge crosses about as many cells as its box is wide plus high, but fills its whole
    // box: only the edges that would fill far more cells than they cross are kept apart.
    const long long width = range.x1 - range.x0 + 1, height = range.y1 - range.y0 + 1;
    return width * height > kLongEdgeCells && width * height > 4 * (width + height);
}

LoopIndexT::CellRangeT LoopIndexT::edgeCells(LoopConstNodeT node) const
{
    const int a = *node;
    const int b = *std::next(node);
    return cellsOf(std::min(x(a), x(b)), std::min(y(a), y(b)), std::max(x(a), x(b)), std::max(y(a), y(b)));
}

void LoopIndexT::insertEdge(int k, LoopNodeT node)
{
    const CellRangeT range = edgeCells(node);
    if (isLong(range))
    {
        m_LongEdges[static_cast<std::size_t>(k)].push_back(node);
    }
    else
    {
        for (int cy = range.y0; cy <= range.y1; ++cy)
        {
            for (int cx = range.x0; cx <= range.x1; ++cx)
            {
                m_Cells[static_cast<std::size_t>(cy) * static_cast<std::size_t>(m_Columns) + static_cast<std::size_t>(cx)]
                    .push_back({k, node});
            }
        }
    }
    ExtentsT* extents = m_Extents[static_cast<std::size_t>(k)].get();
    if (extents != nullptr)
    {
        growExtents(*extents, node);
    }
    else if (++m_EdgeCounts[static_cast<std::size_t>(k)] > kExtentsFromEdges && m_Rows * m_Columns > 1)
    {
        auto created = std::make_unique<ExtentsT>();
        created->rowMin.assign(static_cast<std::size_t>(m_Rows), HUGE_VAL);
        created->rowMax.assign(static_cast<std::size_t>(m_Rows), -HUGE_VAL);
        created->columnMin.assign(static_cast<std::size_t>(m_Columns), HUGE_VAL);
        created->columnMax.assign(static_cast<std::size_t>(m_Columns), -HUGE_VAL);
        // Every edge of the loop is in the cells or the long edges by now, the new one included.
        for (const std::vector<EdgeT>& cell : m_Cells)
        {
            for (const EdgeT& edge : cell)
            {
                if (edge.loop == k)
                {
                    growExtents(*created, edge.node);
                }
            }
        }
        for (LoopNodeT longEdge : m_LongEdges[static_cast<std::size_t>(k)])
        {
            growExtents(*created, longEdge);
        }
        m_Extents[static_cast<std::size_t>(k)] = std::move(created);
    }
    BoxT& box = m_LoopBoxes[static_cast<std::size_t>(k)];
    const int a = *node;
    box.m_MinX = std::min(box.m_MinX, x(a));
    box.m_MinY = std::min(box.m_MinY, y(a));
    box.m_MaxX = std::max(box.m_MaxX, x(a));
    box.m_MaxY = std::max(box.m_MaxY, y(a));
}

void LoopIndexT::growExtents(ExtentsT& extents, LoopConstNodeT node) const
{
    const int a = *node;
    const int b = *std::next(node);
    const double minX = std::min(x(a), x(b)), maxX = std::max(x(a), x(b));
    const double minY = std::min(y(a), y(b)), maxY = std::max(y(a), y(b));
    const CellRangeT range = cellsOf(minX, minY, maxX, maxY);
    for (int cy = range.y0; cy <= range.y1; ++cy)
    {
        extents.rowMin[static_cast<std::size_t>(cy)] = std::min(extents.rowMin[static_cast<std::size_t>(cy)], minX);
        extents.rowMax[static_cast<std::size_t>(cy)] = std::max(extents.rowMax[static_cast<std::size_t>(cy)], maxX);
    }
    for (int cx = range.x0; cx <= range.x1; ++cx)
    {
        extents.columnMin[static_cast<std::size_t>(cx)] =
            std::min(extents.columnMin[static_cast<std::size_t>(cx)], minY);
        extents.columnMax[static_cast<std::size_t>(cx)] =
            std::max(extents.columnMax[static_cast<std::size_t>(cx)], maxY);
    }
}

void LoopIndexT::eraseEdge(int k, LoopNodeT node)
{
    if (!m_Extents[static_cast<std::size_t>(k)])
    {
        --m_EdgeCounts[static_cast<std::size_t>(k)];
    }
    const CellRangeT range = edgeCells(node);
    if (isLong(range))
    {
        std::vector<LoopNodeT>& longEdges = m_LongEdges[static_cast<std::size_t>(k)];
        auto found = std::find(longEdges.begin(), longEdges.end(), node);
        if (found != longEdges.end())
        {
            *found = longEdges.back();
            longEdges.pop_back();
        }
        return;
    }
    for (int cy = range.y0; cy <= range.y1; ++cy)
    {
        for (int cx = range.x0; cx <= range.x1; ++cx)
        {
            std::vector<EdgeT>& cell =
                m_Cells[static_cast<std::size_t>(cy) * static_cast<std::size_t>(m_Columns) + static_cast<std::size_t>(cx)];
            for (std::size_t i = 0; i < cell.size(); ++i)
            {
                if (cell[i].loop == k && cell[i].node == node)
                {
                    cell[i] = cell.back();
                    cell.pop_back();
                    break;
                }
            }
        }
    }
}

void LoopIndexT::insertNode(int k, LoopNodeT node) { m_Nodes[static_cast<std::size_t>(k)][*node].push_back(node); }

void LoopIndexT::eraseNode(int k, LoopNodeT node)
{
    auto& nodes = m_Nodes[static_cast<std::size_t>(k)];
    auto found = nodes.find(*node);
    if (found == nodes.end())
    {
        return;
    }
    std::vector<LoopNodeT>& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
    if (list.empty())
    {
        nodes.erase(found);
    }
}

void LoopIndexT::addLoop(int k, LoopT& loop)
{
    if (static_cast<std::size_t>(k) >= m_LoopBoxes.size())
    {
        m_LoopBoxes.resize(static_cast<std::size_t>(k) + 1, invertedBox());
        m_Nodes.resize(static_cast<std::size_t>(k) + 1);
        m_EdgeCounts.resize(static_cast<std::size_t>(k) + 1, 0);
        m_Extents.resize(static_cast<std::size_t>(k) + 1);
        m_LongEdges.resize(static_cast<std::size_t>(k) + 1);
    }
    for (LoopNodeT node = loop.begin(); std::next(node) != loop.end(); ++node)
    {
        insertEdge(k, node);
        insertNode(k, node);
    }
}

void LoopIndexT::removeRun(int k, LoopT& loop, LoopNodeT runStart, int count)
{
    LoopNodeT node = runStart;
    for (int i = 0; i < count; ++i)
    {
        eraseEdge(k, node);
        if (i > 0)
        {
            eraseNode(k, node);
        }
        node = nextDistinct(loop, node);
    }
}

void LoopIndexT::addAfterMerge(int k, LoopT& loop, LoopNodeT runStart)
{
    // The run's last vertex kept its node and edge; everything from the run start up to it is new
    // to the index (the run start's node stays registered).
    insertEdge(k, runStart);
    const auto& nodes = m_Nodes[static_cast<std::size_t>(k)];
    for (LoopNodeT node = nextDistinct(loop, runStart);; node = nextDistinct(loop, node))
    {
        auto found = nodes.find(*node);
        if (found != nodes.end() && std::find(found->second.begin(), found->second.end(), node) != found->second.end())
        {
            break;
        }
        insertEdge(k, node);
        insertNode(k, node);
    }
}

const std::vector<LoopNodeT>& LoopIndexT::nodesAt(int k, int vertex) const
{
    const auto& nodes = m_Nodes[static_cast<std::size_t>(k)];
    auto found = nodes.find(vertex);
    return found == nodes.end() ? kNoNodes : found->second;
}

bool LoopIndexT::pointInLoop(int vertex, int k) const
{
    const double px = x(vertex), py = y(vertex);
    const BoxT& box = m_LoopBoxes[static_cast<std::size_t>(k)];
    // Off the loop's box the even-odd test finds no crossing, or crosses every edge the line meets.
    if (px > box.m_MaxX || px < box.m_MinX || py >= box.m_MaxY || py < box.m_MinY)
    {
        return false;
    }
    const double extent = std::max({m_Bounds.width(), m_Bounds.height(), 1e-300});
    const double near = kNearOutline * extent;
    bool close = false;
    BoxT around{px - near, py - near, px + near, py + near};
    forEdgesNear(k, around, [&](LoopNodeT node) {
        const int a = *node, b = *std::next(node);
        close = close || squaredDistanceToSegment(px, py, x(a), y(a), x(b), y(b)) <= near * near;
    });
    const int cx = cellX(px), cy = cellY(py);
    double right = box.m_MaxX, left = box.m_MinX, top = box.m_MaxY, bottom = box.m_MinY;
    const ExtentsT* extents = m_Extents[static_cast<std::size_t>(k)].get();
    if (extents != nullptr)
    {
        right = extents->rowMax[static_cast<std::size_t>(cy)];
        left = extents->rowMin[static_cast<std::size_t>(cy)];
        top = extents->columnMax[static_cast<std::size_t>(cx)];
        bottom = extents->columnMin[static_cast<std::size_t>(cx)];
    }
    if (close)
    {
        // On or near the outline the answer may depend on the ray: this one is the full test's,
        // along +x with its arithmetic, over the edges in the point's row only (a little wider, so
        // that a crossing rounded past its edge's end is not missed).
        BoxT ray{px - near, py - near, std::max(right, px) + near, py + near};
        bool inside = false;
        forEdgesNear(k, ray, [&](LoopNodeT node) {
            const int a = *node, b = *std::next(node);
            const double xa = x(a), ya = y(a), xb = x(b), yb = y(b);
            if ((ya > py) != (yb > py) && px < (xb - xa) * (py - ya) / (yb - ya) + xa)
            {
                inside = !inside;
            }
        });
        return inside;
    }

    // Away from the outline every ray gives the same parity: take the one through fewest cells,
    // up to where the loop's edges end in the ray's row or column.
    // A ray past the last edge of its row or column crosses nothing: the point is outside.
    if (extents != nullptr && (px > right || px < left || py > top || py < bottom))
    {
        return false;
    }
    const int toRight = cellX(right) - cx, toLeft = cx - cellX(left);
    const int toTop = cellY(top) - cy, toBottom = cy - cellY(bottom);
    const int shortest = std::min({toRight, toLeft, toTop, toBottom});
    const bool horizontal = shortest == toRight || shortest == toLeft;
    const bool forward = shortest == toRight || shortest == toTop;
    BoxT ray{px, py, px, py};
    if (horizontal)
    {
        (forward ? ray.m_MaxX : ray.m_MinX) = forward ? right : left;
    }
    else
    {
        (forward ? ray.m_MaxY : ray.m_MinY) = forward ? top : bottom;
    }
    // Along the ray's axis s, across it t: an edge crosses the ray where its t passes the point's.
    const double ps = horizontal ? px : py, pt = horizontal ? py : px;
    bool inside = false;
    forEdgesNear(k, ray, [&](LoopNodeT node) {
        const int a = *node, b = *std::next(node);
        const double sa = horizontal ? x(a) : y(a), ta = horizontal ? y(a) : x(a);
        const double sb = horizontal ? x(b) : y(b), tb = horizontal ? y(b) : x(b);
        if ((ta > pt) != (tb > pt))
        {
            const double cross = (sb - sa) * (pt - ta) / (tb - ta) + sa;
            if (forward ? ps < cross : ps > cross)
            {
                inside = !inside;
            }
        }
    });
    return inside;
}

} // namespace nelcore
