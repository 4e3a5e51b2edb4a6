#include "engine/pack/fit_search.h"
#include "engine/pack/row_gap_index.h"
#include "tests/engine/pack/raster_builder.h"

#include <gtest/gtest.h>

#include <random>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

constexpr float kStep = 0.1f;

// The first position from x on where the variant fits, probed with full fits only.
double slideFrom(const ScanlinesContainerT& variant, const ScanlinesContainerT& obstacles, double x, double y)
{
    ScanlineFitContextT<1> context{{&obstacles}, {}, 0};
    while (!fitAt<PlainFitT>(variant, context, x, y))
    {
        x += context.m_Tallies[0].m_Skip;
    }
    return x;
}

// The same probe moving by the first colliding line's skip, with a full fit at the end; with an
// index, its walks jump over runs. Returns the fit's tally in pTally when given.
double quickSlideFrom(const ScanlinesContainerT& variant, const ScanlinesContainerT& obstacles, double x, double y,
                      const RowGapIndexT* pIndex = nullptr, ScanlineFitTallyT* pTally = nullptr)
{
    ScanlineFitContextT<1> context{{&obstacles}, {}, 0, {pIndex}};
    ScanlineFitResumeT resume;
    std::size_t first = 0;
    for (;;)
    {
        float skip = 0.0f;
        if (firstCollision<PlainFitT>(variant, context, x, y, resume, first, skip))
        {
            x += skip;
        }
        else if (fitAt<PlainFitT>(variant, context, x, y, &resume))
        {
            if (pTally)
            {
                *pTally = context.m_Tallies[0];
            }
            return x;
        }
        else
        {
            x += context.m_Tallies[0].m_Skip;
        }
    }
}

} // namespace

// The bounds never pass a position that fits, whatever the rows hold, also after rows change;
// the quick probe reaches the first fit of the full one (within the touch tolerance).
TEST(RowGapIndex, BoundsStayLeftOfEveryFitAndTheQuickProbeFindsTheSameFit)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int raised = 0;
    for (int trial = 0; trial < 60; ++trial)
    {
        ScanlinesContainerT obstacles = randomRows(rng, 12, 2.0, 8, kStep);
        RowGapIndexT index;
        index.refresh(obstacles);
        if (trial % 2 == 1)
        {
            // Rows that change afterwards are refreshed once marked.
            const ScanlinesContainerT piece = randomShape(rng, 3, 0.4, kStep);
            obstacles.addAt(piece, 1.0 * unit(rng), 4 * kStep);
            index.markDirty(4, 7);
            index.refresh(obstacles);
        }
        const ScanlinesContainerT variant = randomShape(rng, 1 + trial % 4, 0.05 + 0.3 * unit(rng), kStep);
        for (std::size_t row = 0; row < 12; ++row)
        {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " row " << row);
            const double y = static_cast<double>(row) * kStep;
            const double bound = index.startBound(variant, row);
            EXPECT_LE(index.quickBound(RowGapIndexT::longestRun(variant), row), bound);
            const double fit = slideFrom(variant, obstacles, 0.0, y);
            EXPECT_LE(bound, fit + 1e-6);
            raised += bound > 0.0 ? 1 : 0;
            for (int k = 0; k < 10; ++k)
            {
                const double x = bound * unit(rng);
                ScanlineFitContextT<1> context{{&obstacles}, {}, 0};
                EXPECT_FALSE(fitAt<PlainFitT>(variant, context, x, y) && x < fit - 2e-5) << "x " << x;
            }
            EXPECT_NEAR(quickSlideFrom(variant, obstacles, bound, y), fit, 2e-5);
        }
    }
    EXPECT_GT(raised, 200);
}

// Walks that jump over runs with the index land where walks that pass run by run land, to the
// last bit, on rows long enough for every level of its gap blocks; also after rows change.
TEST(RowGapIndex, JumpingWalksFindTheFitsOfRunByRunWalks)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ScanlinesContainerT obstacles = randomRows(rng, 10, 8.0, 700, kStep, 0.001);
    std::size_t longest = 0;
    for (std::size_t r = 0; r < obstacles.rowCount(); ++r)
    {
        longest = std::max(longest, obstacles.row(r).size() / 2);
    }
    ASSERT_GT(longest, 256u);
    RowGapIndexT index;
    index.refresh(obstacles);
    int moved = 0;
    for (int trial = 0; trial < 40; ++trial)
    {
        if (trial == 20)
        {
            const ScanlinesContainerT piece = randomShape(rng, 4, 1.5, kStep);
            obstacles.addAt(piece, 3.0, 2 * kStep);
            index.markDirty(2, 6);
            index.refresh(obstacles);
        }
        const ScanlinesContainerT variant = randomShape(rng, 1 + trial % 4, 0.01 + 0.2 * unit(rng), kStep);
        for (std::size_t row = 0; row < 10; ++row)
        {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " row " << row);
            const double y = static_cast<double>(row) * kStep;
            const double from = 6.0 * unit(rng);
            ScanlineFitTallyT walked;
            ScanlineFitTallyT jumped;
            const double fit = quickSlideFrom(variant, obstacles, from, y, nullptr, &walked);
            EXPECT_EQ(quickSlideFrom(variant, obstacles, from, y, &index, &jumped), fit);
            EXPECT_EQ(jumped.m_LeftGap, walked.m_LeftGap);
            moved += fit > from ? 1 : 0;
        }
    }
    EXPECT_GT(moved, 200);
}

