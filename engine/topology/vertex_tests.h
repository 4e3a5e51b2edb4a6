// Small geometric tests on vertices named by index, with the coordinates read through accessors
// (the outline building names extra vertices that live in per-thread lists).
#pragma once

#include <cmath>
#include <iterator>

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

// -1, 0 or 1: the sign of a closed vertex loop's area (any container of vertex indices whose
// last entry repeats the first); 0 for no area at all.
template <typename Loop, typename GetX, typename GetY> int loopOrientation(const Loop& loop, const GetX& x, const GetY& y)
{
    if (loop.size() < 4)
    {
        return 0;
    }
    const double x0 = x(*loop.begin()), y0 = y(*loop.begin());
    double twiceArea = 0.0;
    auto it = loop.begin();
    for (++it; std::next(it) != loop.end(); ++it)
    {
        const auto next = std::next(it);
        twiceArea += (x(*it) - x0) * (y(*next) - y0) - (x(*next) - x0) * (y(*it) - y0);
    }
    return twiceArea > 0.0 ? 1 : twiceArea < 0.0 ? -1 : 0;
}

} // namespace nelcore
