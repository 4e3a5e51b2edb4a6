// Pack policies judged one result at a time on a run whose loop is not running: the test plays the
// run's part, with the run's mutex held, while the packer threads wait for work.
#include "engine/pack/pack_policy.h"
#include "engine/pack/pack_policy_adaptive.h"
#include "engine/pack/pack_policy_pixel_margin.h"
#include "tests/engine/pack/pack_run_fixture.h"

#include <nelcore/codes.h>

#include <gtest/gtest.h>

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

void tilesAdaptive(NelOperationInputT& input)
{
    input.m_PackingMode = 1;
    input.m_TileCount = 0;
}

// An adaptive-scale run (tiles without a count) whose loop the test plays.
struct IdleAdaptiveRunT
{
    // Hands a result to the policy as the run's loop does.
    void judge(double scale, int status)
    {
        thread.m_Request.m_Scale = scale;
        thread.m_Solution.reset();
        thread.m_Solution.m_Status = status;
        thread.m_Solution.m_Scale = scale;
        ++task.m_FinishedAttempts;
        run.policy().handleThread(thread, &task);
    }
    PackPolicyAdaptiveScaleGenericT& policy() { return dynamic_cast<PackPolicyAdaptiveScaleGenericT&>(run.policy()); }

    RunFixture fixture{tilesAdaptive};
    PackRunT& run = fixture.makeRun();
    boost::lock_guard<boost::mutex> lock{run.mutex()};
    PackTaskT& task = *run.tasks().at(0);
    PackerThreadT& thread = *run.threads().at(0);
};

// A pixel-margin run (4 pixels at 1024) whose loop the test plays; every layout's divisor is 2,
// so a margin reaches the final layout halved.
struct IdlePixelMarginRunT
{
    // Hands a layout that keeps `achieved` in the box and places `placed` to the policy.
    void judge(double achieved, double placed = 0.0)
    {
        thread.m_Request.m_Margin = 2.0 * achieved;
        thread.m_Solution.reset();
        thread.m_Solution.m_Status = PackSolutionT::STATUS_DONE;
        thread.m_Solution.m_Scale = 1.0;
        thread.m_Solution.m_Divisor = 2.0;
        thread.m_Solution.m_PlacedArea = placed;
        ++task.m_FinishedAttempts;
        run.policy().handleThread(thread, &task);
    }

    const double wanted = 4.0 / 1024.0;
    RunFixture fixture{[](NelOperationInputT& in) { in.m_PixelMargin = 4.0f; }};
    PackRunT& run = fixture.makeRun();
    boost::lock_guard<boost::mutex> lock{run.mutex()};
    PackTaskT& task = *run.tasks().at(0);
    PackerThreadT& thread = *run.threads().at(0);
};

} // namespace

TEST(PackPolicy, FirstPolicyFollowsTheOptions)
{
    struct CaseT
    {
        std::string name;
        std::function<void(NelOperationInputT&)> configure;
        const std::type_info& policy;
        int progressCode;
    };
    const std::vector<CaseT> cases = {
        {"plain", [](NelOperationInputT&) {}, typeid(PackPolicyStdT), PACKING},
        {"fixed scale wins over pixel margin",
         [](NelOperationInputT& in) {
             in.m_FixedScale = true;
             in.m_PixelMargin = 4.0f;
         },
         typeid(PackPolicyFixedScaleT), PACKING},
        {"tiles search the scale", tilesAdaptive, typeid(PackPolicyAdaptiveScaleT), PACKING},
        {"pixel margin by adjustment", [](NelOperationInputT& in) { in.m_PixelMargin = 4.0f; },
         typeid(PackPolicyPixelMarginT), PIXEL_MARGIN_ADJUSTMENT},
        {"iterative pixel margin searches the scale",
         [](NelOperationInputT& in) {
             in.m_PixelMargin = 4.0f;
             in.m_PixelMarginMethod = 1;
         },
         typeid(PackPolicyAdaptiveScaleT), PACKING},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture fixture(c.configure);
        PackRunT& run = fixture.makeRun();
        EXPECT_EQ(typeid(run.policy()), c.policy);
        EXPECT_EQ(run.policy().m_ProgressCode, c.progressCode);
    }
}

TEST(PackPolicy, PolicyIdsAreUnique)
{
    RunFixture fixture;
    PackRunT& run = fixture.makeRun();
    PackPolicyStdT second(run, false);
    EXPECT_NE(second.id(), run.policy().id());
}

