// Pack runs through the real task packer on the CPU device.
#include "tests/engine/pack/pack_run_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace nelcore;
using namespace nelcore::test;

TEST(PackRunCpu, SquaresPackWithoutOverlapsInsideTheBox)
{
    struct CaseT
    {
        std::string name;
        std::function<void(NelOperationInputT&)> configure;
        bool scaleSearched;
    };
    const std::vector<CaseT> cases = {
        {"one plain step", [](NelOperationInputT& in) { in.m_Margin = 0.01f; }, false},
        {"adaptive scale, two worker threads",
         [](NelOperationInputT& in) {
             in.m_PixelMargin = 4.0f;
             in.m_PixelMarginMethod = 1;
             in.m_ThreadCount = 2;
         },
         true},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture fixture(c.configure, {0.3, 0.3, 0.2, 0.2, 0.1});
        PackRunT& run = fixture.makeRun(PackRunHooksT{});
        ASSERT_EQ(run.run(), 0);
        const PackSolutionT& solution = run.m_Solution;
        ASSERT_EQ(solution.m_Placements.size(), 5u);
        std::set<std::int64_t> islands;
        for (const IslandPlacementT& placement : solution.m_Placements)
        {
            islands.insert(placement.m_IslandIndex);
            if (c.scaleSearched)
            {
                // Five squares covering 0.27 of the box fit at well above their own size.
                EXPECT_GT(placement.m_Scale, 1.3);
            }
        }
        EXPECT_EQ(islands.size(), 5u);

        fixture.context().flagPackedIslands(run.m_Solution, true, true);
        EXPECT_EQ(*fixture.context().m_IslandFlags, std::vector<int>(5, 0));
        EXPECT_EQ(fixture.messages<NelPackSolutionMessageT>(MSG_PACK_SOLUTION).size(), 1u);
    }
}
