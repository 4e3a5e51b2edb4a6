#include "engine/geometry/polygon_array.h"
#include "engine/geometry/polygon_cover.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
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

bool lessXY(const PointT& p, const PointT& q) { return p.x() != q.x() ? p.x() < q.x() : p.y() < q.y(); }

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
    std::vector<PointT> kept;
    appendPoints(united, kept);
    std::sort(kept.begin(), kept.end(), lessXY);
    std::vector<PointT> corners;
    appendPoints(a, corners);
    appendPoints(b, corners);
    corners.erase(std::remove_if(corners.begin(), corners.end(),
                                 [&](const PointT& p) { return std::binary_search(kept.begin(), kept.end(), p, lessXY); }),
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
