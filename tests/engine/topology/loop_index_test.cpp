// The spatial index of outline loops while faces are merged into them: a loop's grid that grows
// with its loop, and what the index holds for loops that lie over one another.
#include "engine/operation/operation_context.h"
#include "engine/topology/loop_grid.h"
#include "engine/topology/loop_index.h"
#include "engine/topology/topology_analysis.h"

#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <nelcore/codes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

using namespace nelcore;
using nelcore::testing::UvMeshFixture;

TEST(LoopGridT, AGridGrownWithItsEdgesFindsEachOfThemOnce)
{
    // A random walk of short steps and a few long jumps, its edges added one by one to a grid made
    // around the first one and grown as a loop's grid grows (to the box of the edges so far and half
    // as much again), some of them taken off again. Every query must visit each edge left whose box
    // meets its box exactly once, and nothing taken off; every row and column must reach as far as
    // its edges; taking every edge off must leave the grid empty. Growing to the left and down moves
    // the cells that the grid had: an edge left in a cell it no longer belongs to fails here.
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> step(-0.05, 0.05), jump(-1.0, 1.0), unit(0.0, 1.0);
        LoopT loop{0};
        std::vector<std::pair<LoopNodeT, BoxT>> edges;
        double x = 0.0, y = 0.0;
        for (int k = 1; k <= 300; ++k)
        {
            const double nx = unit(random) < 0.05 ? jump(random) : x + step(random);
            const double ny = unit(random) < 0.05 ? jump(random) : y + step(random);
            loop.push_back(k);
            edges.emplace_back(std::prev(loop.end(), 2),
                               BoxT{std::min(x, nx), std::min(y, ny), std::max(x, nx), std::max(y, ny)});
            x = nx;
            y = ny;
        }
        LoopGridT grid(0.01, edges.front().second);
        BoxT reached = invertedBox();
        for (const auto& [node, box] : edges)
        {
            reached.expand(box);
            if (!grid.insertWithin(node, box))
            {
                BoxT room = reached;
                room.inflate(0.5 * std::max(reached.width(), reached.height()));
                ASSERT_TRUE(grid.grow(room, 1u << 24));
                ASSERT_TRUE(grid.insertWithin(node, box));
            }
        }
        std::vector<char> kept(edges.size(), 1);
        for (std::size_t e = 0; e < edges.size(); ++e)
        {
            if (random() % 3 == 0)
            {
                grid.erase(edges[e].first, edges[e].second);
                kept[e] = 0;
            }
        }

        std::map<const int*, std::size_t> slot;
        for (std::size_t e = 0; e < edges.size(); ++e)
        {
            slot[&*edges[e].first] = e;
        }
        auto edgeBox = [&](LoopConstNodeT node) { return edges[slot.at(&*node)].second; };
        for (int q = 0; q < 200; ++q)
        {
            const double qx = jump(random), qy = jump(random), size = 0.3 * unit(random);
            const BoxT query{qx, qy, qx + size, qy + size * unit(random)};
            std::vector<int> visits(edges.size(), 0);
            grid.forEdgesNear(query, edgeBox, [&](LoopNodeT node) { ++visits[slot.at(&*node)]; });
            for (std::size_t e = 0; e < edges.size(); ++e)
            {
                const BoxT& box = edges[e].second;
                const bool meets = box.m_MinX <= query.m_MaxX && query.m_MinX <= box.m_MaxX &&
                                   box.m_MinY <= query.m_MaxY && query.m_MinY <= box.m_MaxY;
                if (!kept[e])
                    ASSERT_EQ(visits[e], 0) << "edge " << e << " was taken off";
                else if (meets)
                    ASSERT_EQ(visits[e], 1) << "edge " << e << ", query " << q;
                else
                    ASSERT_LE(visits[e], 1) << "edge " << e << ", query " << q;
            }
        }
        for (std::size_t e = 0; e < edges.size(); ++e)
        {
            if (!kept[e])
                continue;
            const BoxT& box = edges[e].second;
            const LoopGridT::CellRangeT range = grid.cellsOf(box);
            for (int cy = range.y0; cy <= range.y1; ++cy)
            {
                ASSERT_LE(grid.rowMin(cy), box.m_MinX) << "edge " << e;
                ASSERT_GE(grid.rowMax(cy), box.m_MaxX) << "edge " << e;
            }
            for (int cx = range.x0; cx <= range.x1; ++cx)
            {
                ASSERT_LE(grid.columnMin(cx), box.m_MinY) << "edge " << e;
                ASSERT_GE(grid.columnMax(cx), box.m_MaxY) << "edge " << e;
            }
            grid.erase(edges[e].first, box);
        }
        EXPECT_EQ(grid.entries(), 0u);
    }
}

TEST(LoopIndexT, LoopsStackedAHairApartHoldEachEdgeInAFewCells)
{
    // Unit squares on one shared corner, the others moved by less than 1e-4, each its own loop: as
    // many edges as the island's grid has cells, each as long as the island is wide. Cut into
    // cells made for the whole island's corners, every edge lay in a row of them, and the index grew
    // with the squares times the square root of their number.
    const int squares = 2000;
    UvMeshFixture mesh;
    const int corner = mesh.addVertex(0.0f, 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> shift(0.0f, 1e-4f);
    for (int k = 0; k < squares; ++k)
    {
        const int a = mesh.addVertex(1.0f + shift(random), shift(random));
        const int b = mesh.addVertex(1.0f + shift(random), 1.0f + shift(random));
        const int c = mesh.addVertex(shift(random), 1.0f + shift(random));
        mesh.addFace({corner, a, b, c});
    }
    CapturingHandler handler;
    NelOperationInputT input = handledRecord(OP_OVERLAP_CHECK, handler);
    input.m_UvData = mesh.data();
    OperationContextT context(input);
    TopologyAnalysisT analysis(context.params(), input.m_UvData, context.topologyOptions());
    context.connection().stop();

    // As fine a grid as the merge gives an island of so many distinct corners.
    const std::size_t corners = 5 * static_cast<std::size_t>(squares);
    LoopIndexT index(analysis, BoxT{0.0, 0.0, 1.0001, 1.0001}, corners / 2 + 1);
    std::vector<LoopT> loops(analysis.m_FaceLoops.begin(), analysis.m_FaceLoops.end());
    for (std::size_t k = 0; k < loops.size(); ++k)
    {
        index.addLoop(static_cast<int>(k), loops[k]);
    }
    EXPECT_LE(index.heldEdges(), 2u * 4u * static_cast<std::size_t>(squares));
}