namespace
{

// An index of the obstacles with row windows for variants of up to `lines` lines.
RowGapIndexT indexWithWindows(const ScanlinesContainerT& obstacles, std::size_t lines)
{
    RowGapIndexT index;
    index.requireWindows(lines);
    index.refresh(obstacles);
    return index;
}

// A variant of `lines` lines, each one run that covers the middle two fifths of its width.
ScanlinesContainerT solidShape(std::mt19937& rng, std::size_t lines, double width)
{
    std::uniform_real_distribution<double> left(0.0, 0.3 * width);
    std::uniform_real_distribution<double> right(0.7 * width, width);
    std::vector<RowIntervalsT> rows(lines);
    for (RowIntervalsT& row : rows)
    {
        row.emplace_back(left(rng), right(rng));
    }
    return rasterOfRows(rows, kStep);
}

} // namespace

// Rows that each have room for every line, but never under all lines at once: the windows see it.
TEST(RowGapIndex, WindowBoundSeesGapsThatDoNotLineUp)
{
    const ScanlinesContainerT obstacles =
        rasterOfRows({{{0.0, 1.0}, {1.3, 5.0}}, {{0.0, 2.0}, {2.3, 5.0}}, {{0.0, 1.0}, {1.3, 5.0}}}, kStep);
    const ScanlinesContainerT variant = rasterOfRows({{{0.0, 0.2}}, {{0.0, 0.2}}}, kStep);
    const RowGapIndexT index = indexWithWindows(obstacles, variant.rowCount());
    const RowWindowIndexT::VariantCoresT cores = RowWindowIndexT::variantCores(variant);
    for (std::size_t row = 0; row < 2; ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_LT(index.startBound(variant, row), 2.0);
        EXPECT_NEAR(index.windowBound(cores, row), 5.0, 1e-3);
        EXPECT_NEAR(slideFrom(variant, obstacles, 0.0, static_cast<double>(row) * kStep), 5.0, 1e-4);
    }
    // From row 2 on the variant's upper line is above everything: the windows reach no further.
    EXPECT_LT(index.windowBound(cores, 2), 1.01);
}

// The window bound never passes the first fit, whatever the rows hold; windows kept up to date
// through marked rows bound as freshly built ones do.
TEST(RowGapIndex, WindowBoundStaysLeftOfEveryFitAlsoAfterRowsChange)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int stronger = 0;
    for (int trial = 0; trial < 30; ++trial)
    {
        ScanlinesContainerT obstacles = randomRows(rng, 30, 3.0, 12, kStep);
        RowGapIndexT kept = indexWithWindows(obstacles, 20);
        for (int change = 0; change < 3; ++change)
        {
            const ScanlinesContainerT piece = solidShape(rng, 1 + trial % 9, 0.6 * unit(rng) + 0.05);
            const std::size_t row = static_cast<std::size_t>(30 * unit(rng));
            obstacles.addAt(piece, 2.5 * unit(rng), static_cast<double>(row) * kStep);
            kept.markDirty(row, row + piece.rowCount());
        }
        kept.refresh(obstacles);
        const RowGapIndexT fresh = indexWithWindows(obstacles, 20);
        const ScanlinesContainerT variant = solidShape(rng, 2 + trial % 19, 0.05 + 0.3 * unit(rng));
        const RowWindowIndexT::VariantCoresT cores = RowWindowIndexT::variantCores(variant);
        for (std::size_t row = 0; row < obstacles.rowCount(); ++row)
        {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " row " << row);
            const double bound = kept.windowBound(cores, row);
            EXPECT_EQ(bound, fresh.windowBound(cores, row));
            EXPECT_LE(bound, slideFrom(variant, obstacles, 0.0, static_cast<double>(row) * kStep));
            stronger += bound > kept.startBound(variant, row) + 0.01 ? 1 : 0;
        }
    }
    EXPECT_GT(stronger, 100);
}