TEST(PackPolicy, AdaptiveStartScaleFromSideAndAreaBounds)
{
    // Squares 0.2 and 0.1: the side bound is about 1 / 0.2 = 5; the area bound of the unit box,
    // sqrt(1 / 0.05) = 4.47, applies unless mode 1 fills as many tiles as needed.
    struct CaseT
    {
        std::string name;
        std::function<void(NelOperationInputT&)> configure;
        bool areaBound;
    };
    const std::vector<CaseT> cases = {
        {"tiles without a count: side bound alone", tilesAdaptive, false},
        {"one box: area bound",
         [](NelOperationInputT& in) {
             in.m_PixelMargin = 0.001f;
             in.m_PixelMarginMethod = 1;
         },
         true},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunFixture fixture(c.configure);
        PackRunT& run = fixture.makeRun();
        PackTaskT& task = *run.tasks().at(0);
        const double expected = c.areaBound ? std::sqrt(1.0 / task.m_TotalIslandArea) : 1.0 / task.largestExtent();
        const double ratio = run.threads().at(0)->m_Request.m_Scale / expected;
        EXPECT_GE(ratio, 0.92 - 1e-12);
        EXPECT_LE(ratio, 1.08 + 1e-12);
    }
}

TEST(PackPolicy, AdaptiveSearchOfEachGroupStartsWhereItsOwnIslandsFit)
{
    // Groups to tiles: the first group two squares a thousandth across, the second two of half a
    // unit. One scale for both would put the large squares hundreds of box widths across, where
    // their rasters take gigabytes before the step ends.
    RunFixture fixture(
        [](NelOperationInputT& in) {
            in.m_PackingMode = 3;
            in.m_GroupingMethod = 1;
            in.m_TilesInRow = 2;
            in.m_PixelMargin = 0.001f;
            in.m_PixelMarginMethod = 1;
        },
        {0.001, 0.001, 0.5, 0.4}, {0, 0, 1, 1});
    PackRunT& run = fixture.makeRun();
    ASSERT_EQ(run.tasks().size(), 2u);
    boost::lock_guard<boost::mutex> lock{run.mutex()};
    auto& policy = dynamic_cast<PackPolicyAdaptiveScaleT&>(run.policy());
    PackerThreadT& thread = *run.threads().at(0);
    // The thread takes the tasks in turn, each before any result of it is known, and then the first
    // again, coming from the second's scale.
    for (PackTaskT* task : {run.tasks().at(0).get(), run.tasks().at(1).get(), run.tasks().at(0).get()})
    {
        SCOPED_TRACE(task->m_Index);
        const double fits = std::min(1.0 / task->largestExtent(), std::sqrt(1.0 / task->m_TotalIslandArea));
        EXPECT_NEAR(policy.data().at(static_cast<std::size_t>(task->m_Index)).m_Start / fits, 1.0, 1e-9);
        policy.endRound();
        ASSERT_EQ(thread.m_pCurrentTask, task);
        const double ratio = thread.m_Request.m_Scale / fits;
        EXPECT_GE(ratio, 0.92 - 1e-12);
        EXPECT_LE(ratio, 1.08 + 1e-12);
        ASSERT_TRUE(run.withdrawAssignment(thread));
    }
}

TEST(PackPolicy, AdaptiveConvergesWhenTheAreaBetweenScalesIsBelowTheThreshold)
{
    for (const double areaGap : {0.0099, 0.0101})
    {
        SCOPED_TRACE(areaGap);
        IdleAdaptiveRunT idle;
        const double feasible = 2.0;
        const double failing = std::sqrt(feasible * feasible + areaGap / idle.task.m_TotalIslandArea);
        idle.judge(feasible, PackSolutionT::STATUS_DONE);
        idle.judge(failing, PackSolutionT::STATUS_NO_SPACE);
        const PackPolicyAdaptiveScaleDataT& data = idle.policy().data().at(0);
        EXPECT_EQ(data.m_Feasible, feasible);
        EXPECT_EQ(data.m_Failing, failing);
        EXPECT_EQ(data.m_State, areaGap < 0.01 ? PackPolicyAdaptiveScaleDataT::STATE_CONVERGED
                                               : PackPolicyAdaptiveScaleDataT::STATE_SEARCHING);
    }
}

