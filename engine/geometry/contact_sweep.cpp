#include "engine/geometry/contact_sweep.h"

#include "engine/core/constants.h"
#include "engine/geometry/ring_validity.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace bgi = boost::geometry::index;

namespace nelcore
{

namespace
{

// Edges and corners read between two polls of the cancel flag.
constexpr std::size_t kStepsPerPoll = 1 << 10;
// Angles at a point closer than this may be one side: the pair is tested rather than judged.
constexpr double kSameSide = 1e-9;

struct EdgeT
{
    PointT from, to;  // as the ring runs
    PointT lo, hi;    // the end first and last in (x, y) order
    std::size_t polygon;
    bool insideRight;  // the polygon's inside lies right of from -> to
};

// A polygon's corner: the point, the points before and after it along the ring.
struct CornerT
{
    PointT at, before, after;
    std::size_t polygon;
    bool insideRight;
};

// The angle a polygon fills at a point, counter-clockwise from `from` to `to`.
struct WedgeT
{
    double from, to;
    std::size_t polygon;
};

double direction(const PointT& from, const PointT& to)
{
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    return angle < 0.0 ? angle + 2.0 * kPi : angle;
}

WedgeT wedgeAt(const PointT& at, const PointT& before, const PointT& after, bool insideRight, std::size_t polygon)
{
    // Inside on the right of before -> at -> after: counter-clockwise from the way back to the way on.
    const double back = direction(at, before), on = direction(at, after);
    double from = insideRight ? back : on;
    double span = (insideRight ? on : back) - from;
    if (span < 0.0)
    {
        span += 2.0 * kPi;
    }
    if (span < kSameSide || span > 2.0 * kPi - kSameSide)
    {
        // The ring turns straight back: which side it fills is not told apart here.
        from = 0.0;
        span = 2.0 * kPi;
    }
    return WedgeT{from, from + span, polygon};
}

// The sweep's order of the edges a sweep line crosses, bottom to top; edges on one line keep the
// order of their indices. Meaningful while no two of the edges cross.
struct BelowT
{
    using is_transparent = void;
    const std::vector<EdgeT>* edges;

    bool operator()(std::size_t a, std::size_t b) const
    {
        if (a == b)
        {
            return false;
        }
        const EdgeT& ea = (*edges)[a];
        const EdgeT& eb = (*edges)[b];
        int side = 0;
        if (samePoint(ea.lo, eb.lo))
        {
            side = orientation(eb.lo, eb.hi, ea.hi);
        }
        else if (lexLess(eb.lo, ea.lo))
        {
            side = orientation(eb.lo, eb.hi, ea.lo);
            if (side == 0)
            {
                side = orientation(eb.lo, eb.hi, ea.hi);
            }
        }
        else
        {
            side = -orientation(ea.lo, ea.hi, eb.lo);
            if (side == 0)
            {
                side = -orientation(ea.lo, ea.hi, eb.hi);
            }
        }
        return side == 0 ? a < b : side < 0;
    }
    // An edge against a point on the sweep line: below it, or passing through it (neither).
    bool operator()(std::size_t a, const PointT& p) const
    {
        const EdgeT& e = (*edges)[a];
        return orientation(e.lo, e.hi, p) > 0;
    }
    bool operator()(const PointT& p, std::size_t a) const
    {
        const EdgeT& e = (*edges)[a];
        return orientation(e.lo, e.hi, p) < 0;
    }
};

bool crossing(const EdgeT& a, const EdgeT& b)
{
    const int o1 = orientation(a.lo, a.hi, b.lo), o2 = orientation(a.lo, a.hi, b.hi);
    const int o3 = orientation(b.lo, b.hi, a.lo), o4 = orientation(b.lo, b.hi, a.hi);
    return o1 * o2 < 0 && o3 * o4 < 0;
}

class ContactSweepT
{
public:
    ContactSweepT(const std::vector<PolygonT>& polygons, const std::vector<char>& swept, const CancelFlagT* cancel)
        : m_Polygons(polygons), m_Cancel(cancel), m_Status(BelowT{&m_Edges})
    {
        m_Result.left.assign(polygons.size(), 0);
        m_EdgesOf.assign(polygons.size() + 1, 0);
        for (std::size_t i = 0; i < polygons.size(); ++i)
        {
            m_EdgesOf[i] = m_Edges.size();
            if (swept[i])
            {
                addRing(polygons[i].outer(), i, true);
                for (const RingT& inner : polygons[i].inners())
                {
                    addRing(inner, i, false);
                }
            }
        }
        m_EdgesOf[polygons.size()] = m_Edges.size();
        m_Where.assign(m_Edges.size(), m_Status.end());
    }

