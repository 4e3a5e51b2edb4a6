// Segments indexed by their envelopes in a packed R-tree: the segments that come near a box are
// found without looking at every segment, so tests of many segments against many others grow
// with n log n plus the pairs that really come close rather than with n squared. Building the tree
// allocates: a handful of segments is better served by a plain loop.
#pragma once

#include "engine/geometry/polygon.h"

#include <boost/geometry/index/rtree.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace nelcore
{

class SegmentIndexT
{
public:
    // Indexes the segments; segment i keeps index i.
    explicit SegmentIndexT(std::vector<SegmentT> segments);

    std::size_t size() const { return m_Segments.size(); }
    const SegmentT& segment(std::size_t i) const { return m_Segments[i]; }

    // Calls visit(i) for every segment i whose envelope meets `box` (touching counts), in no set
    // order, until visit returns true. True when visit did.
    template <typename Visit> bool anyNear(const BoxT& box, Visit visit) const
    {
        for (auto it = m_Tree.qbegin(boost::geometry::index::intersects(box)); it != m_Tree.qend(); ++it)
        {
            if (visit(it->second))
            {
                return true;
            }
        }
        return false;
    }

    // Of the boxes, the index of one that the fewest segment envelopes meet, with those segments
    // in `hits`. The queries advance side by side until the first one ends, so the cost is the
    // number of boxes times the fewest meetings, not the sum of them all.
    std::size_t leastCrowded(const std::vector<BoxT>& boxes, std::vector<std::size_t>& hits) const;

private:
    using EntryT = std::pair<BoxT, std::size_t>;
    std::vector<SegmentT> m_Segments;
    boost::geometry::index::rtree<EntryT, boost::geometry::index::rstar<16>> m_Tree;
};

// The envelope of a segment.
BoxT segmentEnvelope(const SegmentT& segment);

} // namespace nelcore
