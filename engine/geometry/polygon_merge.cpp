#include "engine/geometry/polygon_array.h"
#include "engine/geometry/polygon_cover.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <set>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

using NeighbourSetsT = std::vector<std::set<int>>;

// Links every pair of intersecting polygons. Pairs are found by a sweep over the envelopes sorted
// by min x, so only pairs whose envelopes meet (touching included) reach the exact test.
NeighbourSetsT findIntersectingPairs(const std::vector<PolygonT>& polygons)
{
    const int n = static_cast<int>(polygons.size());
    std::vector<BoxT> envelopes;
    envelopes.reserve(polygons.size());
    for (const PolygonT& polygon : polygons)
    {
        envelopes.push_back(ringEnvelope(polygon.outer()));
    }
    std::vector<int> order(polygons.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return envelopes[a].m_MinX < envelopes[b].m_MinX; });

    NeighbourSetsT neighbours(polygons.size());
    for (int a = 0; a < n; ++a)
    {
        const BoxT& ea = envelopes[order[a]];
        for (int b = a + 1; b < n && envelopes[order[b]].m_MinX <= ea.m_MaxX; ++b)
        {
            const BoxT& eb = envelopes[order[b]];
            if (eb.m_MinY > ea.m_MaxY || ea.m_MinY > eb.m_MaxY)
            {
                continue;
            }
            const int i = order[a];
            const int j = order[b];
            if (polygonsIntersect(polygons[i], polygons[j]))
            {
                neighbours[i].insert(j);
                neighbours[j].insert(i);
            }
        }
    }
    return neighbours;
}

// Corner tests above which a union's corners are checked through an index of its edges rather
// than one winding test over the whole union each.
constexpr std::size_t kDirectCornerTests = 1 << 20;

void appendPoints(const PolygonT& polygon, std::vector<PointT>& points)
{
    points.insert(points.end(), polygon.outer().begin(), polygon.outer().end());
    for (const RingT& inner : polygon.inners())
    {
        points.insert(points.end(), inner.begin(), inner.end());
    }
}

// The corners of a polygon, to be asked whether a point is one of them (the same coordinates):
// a table of twice their number, probed in turn from a hash of the point.
class CornerSetT
{
public:
    explicit CornerSetT(const PolygonT& polygon)
    {
        std::vector<PointT> points;
        appendPoints(polygon, points);
        std::size_t size = 16;
        while (size < 2 * points.size())
        {
            size *= 2;
        }
        m_Mask = size - 1;
        m_Slots.assign(size, kEmpty);
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            std::size_t slot = hash(points[i]) & m_Mask;
            while (m_Slots[slot] != kEmpty)
            {
                slot = (slot + 1) & m_Mask;
            }
            m_Slots[slot] = i;
        }
        m_Points = std::move(points);
    }

    std::size_t size() const { return m_Points.size(); }

    bool contains(const PointT& point) const
    {
        for (std::size_t slot = hash(point) & m_Mask; m_Slots[slot] != kEmpty; slot = (slot + 1) & m_Mask)
        {
            const PointT& corner = m_Points[m_Slots[slot]];
            if (corner.x() == point.x() && corner.y() == point.y())
            {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);

    static std::size_t hash(const PointT& point)
    {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, &point.x(), sizeof x);
        std::memcpy(&y, &point.y(), sizeof y);
        std::uint64_t h = (x ^ (y * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }

    std::vector<PointT> m_Points;
    std::vector<std::size_t> m_Slots;
    std::size_t m_Mask = 0;
};

// Boost's union can come back as one polygon that lost ground: most of an input when the other is
// a sliver along its edge, or a corner of an input whose ring crosses itself by a rounding (as the
// union of outline pieces cut at a crossing point kept as a float can). A union covers at most
// both inputs together and holds every corner of each (up to PolygonCoverT's distance from its
// outline, without a float's rounding); anything else is no union, and the two are then kept as
// they are.
bool isPlausibleUnion(const PolygonT& a, const PolygonT& b, const PolygonT& united)
{
    const double areaA = std::abs(bg::area(a));
    const double areaB = std::abs(bg::area(b));
    const double areaUnited = std::abs(bg::area(united));
    const double slack = 1e-6 * (areaA + areaB);
    if (areaUnited < std::max(areaA, areaB) - slack || areaUnited > areaA + areaB + slack)
    {
        return false;
    }
    // Most corners of the inputs are corners of the union, copied as they were: only the others
    // are tested.
    const CornerSetT kept(united);
    std::vector<PointT> corners;
    appendPoints(a, corners);
    appendPoints(b, corners);
    corners.erase(std::remove_if(corners.begin(), corners.end(), [&](const PointT& p) { return kept.contains(p); }),
                  corners.end());
    const bool indexed = corners.size() * kept.size() > kDirectCornerTests;
    std::optional<PolygonCoverT> cover;
    return std::all_of(corners.begin(), corners.end(), [&](const PointT& corner) {
        if (!indexed && bg::covered_by(corner, united))
        {
            return true;
        }
        // Missed, or too many to test one by one: the index also forgives the union's rounding,
        // which is a double's: the union makes no float points.
        if (!cover)
        {
            cover.emplace(std::vector<const PolygonT*>{&united}, false);
        }
        return cover->coversNear(corner);
    });
}

int firstLive(const std::set<int>& members, const std::vector<char>& live)
{
    for (int m : members)
    {
        if (live[m])
        {
            return m;
        }
    }
    return -1;
}

} // namespace

void mergeOverlappingPolygons(PolygonArrayT& array)
{
    std::vector<PolygonT>& polygons = array.polygons();
    const int n = static_cast<int>(polygons.size());
    if (n < 2)
    {
        return;
    }
    NeighbourSetsT neighbours = findIntersectingPairs(polygons);
    std::vector<char> live(polygons.size(), 1);

    bg::model::multi_polygon<PolygonT> merged;
    bool attempted = true;
    while (attempted)
    {
        attempted = false;
        for (int i = 0; i < n; ++i)
        {
            if (!live[i])
            {
                continue;
            }
            const int m = firstLive(neighbours[i], live);
            if (m < 0)
            {
                continue;
            }
            attempted = true;
            merged.clear();
            bg::union_(polygons[i], polygons[m], merged);
            neighbours[i].erase(m);
            if (merged.size() == 1 && isPlausibleUnion(polygons[i], polygons[m], merged.front()))
            {
                polygons[i] = std::move(merged.front());
                live[m] = 0;
                for (int member : neighbours[m])
                {
                    if (member != i && live[member])
                    {
                        neighbours[i].insert(member);
                        neighbours[member].insert(i);
                    }
                }
            }
            else
            {
                // The two only touch, or their union failed: both stay as they are and are not
                // tried again.
                neighbours[m].erase(i);
            }
        }
    }

    std::size_t kept = 0;
    for (int i = 0; i < n; ++i)
    {
        if (live[i])
        {
            if (kept != static_cast<std::size_t>(i))
            {
                polygons[kept] = std::move(polygons[i]);
            }
            ++kept;
        }
    }
    polygons.resize(kept);
}

} // namespace nelcore
