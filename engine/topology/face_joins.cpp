/*
 * Indexes every directed edge of an island's faces as (from, to, face) in one sorted vector, so
 * the faces that share a directed edge form one contiguous range that a binary search finds.
 * takeJoined looks up the reverse of each edge of a face, moves the faces it finds out of the
 * caller's island set and orders them by where they first touch the face. m_RangeTaken marks a
 * range once its faces are taken, so later faces skip it. facesAlongOneEdgeOneWay scans the ranges
 * for edges held by two or more faces. m_Order and m_Positions are scratch that each takeJoined
 * call resets.
 */
#include "engine/topology/face_joins.h"

#include <algorithm>
#include <iterator>

namespace nelcore
{

namespace
{

// Faces with more corners than this look their vertices up in a table instead of walking.
constexpr std::size_t kWalkedFaceCorners = 32;

} // namespace

FaceJoinsT::FaceJoinsT(const std::vector<LoopT>& faceLoops, const std::set<int>& islandFaces)
    : m_FaceLoops(faceLoops)
{
    for (int faceIndex : islandFaces)
    {
        const LoopT& loop = faceLoops[static_cast<std::size_t>(faceIndex)];
        // Loops are closed, with the first vertex repeated at the end, so {1, 2, 3, 1} yields 1 ->
        // 2, 2 -> 3 and 3 -> 1. The size guard keeps std::next off an empty loop's end.
        for (auto it = loop.begin(); loop.size() > 1 && std::next(it) != loop.end(); ++it)
        {
            m_Edges.push_back(EdgeT{*it, *std::next(it), faceIndex});
        }
    }
    std::sort(m_Edges.begin(), m_Edges.end());
    m_RangeTaken.assign(m_Edges.size(), 0);
}

void FaceJoinsT::takeJoined(const LoopT& face, std::set<int>& islandFaces, std::vector<int>& out)
{
    out.clear();
    for (auto it = face.begin(); face.size() > 1 && std::next(it) != face.end(); ++it)
    {
        const int a = *it;
        const int b = *std::next(it);
        // Face -1 sorts before every real entry of b -> a, so lower_bound lands on the range's
        // first entry, which is also the slot m_RangeTaken marks.
        const auto first = std::lower_bound(m_Edges.begin(), m_Edges.end(), EdgeT{b, a, -1});
        const auto index = static_cast<std::size_t>(first - m_Edges.begin());
        if (first == m_Edges.end() || first->from != b || first->to != a || m_RangeTaken[index])
        {
            continue;
        }
        // Every face of the range is taken now or was taken before: the range is done with.
        m_RangeTaken[index] = 1;
        for (auto edge = first; edge != m_Edges.end() && edge->from == b && edge->to == a; ++edge)
        {
            if (islandFaces.erase(edge->face) != 0)
            {
                out.push_back(edge->face);
            }
        }
    }
    if (out.size() < 2)
    {
        return;
    }
    m_Order.clear();
    m_Positions.clear();
    // A long face builds a vertex-to-position table once, so each joined face costs hash lookups
    // instead of a walk. emplace keeps a repeated vertex's first position.
    if (face.size() > kWalkedFaceCorners)
    {
        int position = 0;
        for (auto it = face.begin(); std::next(it) != face.end(); ++it, ++position)
        {
            m_Positions.emplace(*it, position);
        }
    }
    for (int joined : out)
    {
        m_Order.emplace_back(firstSharedPosition(face, m_FaceLoops[static_cast<std::size_t>(joined)]), joined);
    }
    // Pairs sort by position, then by face index, so joined faces that first touch at one vertex
    // stay ascending.
    std::sort(m_Order.begin(), m_Order.end());
    for (std::size_t k = 0; k < out.size(); ++k)
    {
        out[k] = m_Order[k].second;
    }
}

void FaceJoinsT::facesAlongOneEdgeOneWay(std::vector<int>& out) const
{
    auto sameEdge = [](const EdgeT& a, const EdgeT& b) { return a.from == b.from && a.to == b.to; };
    for (auto first = m_Edges.begin(); first != m_Edges.end();)
    {
        auto end = std::next(first);
        while (end != m_Edges.end() && sameEdge(*end, *first))
        {
            ++end;
        }
        for (auto edge = first; std::distance(first, end) > 1 && edge != end; ++edge)
        {
            out.push_back(edge->face);
        }
        first = end;
    }
}

int FaceJoinsT::firstSharedPosition(const LoopT& face, const LoopT& other)
{
    // With no shared vertex, face.size() exceeds every position, which sorts such a face last.
    int first = static_cast<int>(face.size());
    if (!m_Positions.empty())
    {
        for (int vertex : other)
        {
            const auto found = m_Positions.find(vertex);
            if (found != m_Positions.end())
            {
                first = std::min(first, found->second);
            }
        }
        return first;
    }
    int position = 0;
    for (auto it = face.begin(); std::next(it) != face.end(); ++it, ++position)
    {
        if (std::find(other.begin(), other.end(), *it) != other.end())
        {
            return position;
        }
    }
    return first;
}

} // namespace nelcore
