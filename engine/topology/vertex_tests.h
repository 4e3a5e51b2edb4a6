// Small geometric tests on vertices named by index, with the coordinates read through accessors
// (the outline building names extra vertices that live in per-thread lists).
#pragma once

#include <algorithm>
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

// The long axis of a vertex loop: the chord from the vertex farthest from the loop's first vertex
// to the vertex farthest from that one. It is the longest chord of every triangle and of
// collinear vertices, and at least half the longest chord of any loop; found in linear time.
struct LoopChordT
{
    int from = -1;          // the chord's first vertex
    double dirX = 0.0;      // unit direction from `from` along the chord (0, 0 for no chord)
    double dirY = 0.0;
    double length = 0.0;
    double alongMin = 0.0;  // the lowest and highest projection of a vertex on the chord, from `from`
    double alongMax = 0.0;
    double across = 0.0;    // the largest distance of a vertex from the chord's line
};

// The chord of a loop (any container of vertex indices); all zero with `from` -1 for an empty one.
template <typename Loop, typename GetX, typename GetY> LoopChordT loopChord(const Loop& loop, const GetX& x, const GetY& y)
{
    LoopChordT chord;
    if (loop.empty())
    {
        return chord;
    }
    // Compared squared: the loop is walked three times for every face of an island.
    auto farthestFrom = [&](int origin, double& squared) {
        const double ox = x(origin), oy = y(origin);
        int farthest = origin;
        squared = 0.0;
        for (int vertex : loop)
        {
            const double dx = x(vertex) - ox, dy = y(vertex) - oy;
            const double d = dx * dx + dy * dy;
            if (d > squared)
            {
                squared = d;
                farthest = vertex;
            }
        }
        return farthest;
    };
    double squared = 0.0;
    chord.from = farthestFrom(*loop.begin(), squared);
    const int to = farthestFrom(chord.from, squared);
    chord.length = std::sqrt(squared);
    if (!(chord.length > 0.0))
    {
        return chord;
    }
    chord.dirX = (x(to) - x(chord.from)) / chord.length;
    chord.dirY = (y(to) - y(chord.from)) / chord.length;
    const double fx = x(chord.from), fy = y(chord.from);
    for (int vertex : loop)
    {
        const double dx = x(vertex) - fx;
        const double dy = y(vertex) - fy;
        const double along = dx * chord.dirX + dy * chord.dirY;
        chord.alongMin = std::min(chord.alongMin, along);
        chord.alongMax = std::max(chord.alongMax, along);
        chord.across = std::max(chord.across, std::fabs(dy * chord.dirX - dx * chord.dirY));
    }
    return chord;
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
