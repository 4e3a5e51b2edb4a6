#include "engine/geometry/offset_pieces.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace nelcore
{

namespace
{

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// About one step of the integer grid, diagonals included.
constexpr double kGridStep = 1.5;
// The offsetter's miter limit of 1.5 lies below its floor of 2: it mitres every corner whose
// normals turn by at most 120 degrees (1 + cos >= 0.5) and squares the sharper ones.
constexpr double kMiterFloor = 0.5;
// The arc around a concave corner on the region's side is drawn as a polygon around the circle
// with one side per sixteenth of a turn at most: it reaches at most 2 % past the growth.
constexpr double kArcStep = 3.141592653589793 / 8.0;
// Dents shallower than this share of the growth are filled in the unions on the way (never in
// the last one): the caps of a row of close spikes or teeth leave a notch between every two of
// them, and so do faces fanned or stacked a hair apart at every corner; each notch that points
// down costs Clipper a walk around the whole output it joins, so that a union of thousands of
// them costs the square of the corners. Filled, the outline reaches at most this share of the
// growth farther, and only at such notches.
constexpr double kDentShare = 1.0 / 4.0;
// How many corners in a row one chord may stand in for, so that checking them stays linear.
constexpr std::size_t kDentRun = 8;

struct VecT
{
    double x;
    double y;
};

VecT operator+(VecT a, VecT b) { return {a.x + b.x, a.y + b.y}; }
VecT operator-(VecT a, VecT b) { return {a.x - b.x, a.y - b.y}; }
VecT operator*(double s, VecT a) { return {s * a.x, s * a.y}; }
// A quarter turn to the left.
VecT left(VecT a) { return {-a.y, a.x}; }

IntPoint at(const IntPoint& base, VecT shift)
{
    return IntPoint(base.X + static_cast<cInt>(std::llround(shift.x)), base.Y + static_cast<cInt>(std::llround(shift.y)));
}

// The path without repeated consecutive points, the first and last one included.
Path withoutRepeats(const Path& path)
{
    Path kept;
    kept.reserve(path.size());
    for (const IntPoint& p : path)
    {
        if (kept.empty() || !(kept.back() == p))
        {
            kept.push_back(p);
        }
    }
    while (kept.size() > 1 && kept.back() == kept.front())
    {
        kept.pop_back();
    }
    return kept;
}

// Sweeps one path's edges and corners into small positive polygons, a chunk of edges at a time.
// Paths keep their region on the left, so the growth lies on the right of every edge.
class PathSweepT
{
public:
    PathSweepT(const Path& path, double delta) : m_Path(path), m_Delta(delta) {}

    // A point is swept as one piece; a path of n corners has n edges, the closing one included.
    std::size_t edgeCount() const { return m_Path.size(); }

    // Appends the pieces of edges [first, last): each edge's band and the join at its end.
    void appendPieces(std::size_t first, std::size_t last, Paths& pieces) const
    {
        const std::size_t n = m_Path.size();
        if (n == 1)
        {
            // A point: the square the offsetter gives a point grown with square ends.
            const IntPoint& p = m_Path[0];
            const double d = m_Delta;
            pieces.push_back({at(p, {-d, -d}), at(p, {d, -d}), at(p, {d, d}), at(p, {-d, d})});
            return;
        }
        for (std::size_t i = first; i < last; ++i)
        {
            const IntPoint& a = m_Path[i];
            const IntPoint& b = m_Path[(i + 1) % n];
            const IntPoint& c = m_Path[(i + 2) % n];
            appendBand(a, b, pieces);
            appendJoin(a, b, c, pieces);
        }
    }

private:
    struct EdgeT
    {
        VecT unit;
        VecT normal;  // the unit normal on the right, where the growth lies
        double length;
    };

    static EdgeT edge(const IntPoint& from, const IntPoint& to)
    {
        const double dx = static_cast<double>(to.X - from.X);
        const double dy = static_cast<double>(to.Y - from.Y);
        const double length = std::hypot(dx, dy);
        const VecT unit{dx / length, dy / length};
        return {unit, {unit.y, -unit.x}, length};
    }

    void appendBand(const IntPoint& a, const IntPoint& b, Paths& pieces) const
    {
        const VecT n = m_Delta * edge(a, b).normal;
        pieces.push_back({at(a, n), at(b, n), at(b, VecT{0, 0} - n), at(a, VecT{0, 0} - n)});
    }

    // The join at b between the edges a-b and b-c: a mitre or a squared corner where the path
    // turns left (a convex corner), and a square cap past a tip whose two edges lie within a grid
    // step of one line: rounded to the grid, such a tip may turn either way, and a ring of almost
    // no area may have come out the other way round, so it is capped whichever way it turns.
    // Where the path turns right, the bands leave a wedge open on the region's side: an arc
    // closes it, so that the pieces cover every point within delta of the outline and the ground
    // they leave inside the region has a smooth edge rather than a notch at every corner.
    void appendJoin(const IntPoint& a, const IntPoint& b, const IntPoint& c, Paths& pieces) const
    {
        const __int128 inX = b.X - a.X, inY = b.Y - a.Y, outX = c.X - b.X, outY = c.Y - b.Y;
        const __int128 cross = inX * outY - inY * outX;
        const __int128 dot = inX * outX + inY * outY;
        const EdgeT in = edge(a, b);
        const EdgeT out = edge(b, c);
        const double d = m_Delta;
        const bool flatTip = dot < 0 && std::abs(static_cast<double>(cross)) <= kGridStep * std::max(in.length, out.length);
        if (flatTip)
        {
            const VecT side = d * in.normal;
            const VecT ahead = d * in.unit;
            pieces.push_back({at(b, side), at(b, side + ahead), at(b, ahead - side), at(b, VecT{0, 0} - side)});
            return;
        }
        if (cross < 0)
        {
            appendInnerArc(b, in.normal, out.normal, pieces);
            return;
        }
        if (cross == 0)
        {
            return;
        }
        const double cosine = in.normal.x * out.normal.x + in.normal.y * out.normal.y;
        const double sine = in.normal.x * out.normal.y - in.normal.y * out.normal.x;
        const VecT n1 = d * in.normal;
        const VecT n2 = d * out.normal;
        if (1.0 + cosine >= kMiterFloor)
        {
            const VecT mitre = (1.0 / (1.0 + cosine)) * (n1 + n2);
            pieces.push_back({b, at(b, n1), at(b, mitre), at(b, n2)});
            return;
        }
        // Cut square at delta from the corner: each edge's offset line runs on by tan(angle / 4).
        const double run = std::tan(std::atan2(sine, cosine) / 4.0);
        pieces.push_back({b, at(b, n1), at(b, n1 + run * left(n1)), at(b, n2 - run * left(n2)), at(b, n2)});
    }

    // The polygon around the arc of radius delta about b from -n1 to -n2 (the left normals of a
    // right turn, which turn clockwise), its sides tangent to the circle.
    void appendInnerArc(const IntPoint& b, VecT n1, VecT n2, Paths& pieces) const
    {
        const double from = std::atan2(-n1.y, -n1.x);
        double sweep = std::atan2(-n2.y, -n2.x) - from;
        while (sweep > 0.0)
        {
            sweep -= 2.0 * 3.141592653589793;
        }
        const int sides = std::max(1, static_cast<int>(std::ceil(-sweep / kArcStep)));
        const double step = sweep / sides;
        const double reach = m_Delta / std::cos(0.5 * step);
        Path arc;
        arc.reserve(static_cast<std::size_t>(sides) + 3);
        arc.push_back(b);
        arc.push_back(at(b, VecT{0, 0} - m_Delta * n2));
        for (int k = sides - 1; k >= 0; --k)
        {
            const double angle = from + (k + 0.5) * step;
            arc.push_back(at(b, {reach * std::cos(angle), reach * std::sin(angle)}));
        }
        arc.push_back(at(b, VecT{0, 0} - m_Delta * n1));
        pieces.push_back(std::move(arc));
    }

    const Path& m_Path;
    double m_Delta;
};

// Fills the shallow dents of every path (region on the left): a corner where the path turns right
// is dropped when every corner the new chord stands in for lies on the region's side of it and
// within `depth` of it. The region only grows, by less than depth.
void fillShallowDents(Paths& paths, double depth)
{
    for (Path& path : paths)
    {
        if (path.size() < 4)
        {
            continue;
        }
        std::vector<std::size_t> kept;
        kept.reserve(path.size());
        for (std::size_t i = 0; i < path.size(); ++i)
        {
            while (kept.size() >= 2 && i - kept[kept.size() - 2] - 1 <= kDentRun)
            {
                const IntPoint& p = path[kept[kept.size() - 2]];
                const IntPoint& v = path[kept.back()];
                const IntPoint& c = path[i];
                const __int128 turn = static_cast<__int128>(v.X - p.X) * (c.Y - v.Y) -
                                      static_cast<__int128>(v.Y - p.Y) * (c.X - v.X);
                if (turn >= 0)
                {
                    break;
                }
                const double cx = static_cast<double>(c.X - p.X), cy = static_cast<double>(c.Y - p.Y);
                const double length = std::hypot(cx, cy);
                bool within = length > 0.0;
                for (std::size_t r = kept[kept.size() - 2] + 1; within && r < i; ++r)
                {
                    // The corner's height on the left of the chord: between 0 and depth.
                    const double height = (cx * static_cast<double>(path[r].Y - p.Y) -
                                           cy * static_cast<double>(path[r].X - p.X)) / length;
                    within = height >= 0.0 && height <= depth;
                }
                if (!within)
                {
                    break;
                }
                kept.pop_back();
            }
            kept.push_back(i);
        }
        if (kept.size() < path.size() && kept.size() >= 3)
        {
            Path filled;
            filled.reserve(kept.size());
            for (std::size_t k : kept)
            {
                filled.push_back(path[k]);
            }
            path = std::move(filled);
        }
    }
}

Paths unite(const Paths& subject, const Paths& clip)
{
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    Paths result;
    clipper.Execute(ClipperLib::ctUnion, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return result;
}

// For each point, whether it lies inside the region of the paths (even-odd). The points are
// sorted by height once, so each edge meets only the points level with it.
std::vector<bool> insideRegion(const Paths& paths, const std::vector<IntPoint>& points)
{
    std::vector<std::size_t> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return points[l].Y < points[r].Y; });
    std::vector<bool> inside(points.size(), false);
    for (const Path& path : paths)
    {
        for (std::size_t i = 0; i < path.size(); ++i)
        {
            const IntPoint& a = path[i];
            const IntPoint& b = path[(i + 1) % path.size()];
            if (a.Y == b.Y)
            {
                continue;
            }
            const IntPoint& low = a.Y < b.Y ? a : b;
            const IntPoint& high = a.Y < b.Y ? b : a;
            // The points whose rightward ray crosses the edge: low.Y <= y < high.Y, x left of it.
            auto it = std::lower_bound(order.begin(), order.end(), low.Y,
                                       [&](std::size_t k, cInt y) { return points[k].Y < y; });
            for (; it != order.end() && points[*it].Y < high.Y; ++it)
            {
                const IntPoint& q = points[*it];
                const __int128 lhs = static_cast<__int128>(q.X - low.X) * (high.Y - low.Y);
                const __int128 rhs = static_cast<__int128>(q.Y - low.Y) * (high.X - low.X);
                if (lhs < rhs)
                {
                    inside[*it] = !inside[*it];
                }
            }
        }
    }
    return inside;
}

} // namespace

