// The cost of a placement in groups-together mode, worked out by hand for a small cluster: every
// term of it counts, the neighbours and the clearance to the island's own cluster included.
#include "engine/devices/device_cpu.h"
#include "engine/params/nel_params.h"
#include "tests/engine/pack/raster_builder.h"
#include "tests/engine/pack/task_packer_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

// Groups together at precision 100 on the test's thread.
auto groupsTogether(float compactness)
{
    return [compactness](NelOperationInputT& in) {
        in.m_PackingMode = 2;
        in.m_GroupingMethod = 1;
        in.m_GroupingCompactness = compactness;
        in.m_Precision = 100;
        in.m_ThreadCount = 1;
    };
}

} // namespace

TEST(GroupCost, NeighbourAndClearanceTermsMatchTheHandWorkedCost)
{
    TaskPackerFixture fixture(groupsTogether(1.0f));  // k1 = 4,000,000; k2 = 100
    fixture.pack.add(shape({rect(0, 0, 0.1, 0.02)}));
    fixture.build();
    TaskPackerT& packer = *fixture.packer;
    const double step = packer.params().m_ScanStep;
    packer.m_PenaltyWidth = packer.m_PenaltyHeight = 10.0;  // no overflow penalty

    // The cluster holds [0, 0.2] and [0.35, 0.5] on rows 0 and 1; nothing else is placed.
    const RowIntervalsT clusterRow = {{0.0, 0.2}, {0.35, 0.5}};
    packer.m_ClusterRaster = rasterOfRows({clusterRow, clusterRow}, static_cast<float>(step));
    // The variant: [0, 0.1] on two lines, and three lines in its transposed raster.
    IslandVariantT variant(0, rasterOfRows({{{0.0, 0.1}}, {{0.0, 0.1}}}, static_cast<float>(step)));
    variant.m_pTransposed =
        std::make_shared<ScanlinesContainerT>(rasterOfRows({{{0.0, 0.02}}, {{0.0, 0.02}}, {{0.0, 0.02}}}, static_cast<float>(step)));

    auto& device = static_cast<DeviceCpuT&>(*packer.m_pDevice);
    device.uploadTarget();
    device.prepareSearch();
    RowSearchBestT best;
    device.findLocation(variant, 0, best);

    // The cheapest candidate is x = 0.2, touching the cluster's first run. On each of the two
    // lines the cluster is nearer than the (empty) others on both sides: no neighbour, and the
    // clearances 0 on the left and 0.35 - 0.3 = 0.05 on the right go to the clearance sum (0.1).
    // The transposed lines meet nothing on either side: others and cluster tie at infinity, one
    // neighbour per side, 6 in all. The neighbour term is then 14,400, the clearance term 0.1.
    const double neighbours = 6.0 * step;
    const double clearanceSum = 2.0 * 0.05;
    const double expected = 4000000.0 * neighbours * neighbours + 100.0 * step * clearanceSum +
                            100.0 * (0.2 + 0.0 + variant.m_Raster.width() + variant.m_Raster.height());
    EXPECT_NEAR(best.m_X, 0.2, 1e-6);
    EXPECT_EQ(best.m_Y, 0.0);
    EXPECT_EQ(best.m_Penalty, 0.0);
    EXPECT_NEAR(best.m_Cost, expected, 1e-3);
}

// Rectangles on the row grid, with the transposed raster that goes with them.
struct BlocksT
{
    explicit BlocksT(float step) : raster(step), transposed(step) {}
    // A rectangle of w x h steps with its lower-left corner at (x, y) steps.
    void add(int x, int y, int w, int h)
    {
        const float step = raster.step();
        raster.addAt(rasterOfRows(std::vector<RowIntervalsT>(h, {{0.0, w * step}}), step), x * step, y * step);
        transposed.addAt(rasterOfRows(std::vector<RowIntervalsT>(w, {{0.0, h * step}}), step), y * step, x * step);
    }
    ScanlinesContainerT raster;
    ScanlinesContainerT transposed;
};

