// Rasterising a polygon array into rows that cover it: row r holds every x where some part of the
// shape lies in its band (bottom + r * step, bottom + (r + 1) * step] (the first band closed at the
// bottom too), so that two shapes whose rows do not meet cannot meet either, however thin a spike
// or a gap between two samples is.
//
// Above any x of a band's share of the shape, the share's highest point lies on an edge or on the
// band's top line. The share's projection onto x is therefore the union of the x-extents of the
// edge pieces inside the band and of the shape's intervals just below the top line. Holes count
// as free only where they are free over the whole band.
#include "engine/pack/scanlines.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace nelcore
{

namespace
{

// Pieces of a row closer than this merge.
constexpr double kTolerance = 1e-5;
// Every run reaches this much further right than the shape. The fit search takes runs that
// overlap by up to 1e-5 as touching; with both runs of such a pair padded on their right end, the
// overlap it lets through lies in the padding, never in the shapes.
constexpr double kRunPadding = kScanlineRunPadding;
// A shape reaching at most this fraction of a step into the band above its last full one (its top
// lies on a band boundary but for rounding) takes no row there: the last band reaches up to it.
constexpr double kBandSlack = 1e-6;
// More rows than this: the shape is far too large for its scan step.
constexpr double kMaxRows = 1e8;

struct EdgeT
{
    double xLow, yLow;    // the lower end
    double xHigh, yHigh;  // the upper end
    std::uint32_t polygon;

    double xAt(double y) const
    {
        if (y <= yLow)
        {
            return xLow;
        }
        if (y >= yHigh)
        {
            return xHigh;
        }
        return xLow + (y - yLow) * (xHigh - xLow) / (yHigh - yLow);
    }
};

struct CrossingT
{
    std::uint32_t polygon;
    double x;

    bool operator<(const CrossingT& o) const { return polygon != o.polygon ? polygon < o.polygon : x < o.x; }
};

using IntervalT = std::pair<double, double>;

// A box of finite corners that holds at least one point (a shape without polygons has none).
bool isFiniteNonEmptyBox(const BoxT& box)
{
    return std::isfinite(box.m_MinX) && std::isfinite(box.m_MinY) && std::isfinite(box.m_MaxX) &&
           std::isfinite(box.m_MaxY) && box.m_MinX <= box.m_MaxX && box.m_MinY <= box.m_MaxY;
}

void appendRingEdges(const RingT& ring, std::uint32_t polygon, std::vector<EdgeT>& out)
{
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        // The closing edge counts only when the ring does not repeat its first point.
        const std::size_t j = i + 1 < n ? i + 1 : 0;
        if (j == 0 && (n < 3 || (ring[0].x() == ring[n - 1].x() && ring[0].y() == ring[n - 1].y())))
        {
            break;
        }
        const PointT& a = ring[i];
        const PointT& b = ring[j];
        if (a.y() <= b.y())
        {
            out.push_back(EdgeT{a.x(), a.y(), b.x(), b.y(), polygon});
        }
        else
        {
            out.push_back(EdgeT{b.x(), b.y(), a.x(), a.y(), polygon});
        }
    }
}

// The intervals that each polygon covers on a horizontal line, from its crossings: even-odd within
// one polygon (outer ring and holes), a crossing left without a partner dropped.
void appendLineIntervals(std::vector<CrossingT>& crossings, std::vector<IntervalT>& out)
{
    std::sort(crossings.begin(), crossings.end());
    std::size_t i = 0;
    while (i + 1 < crossings.size())
    {
        if (crossings[i].polygon == crossings[i + 1].polygon)
        {
            out.emplace_back(crossings[i].x, crossings[i + 1].x);
            i += 2;
        }
        else
        {
            ++i;
        }
    }
}

} // namespace

ScanlinesContainerT::ScanlinesContainerT(PolygonArrayT& polygons, float step) : m_Step(step)
{
    const BoxT envelope = polygons.calcEnvelope();
    rasterise(polygons, envelope, envelope.m_MinY);
}

ScanlinesContainerT::ScanlinesContainerT(PolygonArrayT& polygons, float step, double rowBase) : m_Step(step)
{
    const BoxT envelope = polygons.calcEnvelope();
    rasterise(polygons, envelope, std::min(rowBase, envelope.m_MinY));
}

