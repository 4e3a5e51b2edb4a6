// Which polygons of an island must be united, and how. Polygons whose insides overlap must be
// united by a union; polygons that only share stretches of their edges, run one way by one polygon
// and the other way by the other (the pieces an outline was built in, around its holes), are
// joined by dropping those stretches; polygons that only touch at points (faces joined at a corner, a fan of
// faces around one vertex) stay apart, since their union is the two of them as they are.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/geometry/polygon.h"

#include <cstddef>
#include <numeric>
#include <vector>

namespace nelcore
{

class DisjointSetsT
{
public:
    explicit DisjointSetsT(std::size_t n) : m_Parent(n) { std::iota(m_Parent.begin(), m_Parent.end(), 0); }

    std::size_t find(std::size_t i)
    {
        while (m_Parent[i] != i)
        {
            m_Parent[i] = m_Parent[m_Parent[i]];
            i = m_Parent[i];
        }
        return i;
    }
    // The smaller root becomes the root of both.
    std::size_t unite(std::size_t a, std::size_t b)
    {
        a = find(a);
        b = find(b);
        const std::size_t root = std::min(a, b);
        m_Parent[std::max(a, b)] = root;
        return root;
    }

private:
    std::vector<std::size_t> m_Parent;
};

struct ContactGroupsT
{
    explicit ContactGroupsT(std::size_t n) : sets(n), overlapping(n, 0) {}

    DisjointSetsT sets;
    // Per root of a set: some two polygons of the set overlap, or run along one another the same
    // way. A set without it only shares stretches of edges run both ways.
    std::vector<char> overlapping;
};

// The work of merging an island's polygons, counted, so that its growth can be checked without
// timing it.
struct MergeWorkT
{
    std::size_t pairsLooked = 0;   // pairs of polygons looked at for contact
    std::size_t contactTests = 0;  // of them, those whose edges were compared
    std::size_t unitedPoints = 0;  // the points of both sides of every Boost union
};

// Puts every two polygons marked in `taking` that overlap or share an edge into one set. Pairs
// come from where the outlines meet (contact_sweep.h) and, for polygons that lie in the cones of
// their corners at a point many share, from those cones and an index of the envelopes; a pair of
// one set that is known to overlap anyway is not tested again, so polygons stacked on one another
// cost one test each. Counts into `work` when given. Throws OpCancelledExceptionT when `cancel`
// is set on the way.
ContactGroupsT groupInContact(const std::vector<PolygonT>& polygons, const std::vector<char>& taking,
                              const CancelFlagT* cancel, MergeWorkT* work = nullptr);

} // namespace nelcore