// The row search leaves out rows and positions whose cost cannot beat the best so far. On random
// blocks, with an empty cluster beside finished groups and with a cluster of its own, it must
// find exactly what probing every row on its own finds: the first strictly cheapest.
TEST(GroupCost, PrunedRowSearchFindsWhatEveryRowFinds)
{
    std::mt19937 rng(20096);
    std::uniform_int_distribution<int> at(0, 30);
    std::uniform_int_distribution<int> size(1, 8);
    int searched = 0;
    for (const float compactness : {0.0f, 0.3f, 1.0f})
    {
        TaskPackerFixture fixture(groupsTogether(compactness));
        fixture.pack.add(shape({rect(0, 0, 0.1, 0.02)}));
        fixture.build();
        TaskPackerT& packer = *fixture.packer;
        const float step = packer.params().m_ScanStep;
        auto& device = static_cast<DeviceCpuT&>(*packer.m_pDevice);
        for (int trial = 0; trial < 24; ++trial)
        {
            const bool emptyCluster = trial % 2 == 0;
            packer.m_PenaltyWidth = packer.m_PenaltyHeight = trial % 3 == 0 ? 0.3 : 10.0;
            packer.m_GroupWeight = trial % 4 == 0 ? 1.0 : 0.37 + 0.5 * trial;
            // Finished groups, and (every other time) a cluster of blocks beside and among them.
            BlocksT others(step);
            BlocksT cluster(step);
            for (int block = 0; block < 6; ++block)
            {
                (emptyCluster || block % 2 == 0 ? others : cluster).add(at(rng), at(rng), size(rng), size(rng));
            }
            packer.m_OthersRaster = others.raster;
            packer.m_TransposedOthers = others.transposed;
            packer.m_ClusterRaster = cluster.raster;
            packer.m_TransposedCluster = cluster.transposed;
            packer.m_EarlierClusters = ScanlinesContainerT(step);
            // An L of two blocks, and a ring, whose lines and columns across the hole hold two
            // runs: a cluster run may then lie on both sides of one.
            const int w = size(rng);
            const int h = size(rng);
            BlocksT l(step);
            l.add(0, 0, w, 1 + h / 3);
            l.add(0, 0, 1 + w / 3, h);
            BlocksT ring(step);
            ring.add(0, 0, w + 2, 1);
            ring.add(0, h + 1, w + 2, 1);
            ring.add(0, 0, 1, h + 2);
            ring.add(w + 1, 0, 1, h + 2);
            for (const BlocksT* pIsland : {&l, &ring})
            {
                const BlocksT& island = *pIsland;
                IslandVariantT variant(0, island.raster);
                variant.m_pTransposed = std::make_shared<ScanlinesContainerT>(island.transposed);
                device.uploadTarget();
                const std::size_t last = device.prepareSearch();
                const PlacementResultT pruned = device.findBestRow(variant, 0, last);

                // Every row probed with a best of its own, in the order the search takes them.
                RowSearchBestT every;
                auto offer = [&](const RowSearchBestT& row) {
                    if (row.m_Cost < every.m_Cost)
                    {
                        every = RowSearchBestT{row.m_Cost, row.m_Penalty, row.m_X, row.m_Y};
                    }
                };
                const ScanlinesContainerT& raster = variant.m_Raster;
                const std::size_t lines = raster.rowCount();
                std::size_t row = 0;
                const std::size_t first = packer.m_ClusterRaster.firstNonEmptyRow();
                if (emptyCluster || first == ScanlinesContainerT::npos)
                {
                    for (; row <= last; ++row)
                    {
                        RowSearchBestT own;
                        device.findLocation(variant, row, own);
                        offer(own);
                    }
                }
                else
                {
                    if (first >= lines)
                    {
                        row = first - lines;
                        RowSearchBestT own;
                        device.probeBoundaryRow(variant, row, own, packer.m_ClusterRaster.row(row + lines),
                                                raster.row(lines - 1));
                        offer(own);
                        ++row;
                    }
                    for (; row < last; ++row)
                    {
                        RowSearchBestT own;
                        device.findLocation(variant, row, own);
                        offer(own);
                        // The row's cheapest place counts no fewer neighbours on its lines than
                        // the bound that rules rows out.
                        ScanlineFitTallyT lines;
                        if (own.m_Cost < std::numeric_limits<double>::infinity() &&
                            device.fitGroupAt(raster, own.m_X, own.m_Y, lines))
                        {
                            EXPECT_GE(lines.m_NeighbourCount, device.fewestLineNeighbours(variant, row))
                                << "compactness " << compactness << ", trial " << trial << ", row " << row;
                        }
                    }
                    RowSearchBestT own;
                    device.probeBoundaryRow(variant, last, own, packer.m_ClusterRaster.row(last - 1), raster.row(0));
                    offer(own);
                }
                // With the small penalty box the search stops at rows a penalty rules out; below them
                // every row must agree.
                if (packer.m_PenaltyHeight < 1.0 && every.m_Penalty > 0.0)
                {
                    continue;
                }
                ++searched;
                EXPECT_EQ(pruned.m_Cost, every.m_Cost) << "compactness " << compactness << ", trial " << trial;
                EXPECT_EQ(pruned.m_X, every.m_X) << "compactness " << compactness << ", trial " << trial;
                EXPECT_EQ(pruned.m_Y, every.m_Y) << "compactness " << compactness << ", trial " << trial;
            }
        }
    }
    EXPECT_GT(searched, 40);
}