void ScanlinesContainerT::rasterise(const PolygonArrayT& polygons, const BoxT& envelope, double rowBase)
{
    // A shape of no width (a line turned upright) or no extent at all still lies in its bands:
    // its runs are the padding alone, and it is placed and kept apart like any other shape.
    if (!isFiniteNonEmptyBox(envelope) || !std::isfinite(rowBase))
    {
        throwInvalidIslands();
    }
    m_Box = envelope;
    m_Box.m_MinY = rowBase;
    // Rounded up: the island's extent decides the box it is packed into, and a width one float
    // step short lets the island stick out of it.
    m_Width = deltaReaching(0.0f, m_Box.width(), true);
    m_Height = deltaReaching(0.0f, m_Box.height(), true);

    const double stepD = static_cast<double>(m_Step);
    const double bands = (m_Box.m_MaxY - rowBase) / stepD;
    if (!(bands < kMaxRows))
    {
        throw RasterTooLargeErrorT("The precision is too fine for the size of the islands: a raster would take more "
                                   "than 100,000,000 rows");
    }
    const auto rowCount = static_cast<std::size_t>(std::max(1.0, std::ceil(bands - kBandSlack)));

    std::vector<EdgeT> edges;
    const std::vector<PolygonT>& shapes = polygons.polygons();
    for (std::size_t p = 0; p < shapes.size(); ++p)
    {
        appendRingEdges(shapes[p].outer(), static_cast<std::uint32_t>(p), edges);
        for (const RingT& hole : shapes[p].inners())
        {
            appendRingEdges(hole, static_cast<std::uint32_t>(p), edges);
        }
    }
    std::sort(edges.begin(), edges.end(), [](const EdgeT& a, const EdgeT& b) { return a.yLow < b.yLow; });

    // Working memory sized once, so that no row allocates.
    std::vector<EdgeT> active;
    active.reserve(edges.size());
    std::vector<CrossingT> topCrossings;
    topCrossings.reserve(edges.size());
    std::vector<IntervalT> intervals;
    intervals.reserve(2 * edges.size());
    m_Rows.reserve(rowCount);
    m_Runs.reserve(rowCount * 2);

    const double left = m_Box.m_MinX;
    std::size_t nextEdge = 0;
    for (std::size_t r = 0; r < rowCount; ++r)
    {
        const double bottom = rowBase + static_cast<double>(r) * stepD;
        const double top = r + 1 == rowCount ? std::max(bottom + stepD, m_Box.m_MaxY) : bottom + stepD;
        while (nextEdge < edges.size() && edges[nextEdge].yLow <= top)
        {
            active.push_back(edges[nextEdge++]);
        }
        // An edge that ends on the bottom line belongs to the band below.
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const EdgeT& e) { return r > 0 && e.yHigh <= bottom; }),
                     active.end());

        intervals.clear();
        topCrossings.clear();
        for (const EdgeT& e : active)
        {
            const bool flat = e.yLow == e.yHigh;
            const double xa = flat ? e.xLow : e.xAt(std::max(e.yLow, bottom));
            const double xb = flat ? e.xHigh : e.xAt(std::min(e.yHigh, top));
            intervals.emplace_back(std::min(xa, xb), std::max(xa, xb));
            // The crossings just below the top line: a vertex on it counts once, pairs stay even.
            if (e.yLow < top && top <= e.yHigh)
            {
                topCrossings.push_back(CrossingT{e.polygon, e.xAt(top)});
            }
        }
        appendLineIntervals(topCrossings, intervals);
        std::sort(intervals.begin(), intervals.end());

        // Runs are written so that the float sums their readers make reach past the shape.
        const auto begin = static_cast<std::uint32_t>(m_Runs.size());
        float position = 0.0f;
        double runEnd = -std::numeric_limits<double>::infinity();
        bool open = false;
        auto closeRun = [&]() {
            const float length = deltaReaching(position, runEnd + kRunPadding - left, true);
            m_Runs.push_back(length);
            position += length;
        };
        for (const IntervalT& interval : intervals)
        {
            if (open && interval.first - (runEnd + kRunPadding) <= kTolerance)
            {
                runEnd = std::max(runEnd, interval.second);
                continue;
            }
            if (open)
            {
                closeRun();
            }
            const float gap = std::max(0.0f, deltaReaching(position, interval.first - left, false));
            m_Runs.push_back(gap);
            position += gap;
            runEnd = interval.second;
            open = true;
        }
        if (open)
        {
            closeRun();
        }
        if (m_Runs.size() > std::numeric_limits<std::uint32_t>::max())
        {
            throw std::length_error("Scanlines: too many runs");
        }
        m_Rows.push_back(RowT{begin, static_cast<std::uint32_t>(m_Runs.size() - begin), position});
    }
}

} // namespace nelcore
