#include "engine/topology/split_edge_index.h"

#include "engine/geometry/segment_index.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <functional>

namespace bgi = boost::geometry::index;

namespace nelcore
{

SplitEdgeIndexT::SplitEdgeIndexT(const std::vector<LoopT*>& loops, SegmentOfT segmentOf)
    : m_SegmentOf(std::move(segmentOf))
{
    std::size_t nodes = 0;
    for (const LoopT* loop : loops)
    {
        nodes += loop->size();
    }
    // Room for the nodes that splits add, a few per split.
    m_Info.reserve(2 * nodes);
    std::vector<EntryT> entries;
    entries.reserve(nodes);
    for (LoopT* loop : loops)
    {
        const std::size_t number = m_Loops++;
        double rank = 0.0;
        for (LoopNodeT node = loop->begin(); node != loop->end(); ++node, rank += 1.0)
        {
            NodeInfoT& placed = place(node, rank, number);
            if (std::next(node) != loop->end())
            {
                placed.indexed = segmentEnvelope(m_SegmentOf(node));
                entries.emplace_back(placed.indexed, &placed);
            }
        }
    }
    // The range constructor packs the tree in one pass; the edges that splits add are inserted.
    m_Tree = decltype(m_Tree)(entries.begin(), entries.end());
}

SplitEdgeIndexT::NodeInfoT& SplitEdgeIndexT::place(LoopNodeT node, double rank, std::size_t loop)
{
    NodeInfoT& entry = m_Info[&*node];
    entry = NodeInfoT{node, rank, loop, invertedBox()};
    return entry;
}

void SplitEdgeIndexT::insertEdge(LoopNodeT node)
{
    // A split only shortens an edge, but the new vertex is kept as a float, a hair off the old
    // edge. An edge shortened again and again (the closing edge of a comb, one tooth at a time)
    // keeps its one entry while that covers it.
    NodeInfoT& entry = m_Info.at(&*node);
    const BoxT box = segmentEnvelope(m_SegmentOf(node));
    if (entry.indexed.m_MinX <= box.m_MinX && entry.indexed.m_MinY <= box.m_MinY && box.m_MaxX <= entry.indexed.m_MaxX &&
        box.m_MaxY <= entry.indexed.m_MaxY)
    {
        return;
    }
    entry.indexed.expand(box);
    m_Tree.insert(EntryT(box, &entry));
}

void SplitEdgeIndexT::renumber(LoopT& loop, std::size_t number)
{
    for (const int& value : loop)
    {
        m_Info.at(&value).loop = number;
    }
}

bool SplitEdgeIndexT::recordSplit(LoopT& loop, LoopNodeT c, LoopNodeT z, LoopT& piece)
{
    // z takes a rank between c's and its successor's: the nodes that ranked there moved to the
    // piece, which from now on has a loop number of its own.
    const NodeInfoT& from = info(c);
    const double low = from.rank;
    const double high = info(std::next(z)).rank;
    const double middle = low + 0.5 * (high - low);
    if (!(low < middle && middle < high))
    {
        return false;
    }
    const std::size_t number = from.loop;
    const LoopNodeT closing = std::prev(piece.end());
    const LoopNodeT tail = std::prev(closing);
    const LoopNodeT d = std::prev(tail);
    const double last = info(d).rank;
    place(z, middle, number);
    place(tail, last + 1.0, number);
    place(closing, last + 2.0, number);
    renumber(piece.size() <= loop.size() ? piece : loop, m_Loops++);
    insertEdge(c);
    insertEdge(z);
    insertEdge(d);
    insertEdge(tail);
    return true;
}

void SplitEdgeIndexT::near(const SegmentT& segment, double reach, LoopConstNodeT after, LoopConstNodeT stop,
                           std::vector<LoopNodeT>& out) const
{
    const NodeInfoT& from = info(after);
    const double low = from.rank;
    const double high = info(stop).rank;
    BoxT box = segmentEnvelope(segment);
    box.inflate(reach);
    m_Hits.clear();
    for (auto it = m_Tree.qbegin(bgi::intersects(box)); it != m_Tree.qend(); ++it)
    {
        const NodeInfoT* hit = it->second;
        if (hit->loop == from.loop && hit->rank > low && hit->rank < high)
        {
            m_Hits.push_back(hit);
        }
    }
    // A node whose edge a split shortened is in the tree twice.
    std::sort(m_Hits.begin(), m_Hits.end(), [](const NodeInfoT* a, const NodeInfoT* b) {
        return a->rank != b->rank ? a->rank < b->rank : std::less<const NodeInfoT*>()(a, b);
    });
    m_Hits.erase(std::unique(m_Hits.begin(), m_Hits.end()), m_Hits.end());
    out.clear();
    for (const NodeInfoT* hit : m_Hits)
    {
        out.push_back(hit->node);
    }
}

} // namespace nelcore
