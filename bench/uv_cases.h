// Seeded UV island sets that the benchmarks and the packing tests share: each set is a UV mesh of
// islands scattered over [0, 3]^2, every island its own connected group of faces.
#pragma once

#include "layout_measure.h"
#include "square_cut.h"
#include "star_island.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace nelcore::bench
{

constexpr double kCasePi = 3.141592653589793;

// UV faces and vertices built up island by island.
struct CaseMeshT : testing::UvMeshFixture
{
    // For a cut square: the sum of width + height over its pieces; 0 otherwise.
    double sideSum = 0.0;

    // The best quality a cut square of n pieces can reach with the margin: its pieces at scale s,
    // each grown by the margin, fill the box, s^2 sum(w h) + s m sum(w + h) + n m^2 = 1 with
    // sum(w h) = 1; the placed area is then s^2. Negative when unknown.
    double bestQuality(double margin) const
    {
        if (sideSum <= 0.0)
        {
            return -1.0;
        }
        const double b = margin * sideSum;
        const double c = static_cast<double>(faces.size()) * margin * margin - 1.0;
        const double scale = (-b + std::sqrt(b * b - 4.0 * c)) / 2.0;
        return scale * scale;
    }

    int vertex(double u, double v) { return addVertex(static_cast<float>(u), static_cast<float>(v)); }

    // A fan of triangles from the centre over the ring of points (closed implicitly).
    void addFan(double cx, double cy, const std::vector<std::pair<double, double>>& ring)
    {
        const int centre = vertex(cx, cy);
        const int first = static_cast<int>(verts.size());
        for (const auto& [u, v] : ring)
        {
            vertex(u, v);
        }
        const int n = static_cast<int>(ring.size());
        for (int k = 0; k < n; ++k)
        {
            addFace({centre, first + k, first + (k + 1) % n});
        }
    }
};

// Where an island goes and how large it is: 0.5 to 1.5 times the typical size, its centre in
// [0, 3]^2, drawn in this order.
struct IslandSpotT
{
    double size, cx, cy;
};

inline IslandSpotT drawSpot(std::mt19937& rng, double typical)
{
    std::uniform_real_distribution<double> size(0.5, 1.5);
    std::uniform_real_distribution<double> position(0.0, 3.0);
    IslandSpotT spot{};
    spot.size = size(rng) * typical;
    spot.cx = position(rng);
    spot.cy = position(rng);
    return spot;
}

// The unit square cut into n rectangles, each one quad island, half of them turned.
inline CaseMeshT squareCut(std::mt19937& rng, int n)
{
    const std::vector<SquarePieceT> pieces = cutUnitSquare(rng, n);
    CaseMeshT mesh;
    std::uniform_real_distribution<double> position(0.0, 3.0);
    std::bernoulli_distribution turned(0.5);
    for (const SquarePieceT& piece : pieces)
    {
        double w = piece.width();
        double h = piece.height();
        if (turned(rng))
        {
            std::swap(w, h);
        }
        const double x = position(rng);
        const double y = position(rng);
        mesh.addFace({mesh.vertex(x, y), mesh.vertex(x + w, y), mesh.vertex(x + w, y + h), mesh.vertex(x, y + h)});
        mesh.sideSum += w + h;
    }
    return mesh;
}

// n star-shaped islands of 8 to 24 corners at radii between innerRatio and 1 of the island's
// size, each a fan of triangles about its centre; together they cover about 0.4 of the unit square.
inline CaseMeshT starIslands(std::mt19937& rng, int n, double innerRatio)
{
    CaseMeshT mesh;
    std::uniform_int_distribution<int> spikes(8, 24);
    std::uniform_real_distribution<double> radius(innerRatio, 1.0);
    std::vector<std::pair<double, double>> ring;
    for (int island = 0; island < n; ++island)
    {
        const IslandSpotT spot = drawSpot(rng, 0.75 * std::sqrt(0.5 / n));
        const int count = spikes(rng);
        ring.clear();
        for (int k = 0; k < count; ++k)
        {
            const double a = 2.0 * kCasePi * k / count;
            const double rk = spot.size * radius(rng);
            ring.emplace_back(spot.cx + rk * std::cos(a), spot.cy + rk * std::sin(a));
        }
        mesh.addFan(spot.cx, spot.cy, ring);
    }
    return mesh;
}

inline CaseMeshT randomConcave(std::mt19937& rng, int n) { return starIslands(rng, n, 0.4); }

// Stars whose corners alternate between the rim and deep inside: long thin spikes.
inline CaseMeshT spikyStars(std::mt19937& rng, int n)
{
    CaseMeshT mesh;
    std::uniform_int_distribution<int> spikes(5, 12);
    std::uniform_real_distribution<double> tip(0.7, 1.0);
    std::uniform_real_distribution<double> notch(0.08, 0.2);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * kCasePi);
    std::vector<std::pair<double, double>> ring;
    for (int island = 0; island < n; ++island)
    {
        const IslandSpotT spot = drawSpot(rng, 0.9 * std::sqrt(0.5 / n));
        const double start = turn(rng);
        const int count = 2 * spikes(rng);
        ring.clear();
        for (int k = 0; k < count; ++k)
        {
            const double a = start + 2.0 * kCasePi * k / count;
            const double rk = spot.size * (k % 2 == 0 ? tip(rng) : notch(rng));
            ring.emplace_back(spot.cx + rk * std::cos(a), spot.cy + rk * std::sin(a));
        }
        mesh.addFan(spot.cx, spot.cy, ring);
    }
    return mesh;
}

