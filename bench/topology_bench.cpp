// Times the slow path of the outline building (face loop merging, the default at topology level 3)
// on one island on one thread: a strip of two rows of quads and square grids of quads; and the
// whole outline building of an island that is one convex face of many corners (face checks,
// merging, simplifying, uniting and the cover check), and of an island of many triangles whose
// corners all lie on one UV point (a map collapsed to a point, as a mesh file can bring it: the
// faces share three vertices), of quads stacked on the same four vertices and of squares stacked a
// hair apart, from the topology analysis on. Prints one line per case: case, faces, wall
// time, and the outline it built (polygons, points, area and a checksum of the points) so that two
// builds can be compared for the same outlines, and the process's peak resident memory so far (run
// one case per process for the peak of that case).
#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
#include "engine/topology/topology_processor.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>

#include <boost/geometry.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace nelcore;

namespace
{

void releaseMessage(void*, NelMessageT* message) { NelMessageT::destroy(message); }

struct MeshT
{
    std::vector<UvVertT> verts;
    std::vector<UvFaceT> faces;
};

// One convex face of `corners` distinct corners on a circle, its UVs floats as a mesh file gives
// them.
MeshT convexFace(int corners)
{
    MeshT mesh;
    mesh.faces.emplace_back(0);
    for (int k = 0; k < corners; ++k)
    {
        const double angle = 2.0 * 3.141592653589793 * k / corners;
        mesh.verts.emplace_back(static_cast<float>(0.5 + 0.4 * std::cos(angle)),
                                static_cast<float>(0.5 + 0.4 * std::sin(angle)));
        mesh.faces.back().m_VertIndices.pushBack(k);
    }
    return mesh;
}

// `faces` triangles over the same three vertices at one point: the snapshot of a map whose every
// corner uses one map vertex.
MeshT collapsedMap(int faces)
{
    MeshT mesh;
    for (int k = 0; k < 3; ++k)
    {
        mesh.verts.emplace_back(0.25f, 0.75f);
    }
    for (int f = 0; f < faces; ++f)
    {
        mesh.faces.emplace_back(f);
        for (int k = 0; k < 3; ++k)
        {
            mesh.faces.back().m_VertIndices.pushBack(k);
        }
    }
    return mesh;
}

// `faces` quads over the same four vertices: tiled faces whose UVs an exporter welded.
MeshT stackedQuads(int faces)
{
    MeshT mesh;
    for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}})
    {
        mesh.verts.emplace_back(u, v);
    }
    for (int f = 0; f < faces; ++f)
    {
        mesh.faces.emplace_back(f);
        for (int k = 0; k < 4; ++k)
        {
            mesh.faces.back().m_VertIndices.pushBack(k);
        }
    }
    return mesh;
}

// `faces` unit squares that share one corner, their other corners each moved by less than 1e-4:
// faces stacked nearly on one another, none a copy of another (bench/cost_cases.py nearstack=).
MeshT nearStackedSquares(int faces)
{
    MeshT mesh;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    mesh.verts.emplace_back(0.0f, 0.0f);
    for (int f = 0; f < faces; ++f)
    {
        double shift[6];
        for (int j = 0; j < 6; ++j)
        {
            shift[j] = 1e-4 * std::fmod(f * golden * (j + 1), 1.0);
        }
        mesh.faces.emplace_back(f);
        mesh.faces.back().m_VertIndices.pushBack(0);
        for (const auto& [u, v] : {std::pair{1.0 + shift[0], shift[1]}, {1.0 + shift[2], 1.0 + shift[3]},
                                   {shift[4], 1.0 + shift[5]}})
        {
            mesh.faces.back().m_VertIndices.pushBack(static_cast<int>(mesh.verts.size()));
            mesh.verts.emplace_back(static_cast<float>(u), static_cast<float>(v));
        }
    }
    return mesh;
}