TEST(PackPolicy, AdaptiveRejectsAFailedStepAndIgnoresResultsOutsideTheBracket)
{
    IdleAdaptiveRunT idle;
    idle.judge(2.0, PackSolutionT::STATUS_DONE);
    idle.judge(1.5, PackSolutionT::STATUS_DONE);       // below the feasible scale
    idle.judge(1.8, PackSolutionT::STATUS_NO_SPACE);  // a failure below feasible
    EXPECT_EQ(idle.policy().data().at(0).m_Feasible, 2.0);
    EXPECT_FALSE(idle.policy().data().at(0).failingKnown());
    try
    {
        idle.judge(3.0, PackSolutionT::STATUS_FAILED);
        FAIL() << "a failed step was accepted";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Packing failed in a packer thread");
    }
}

TEST(PackPolicy, VerifierNeedsTwoFailuresAtTheVerifyScale)
{
    for (const bool fitsAtVerifyScale : {false, true})
    {
        SCOPED_TRACE(fitsAtVerifyScale);
        IdleAdaptiveRunT idle;
        PackRunT& run = idle.run;
        PackTaskT& task = idle.task;
        const double area = task.m_TotalIslandArea;
        idle.judge(2.0, PackSolutionT::STATUS_DONE);
        idle.judge(2.01, PackSolutionT::STATUS_NO_SPACE);

        // Every task converged: the search hands over to the verifier.
        try
        {
            run.policy().endRound();
            FAIL() << "no change of policy";
        }
        catch (const ChangePolicyExceptionT& change)
        {
            run.changePolicy(change.policy());
        }
        auto& verifier = dynamic_cast<PackPolicyAdaptiveScaleVerifierT&>(run.policy());
        const PackPolicyAdaptiveScaleDataT& data = verifier.data().at(0);
        const double verifyScale = std::sqrt((2.01 * 2.01 * area + 0.05) / area);
        EXPECT_DOUBLE_EQ(data.m_VerifyScale, verifyScale);
        EXPECT_FALSE(data.failingKnown());

        if (fitsAtVerifyScale)
        {
            idle.judge(data.m_VerifyScale, PackSolutionT::STATUS_DONE);
            EXPECT_EQ(data.m_State, PackPolicyAdaptiveScaleDataT::STATE_SEARCHING);
            EXPECT_EQ(data.m_Feasible, data.m_VerifyScale);
            EXPECT_FALSE(task.m_Solved);
            try
            {
                run.policy().endRound();
                FAIL() << "no change of policy";
            }
            catch (const ChangePolicyExceptionT& change)
            {
                EXPECT_EQ(typeid(*change.policy()), typeid(PackPolicyAdaptiveScaleT));
                EXPECT_EQ(change.policy()->m_Start, verifier.m_Start);
            }
            continue;
        }
        idle.judge(2.2, PackSolutionT::STATUS_NO_SPACE);  // not the verify scale
        EXPECT_EQ(data.m_VerifyFailures, 0);
        idle.judge(data.m_VerifyScale, PackSolutionT::STATUS_NO_SPACE);
        EXPECT_EQ(data.m_State, PackPolicyAdaptiveScaleDataT::STATE_CONVERGED);
        EXPECT_FALSE(task.m_Solved);
        idle.judge(data.m_VerifyScale, PackSolutionT::STATUS_NO_SPACE);
        EXPECT_EQ(data.m_State, PackPolicyAdaptiveScaleDataT::STATE_VERIFIED);
        ASSERT_TRUE(task.m_Solved);
        EXPECT_EQ(task.m_BestSolution.m_Scale, 2.0);
        EXPECT_EQ(run.finalStatus(), 0);
    }
}

TEST(PackPolicy, PixelMarginKeepsTheClosestLayoutThatKeepsTheMargin)
{
    IdlePixelMarginRunT idle;
    const double wanted = idle.wanted;
    PackTaskT& task = idle.task;
    idle.judge(wanted * 0.999);  // close, but islands come closer than wanted
    EXPECT_DOUBLE_EQ(task.m_Request.m_Margin, 2.0 * wanted * 0.999);
    idle.judge(wanted * 1.05);  // farther from wanted, but keeps it
    EXPECT_DOUBLE_EQ(task.m_Request.m_Margin, 2.0 * wanted * 1.05);
    idle.judge(wanted * 0.9999);  // below again: never taken over one that keeps the margin
    EXPECT_DOUBLE_EQ(task.m_Request.m_Margin, 2.0 * wanted * 1.05);
    idle.judge(wanted);  // exactly kept and closer
    EXPECT_DOUBLE_EQ(task.m_Request.m_Margin, 2.0 * wanted);
    const auto& data = dynamic_cast<PackPolicyPixelMarginT&>(idle.run.policy()).data().at(0);
    EXPECT_TRUE(data.m_Kept);
    // The search still brackets from both sides.
    EXPECT_DOUBLE_EQ(data.m_Lower, 2.0 * wanted);
    EXPECT_DOUBLE_EQ(data.m_Upper, 2.0 * wanted * 1.05);
}

