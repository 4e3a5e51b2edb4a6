// Times the slow path of the outline building (face loop merging, the default at topology level 3)
// on one island on one thread: a strip of two rows of quads and square grids of quads; and the
// whole outline building of an island that is one convex face of many corners (face checks,
// merging, simplifying, uniting and the cover check), and of an island of many triangles whose
// corners all lie on one UV point (a map collapsed to a point, as a mesh file can bring it: the
// faces share three vertices) and of quads stacked on the same four vertices, from the topology
// analysis on. Prints one line per case: case, faces, wall
// time, and the outline it built (polygons, points, area and a checksum of the points) so that two
// builds can be compared for the same outlines.
#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
#include "engine/topology/topology_processor.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>

#include <boost/geometry.hpp>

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

// columns x rows unit quads sharing their inner vertices, counter-clockwise, scaled into the
// unit square.
MeshT grid(int columns, int rows)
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
            mesh.faces.emplace_back(static_cast<int>(mesh.faces.size()));
            for (int v : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)})
            {
                mesh.faces.back().m_VertIndices.pushBack(v);
            }
        }
    }
    return mesh;
}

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

struct ResultT
{
    double seconds = 0.0;
    std::size_t polygons = 0;
    std::size_t points = 0;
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
    // vertices. Without arguments, the standard cases.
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
    }
    if (cases.empty())
    {
        cases = {{"strip", {20000, 2}}, {"grid", {283, 283}}, {"grid", {400, 400}}, {"convex-face", {200000, 1}},
                 {"collapsed", {40000, 1}}, {"stacked", {8000, 1}}};
    }
    std::printf("case faces seconds polygons points area checksum\n");
    for (const auto& [name, size] : cases)
    {
        const bool whole = name == "convex-face" || name == "collapsed" || name == "stacked";
        MeshT mesh = name == "convex-face" ? convexFace(size.first)
                     : name == "collapsed" ? collapsedMap(size.first)
                     : name == "stacked"   ? stackedQuads(size.first)
                                           : grid(size.first, size.second);
        const ResultT r = buildOneIsland(mesh, whole);
        std::printf("%s-%dx%d %zu %.3f %zu %zu %.9f %.6f\n", name.c_str(), size.first, size.second, mesh.faces.size(),
                    r.seconds, r.polygons, r.points, r.area, r.checksum);
        std::fflush(stdout);
    }
    return 0;
}
