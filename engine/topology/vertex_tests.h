// Small geometric tests on vertices named by index, with the coordinates read through accessors
// (the outline building names extra vertices that live in per-thread lists).
#pragma once

#include <cmath>

namespace nelcore
{

// Euclidean distance between vertices a and b.
template <typename GetX, typename GetY> double vertexDistance(int a, int b, const GetX& x, const GetY& y)
{
    return std::hypot(x(a) - x(b), y(a) - y(b));
}

// True when the directions p->q and r->s are parallel within an absolute tolerance of 1e-9 on
// their cross product. A zero-length direction is parallel to everything.
template <typename GetX, typename GetY>
bool segmentsParallel(int p, int q, int r, int s, const GetX& x, const GetY& y)
{
    return std::fabs((x(r) - x(s)) * (y(p) - y(q)) - (x(p) - x(q)) * (y(r) - y(s))) <= 1e-9;
}

// True when the path p, q, r runs back over itself at q: collinear, and reversing on an axis.
template <typename GetX, typename GetY> bool isFoldBack(int p, int q, int r, const GetX& x, const GetY& y)
{
    if (!segmentsParallel(p, q, q, r, x, y))
    {
        return false;
    }
    return (x(r) - x(q)) * (x(q) - x(p)) < 0.0 || (y(r) - y(q)) * (y(q) - y(p)) < 0.0;
}

} // namespace nelcore
