// A spatial index over the outline loops of one island while its faces are merged into them: the
// loop nodes at each vertex, and every loop edge in the cells of a uniform grid. It lets a merge
// look only at the loop edges near a face instead of walking the whole loop, so merging an island
// grows with F log F rather than F squared.
//
// Every loop of many edges has a grid of its own, over its own box and no finer than its own edges;
// a loop of few edges has none, its edges are listed. Loops that lie over one another (faces
// stacked a hair apart, each its own loop) then neither share cells, where a look at one loop would
// pass the edges of all the others, nor cut their edges into cells made for the whole island's
// corners, which costs each edge as many cells as the island is wide.
#pragma once

#include "engine/geometry/box.h"
#include "engine/topology/loop.h"
#include "engine/topology/loop_grid.h"
#include "engine/topology/topology_analysis.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace nelcore
{

class LoopIndexT
{
public:
    // Over an island of box `bounds`: no loop's cells get finer than about `cellTarget` cells over
    // that box would be. Coordinates are read from the analysis.
    LoopIndexT(const TopologyAnalysisT& topology, const BoxT& bounds, std::size_t cellTarget);
    ~LoopIndexT();

    // Registers every node and edge of loop `k`.
    void addLoop(int k, LoopT& loop);
    // Unregisters the nodes and edges that a merge along the run from `runStart` over `count`
    // edges replaces: the run's edges and its inner nodes.
    void removeRun(int k, LoopT& loop, LoopNodeT runStart, int count);
    // Registers the nodes and edges a merge put between `runStart` and the run's last vertex.
    void addAfterMerge(int k, LoopT& loop, LoopNodeT runStart);

    // Calls visit(node) for every distinct node of loop `k` at `vertex`.
    template <typename Visit> void forNodesAt(int k, int vertex, Visit visit) const;

    // Calls visit(node) for every edge of loop `k` whose box may meet the box, each edge once.
    template <typename Visit> void forEdgesNear(int k, const BoxT& box, Visit visit) const;

    // The even-odd test of TopologyProcessorT::pointInLoop, answered from the edges along the
    // shortest way out of the loop's box; near the loop's outline, where rays in different
    // directions could disagree, from the edges along the full test's own ray, so that a point on
    // the outline gets the full test's answer.
    bool pointInLoop(int vertex, int k) const;

    // The edges as the index holds them: once for every cell an edge lies in, once where a loop
    // lists them. What the index costs grows with it.
    std::size_t heldEdges() const;

private:
    // A loop's grid and the nodes at each of its vertices.
    struct GriddedT
    {
        LoopGridT grid;
        std::unordered_map<int, std::vector<LoopNodeT>> nodes;
        std::size_t builtAtInserted;  // the loop's registered edges when its grid was made
        double meanEdge;              // the mean length of the loop's edges then
        std::size_t builtAtEntries = 0;  // the grid's entries then
        bool stale = false;           // an edge lies outside the cells: the grid is made again
    };
    struct LoopEntryT
    {
        BoxT box = invertedBox();  // holds the loop
        std::size_t edges = 0;     // its edges now
        std::size_t inserted = 0;  // edges ever registered: how many corners went into the loop
        std::vector<LoopNodeT> listed;  // without a grid: the node of every edge
        std::unique_ptr<GriddedT> gridded;
    };

    static bool boxesMeet(const BoxT& a, const BoxT& b);
    BoxT edgeBox(LoopConstNodeT node) const;
    void insertEdge(LoopEntryT& entry, LoopNodeT node);
    void eraseEdge(LoopEntryT& entry, LoopNodeT node);
    void insertNode(LoopEntryT& entry, LoopNodeT node);
    void eraseNode(LoopEntryT& entry, LoopNodeT node);
    bool isRegistered(const LoopEntryT& entry, LoopNodeT node) const;
    // The cell size for a grid of the loop, whose edges are `meanEdge` long on average.
    double cellSizeFor(const LoopEntryT& entry, double meanEdge) const;
    // The box a grid of a loop of box `box` covers.
    BoxT roomFor(const BoxT& box, double cellSize) const;
    // Gives the loop a grid once it has many edges, and a new one when its cells no longer fit it.
    void keepGridFitting(LoopEntryT& entry, LoopT& loop);
    void buildGrid(LoopEntryT& entry, LoopT& loop);
    double x(int vertex) const;
    double y(int vertex) const;

    const TopologyAnalysisT* m_pTopology;
    BoxT m_Bounds;
    // The cell size of a grid of the whole island at its cell target: no loop's grid is finer.
    double m_FinestCell;
    std::vector<LoopEntryT> m_Loops;
};

template <typename Visit> void LoopIndexT::forNodesAt(int k, int vertex, Visit visit) const
{
    const LoopEntryT& entry = m_Loops[static_cast<std::size_t>(k)];
    if (!entry.gridded)
    {
        for (LoopNodeT node : entry.listed)
        {
            if (*node == vertex)
            {
                visit(node);
            }
        }
        return;
    }
    auto found = entry.gridded->nodes.find(vertex);
    if (found != entry.gridded->nodes.end())
    {
        for (LoopNodeT node : found->second)
        {
            visit(node);
        }
    }
}

template <typename Visit> void LoopIndexT::forEdgesNear(int k, const BoxT& box, Visit visit) const
{
    const LoopEntryT& entry = m_Loops[static_cast<std::size_t>(k)];
    if (entry.gridded)
    {
        entry.gridded->grid.forEdgesNear(box, [this](LoopConstNodeT node) { return edgeBox(node); }, visit);
        return;
    }
    for (LoopNodeT node : entry.listed)
    {
        if (boxesMeet(edgeBox(node), box))
        {
            visit(node);
        }
    }
}

} // namespace nelcore
