// Vertex loops of the outline building: a doubly linked list of vertex indices whose last node
// repeats the first. The distinct vertices are all nodes but the last; the edges run from each
// distinct vertex to the next node. A loop of 4 nodes is a triangle.
#pragma once

#include <cstddef>
#include <iterator>
#include <list>

namespace nelcore
{

using LoopT = std::list<int>;
using LoopNodeT = LoopT::iterator;
using LoopConstNodeT = LoopT::const_iterator;

// Number of distinct vertices (0 for an empty loop).
inline std::size_t distinctCount(const LoopT& loop) { return loop.empty() ? 0 : loop.size() - 1; }

// The last distinct node. The loop must hold at least two nodes.
template <typename Node> Node lastDistinct(Node end) { return std::prev(end, 2); }

// The distinct node after `node`, wrapping from the last distinct node to the first.
template <typename Loop, typename Node> Node nextDistinct(Loop& loop, Node node)
{
    ++node;
    return std::next(node) == loop.end() ? loop.begin() : node;
}

// The distinct node before `node`, wrapping from the first distinct node to the last.
template <typename Loop, typename Node> Node prevDistinct(Loop& loop, Node node)
{
    return node == loop.begin() ? lastDistinct(loop.end()) : std::prev(node);
}

} // namespace nelcore
