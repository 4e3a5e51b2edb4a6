// The lines a sweep names at x must hold every line that collides there: a probe that fits only
// those moves by the largest skip of the lines that collide, and one missed line would move it
// elsewhere than a fit of every line does.
#include "engine/pack/fit_search.h"
#include "engine/pack/line_reach_sweep.h"
#include "tests/engine/pack/raster_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

constexpr float kStep = 0.1f;

std::set<std::uint32_t> linesOf(const std::vector<LineReachSweepT::ReachT>& reaches)
{
    std::set<std::uint32_t> lines;
    for (const LineReachSweepT::ReachT& reach : reaches)
    {
        lines.insert(reach.m_Line);
    }
    return lines;
}

} // namespace

TEST(LineReachSweep, NamesEveryLineThatCollidesAgainstEachObstacle)
{
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> stride(0.0, 0.05);
    std::uniform_int_distribution<std::size_t> firstRow(0, 6);
    int collisionsSeen = 0;
    for (int trial = 0; trial < 40; ++trial)
    {
        // Obstacles of different heights, so that some lines of the variant sit beyond one of them
        // or beside an empty row; the variant has empty lines and several runs per line.
        const ScanlinesContainerT others = randomRows(rng, 10, 2.0, 3, kStep);
        const ScanlinesContainerT cluster = randomRows(rng, 14, 2.0, 4, kStep);
        const ScanlinesContainerT earlier = randomRows(rng, 6, 2.0, 2, kStep);
        const ScanlinesContainerT variant = randomRows(rng, 8, 0.6, 3, kStep, 0.02);
        const ScanlinesContainerT* obstacles[] = {&others, &cluster, &earlier};
        const std::size_t row = firstRow(rng);

        LineReachSweepT sweep;
        sweep.start(variant, row, obstacles, 3);
        ScanlineFitContextT<3> context{{&others, &cluster, &earlier}, {}, 0};
        for (double x = 0.0; x < 2.2; x += stride(rng))
        {
            const std::set<std::uint32_t> named = linesOf(sweep.reachesAt(x));
            for (std::uint32_t k = 0; k < variant.rowCount(); ++k)
            {
                context.m_Row = row + k;
                for (ScanlineFitTallyT& tally : context.m_Tallies)
                {
                    tally = ScanlineFitTallyT{};
                }
                if (!fitLine<GroupFitT>(variant.row(k), context, static_cast<float>(x)))
                {
                    ++collisionsSeen;
                    EXPECT_EQ(named.count(k), 1u) << "trial " << trial << ", line " << k << " collides at x = " << x;
                }
            }
        }
    }
    EXPECT_GT(collisionsSeen, 1000);
}

TEST(LineReachSweep, NamesOnlyTheLinesNearTheShapeTheyCross)
{
    // A thin diagonal cluster, one step wide per line, and a variant of thin runs down the other
    // way: at each x the variant crosses the diagonal with the few lines around one crossing.
    std::vector<RowIntervalsT> diagonal;
    std::vector<RowIntervalsT> antiDiagonal;
    for (int k = 0; k < 40; ++k)
    {
        diagonal.push_back({{0.05 * k, 0.05 * k + 0.05}});
        antiDiagonal.push_back({{0.05 * (39 - k), 0.05 * (39 - k) + 0.05}});
    }
    const ScanlinesContainerT cluster = rasterOfRows(diagonal, kStep);
    const ScanlinesContainerT variant = rasterOfRows(antiDiagonal, kStep);
    const ScanlinesContainerT empty(kStep);
    const ScanlinesContainerT* obstacles[] = {&empty, &cluster, &empty};

    LineReachSweepT sweep;
    sweep.start(variant, 0, obstacles, 3);
    struct CaseT
    {
        double m_X;
        std::set<std::uint32_t> m_Lines;
    };
    // Line k spans [1.95 - 0.05k, 2 - 0.05k] + x against [0.05k, 0.05k + 0.05]: it reaches the
    // diagonal for 0.1k - 2 < x < 0.1k - 1.9 (and on the ends, by rounding).
    const std::vector<CaseT> cases = {
        {0.05, {20}},
        {0.87, {28}},
        {1.88, {38}},
        {1.95, {39}},
        {2.05, {}},
    };
    for (const CaseT& c : cases)
    {
        EXPECT_EQ(linesOf(sweep.reachesAt(c.m_X)), c.m_Lines) << "x = " << c.m_X;
    }
}
