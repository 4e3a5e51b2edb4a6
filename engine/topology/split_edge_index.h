// The edges of a self-crossing loop and of every piece split off it, in one R-tree, each node with
// its loop and its rank along that loop. A long loop may shed its pieces one at a time, each piece
// nearly as long as the loop (a comb whose closing edge runs back along its teeth sheds one tooth
// per split): an index per piece would cost the square of the loop's length, one for the whole
// split costs its length times a logarithm.
#pragma once

#include "engine/geometry/polygon.h"
#include "engine/topology/loop.h"

#include <boost/geometry/index/rtree.hpp>

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nelcore
{

class SplitEdgeIndexT
{
public:
    using SegmentOfT = std::function<SegmentT(LoopConstNodeT)>;

    // Indexes the edge of every distinct node of the loops; every loop gets a loop number of its
    // own and its nodes ascending ranks. The loops' nodes must outlive the index (moving a loop
    // keeps them). `segmentOf` gives a node's edge.
    SplitEdgeIndexT(const std::vector<LoopT*>& loops, SegmentOfT segmentOf);

    // Records a split that moved the nodes from c's successor to d out of `loop` into `piece`,
    // closed there by a new vertex and the piece's closing node, and put the new vertex `z` into
    // `loop` after c. The side with fewer nodes takes a new loop number, so that a node is
    // renumbered only when its loop at least halves. False when the ranks between c and the node
    // after z can no longer be told apart: the index must then not be asked about this loop again.
    bool recordSplit(LoopT& loop, LoopNodeT c, LoopNodeT z, LoopT& piece);

    // The nodes of after's loop that rank above `after` and below `stop` and whose edge's
    // envelope comes within `reach` of the segment's, in loop order. An edge that a split
    // shortened is found by its envelope before the split too; the caller tests the edges as they
    // are.
    void near(const SegmentT& segment, double reach, LoopConstNodeT after, LoopConstNodeT stop,
              std::vector<LoopNodeT>& out) const;

private:
    struct NodeInfoT
    {
        LoopNodeT node;
        double rank;
        std::size_t loop;
        BoxT indexed;  // what the tree's entries of the node's edge cover together
    };
    using EntryT = std::pair<BoxT, const NodeInfoT*>;

    const NodeInfoT& info(LoopConstNodeT node) const { return m_Info.at(&*node); }
    NodeInfoT& place(LoopNodeT node, double rank, std::size_t loop);
    // Indexes the node's edge as it is now, unless its entries cover it already.
    void insertEdge(LoopNodeT node);
    void renumber(LoopT& loop, std::size_t number);

    SegmentOfT m_SegmentOf;
    // Keyed by the address of a node's value, which a node keeps while it lives, whichever list
    // holds it; the map's elements keep their addresses too, so the tree's entries point at them.
    std::unordered_map<const int*, NodeInfoT> m_Info;
    boost::geometry::index::rtree<EntryT, boost::geometry::index::rstar<16>> m_Tree;
    std::size_t m_Loops = 0;
    mutable std::vector<const NodeInfoT*> m_Hits;
};

} // namespace nelcore