// The perforated panel, the checkerboard, the column of quads joined corner to corner, the fan of
// thin triangles around one vertex and the grid with one face of many corners on its top edge, as
// bench/cost_cases.py writes them (holes=, checker=, column=, thinfan=, gridface=).
void addQuad(MeshT& mesh, std::initializer_list<int> corners)
{
    mesh.faces.emplace_back(static_cast<int>(mesh.faces.size()));
    for (int v : corners)
    {
        mesh.faces.back().m_VertIndices.pushBack(v);
    }
}

MeshT cellGrid(int columns, int rows, bool (*keep)(int, int))
{
    MeshT mesh;
    const float step = 1.0f / static_cast<float>(std::max(columns, rows));
    for (int j = 0; j <= rows; ++j)
    {
        for (int i = 0; i <= columns; ++i)
        {
            mesh.verts.emplace_back(static_cast<float>(i) * step, static_cast<float>(j) * step);
        }
    }
    auto at = [&](int i, int j) { return j * (columns + 1) + i; };
    for (int j = 0; j < rows; ++j)
    {
        for (int i = 0; i < columns; ++i)
        {
            if (keep(i, j))
            {
                addQuad(mesh, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        }
    }
    return mesh;
}

// columns x rows unit quads sharing their inner vertices, counter-clockwise, scaled into the
// unit square.
MeshT grid(int columns, int rows)
{
    return cellGrid(columns, rows, [](int, int) { return true; });
}

MeshT perforated(int holes)
{
    const int across = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(holes))));
    const int down = std::max(1, holes / across);
    return cellGrid(2 * across + 1, 2 * down + 1, [](int i, int j) { return i % 2 == 0 || j % 2 == 0; });
}

MeshT checkerboard(int quads)
{
    const int side = std::max(1, static_cast<int>(std::sqrt(2.0 * quads)));
    return cellGrid(side, side, [](int i, int j) { return (i + j) % 2 == 0; });
}

MeshT cornerColumn(int quads)
{
    MeshT mesh;
    const double height = 1.0 / quads;
    mesh.verts.emplace_back(0.5f, 0.0f);
    int bottom = 0;
    for (int k = 0; k < quads; ++k)
    {
        const double y = k * height;
        const int first = static_cast<int>(mesh.verts.size());
        mesh.verts.emplace_back(1.0f, static_cast<float>(y + 0.5 * height));
        mesh.verts.emplace_back(0.5f, static_cast<float>(y + height));
        mesh.verts.emplace_back(0.0f, static_cast<float>(y + 0.5 * height));
        addQuad(mesh, {bottom, first, first + 1, first + 2});
        bottom = first + 1;
    }
    return mesh;
}