    SweptContactsT run()
    {
        // Edges start at their low end, corners are read in the same order.
        std::vector<std::size_t> starts(m_Edges.size()), ends(m_Edges.size());
        for (std::size_t e = 0; e < m_Edges.size(); ++e)
        {
            starts[e] = ends[e] = e;
        }
        std::sort(starts.begin(), starts.end(), [&](std::size_t a, std::size_t b) {
            return lexLess(m_Edges[a].lo, m_Edges[b].lo) || (samePoint(m_Edges[a].lo, m_Edges[b].lo) && a < b);
        });
        std::sort(ends.begin(), ends.end(), [&](std::size_t a, std::size_t b) {
            return lexLess(m_Edges[a].hi, m_Edges[b].hi) || (samePoint(m_Edges[a].hi, m_Edges[b].hi) && a < b);
        });
        std::sort(m_Corners.begin(), m_Corners.end(), [](const CornerT& a, const CornerT& b) {
            return lexLess(a.at, b.at) || (samePoint(a.at, b.at) && a.polygon < b.polygon);
        });
        std::size_t s = 0, e = 0, c = 0;
        while (c < m_Corners.size())
        {
            const PointT at = m_Corners[c].at;
            std::size_t end = c;
            while (end < m_Corners.size() && samePoint(m_Corners[end].at, at))
            {
                ++end;
            }
            meetAt(at, c, end);
            for (; e < ends.size() && samePoint(m_Edges[ends[e]].hi, at); ++e)
            {
                poll();
                if (m_Where[ends[e]] != m_Status.end())
                {
                    takeOut(ends[e]);
                    leavePending();
                }
            }
            for (; s < starts.size() && samePoint(m_Edges[starts[s]].lo, at); ++s)
            {
                poll();
                if (!m_Result.left[m_Edges[starts[s]].polygon])
                {
                    putIn(starts[s]);
                }
            }
            c = end;
        }
        addNested();
        // A pair met at many points is tested once.
        auto& pairs = m_Result.pairs;
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        return std::move(m_Result);
    }

private:
    void addRing(const RingT& ring, std::size_t polygon, bool outer)
    {
        const double area = signedRingArea(ring);
        const bool insideRight = outer ? area > 0.0 : area < 0.0;
        // The distinct corners in ring order, a closing repeat and repeated points left out.
        std::vector<PointT> corners;
        for (const PointT& p : ring)
        {
            if (corners.empty() || !samePoint(corners.back(), p))
            {
                corners.push_back(p);
            }
        }
        while (corners.size() > 1 && samePoint(corners.front(), corners.back()))
        {
            corners.pop_back();
        }
        const std::size_t n = corners.size();
        if (n < 2)
        {
            return;
        }
        for (std::size_t k = 0; k < n; ++k)
        {
            const PointT& a = corners[k];
            const PointT& b = corners[(k + 1) % n];
            m_Edges.push_back(EdgeT{a, b, lexLess(a, b) ? a : b, lexLess(a, b) ? b : a, polygon, insideRight});
            m_Corners.push_back(CornerT{a, corners[(k + n - 1) % n], b, polygon, insideRight});
        }
    }

    void poll()
    {
        if (++m_Steps % kStepsPerPoll == 0)
        {
            throwIfCancelled(m_Cancel);
        }
    }

    void addPair(std::size_t i, std::size_t j)
    {
        if (i != j)
        {
            m_Result.pairs.emplace_back(std::min(i, j), std::max(i, j));
        }
    }

    // The polygons whose corners lie at `at` (corners [from, to)) or whose edges pass through it:
    // sorted by angle, each wedge is paired with the one reaching farthest before it when they
    // overlap, and with every one that ends where it starts (they may share a side).
    void meetAt(const PointT& at, std::size_t from, std::size_t to)
    {
        m_Wedges.clear();
        for (std::size_t k = from; k < to; ++k)
        {
            const CornerT& corner = m_Corners[k];
            if (!m_Result.left[corner.polygon])
            {
                m_Wedges.push_back(wedgeAt(at, corner.before, corner.after, corner.insideRight, corner.polygon));
            }
        }
        for (auto it = m_Status.lower_bound(at); it != m_Status.end() && !BelowT{&m_Edges}(at, *it); ++it)
        {
            const EdgeT& edge = m_Edges[*it];
            if (!samePoint(edge.hi, at))
            {
                m_Wedges.push_back(wedgeAt(at, edge.from, edge.to, edge.insideRight, edge.polygon));
            }
        }
        if (m_Wedges.size() < 2)
        {
            return;
        }
        const std::size_t count = m_Wedges.size();
        for (std::size_t k = 0; k < count; ++k)
        {
            WedgeT again = m_Wedges[k];
            again.from += 2.0 * kPi;
            again.to += 2.0 * kPi;
            m_Wedges.push_back(again);
        }
        std::sort(m_Wedges.begin(), m_Wedges.end(), [](const WedgeT& a, const WedgeT& b) {
            return a.from != b.from ? a.from < b.from : a.polygon < b.polygon;
        });
        m_Ends.clear();
        for (const WedgeT& wedge : m_Wedges)
        {
            m_Ends.emplace_back(wedge.to, wedge.polygon);
        }
        std::sort(m_Ends.begin(), m_Ends.end());
        const WedgeT* reach = nullptr;
        for (const WedgeT& wedge : m_Wedges)
        {
            poll();
            if (reach != nullptr && wedge.from < reach->to - kSameSide)
            {
                addPair(wedge.polygon, reach->polygon);
            }
            for (auto it = std::lower_bound(m_Ends.begin(), m_Ends.end(), std::make_pair(wedge.from - kSameSide, std::size_t{0}));
                 it != m_Ends.end() && it->first <= wedge.from + kSameSide; ++it)
            {
                addPair(wedge.polygon, it->second);
            }
            if (reach == nullptr || wedge.to > reach->to)
            {
                reach = &wedge;
            }
        }
    }