// A probe that asks the windows ahead of it, and a look at a whole block of windows, never rule
// out a fit: no fit at x or beyond lies left of the bound from x, and no row of a block ruled out
// for "x >= limit" has its first fit left of the limit; kept blocks rule out what fresh ones do.
TEST(RowGapIndex, WindowBoundsAheadOfAProbeAndOverBlocksNeverRuleOutAFit)
{
    {
        // 34 filled rows, their small gaps not lining up, under empty ones: a whole block of
        // windows rules out its rows, and no more.
        std::vector<RowIntervalsT> rows(34);
        for (std::size_t r = 0; r < rows.size(); ++r)
        {
            const double gap = 0.5 + 0.1 * static_cast<double>(r % 5);
            rows[r] = {{0.0, gap}, {gap + 0.15, 3.0}};
        }
        const ScanlinesContainerT obstacles = rasterOfRows(rows, kStep);
        const ScanlinesContainerT variant = rasterOfRows({{{0.0, 0.1}}, {{0.0, 0.1}}}, kStep);
        const RowGapIndexT index = indexWithWindows(obstacles, variant.rowCount());
        const RowWindowIndexT::VariantCoresT cores = RowWindowIndexT::variantCores(variant);
        auto beyond = [](double x) { return x >= 2.0; };
        EXPECT_EQ(index.hopelessRowsEnd(cores, 0, beyond), 32u);
        EXPECT_EQ(index.hopelessRowsEnd(cores, 32, beyond), 32u);
        EXPECT_LT(index.startBound(variant, 0), 1.0);
    }
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int blocksRuledOut = 0;
    int raisedAhead = 0;
    for (int trial = 0; trial < 6; ++trial)
    {
        ScanlinesContainerT obstacles = randomRows(rng, 80, 3.0, 30, kStep);
        RowGapIndexT kept = indexWithWindows(obstacles, 20);
        const ScanlinesContainerT piece = solidShape(rng, 12, 1.0);
        obstacles.addAt(piece, 1.0, 30 * kStep);
        kept.markDirty(30, 42);
        kept.refresh(obstacles);
        const RowGapIndexT fresh = indexWithWindows(obstacles, 20);
        const ScanlinesContainerT variant = solidShape(rng, 2 + trial * 3, 0.1 + 0.2 * unit(rng));
        const RowWindowIndexT::VariantCoresT cores = RowWindowIndexT::variantCores(variant);
        const double limit = 1.5 + unit(rng);
        auto beyond = [&](double x) { return x >= limit; };
        for (std::size_t row = 0; row < obstacles.rowCount(); ++row)
        {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " row " << row);
            const double y = static_cast<double>(row) * kStep;
            const std::size_t end = kept.hopelessRowsEnd(cores, row, beyond);
            EXPECT_EQ(end, fresh.hopelessRowsEnd(cores, row, beyond));
            for (std::size_t r = row; r < std::min(end, obstacles.rowCount()); ++r)
            {
                EXPECT_GE(slideFrom(variant, obstacles, 0.0, static_cast<double>(r) * kStep), limit) << "row " << r;
            }
            blocksRuledOut += end > row ? 1 : 0;
            const double x = 2.5 * unit(rng);
            const double ahead = kept.windowBoundFrom(cores, row, x);
            EXPECT_LE(ahead, slideFrom(variant, obstacles, x, y));
            raisedAhead += ahead > x + 0.01 ? 1 : 0;
        }
    }
    EXPECT_GT(blocksRuledOut, 20);
    EXPECT_GT(raisedAhead, 50);
}

TEST(RowGapIndex, AVariantWhoseLinesShareNoIntervalIsNotRuledOutByWindows)
{
    // A thin slanted variant: no two of its lines cover a common interval, so no window height has
    // a core. Its fits lie between obstacle runs that the windows see united.
    std::vector<RowIntervalsT> stair;
    for (int k = 0; k < 8; ++k)
    {
        stair.push_back({{0.12 * k, 0.12 * k + 0.1}});
    }
    const ScanlinesContainerT variant = rasterOfRows(stair, kStep);
    const RowWindowIndexT::VariantCoresT cores = RowWindowIndexT::variantCores(variant);
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 20; ++trial)
    {
        const ScanlinesContainerT obstacles = randomRows(rng, 24, 3.0, 6, kStep, 0.12);
        const RowGapIndexT index = indexWithWindows(obstacles, variant.rowCount());
        for (std::size_t row = 0; row < obstacles.rowCount(); ++row)
        {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " row " << row);
            const double y = static_cast<double>(row) * kStep;
            const double x = 2.0 * unit(rng);
            const double fit = slideFrom(variant, obstacles, x, y);
            EXPECT_LE(index.windowBoundFrom(cores, row, x), fit);
            EXPECT_FALSE(index.windowsRuleOut(cores, row, x, [&](double bound) { return bound > fit; }));
            const std::size_t end = index.hopelessRowsEnd(cores, row, [&](double bound) { return bound > fit; });
            EXPECT_EQ(end, row);
        }
    }
}

