#include "engine/topology/loop_index.h"

#include "engine/geometry/polygon.h"

#include <algorithm>
#include <cmath>

namespace nelcore
{

namespace
{

// Points this close to a loop edge (relative to the island's size) get the full test: there the
// rounding of a crossing could tell rays in different directions apart.
constexpr double kNearOutline = 1e-9;

// A loop of up to this many edges has no grid: a look at it walks its edges.
constexpr std::size_t kGriddedFromEdges = 32;

// A loop's cells are no smaller than this share of its edges' mean length, so that its edges fill
// a few cells each, not as many as the island is wide; and no more than this many per corner that
// went into the loop, so that a loop whose box is far larger than its faces gets no more cells than
// its corners.
constexpr double kCellPerMeanEdge = 0.5;
constexpr double kCellsPerCorner = 2.0;
// A grid grows with its loop up to this many cells per corner; beyond, it is made again, coarser.
constexpr std::size_t kMostCellsPerCorner = 16;
// A grid is made again, coarser, when its edges fill more than twice as many cells as when it was
// made and this many more per edge (edges grew longer than the cells were made for); finer, when
// cells of half the size would now fit and twice as many corners went into the loop as then.
constexpr std::size_t kEntriesPerEdge = 4;

} // namespace

LoopIndexT::LoopIndexT(const TopologyAnalysisT& topology, const BoxT& bounds, std::size_t cellTarget)
    : m_pTopology(&topology), m_Bounds(bounds), m_FinestCell(0.0)
{
    const double width = std::max(bounds.width(), 0.0);
    const double height = std::max(bounds.height(), 0.0);
    const double extent = std::max(width, height);
    if (extent > 0.0 && std::isfinite(extent))
    {
        // Square cells, about cellTarget of them over the box (a flat box gets a row of them).
        const double target = static_cast<double>(std::max<std::size_t>(cellTarget, 1));
        const double area = std::max(width * height, extent * extent / target);
        m_FinestCell = std::sqrt(area / target);
    }
}

LoopIndexT::~LoopIndexT() = default;

double LoopIndexT::x(int vertex) const { return m_pTopology->pointX(vertex); }
double LoopIndexT::y(int vertex) const { return m_pTopology->pointY(vertex); }

bool LoopIndexT::boxesMeet(const BoxT& a, const BoxT& b)
{
    return a.m_MinX <= b.m_MaxX && b.m_MinX <= a.m_MaxX && a.m_MinY <= b.m_MaxY && b.m_MinY <= a.m_MaxY;
}

BoxT LoopIndexT::edgeBox(LoopConstNodeT node) const
{
    const int a = *node;
    const int b = *std::next(node);
    return {std::min(x(a), x(b)), std::min(y(a), y(b)), std::max(x(a), x(b)), std::max(y(a), y(b))};
}

void LoopIndexT::insertEdge(LoopEntryT& entry, LoopNodeT node)
{
    ++entry.edges;
    ++entry.inserted;
    const BoxT box = edgeBox(node);
    entry.box.expand(box);
    if (!entry.gridded)
    {
        entry.listed.push_back(node);
        return;
    }
    GriddedT& gridded = *entry.gridded;
    if (!gridded.grid.insertWithin(node, box))
    {
        if (!gridded.grid.grow(roomFor(entry.box, gridded.grid.cellSize()), kMostCellsPerCorner * entry.inserted))
        {
            gridded.stale = true;  // placed in the border cells until the grid is made again
        }
        gridded.grid.insert(node, box);
    }
}

void LoopIndexT::eraseEdge(LoopEntryT& entry, LoopNodeT node)
{
    --entry.edges;
    if (entry.gridded)
    {
        entry.gridded->grid.erase(node, edgeBox(node));
        return;
    }
    auto found = std::find(entry.listed.begin(), entry.listed.end(), node);
    if (found != entry.listed.end())
    {
        *found = entry.listed.back();
        entry.listed.pop_back();
    }
}

void LoopIndexT::insertNode(LoopEntryT& entry, LoopNodeT node)
{
    // Without a grid the listed edges name the nodes.
    if (entry.gridded)
    {
        entry.gridded->nodes[*node].push_back(node);
    }
}

void LoopIndexT::eraseNode(LoopEntryT& entry, LoopNodeT node)
{
    if (!entry.gridded)
    {
        return;
    }
    auto& nodes = entry.gridded->nodes;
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

bool LoopIndexT::isRegistered(const LoopEntryT& entry, LoopNodeT node) const
{
    if (!entry.gridded)
    {
        return std::find(entry.listed.begin(), entry.listed.end(), node) != entry.listed.end();
    }
    auto found = entry.gridded->nodes.find(*node);
    return found != entry.gridded->nodes.end() &&
           std::find(found->second.begin(), found->second.end(), node) != found->second.end();
}

double LoopIndexT::cellSizeFor(const LoopEntryT& entry, double meanEdge) const
{
    const double area = std::max(entry.box.width(), 0.0) * std::max(entry.box.height(), 0.0);
    const double corners = static_cast<double>(std::max<std::size_t>(entry.inserted, 1));
    return std::max({m_FinestCell, kCellPerMeanEdge * meanEdge, std::sqrt(area / (kCellsPerCorner * corners))});
}

BoxT LoopIndexT::roomFor(const BoxT& box, double cellSize) const
{
    // Half the loop's width and height and a cell more on every side, within the island: a growing
    // loop leaves its grid only once it has grown by half, so its grid grows a few times only.
    const double marginX = 0.5 * box.width() + cellSize, marginY = 0.5 * box.height() + cellSize;
    BoxT room{std::max(box.m_MinX - marginX, m_Bounds.m_MinX), std::max(box.m_MinY - marginY, m_Bounds.m_MinY),
              std::min(box.m_MaxX + marginX, m_Bounds.m_MaxX), std::min(box.m_MaxY + marginY, m_Bounds.m_MaxY)};
    room.expand(box);
    return room;
}

void LoopIndexT::keepGridFitting(LoopEntryT& entry, LoopT& loop)
{
    if (!entry.gridded)
    {
        if (entry.edges > kGriddedFromEdges)
        {
            buildGrid(entry, loop);
        }
        return;
    }
    const GriddedT& gridded = *entry.gridded;
    const bool coarser =
        gridded.grid.entries() > 2 * gridded.builtAtEntries + kEntriesPerEdge * entry.edges + kGriddedFromEdges;
    const bool finer = entry.inserted >= 2 * gridded.builtAtInserted &&
                       cellSizeFor(entry, gridded.meanEdge) < 0.5 * gridded.grid.cellSize();
    if (gridded.stale || coarser || finer)
    {
        buildGrid(entry, loop);
    }
}

void LoopIndexT::buildGrid(LoopEntryT& entry, LoopT& loop)
{
    // The loop's own box, without what the edges taken off left in it, and its mean edge.
    entry.box = invertedBox();
    double length = 0.0;
    std::size_t edges = 0;
    for (LoopNodeT node = loop.begin(); std::next(node) != loop.end(); ++node, ++edges)
    {
        const BoxT box = edgeBox(node);
        entry.box.expand(box);
        length += std::sqrt(box.width() * box.width() + box.height() * box.height());
    }
    const double meanEdge = length / static_cast<double>(std::max<std::size_t>(edges, 1));
    const double cellSize = cellSizeFor(entry, meanEdge);
    std::unique_ptr<GriddedT> gridded(
        new GriddedT{LoopGridT(cellSize, roomFor(entry.box, cellSize)), {}, entry.inserted, meanEdge});
    if (entry.gridded)
    {
        gridded->nodes = std::move(entry.gridded->nodes);
    }
    else
    {
        for (LoopNodeT node : entry.listed)
        {
            gridded->nodes[*node].push_back(node);
        }
        entry.listed = {};
    }
    for (LoopNodeT node = loop.begin(); std::next(node) != loop.end(); ++node)
    {
        gridded->grid.insert(node, edgeBox(node));
    }
    gridded->builtAtEntries = gridded->grid.entries();
    entry.gridded = std::move(gridded);
}

void LoopIndexT::addLoop(int k, LoopT& loop)
{
    if (static_cast<std::size_t>(k) >= m_Loops.size())
    {
        m_Loops.resize(static_cast<std::size_t>(k) + 1);
    }
    LoopEntryT& entry = m_Loops[static_cast<std::size_t>(k)];
    for (LoopNodeT node = loop.begin(); std::next(node) != loop.end(); ++node)
    {
        insertEdge(entry, node);
        insertNode(entry, node);
    }
    keepGridFitting(entry, loop);
}

void LoopIndexT::removeRun(int k, LoopT& loop, LoopNodeT runStart, int count)
{
    LoopEntryT& entry = m_Loops[static_cast<std::size_t>(k)];
    LoopNodeT node = runStart;
    for (int i = 0; i < count; ++i)
    {
        eraseEdge(entry, node);
        if (i > 0)
        {
            eraseNode(entry, node);
        }
        node = nextDistinct(loop, node);
    }
}

void LoopIndexT::addAfterMerge(int k, LoopT& loop, LoopNodeT runStart)
{
    LoopEntryT& entry = m_Loops[static_cast<std::size_t>(k)];
    // The run's last vertex kept its node and edge; everything from the run start up to it is new
    // to the index (the run start's node stays registered). It is found before anything is added:
    // a loop without a grid finds its nodes among its listed edges, which grow as they are added.
    LoopNodeT runEnd = nextDistinct(loop, runStart);
    while (!isRegistered(entry, runEnd))
    {
        runEnd = nextDistinct(loop, runEnd);
    }
    insertEdge(entry, runStart);
    for (LoopNodeT node = nextDistinct(loop, runStart); node != runEnd; node = nextDistinct(loop, node))
    {
        insertEdge(entry, node);
        insertNode(entry, node);
    }
    keepGridFitting(entry, loop);
}

std::size_t LoopIndexT::heldEdges() const
{
    std::size_t held = 0;
    for (const LoopEntryT& entry : m_Loops)
    {
        held += entry.gridded ? entry.gridded->grid.entries() : entry.listed.size();
    }
    return held;
}

bool LoopIndexT::pointInLoop(int vertex, int k) const
{
    const LoopEntryT& entry = m_Loops[static_cast<std::size_t>(k)];
    const double px = x(vertex), py = y(vertex);
    if (!entry.gridded)
    {
        // A few edges: the full test itself, which crosses no edge above or below the loop's box.
        if (py >= entry.box.m_MaxY || py < entry.box.m_MinY)
        {
            return false;
        }
        bool inside = false;
        for (LoopNodeT node : entry.listed)
        {
            const int a = *node, b = *std::next(node);
            const double xa = x(a), ya = y(a), xb = x(b), yb = y(b);
            if ((ya > py) != (yb > py) && px < (xb - xa) * (py - ya) / (yb - ya) + xa)
            {
                inside = !inside;
            }
        }
        return inside;
    }
    const LoopGridT& grid = entry.gridded->grid;
    const BoxT& box = entry.box;
    // Off the loop's box the even-odd test finds no crossing, or crosses every edge the line meets.
    if (px > box.m_MaxX || px < box.m_MinX || py >= box.m_MaxY || py < box.m_MinY)
    {
        return false;
    }
    auto edgeBoxOf = [this](LoopConstNodeT node) { return edgeBox(node); };
    const double extent = std::max({m_Bounds.width(), m_Bounds.height(), 1e-300});
    const double near = kNearOutline * extent;
    bool close = false;
    grid.forEdgesNear(BoxT{px - near, py - near, px + near, py + near}, edgeBoxOf, [&](LoopNodeT node) {
        const int a = *node, b = *std::next(node);
        close = close || squaredDistanceToSegment(px, py, x(a), y(a), x(b), y(b)) <= near * near;
    });
    const int cx = grid.cellX(px), cy = grid.cellY(py);
    const double right = grid.rowMax(cy), left = grid.rowMin(cy);
    const double top = grid.columnMax(cx), bottom = grid.columnMin(cx);
    if (close)
    {
        // On or near the outline the answer may depend on the ray: this one is the full test's,
        // along +x with its arithmetic, over the edges in the point's row only (a little wider, so
        // that a crossing rounded past its edge's end is not missed).
        bool inside = false;
        grid.forEdgesNear(BoxT{px - near, py - near, std::max(right, px) + near, py + near}, edgeBoxOf,
                          [&](LoopNodeT node) {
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
    if (px > right || px < left || py > top || py < bottom)
    {
        return false;
    }
    const int toRight = grid.cellX(right) - cx, toLeft = cx - grid.cellX(left);
    const int toTop = grid.cellY(top) - cy, toBottom = cy - grid.cellY(bottom);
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
    grid.forEdgesNear(ray, edgeBoxOf, [&](LoopNodeT node) {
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
