// An independent check of a packed layout, computed from the placed faces alone (never from the
// engine's outlines or rasters): how far any corner lies outside the box, which islands overlap and
// the smallest gap between two different islands, with Boost.Geometry's exact predicates. A face
// whose outline crosses itself is first split into the simple polygons its non-zero winding covers.
#pragma once

#include <nelcore/array.h>
#include <nelcore/placed_uv.h>
#include <nelcore/records.h>
#include <nelcore/uv_data.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace nelcore::testing
{

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using LayoutPointT = bg::model::d2::point_xy<double>;
using LayoutPolygonT = bg::model::polygon<LayoutPointT>;
using LayoutBoxT = bg::model::box<LayoutPointT>;

// A point of an island moved by its placement, in the order NelIslandPackSolutionT documents.
// `u` must already be multiplied by the aspect ratio.
inline std::array<double, 2> placePoint(const NelIslandPackSolutionT& s, double u, double v)
{
    const double x = u * s.m_Scale - s.m_Pivot[0];
    const double y = v * s.m_Scale - s.m_Pivot[1];
    const double c = std::cos(static_cast<double>(s.m_Angle));
    const double n = std::sin(static_cast<double>(s.m_Angle));
    return {(s.m_Pivot[0] + c * x - n * y + s.m_Offset[0]) / s.m_Divisor + s.m_PostOffset[0],
            (s.m_Pivot[1] + n * x + c * y + s.m_Offset[1]) / s.m_Divisor + s.m_PostOffset[1]};
}

// A point of an island as the caller keeps it: placed as the record says, rounded to a float UV
// and measured in the engine's frame again. `u` is the caller's own.
inline std::array<double, 2> receivedPoint(const NelIslandPackSolutionT& s, float aspectRatio, float u,
                                           float v)
{
    const std::array<float, 2> uv = PlacedIslandT(s).uv(aspectRatio, false, u, v);
    return {static_cast<double>(uv[0]) * static_cast<double>(aspectRatio), static_cast<double>(uv[1])};
}

// How far the single-precision placement record may put an island from where the engine placed
// it: the record carries what narrowing its offset leaves in the post offset, so what remains is
// half a float step of the post offset and the rounding of scale, angle and divisor over the
// island's extent (in layout units). Far from the origin too, this is far below any margin.
inline double transportSlack(const NelIslandPackSolutionT& r, double extent)
{
    constexpr double kRounding = 0x1p-24;
    auto halfStep = [](float v) {
        const float a = std::fabs(v);
        return 0.5 * static_cast<double>(std::nextafter(a, std::numeric_limits<float>::infinity()) - a);
    };
    return std::hypot(halfStep(r.m_PostOffset[0]), halfStep(r.m_PostOffset[1])) + 8.0 * kRounding * extent;
}

// How far placed points lie from a similarity of their sources: the largest distance between a
// placed point and where the similarity that maps the sources best (least squares) onto the
// placed points puts its source. 0 for sources without extent.
inline double similarityMisfit(const std::vector<std::complex<double>>& from, const std::vector<std::complex<double>>& to)
{
    std::complex<double> fromCentre, toCentre;
    for (std::size_t i = 0; i < from.size(); ++i)
    {
        fromCentre += from[i] / static_cast<double>(from.size());
        toCentre += to[i] / static_cast<double>(to.size());
    }
    std::complex<double> num;
    double den = 0.0;
    for (std::size_t i = 0; i < from.size(); ++i)
    {
        num += std::conj(from[i] - fromCentre) * (to[i] - toCentre);
        den += std::norm(from[i] - fromCentre);
    }
    if (!(den > 0.0))
    {
        return 0.0;
    }
    const std::complex<double> similarity = num / den;
    double misfit = 0.0;
    for (std::size_t i = 0; i < from.size(); ++i)
    {
        misfit = std::max(misfit, std::abs(similarity * (from[i] - fromCentre) + toCentre - to[i]));
    }
    return misfit;
}

// Whether two placement records move points alike: islands locked together share one.
inline bool sameTransform(const NelIslandPackSolutionT& a, const NelIslandPackSolutionT& b)
{
    return a.m_Scale == b.m_Scale && a.m_Angle == b.m_Angle && a.m_Pivot[0] == b.m_Pivot[0] &&
           a.m_Pivot[1] == b.m_Pivot[1] && a.m_Offset[0] == b.m_Offset[0] && a.m_Offset[1] == b.m_Offset[1] &&
           a.m_Divisor == b.m_Divisor && a.m_PostOffset[0] == b.m_PostOffset[0] && a.m_PostOffset[1] == b.m_PostOffset[1];
}

// The smallest distance between faces of two different islands, and which islands they are.
struct LayoutGapT
{
    double distance = std::numeric_limits<double>::infinity();
    int islandA = -1;
    int islandB = -1;
    double allowance = 0.0;  // what the pair was forgiven
};

class PackedLayoutT
{
public:
    // Places every face of every island that has a solution. Coordinates stay in the engine's
    // space (u multiplied by the aspect ratio), where margins and the box are measured.
    static PackedLayoutT fromSolutions(const UvVertT* verts, std::size_t vertCount, const UvFaceT* faces,
                                       std::size_t faceCount, const ArrayT<ArrayT<int>>& islandFaces,
                                       const ArrayT<NelIslandPackSolutionT>& solutions, double aspectRatio = 1.0)
    {
        PackedLayoutT layout;
        for (const NelIslandPackSolutionT& s : solutions)
        {
            if (s.m_IslandIndex < 0 || static_cast<std::size_t>(s.m_IslandIndex) >= islandFaces.size())
            {
                continue;
            }
            for (int faceIndex : islandFaces[static_cast<std::size_t>(s.m_IslandIndex)])
            {
                if (faceIndex < 0 || static_cast<std::size_t>(faceIndex) >= faceCount)
                {
                    continue;
                }
                std::vector<std::array<double, 2>> corners;
                for (int vi : faces[faceIndex].m_VertIndices)
                {
                    if (vi < 0 || static_cast<std::size_t>(vi) >= vertCount)
                    {
                        continue;
                    }
                    const auto& uv = verts[vi].m_UvCoords;
                    corners.push_back(placePoint(s, uv[0] * aspectRatio, uv[1]));
                }
                layout.addFace(s.m_IslandIndex, corners);
            }
        }
        return layout;
    }

    void addFace(int island, const std::vector<std::array<double, 2>>& corners)
    {
        LayoutPolygonT polygon;
        for (const auto& c : corners)
        {
            bg::append(polygon.outer(), LayoutPointT(c[0], c[1]));
        }
        bg::correct(polygon);
        if (bg::is_valid(polygon) || corners.size() < 3)
        {
            addPiece(island, std::move(polygon));
            return;
        }
        std::vector<LayoutPolygonT> pieces = nonZeroPieces(corners);
        if (pieces.empty())
        {
            // A face of no area still has corners and edges that must keep their distance.
            pieces.push_back(std::move(polygon));
        }
        for (LayoutPolygonT& piece : pieces)
        {
            addPiece(island, std::move(piece));
        }
    }

    std::size_t faceCount() const { return m_Faces.size(); }

    // How far the farthest corner lies outside [minX, maxX] x [minY, maxY]; 0 when all lie inside.
    double farthestOutside(double minX = 0.0, double minY = 0.0, double maxX = 1.0, double maxY = 1.0) const
    {
        double worst = 0.0;
        for (const FaceT& f : m_Faces)
        {
            for (const LayoutPointT& p : f.polygon.outer())
            {
                worst = std::max({worst, minX - p.x(), p.x() - maxX, minY - p.y(), p.y() - maxY});
            }
        }
        return worst;
    }

    // The smallest gap between faces of two different islands, looking only at pairs whose boxes
    // come within `reach` of each other; no such pair gives an infinite distance.
    LayoutGapT smallestGap(double reach) const
    {
        return smallestGap(reach, [](int, int) { return 0.0; });
    }

    // The same, for the pair whose gap plus allowance(islandA, islandB) is smallest: how far a
    // pair may fall short for reasons outside the layout (the rounding of the placements).
    template <typename AllowanceT> LayoutGapT smallestGap(double reach, AllowanceT allowance) const
    {
        LayoutGapT gap;
        double worst = std::numeric_limits<double>::infinity();
        forNearbyPairs(reach, [&](const FaceT& a, const FaceT& b) {
            const double d = bg::distance(a.polygon, b.polygon);
            const double forgiven = allowance(a.island, b.island);
            if (d + forgiven < worst)
            {
                worst = d + forgiven;
                gap = {d, std::min(a.island, b.island), std::max(a.island, b.island), forgiven};
            }
        });
        return gap;
    }

    // Pairs of islands (lower index first) whose faces share more than `minArea` of interior.
    std::set<std::pair<int, int>> overlappingIslands(double minArea = 1e-12) const
    {
        return overlappingIslands(minArea, [](int, int) { return 0.0; });
    }

    // The same, leaving out shared pieces no deeper than allowance(islandA, islandB), a piece's
    // depth being twice its area over its perimeter: the width of a thin sliver, which is what
    // islands moved into each other by that much share.
    template <typename AllowanceT>
    std::set<std::pair<int, int>> overlappingIslands(double minArea, AllowanceT allowance) const
    {
        std::set<std::pair<int, int>> pairs;
        forNearbyPairs(0.0, [&](const FaceT& a, const FaceT& b) {
            std::vector<LayoutPolygonT> common;
            bg::intersection(a.polygon, b.polygon, common);
            const double forgiven = allowance(a.island, b.island);
            double area = 0.0;
            bool deep = false;
            for (const LayoutPolygonT& p : common)
            {
                const double pieceArea = bg::area(p);
                area += pieceArea;
                deep = deep || 2.0 * pieceArea > forgiven * bg::perimeter(p);
            }
            if (area > minArea && deep)
            {
                pairs.emplace(std::min(a.island, b.island), std::max(a.island, b.island));
            }
        });
        return pairs;
    }

private:
    struct FaceT
    {
        int island;
        LayoutPolygonT polygon;
        LayoutBoxT box;
    };

    void addPiece(int island, LayoutPolygonT polygon)
    {
        FaceT face{island, std::move(polygon), {}};
        bg::envelope(face.polygon, face.box);
        m_Faces.push_back(std::move(face));
    }

    // The simple polygons (with their holes) that a self-crossing outline covers by the non-zero
    // rule, on a grid of 1e-9 fine enough for any UV layout.
    static std::vector<LayoutPolygonT> nonZeroPieces(const std::vector<std::array<double, 2>>& corners)
    {
        constexpr double kGrid = 1e9;
        ClipperLib::Path path;
        for (const auto& c : corners)
        {
            path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(c[0] * kGrid)),
                              static_cast<ClipperLib::cInt>(std::llround(c[1] * kGrid)));
        }
        ClipperLib::Clipper clipper;
        clipper.AddPath(path, ClipperLib::ptSubject, true);
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        auto toRing = [&](const ClipperLib::Path& p, auto& ring) {
            for (const ClipperLib::IntPoint& q : p)
            {
                bg::append(ring, LayoutPointT(static_cast<double>(q.X) / kGrid, static_cast<double>(q.Y) / kGrid));
            }
        };
        std::vector<LayoutPolygonT> pieces;
        std::vector<const ClipperLib::PolyNode*> outers(tree.Childs.begin(), tree.Childs.end());
        while (!outers.empty())
        {
            const ClipperLib::PolyNode* outer = outers.back();
            outers.pop_back();
            LayoutPolygonT piece;
            toRing(outer->Contour, piece.outer());
            for (const ClipperLib::PolyNode* hole : outer->Childs)
            {
                piece.inners().emplace_back();
                toRing(hole->Contour, piece.inners().back());
                outers.insert(outers.end(), hole->Childs.begin(), hole->Childs.end());
            }
            bg::correct(piece);
            pieces.push_back(std::move(piece));
        }
        return pieces;
    }

    template <typename VisitT> void forNearbyPairs(double reach, VisitT visit) const
    {
        using EntryT = std::pair<LayoutBoxT, std::size_t>;
        std::vector<EntryT> entries;
        entries.reserve(m_Faces.size());
        for (std::size_t i = 0; i < m_Faces.size(); ++i)
        {
            entries.emplace_back(m_Faces[i].box, i);
        }
        const bgi::rtree<EntryT, bgi::quadratic<16>> tree(entries.begin(), entries.end());
        std::vector<EntryT> found;
        for (std::size_t i = 0; i < m_Faces.size(); ++i)
        {
            const LayoutBoxT& b = m_Faces[i].box;
            const LayoutBoxT grown(LayoutPointT(b.min_corner().x() - reach, b.min_corner().y() - reach),
                                   LayoutPointT(b.max_corner().x() + reach, b.max_corner().y() + reach));
            found.clear();
            tree.query(bgi::intersects(grown), std::back_inserter(found));
            for (const EntryT& e : found)
            {
                if (e.second > i && m_Faces[e.second].island != m_Faces[i].island)
                {
                    visit(m_Faces[i], m_Faces[e.second]);
                }
            }
        }
    }

    std::vector<FaceT> m_Faces;
};

} // namespace nelcore::testing
