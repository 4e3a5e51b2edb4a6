// The cost of a placement in groups-together mode, worked out by hand for a small cluster: every
// term of it counts, the neighbours and the clearance to the island's own cluster included.
#include "engine/devices/device_cpu.h"
#include "engine/params/nel_params.h"
#include "tests/engine/pack/raster_builder.h"
#include "tests/engine/pack/task_packer_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nelcore;
using namespace nelcore::test;

TEST(GroupCost, NeighbourAndClearanceTermsMatchTheHandWorkedCost)
{
    TaskPackerFixture fixture([](NelOperationInputT& in) {
        in.m_PackingMode = 2;
        in.m_GroupingMethod = 1;
        in.m_GroupingCompactness = 1.0f;  // k1 = 4,000,000; k2 = 100
        in.m_Precision = 100;
        in.m_ThreadCount = 1;
    });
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
