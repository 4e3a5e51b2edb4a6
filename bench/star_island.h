// Random concave islands for the benchmarks: clockwise star-shaped rings.
#pragma once

#include "engine/geometry/polygon.h"

#include <cmath>
#include <random>

namespace nelcore::bench
{

// A closed, clockwise star-shaped ring of minPoints to maxPoints corners around a centre drawn in
// [0, spread)², with radii between 0.4 and 1 times size: concave in general. pCentre, when given,
// receives the centre: every corner is seen from it, so a fan about it triangulates the ring.
inline PolygonT starIsland(std::mt19937& rng, double size, int minPoints, int maxPoints, double spread,
                           PointT* pCentre = nullptr)
{
    constexpr double pi = 3.141592653589793;
    std::uniform_int_distribution<int> pointCount(minPoints, maxPoints);
    std::uniform_real_distribution<double> radius(0.4 * size, size);
    std::uniform_real_distribution<double> position(0.0, spread);
    const double cx = position(rng);
    const double cy = position(rng);
    if (pCentre)
    {
        *pCentre = PointT(cx, cy);
    }
    const int n = pointCount(rng);
    PolygonT polygon;
    for (int k = n; k > 0; --k)
    {
        const double a = k * 2.0 * pi / n;
        const double r = radius(rng);
        polygon.outer().push_back(PointT(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    polygon.outer().push_back(polygon.outer().front());
    return polygon;
}

} // namespace nelcore::bench