void offsetPathsInPieces(const ClipperLib::Paths& paths, double delta, ClipperLib::Paths& result,
                         const CancelFlagT* cancel)
{
    // Rounding each piece's corners to the grid may pull it in by half a step: two steps more keep
    // the grown region around the exact one.
    const double grow = delta + 2.0;
    std::vector<Paths> level;
    Paths pieces;
    for (const Path& raw : paths)
    {
        const Path path = withoutRepeats(raw);
        const PathSweepT sweep(path, grow);
        const std::size_t edges = sweep.edgeCount();
        for (std::size_t first = 0; first < edges; first += kEdgesPerChunk)
        {
            pieces.clear();
            sweep.appendPieces(first, std::min(edges, first + kEdgesPerChunk), pieces);
            level.push_back(unite(pieces, Paths()));
            throwIfCancelled(cancel);
        }
    }
    // Neighbours along the outline are joined first: their unions overlap where the outline comes
    // back near itself, and each join resolves only that.
    const double dentDepth = kDentShare * delta;
    while (level.size() > 1)
    {
        for (Paths& united : level)
        {
            fillShallowDents(united, dentDepth);
        }
        std::vector<Paths> next;
        next.reserve((level.size() + 1) / 2);
        for (std::size_t i = 0; i + 1 < level.size(); i += 2)
        {
            next.push_back(unite(level[i], level[i + 1]));
            throwIfCancelled(cancel);
        }
        if (level.size() % 2 != 0)
        {
            next.push_back(std::move(level.back()));
        }
        level = std::move(next);
    }
    result.clear();
    if (level.empty())
    {
        return;
    }
    // The swept pieces cover every edge and corner with room to spare, so a hole of their union
    // lies wholly inside the paths' region (ground farther than delta from any edge, which the
    // growth keeps) or wholly outside it (a hole of the grown region).
    Paths united = std::move(level.front());
    std::vector<IntPoint> probes;
    std::vector<std::size_t> holes;
    for (std::size_t i = 0; i < united.size(); ++i)
    {
        if (!ClipperLib::Orientation(united[i]) && !united[i].empty())
        {
            holes.push_back(i);
            probes.push_back(united[i].front());
        }
    }
    const std::vector<bool> inside = insideRegion(paths, probes);
    std::vector<bool> drop(united.size(), false);
    for (std::size_t k = 0; k < holes.size(); ++k)
    {
        drop[holes[k]] = inside[k];
    }
    for (std::size_t i = 0; i < united.size(); ++i)
    {
        if (!drop[i])
        {
            result.push_back(std::move(united[i]));
        }
    }
}

} // namespace nelcore
