// Layouts as plain text, and what a layout is worth: the area it covers of the unit square and the
// smallest gap between two of its islands. The peer comparison writes the generated sets in this
// form, reads the other packer's layouts back in it and measures both packers' layouts alike; the
// density runs measure the OBJ files that nelhost writes the same way (obj_measure).
//
// Format: one line "i" starts an island; each line "f x0 y0 x1 y1 ..." that follows is one face of
// it (a simple polygon, corners in order).
#pragma once

#include "engine/geometry/polygon.h"

#include <boost/geometry/algorithms/area.hpp>
#include <boost/geometry/algorithms/correct.hpp>
#include <boost/geometry/algorithms/intersection.hpp>
#include <boost/geometry/algorithms/is_valid.hpp>
#include <boost/geometry/algorithms/union.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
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
    double coverage = 0.0;   // area of the union of the faces inside the unit square
    std::size_t failures = 0; // unions Boost refused; their two sides were kept side by side (counted twice)
};

namespace layout
{

using MultiPolygonT = boost::geometry::model::multi_polygon<PolygonT>;

// The face as simple polygons: the face itself where it is one, else the triangles of a fan from
// its first corner (a face that crosses itself or doubles back has no single area; the fan covers
// what its corners span). Faces and triangles of no area are left out.
inline void appendSimplePieces(const RingT& face, std::vector<PolygonT>& pieces)
{
    PolygonT polygon;
    polygon.outer() = face;
    boost::geometry::correct(polygon);
    if (boost::geometry::is_valid(polygon))
    {
        if (boost::geometry::area(polygon) > 0.0)
        {
            pieces.push_back(std::move(polygon));
        }
        return;
    }
    for (std::size_t k = 1; k + 2 < face.size(); ++k)
    {
        PolygonT triangle;
        triangle.outer() = {face[0], face[k], face[k + 1], face[0]};
        boost::geometry::correct(triangle);
        if (boost::geometry::area(triangle) > 0.0)
        {
            pieces.push_back(std::move(triangle));
        }
    }
}

inline PointT boxCentre(const RingT& ring)
{
    double minX = ring[0].x(), minY = ring[0].y(), maxX = minX, maxY = minY;
    for (const PointT& p : ring)
    {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    return PointT((minX + maxX) / 2.0, (minY + maxY) / 2.0);
}

// Interleaved bits of two cell coordinates: parts that lie close together come close in this order,
// so the cascade below unites neighbours first and its unions stay small.
inline std::uint64_t zOrder(std::uint32_t x, std::uint32_t y)
{
    std::uint64_t key = 0;
    for (int bit = 0; bit < 32; ++bit)
    {
        key |= static_cast<std::uint64_t>((x >> bit) & 1u) << (2 * bit);
        key |= static_cast<std::uint64_t>((y >> bit) & 1u) << (2 * bit + 1);
    }
    return key;
}

} // namespace layout

// The union of every face of the layout, clipped to the unit square: faces over one another count
// once. United pairwise in a balanced cascade over the faces in z-order, so each face takes part in
// about log n unions of nearby parts.
inline UnionCoverageT unionCoverage(const LayoutT& layout)
{
    namespace bg = boost::geometry;
    const bg::model::box<PointT> unit(PointT(0.0, 0.0), PointT(1.0, 1.0));
    std::vector<std::pair<std::uint64_t, layout::MultiPolygonT>> parts;
    std::vector<PolygonT> pieces;
    for (const std::vector<RingT>& island : layout.islands)
    {
        for (const RingT& face : island)
        {
            pieces.clear();
            layout::appendSimplePieces(face, pieces);
            for (const PolygonT& piece : pieces)
            {
                layout::MultiPolygonT inside;
                bg::intersection(piece, unit, inside);
                if (inside.empty())
                {
                    continue;
                }
                const PointT centre = layout::boxCentre(piece.outer());
                const auto cell = [](double c) { return static_cast<std::uint32_t>(std::clamp(c, 0.0, 1.0) * 65535.0); };
                parts.emplace_back(layout::zOrder(cell(centre.x()), cell(centre.y())), std::move(inside));
            }
        }
    }
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<layout::MultiPolygonT> level;
    level.reserve(parts.size());
    for (auto& part : parts)
    {
        level.push_back(std::move(part.second));
    }
    UnionCoverageT result;
    while (level.size() > 1)
    {
        std::vector<layout::MultiPolygonT> next;
        next.reserve(level.size() / 2 + 1);
        for (std::size_t k = 0; k + 1 < level.size(); k += 2)
        {
            layout::MultiPolygonT united;
            try
            {
                bg::union_(level[k], level[k + 1], united);
            }
            catch (const std::exception&)
            {
                ++result.failures;
                united = level[k];
                united.insert(united.end(), level[k + 1].begin(), level[k + 1].end());
            }
            next.push_back(std::move(united));
        }
        if (level.size() % 2 == 1)
        {
            next.push_back(std::move(level.back()));
        }
        level.swap(next);
    }
    if (!level.empty())
    {
        result.coverage = bg::area(level.front());
    }
    return result;
}

} // namespace nelcore::bench
