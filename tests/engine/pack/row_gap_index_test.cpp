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

// The same probe moving by the first colliding line's skip, with a full fit at the end.
double quickSlideFrom(const ScanlinesContainerT& variant, const ScanlinesContainerT& obstacles, double x, double y)
{
    ScanlineFitContextT<1> context{{&obstacles}, {}, 0};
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
