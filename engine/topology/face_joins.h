// The faces of an island that continue a piece of it: those that share an edge with a face in the
// opposite direction. Found through the island's edges sorted by their ends, so that a vertex many
// faces share (a UV map collapsed to a point) costs no more than its edges.
#pragma once

#include "engine/topology/loop.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <vector>

namespace nelcore
{

class FaceJoinsT
{
public:
    // Indexes the edges of the island's faces; faceLoops holds every face's closed loop.
    FaceJoinsT(const std::vector<LoopT>& faceLoops, const std::set<int>& islandFaces);

    // Moves from islandFaces to out every face that has the edge b -> a for some edge a -> b of
    // face, ordered as a walk over face's vertices in loop order, each vertex's faces ascending,
    // would meet them. face must still be the loop it was when indexed; out is cleared first.
    void takeJoined(const LoopT& face, std::set<int>& islandFaces, std::vector<int>& out);

    // Calls visit(face) for every face of the island that has the edge from -> to.
    template <typename Visit> void forFacesWithEdge(int from, int to, Visit visit) const
    {
        for (auto edge = std::lower_bound(m_Edges.begin(), m_Edges.end(), EdgeT{from, to, -1});
             edge != m_Edges.end() && edge->from == from && edge->to == to; ++edge)
        {
            visit(edge->face);
        }
    }

    // Appends to out every face that has an edge a -> b that another face has too: the two lie on
    // one side of it, a fold of the island.
    void facesAlongOneEdgeOneWay(std::vector<int>& out) const;

private:
    struct EdgeT
    {
        int from;
        int to;
        int face;

        bool operator<(const EdgeT& o) const
        {
            return from != o.from ? from < o.from : to != o.to ? to < o.to : face < o.face;
        }
    };

    // The position in face's loop of the first of face's vertices that other uses.
    int firstSharedPosition(const LoopT& face, const LoopT& other);

    const std::vector<LoopT>& m_FaceLoops;
    std::vector<EdgeT> m_Edges;     // every edge of the island's faces, sorted
    std::vector<char> m_RangeTaken; // per first entry of an edge's range: its faces are all taken
    std::vector<std::pair<int, int>> m_Order; // scratch: (position, face) of the joined faces
    std::unordered_map<int, int> m_Positions; // scratch: vertex -> first position in a long face
};

} // namespace nelcore