// Concave rings: a star-shaped outline around a star-shaped hole, as a strip of triangles.
inline CaseMeshT concaveWithHoles(std::mt19937& rng, int n)
{
    CaseMeshT mesh;
    std::uniform_int_distribution<int> corners(8, 20);
    std::uniform_real_distribution<double> outer(0.6, 1.0);
    std::uniform_real_distribution<double> inner(0.2, 0.5);
    for (int island = 0; island < n; ++island)
    {
        const IslandSpotT spot = drawSpot(rng, 0.9 * std::sqrt(0.5 / n));
        const int count = corners(rng);
        const int first = static_cast<int>(mesh.verts.size());
        for (int k = 0; k < count; ++k)
        {
            const double a = 2.0 * kCasePi * k / count;
            const double ro = spot.size * outer(rng);
            const double ri = spot.size * inner(rng);
            mesh.vertex(spot.cx + ro * std::cos(a), spot.cy + ro * std::sin(a));
            mesh.vertex(spot.cx + ri * std::cos(a), spot.cy + ri * std::sin(a));
        }
        for (int k = 0; k < count; ++k)
        {
            const int o0 = first + 2 * k;
            const int i0 = o0 + 1;
            const int o1 = first + 2 * ((k + 1) % count);
            const int i1 = o1 + 1;
            mesh.addFace({i0, o0, o1});
            mesh.addFace({i0, o1, i1});
        }
    }
    return mesh;
}

// Long thin rectangles, 20 to 60 times as long as they are thick, turned by any angle.
inline CaseMeshT rotatedSlivers(std::mt19937& rng, int n)
{
    CaseMeshT mesh;
    std::uniform_real_distribution<double> slenderness(20.0, 60.0);
    std::uniform_real_distribution<double> turn(0.0, kCasePi);
    for (int island = 0; island < n; ++island)
    {
        const IslandSpotT spot = drawSpot(rng, 2.5 * std::sqrt(0.5 / n));
        const double l = spot.size;
        const double t = l / slenderness(rng);
        const double a = turn(rng);
        const double ux = std::cos(a), uy = std::sin(a);
        auto corner = [&](double s, double q) {
            return mesh.vertex(spot.cx + s * ux - q * uy, spot.cy + s * uy + q * ux);
        };
        mesh.addFace({corner(0, 0), corner(l, 0), corner(l, t), corner(0, t)});
    }
    return mesh;
}

// A star island of the shared generator, scaled by factor about the origin, as a fan of
// triangles about its centre (cx, cy) before scaling.
inline void addStarFan(CaseMeshT& mesh, const PolygonT& star, double cx, double cy, double factor)
{
    const auto& ring = star.outer();
    const int centre = mesh.vertex(cx * factor, cy * factor);
    const int first = static_cast<int>(mesh.verts.size());
    // The ring is clockwise and closed: walk it backwards for counter-clockwise faces.
    const int count = static_cast<int>(ring.size()) - 1;
    for (int k = count - 1; k >= 0; --k)
    {
        mesh.vertex(ring[static_cast<std::size_t>(k)].x() * factor, ring[static_cast<std::size_t>(k)].y() * factor);
    }
    for (int k = 0; k < count; ++k)
    {
        mesh.addFace({centre, first + k, first + (k + 1) % count});
    }
}

// n star islands of 5 to 11 points whose sizes follow a log-normal law (sigma 0.6: about 10x from
// small to large), scattered over a square that grows with n and scaled to a total area of
// totalArea: large UV units, as artists' maps often come.
inline CaseMeshT logNormalStars(std::mt19937& rng, int n, double totalArea)
{
    std::lognormal_distribution<double> size(0.0, 0.6);
    struct StarT
    {
        PolygonT ring;
        double cx, cy;
    };
    std::vector<StarT> stars;
    double area = 0.0;
    const double spread = 3.0 * std::sqrt(static_cast<double>(n));
    for (int i = 0; i < n; ++i)
    {
        PointT centre;
        StarT star{starIsland(rng, size(rng), 5, 11, spread, &centre), 0.0, 0.0};
        star.cx = centre.x();
        star.cy = centre.y();
        const auto& ring = star.ring.outer();
        const std::vector<PointT> corners(ring.begin(), ring.end() - 1);
        area += layout::ringArea(corners);
        stars.push_back(std::move(star));
    }
    const double factor = std::sqrt(totalArea / area);
    CaseMeshT mesh;
    for (const StarT& star : stars)
    {
        addStarFan(mesh, star.ring, star.cx, star.cy, factor);
    }
    return mesh;
}

} // namespace nelcore::bench
