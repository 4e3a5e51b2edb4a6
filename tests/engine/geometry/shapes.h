// Small shape builders shared by the geometry and island tests.
#pragma once

#include "engine/core/constants.h"
#include "engine/geometry/polygon_array.h"

#include <boost/geometry/algorithms/correct.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

namespace nelcore::test
{

// A closed ring through the points, corrected to the engine's orientation.
inline PolygonT closedPolygon(std::vector<PointT> points)
{
    PolygonT polygon;
    polygon.outer().assign(points.begin(), points.end());
    polygon.outer().push_back(points.front());
    boost::geometry::correct(polygon);
    return polygon;
}

// The clockwise, closed ring of the rectangle (x0, y0)-(x1, y1).
inline RingT rectRing(double x0, double y0, double x1, double y1)
{
    return RingT{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
}

// The same rectangle running counter-clockwise, as a hole runs.
inline RingT holeRing(double x0, double y0, double x1, double y1)
{
    RingT ring = rectRing(x0, y0, x1, y1);
    std::reverse(ring.begin(), ring.end());
    return ring;
}

inline PolygonT rect(double x0, double y0, double x1, double y1)
{
    PolygonT polygon;
    polygon.outer() = rectRing(x0, y0, x1, y1);
    return polygon;
}

inline PolygonT rectWithHole(double x0, double y0, double x1, double y1, double hx0, double hy0, double hx1,
                             double hy1)
{
    PolygonT polygon = rect(x0, y0, x1, y1);
    polygon.inners().push_back(holeRing(hx0, hy0, hx1, hy1));
    return polygon;
}

// True when both rings hold exactly the same points in the same order.
inline bool sameRing(const RingT& a, const RingT& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PointT& p, const PointT& q) { return p.x() == q.x() && p.y() == q.y(); });
}

// The unit cells of a columns x rows grid for which keep(i, j) holds, one polygon each.
inline std::vector<PolygonT> cells(int columns, int rows, const std::function<bool(int, int)>& keep)
{
    std::vector<PolygonT> polygons;
    for (int j = 0; j < rows; ++j)
    {
        for (int i = 0; i < columns; ++i)
        {
            if (keep(i, j))
            {
                polygons.push_back(rect(i, j, i + 1, j + 1));
            }
        }
    }
    return polygons;
}

// Triangles from the origin to the unit circle, each over half of its share of the turn, then
// `extra`.
inline std::vector<PolygonT> fan(int count, std::vector<PolygonT> extra = {})
{
    std::vector<PolygonT> polygons;
    for (int k = 0; k < count; ++k)
    {
        const double a = 2.0 * kPi * k / count, b = 2.0 * kPi * (k + 0.5) / count;
        polygons.push_back(PolygonT{{{0, 0}, {std::cos(b), std::sin(b)}, {std::cos(a), std::sin(a)}, {0, 0}}});
    }
    polygons.insert(polygons.end(), extra.begin(), extra.end());
    return polygons;
}

inline double fanTriangleArea(int count) { return 0.5 * std::sin(kPi / count); }

inline PolygonArrayT shape(std::initializer_list<PolygonT> polygons)
{
    return PolygonArrayT(std::vector<PolygonT>(polygons));
}

} // namespace nelcore::test
