// Layouts as plain text, and what a layout is worth: the area it covers of the unit square and the
// smallest gap between two of its islands. The peer comparison writes the generated sets in this
// form, reads the other packer's layouts back in it and measures both packers' layouts alike; the
// density runs measure the OBJ files that nelhost writes the same way (obj_measure).
//
// Format: one line "i" starts an island; each line "f x0 y0 x1 y1 ..." that follows is one face of
// it (a simple polygon, corners in order).
#pragma once

#include "engine/geometry/polygon.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace nelcore::bench
{

struct LayoutT
{
    // Per island its faces, each a closed ring.
    std::vector<std::vector<RingT>> islands;
};

inline void writeLayout(const LayoutT& layout, const std::string& path)
{
    std::ofstream out(path);
    out.precision(9);
    for (const std::vector<RingT>& island : layout.islands)
    {
        out << "i\n";
        for (const RingT& face : island)
        {
            out << 'f';
            for (std::size_t k = 0; k + 1 < face.size(); ++k)
            {
                out << ' ' << face[k].x() << ' ' << face[k].y();
            }
            out << '\n';
        }
    }
}

// False when the file cannot be read or a face comes before the first island.
inline bool readLayout(const std::string& path, LayoutT& layout)
{
    std::ifstream in(path);
    if (!in)
    {
        return false;
    }
    std::string line;
    while (std::getline(in, line))
    {
        if (line == "i")
        {
            layout.islands.emplace_back();
            continue;
        }
        if (line.empty() || line[0] != 'f')
        {
            continue;
        }
        if (layout.islands.empty())
        {
            return false;
        }
        std::istringstream values(line.substr(1));
        RingT face;
        double x, y;
        while (values >> x >> y)
        {
            face.push_back(PointT(x, y));
        }
        if (face.size() < 3)
        {
            return false;
        }
        face.push_back(face.front());
        layout.islands.back().push_back(std::move(face));
    }
    return true;
}

struct LayoutMeasureT
{
    double coverage = 0.0;      // face area inside the unit square, faces assumed not to overlap
    double outside = 0.0;       // face area outside it
    double smallestGap = 0.0;   // between faces of different islands; cap when no pair is closer
};

namespace layout
{

inline double ringArea(const std::vector<PointT>& corners)
{
    double sum = 0.0;
    for (std::size_t k = 0; k < corners.size(); ++k)
    {
        const PointT& a = corners[k];
        const PointT& b = corners[(k + 1) % corners.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(sum) / 2.0;
}

// The part of the polygon on the side of one unit-square border where keep() holds.
template <class KeepT, class CrossT>
std::vector<PointT> clipBy(const std::vector<PointT>& corners, KeepT keep, CrossT cross)
{
    std::vector<PointT> out;
    for (std::size_t k = 0; k < corners.size(); ++k)
    {
        const PointT& a = corners[k];
        const PointT& b = corners[(k + 1) % corners.size()];
        if (keep(a))
        {
            out.push_back(a);
        }
        if (keep(a) != keep(b))
        {
            out.push_back(cross(a, b));
        }
    }
    return out;
}

inline double areaInUnitSquare(std::vector<PointT> corners)
{
    for (int axis = 0; axis < 2; ++axis)
    {
        for (double bound : {0.0, 1.0})
        {
            auto coord = [axis](const PointT& p) { return axis == 0 ? p.x() : p.y(); };
            auto keep = [&](const PointT& p) { return bound == 0.0 ? coord(p) >= 0.0 : coord(p) <= 1.0; };
            auto cross = [&](const PointT& a, const PointT& b) {
                const double t = (bound - coord(a)) / (coord(b) - coord(a));
                return PointT(a.x() + t * (b.x() - a.x()), a.y() + t * (b.y() - a.y()));
            };
            corners = clipBy(corners, keep, cross);
        }
    }
    return corners.size() < 3 ? 0.0 : ringArea(corners);
}

inline double pointSegmentDistance(const PointT& p, const PointT& a, const PointT& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

inline double cross(const PointT& o, const PointT& a, const PointT& b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// 0 when the segments cross, else the distance of the closest end to the other segment.
inline double segmentDistance(const PointT& a, const PointT& b, const PointT& c, const PointT& d)
{
    const double d1 = cross(a, b, c);
    const double d2 = cross(a, b, d);
    const double d3 = cross(c, d, a);
    const double d4 = cross(c, d, b);
    if (((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) && ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0)))
    {
        return 0.0;
    }
    return std::min({pointSegmentDistance(a, c, d), pointSegmentDistance(b, c, d), pointSegmentDistance(c, a, b),
                     pointSegmentDistance(d, a, b)});
}

} // namespace layout

// Smallest gaps at or above cap are not looked for (cap bounds the work of the pair sweep).
inline LayoutMeasureT measureLayout(const LayoutT& layout, double cap)
{
    LayoutMeasureT measure;
    struct ItemT
    {
        double minX, minY, maxX, maxY;
        std::size_t island;
        const RingT* face;
    };
    std::vector<ItemT> items;
    for (std::size_t i = 0; i < layout.islands.size(); ++i)
    {
        for (const RingT& face : layout.islands[i])
        {
            const std::vector<PointT> corners(face.begin(), face.end() - 1);
            const double area = layout::ringArea(corners);
            const double inside = layout::areaInUnitSquare(corners);
            measure.coverage += inside;
            measure.outside += area - inside;
            ItemT item{face[0].x(), face[0].y(), face[0].x(), face[0].y(), i, &face};
            for (const PointT& p : corners)
            {
                item.minX = std::min(item.minX, p.x());
                item.minY = std::min(item.minY, p.y());
                item.maxX = std::max(item.maxX, p.x());
                item.maxY = std::max(item.maxY, p.y());
            }
            items.push_back(item);
        }
    }
    std::sort(items.begin(), items.end(), [](const ItemT& a, const ItemT& b) { return a.minX < b.minX; });
    double best = cap;
    for (std::size_t a = 0; a < items.size(); ++a)
    {
        const ItemT& p = items[a];
        for (std::size_t b = a + 1; b < items.size() && items[b].minX <= p.maxX + best; ++b)
        {
            const ItemT& q = items[b];
            if (q.island == p.island || q.minY > p.maxY + best || p.minY > q.maxY + best)
            {
                continue;
            }
            // Edge to edge: faces of two islands never nest in a valid layout.
            const RingT& f = *p.face;
            const RingT& g = *q.face;
            for (std::size_t i = 0; i + 1 < f.size(); ++i)
            {
                for (std::size_t j = 0; j + 1 < g.size(); ++j)
                {
                    best = std::min(best, layout::segmentDistance(f[i], f[i + 1], g[j], g[j + 1]));
                }
            }
        }
    }
    measure.smallestGap = best;
    return measure;
}

struct UnionCoverageT
{
    double coverage = 0.0;    // area of the union of the faces inside the unit square
    std::size_t failures = 0; // Clipper refused the union: 0 in a sound figure
};

// The union of every face of the layout, clipped to the unit square: faces over one another count
// once. Clipper's sweep on integer coordinates (2^-32 of a unit), not Boost's union: on folded
// islands of real meshes Boost's union of many faces came back up to an eighth too small without a
// word. Each face is split at its own crossings first: its pieces come back wound one way (holes the
// other, inside their own outline), so that under the non-zero rule no face wound against its
// neighbours cancels them.
inline UnionCoverageT unionCoverage(const LayoutT& layout)
{
    constexpr double kScale = 4294967296.0;
    const auto toPath = [&](const RingT& face) {
        ClipperLib::Path path;
        for (std::size_t k = 0; k + 1 < face.size(); ++k)
        {
            path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(face[k].x() * kScale)),
                              static_cast<ClipperLib::cInt>(std::llround(face[k].y() * kScale)));
        }
        return path;
    };
    ClipperLib::Clipper clipper;
    ClipperLib::Paths pieces;
    for (const std::vector<RingT>& island : layout.islands)
    {
        for (const RingT& face : island)
        {
            ClipperLib::SimplifyPolygon(toPath(face), pieces, ClipperLib::pftNonZero);
            clipper.AddPaths(pieces, ClipperLib::ptSubject, true);
        }
    }
    clipper.AddPath(toPath(RingT{PointT(0, 0), PointT(1, 0), PointT(1, 1), PointT(0, 1), PointT(0, 0)}),
                    ClipperLib::ptClip, true);
    UnionCoverageT result;
    ClipperLib::Paths united;
    if (!clipper.Execute(ClipperLib::ctIntersection, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero))
    {
        result.failures = 1;
        return result;
    }
    for (const ClipperLib::Path& ring : united)
    {
        result.coverage += ClipperLib::Area(ring) / (kScale * kScale);
    }
    return result;
}

} // namespace nelcore::bench