    void putIn(std::size_t edge)
    {
        const auto it = m_Status.insert(edge).first;
        m_Where[edge] = it;
        if (it != m_Status.begin())
        {
            check(*std::prev(it), edge);
        }
        if (std::next(it) != m_Status.end())
        {
            check(edge, *std::next(it));
        }
        leavePending();
    }

    void takeOut(std::size_t edge)
    {
        const auto it = m_Where[edge];
        m_Where[edge] = m_Status.end();
        const auto next = m_Status.erase(it);
        if (next != m_Status.begin() && next != m_Status.end())
        {
            check(*std::prev(next), *next);
        }
    }

    // Takes the edges of the polygons found crossing out of the sweep, and of those found
    // crossing on the way.
    void leavePending()
    {
        while (!m_Leaving.empty())
        {
            const std::size_t polygon = m_Leaving.back();
            m_Leaving.pop_back();
            if (m_Result.left[polygon])
            {
                continue;
            }
            m_Result.left[polygon] = 1;
            for (std::size_t edge = m_EdgesOf[polygon]; edge < m_EdgesOf[polygon + 1]; ++edge)
            {
                if (m_Where[edge] != m_Status.end())
                {
                    takeOut(edge);
                }
            }
        }
    }

    // Neighbours in the sweep's order that cross: their polygons overlap, and the first leaves
    // the sweep (with it, the crossing).
    void check(std::size_t a, std::size_t b)
    {
        const EdgeT& ea = m_Edges[a];
        const EdgeT& eb = m_Edges[b];
        if (!crossing(ea, eb))
        {
            return;
        }
        addPair(ea.polygon, eb.polygon);
        m_Leaving.push_back(ea.polygon);
    }

    // Pairs whose envelopes lie one inside the other: one polygon may lie inside the other
    // without their outlines meeting.
    void addNested()
    {
        using EntryT = std::pair<BoxT, std::size_t>;
        std::vector<EntryT> entries;
        for (std::size_t i = 0; i + 1 < m_EdgesOf.size(); ++i)
        {
            if (m_EdgesOf[i] < m_EdgesOf[i + 1] && !m_Result.left[i])
            {
                entries.emplace_back(ringEnvelope(m_Polygons[i].outer()), i);
            }
        }
        const bgi::rtree<EntryT, bgi::rstar<16>> tree(entries);
        for (const auto& [box, i] : entries)
        {
            for (auto it = tree.qbegin(bgi::covers(box)); it != tree.qend(); ++it)
            {
                poll();
                addPair(i, it->second);
            }
        }
    }

    const std::vector<PolygonT>& m_Polygons;
    const CancelFlagT* m_Cancel;
    std::vector<EdgeT> m_Edges;
    std::vector<std::size_t> m_EdgesOf;  // per polygon, its first edge; the end after the last
    std::vector<CornerT> m_Corners;
    std::set<std::size_t, BelowT> m_Status;
    std::vector<std::set<std::size_t, BelowT>::iterator> m_Where;
    std::vector<WedgeT> m_Wedges;
    std::vector<std::pair<double, std::size_t>> m_Ends;  // where each wedge ends, in order
    std::vector<std::size_t> m_Leaving;
    std::size_t m_Steps = 0;
    SweptContactsT m_Result;
};

} // namespace

SweptContactsT sweepContacts(const std::vector<PolygonT>& polygons, const std::vector<char>& swept,
                             const CancelFlagT* cancel)
{
    return ContactSweepT(polygons, swept, cancel).run();
}

} // namespace nelcore
