#include "engine/geometry/segment_index.h"

#include <algorithm>

namespace nelcore
{

namespace
{

std::vector<std::pair<BoxT, std::size_t>> entriesOf(const std::vector<SegmentT>& segments)
{
    std::vector<std::pair<BoxT, std::size_t>> entries;
    entries.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        entries.emplace_back(segmentEnvelope(segments[i]), i);
    }
    return entries;
}

} // namespace

BoxT segmentEnvelope(const SegmentT& segment)
{
    const PointT& a = segment.first;
    const PointT& b = segment.second;
    return BoxT{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

// The range constructor packs the tree in one pass (sort-tile-recursive), far faster than
// inserting one segment at a time.
SegmentIndexT::SegmentIndexT(std::vector<SegmentT> segments)
    : m_Segments(std::move(segments)), m_Tree(entriesOf(m_Segments))
{
}

std::size_t SegmentIndexT::leastCrowded(const std::vector<BoxT>& boxes, std::vector<std::size_t>& hits) const
{
    using QueryT = decltype(m_Tree.qbegin(boost::geometry::index::intersects(boxes.front())));
    std::vector<QueryT> queries;
    queries.reserve(boxes.size());
    for (const BoxT& box : boxes)
    {
        queries.push_back(m_Tree.qbegin(boost::geometry::index::intersects(box)));
    }
    while (true)
    {
        for (std::size_t k = 0; k < queries.size(); ++k)
        {
            if (queries[k] == m_Tree.qend())
            {
                // Walk the winner again for its hits: no more than the steps taken so far.
                hits.clear();
                for (auto it = m_Tree.qbegin(boost::geometry::index::intersects(boxes[k])); it != m_Tree.qend(); ++it)
                {
                    hits.push_back(it->second);
                }
                return k;
            }
            ++queries[k];
        }
    }
}

} // namespace nelcore