MeshT thinFan(int triangles)
{
    MeshT mesh;
    mesh.verts.emplace_back(0.0f, 0.0f);
    for (int k = 0; k < triangles; ++k)
    {
        const double a = 2.0 * 3.141592653589793 * k / triangles;
        const double b = 2.0 * 3.141592653589793 * (k + 0.5) / triangles;
        mesh.verts.emplace_back(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
        mesh.verts.emplace_back(static_cast<float>(std::cos(b)), static_cast<float>(std::sin(b)));
        addQuad(mesh, {0, 2 * k + 1, 2 * k + 2});
    }
    return mesh;
}

// The column of corner joins turned by 45 degrees about the middle of the unit square: every
// diamond's envelope then meets most others, though each touches only its two neighbours.
MeshT turnedColumn(int quads)
{
    MeshT mesh = cornerColumn(quads);
    const double c = std::sqrt(0.5);
    for (UvVertT& vert : mesh.verts)
    {
        const double x = vert.m_UvCoords[0] - 0.5, y = vert.m_UvCoords[1] - 0.5;
        vert = UvVertT(static_cast<float>(0.5 + c * (x - y)), static_cast<float>(0.5 + c * (x + y)));
    }
    return mesh;
}

// `slices` arms round one vertex, each one face, curling a quarter turn on the way out with a gap
// beside it: every arm leaves the cone of its corner at the centre, so the centre is no hub that
// sorts them, and every arm's envelope holds the centre.
MeshT spiralFan(int slices)
{
    constexpr int kSteps = 4;
    constexpr double kPi = 3.141592653589793;
    MeshT mesh;
    mesh.verts.emplace_back(0.5f, 0.5f);
    auto arm = [&](double radius, double angle) {
        const double turned = angle + 0.5 * kPi * radius / 0.45;
        mesh.verts.emplace_back(static_cast<float>(0.5 + radius * std::cos(turned)),
                                static_cast<float>(0.5 + radius * std::sin(turned)));
        return static_cast<int>(mesh.verts.size()) - 1;
    };
    for (int k = 0; k < slices; ++k)
    {
        const double from = 2.0 * kPi * k / slices;
        const double to = 2.0 * kPi * (k + 0.5) / slices;
        mesh.faces.emplace_back(k);
        mesh.faces.back().m_VertIndices.pushBack(0);
        for (int s = 1; s <= kSteps; ++s)
        {
            mesh.faces.back().m_VertIndices.pushBack(arm(0.45 * s / kSteps, from));
        }
        for (int s = kSteps; s >= 1; --s)
        {
            mesh.faces.back().m_VertIndices.pushBack(arm(0.45 * s / kSteps, to));
        }
    }
    return mesh;
}

MeshT gridWithFace(int corners)
{
    const int side = 8;
    MeshT mesh = grid(side, side);
    mesh.faces.emplace_back(static_cast<int>(mesh.faces.size()));
    for (int i = 0; i <= side; ++i)
    {
        mesh.faces.back().m_VertIndices.pushBack(side * (side + 1) + i);
    }
    const int arc = std::max(1, corners - (side + 1));
    for (int k = 1; k <= arc; ++k)
    {
        const double angle = 3.141592653589793 * k / (arc + 1);
        mesh.faces.back().m_VertIndices.pushBack(static_cast<int>(mesh.verts.size()));
        mesh.verts.emplace_back(static_cast<float>(0.5 + 0.5 * std::cos(angle)),
                                static_cast<float>(1.0 + 0.5 * std::sin(angle)));
    }
    return mesh;
}

struct ResultT
{
    double seconds = 0.0;
    std::size_t polygons = 0;
    std::size_t points = 0;
    std::size_t holes = 0;
    double area = 0.0;
    double checksum = 0.0;
};

void describe(const IslandT& island, ResultT& result)
{
    result.polygons = island.m_Polygons.polygons().size();
    for (const PolygonT& polygon : island.m_Polygons.polygons())
    {
        result.area += boost::geometry::area(polygon);
        std::size_t k = 0;
        for (const PointT& p : polygon.outer())
        {
            ++k;
            result.checksum += (p.x() * 3.0 + p.y() * 7.0) * static_cast<double>(k % 13 + 1);
        }
        result.points += polygon.outer().size();
        result.holes += polygon.inners().size();
    }
}

// Merging alone (wholeIsland false), or everything the operation does to build the island's
// outline: the topology analysis and TopologyProcessorT::run.
ResultT buildOneIsland(MeshT& mesh, bool wholeIsland)
{
    NelOperationInputT input;
    input.m_Opcode = OP_OVERLAP_CHECK;
    input.m_pMessageHandler = releaseMessage;
    input.m_TopoAnalysisLevel = 3;
    input.m_ThreadCount = 1;
    input.m_UvData.m_FaceCount = mesh.faces.size();
    input.m_UvData.m_pFaceArray = mesh.faces.data();
    input.m_UvData.m_VertCount = mesh.verts.size();
    input.m_UvData.m_pVertArray = mesh.verts.data();
    OperationContextT context(input);
    auto start = std::chrono::steady_clock::now();
    TopologyAnalysisT analysis(context.params(), input.m_UvData, context.topologyOptions());
    TopologyProcessorT processor(context.cancelFlag(), analysis, context.connection(), 3, false);
    processor.topology().resetThreadVertices(1);
    TopologyAnalysisT& copy = processor.topology();

    IslandT island;
    IslandSetT islandSet(context.params());
    std::vector<int> invalidIslands;
    if (!wholeIsland)
    {
        start = std::chrono::steady_clock::now();
    }
    if (wholeIsland)
    {
        processor.run(islandSet, invalidIslands, nullptr);
    }
    else
    {
        processor.mergeFaceLoops(copy.m_IslandFaces.at(0), copy.m_IslandMetadata.at(0), island);
    }
    ResultT result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    describe(wholeIsland ? islandSet.islands().at(0) : island, result);
    context.connection().stop();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // --strip N: two rows of N quads; --grid N: N x N quads; --convex-face N: one face of N
    // corners; --collapsed N: N triangles on one point; --stacked N: N quads on the same four
    // vertices; --near-stacked N: N squares on one corner, the others a hair apart; --holes N, --checker N, --column N, --thin-fan N, --grid-face N,
    // --turned-column N, --spiral-fan N: the cases of those names above. Without arguments, the
    // standard cases.
    std::vector<std::pair<std::string, std::pair<int, int>>> cases;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const int n = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--strip"))
            cases.push_back({"strip", {n, 2}});
        else if (!std::strcmp(argv[i], "--grid"))
            cases.push_back({"grid", {n, n}});
        else if (!std::strcmp(argv[i], "--convex-face"))
            cases.push_back({"convex-face", {n, 1}});
        else if (!std::strcmp(argv[i], "--collapsed"))
            cases.push_back({"collapsed", {n, 1}});
        else if (!std::strcmp(argv[i], "--stacked"))
            cases.push_back({"stacked", {n, 1}});
        else if (!std::strcmp(argv[i], "--near-stacked"))
            cases.push_back({"near-stacked", {n, 1}});
        else if (!std::strcmp(argv[i], "--holes") || !std::strcmp(argv[i], "--checker") ||
                 !std::strcmp(argv[i], "--column") || !std::strcmp(argv[i], "--thin-fan") ||
                 !std::strcmp(argv[i], "--grid-face") || !std::strcmp(argv[i], "--turned-column") ||
                 !std::strcmp(argv[i], "--spiral-fan"))
            cases.push_back({argv[i] + 2, {n, 1}});
    }
    if (cases.empty())
    {
        cases = {{"strip", {20000, 2}}, {"grid", {283, 283}}, {"grid", {400, 400}}, {"convex-face", {200000, 1}},
                 {"collapsed", {40000, 1}}, {"stacked", {8000, 1}}};
    }
    std::printf("case faces seconds polygons points holes area checksum peakMiB\n");
    for (const auto& [name, size] : cases)
    {
        const bool whole = name != "strip" && name != "grid";
        MeshT mesh = name == "convex-face" ? convexFace(size.first)
                     : name == "collapsed" ? collapsedMap(size.first)
                     : name == "stacked"   ? stackedQuads(size.first)
                     : name == "near-stacked" ? nearStackedSquares(size.first)
                     : name == "holes"     ? perforated(size.first)
                     : name == "checker"   ? checkerboard(size.first)
                     : name == "column"    ? cornerColumn(size.first)
                     : name == "thin-fan"  ? thinFan(size.first)
                     : name == "grid-face" ? gridWithFace(size.first)
                     : name == "turned-column" ? turnedColumn(size.first)
                     : name == "spiral-fan" ? spiralFan(size.first)
                                           : grid(size.first, size.second);
        const ResultT r = buildOneIsland(mesh, whole);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%s-%dx%d %zu %.3f %zu %zu %zu %.9f %.6f %.1f\n", name.c_str(), size.first, size.second,
                    mesh.faces.size(), r.seconds, r.polygons, r.points, r.holes, r.area, r.checksum,
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