TEST(PackPolicy, PixelMarginPrefersTheDenserOfTwoLayoutsThatKeepTheMargin)
{
    IdlePixelMarginRunT idle;
    const double wanted = idle.wanted;
    PackTaskT& task = idle.task;
    idle.judge(wanted * 0.99, 0.7);  // denser, but islands come closer than wanted
    idle.judge(wanted * 1.05, 0.5);
    EXPECT_DOUBLE_EQ(task.m_BestSolution.m_PlacedArea, 0.5);
    idle.judge(wanted * 1.01, 0.45);  // closer to the margin, but less dense
    EXPECT_DOUBLE_EQ(task.m_BestSolution.m_PlacedArea, 0.5);
    idle.judge(wanted * 1.08, 0.55);
    EXPECT_DOUBLE_EQ(task.m_BestSolution.m_PlacedArea, 0.55);
    EXPECT_DOUBLE_EQ(task.m_Request.m_Margin, 2.0 * wanted * 1.08);
}

TEST(PackPolicy, PixelMarginMeasuredRunTakesALayoutThatKeepsTheMarginAndIsDenser)
{
    // A thousand squares of 10 square units in all: more than a pass of the search affords, so the
    // islands are measured at the initial request's scale, then laid out at a larger one. The
    // layout replaces the measured one only when it keeps the margin and places more area.
    struct CaseT
    {
        const char* what;
        double achieved;  // by the layout, in wanted margins
        double placed;    // by the layout; the measuring pass placed 0.5 and kept the margin
        bool taken;
    };
    const CaseT cases[] = {
        {"keeps the margin, denser", 1.01, 0.6, true},
        {"islands closer than wanted", 0.99, 0.6, false},
        {"keeps the margin, less dense", 1.01, 0.4, false},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.what);
        RunFixture fixture([](NelOperationInputT& in) { in.m_PixelMargin = 2.0f; }, std::vector<double>(1000, 0.1));
        PackRunT& run = fixture.makeRun();
        boost::lock_guard<boost::mutex> lock{run.mutex()};
        PackTaskT& task = *run.tasks().at(0);
        PackerThreadT& thread = *run.threads().at(0);
        const double measuredScale = run.packInput().m_InitialRequest.m_Scale;
        const double layoutScale = run.packInput().m_PixelMarginLayoutScale;
        ASSERT_GT(layoutScale, measuredScale);
        const double wanted = 2.0 / 1024.0;
        auto finish = [&](double achieved, double placed) {
            thread.m_Solution.reset();
            thread.m_Solution.m_Status = PackSolutionT::STATUS_DONE;
            thread.m_Solution.m_Scale = thread.m_Request.m_Scale;
            thread.m_Solution.m_Divisor = thread.m_Request.m_Margin / (achieved * wanted);
            thread.m_Solution.m_PlacedArea = placed;
            ++task.m_FinishedAttempts;
            run.policy().handleThread(thread, &task);
        };
        run.policy().handleThread(thread, nullptr);
        EXPECT_EQ(thread.m_Request.m_Scale, measuredScale);
        EXPECT_GT(thread.m_Request.m_Margin, 0.0);
        run.policy().m_OutOfTime = true;
        finish(1.02, 0.5);
        // The thread got the layout, at the layout's scale.
        EXPECT_EQ(thread.m_Request.m_Scale, layoutScale);
        EXPECT_GT(thread.m_Request.m_Margin, 0.0);
        EXPECT_FALSE(task.m_Solved);
        const double layoutMargin = thread.m_Request.m_Margin;
        finish(c.achieved, c.placed);
        run.policy().endRound();
        EXPECT_EQ(task.m_BestSolution.m_Scale, c.taken ? layoutScale : measuredScale);
        EXPECT_EQ(task.m_Request.m_Scale, c.taken ? layoutScale : measuredScale);
        if (c.achieved < 1.0)
        {
            // No layout keeps the margin yet: the next one is packed with a larger margin.
            EXPECT_FALSE(task.m_Solved);
            EXPECT_EQ(thread.m_Request.m_Scale, layoutScale);
            EXPECT_GT(thread.m_Request.m_Margin, layoutMargin);
            continue;
        }
        EXPECT_TRUE(task.m_Solved);
        EXPECT_TRUE(run.cancelled());
    }
}
