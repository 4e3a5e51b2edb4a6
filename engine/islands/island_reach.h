// Whether two islands lie within a distance of each other, answered from their outlines as they
// are. Growing each outline by half the distance and testing the grown shapes for overlap asks
// the same question, but growing a detailed outline costs far more than n log n; here each
// outline is indexed once and a pair looks only at the parts of the outlines that come near.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/geometry/polygon_array.h"
#include "engine/geometry/segment_index.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nelcore
{

// Reads a cancel flag for the loops of one search, at most once per `stride` steps of work. Once a
// read has seen the flag set, every thread stops without reading it again.
class CancelStrideT
{
public:
    CancelStrideT(const CancelFlagT* flag, std::size_t stride) : m_pFlag(flag), m_Stride(stride) {}

    // True once the flag was seen set; reads it (once) when asked to.
    bool stopped(bool read = true)
    {
        if (m_Stopped.load(std::memory_order_relaxed))
        {
            return true;
        }
        if (read && m_pFlag != nullptr && m_pFlag->isCancelled())
        {
            m_Stopped.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }

    // Counts `work` steps into the caller's tally and reads the flag each time the tally passes the
    // stride. Throws OpCancelledExceptionT once the flag was seen set.
    void step(std::size_t& tally, std::size_t work)
    {
        tally += work;
        const bool read = tally >= m_Stride;
        if (read)
        {
            tally = 0;
        }
        if (stopped(read))
        {
            throw OpCancelledExceptionT();
        }
    }

private:
    const CancelFlagT* m_pFlag;
    std::size_t m_Stride;
    std::atomic<bool> m_Stopped{false};
};

// The outline of one island (every ring of every polygon) as pieces no longer than a set length,
// indexed by their envelopes when there are more than a handful.
class IslandReachT
{
public:
    // Cuts the rings into pieces of at most the larger of `distance` and the mean edge length, so
    // that a long edge beside a detailed outline is not met by every piece along it. Throws
    // InvalidIslandsErrorT for a coordinate that is not finite and for a polygon without an outer
    // ring: such an island has no outline to measure from.
    IslandReachT(const PolygonArrayT& polygons, double distance);

    // The envelope of the outline's points; the inverted box for an island without polygons.
    const BoxT& envelope() const { return m_Envelope; }
    std::size_t pieceCount() const { return m_pIndex ? m_pIndex->size() : m_Pieces.size(); }

    // True when the islands lie within `distance` of each other (the same distance both were cut
    // for): some point of one outline lies within it of the other, or a polygon of one lies inside
    // a polygon of the other. The outline with fewer pieces is run along the index of the other;
    // `cancel` counts the pieces looked at (on `tally`) and throws once it sees the flag set.
    static bool withinDistance(const IslandReachT& a, const IslandReachT& b, double distance, CancelStrideT& cancel,
                               std::size_t& tally);

private:
    struct PolygonInfoT
    {
        BoxT box;
        PointT first;  // a point of the outer ring
    };

    const SegmentT& piece(std::size_t i) const;
    // Calls visit(piece) for every piece whose envelope meets `box`, until visit returns true.
    template <typename Visit> bool anyNear(const BoxT& box, Visit visit) const;
    // True when the point lies inside some polygon, by the parity of the outline pieces that a ray
    // from it crosses. The point must lie off the outline.
    bool holds(const PointT& point) const;
    // True when some polygon of `inner` lies inside a polygon of `outer`, judged by one point of it:
    // only when the outlines keep apart.
    static bool holdsSomePolygonOf(const IslandReachT& outer, const IslandReachT& inner);

    std::vector<SegmentT> m_Pieces;  // moved into the index when there is one
    std::vector<std::uint32_t> m_PiecePolygon;
    std::vector<PolygonInfoT> m_Polygons;
    std::unique_ptr<SegmentIndexT> m_pIndex;  // none for a handful of pieces
    BoxT m_Envelope;
};

} // namespace nelcore
