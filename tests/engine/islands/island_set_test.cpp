#include "engine/core/cancel_flag.h"
#include "engine/islands/island_set.h"
#include "engine/operation/operation_params.h"
#include "engine/pack/pack_solution.h"
#include "tests/engine/core/esc_at_read.h"
#include "tests/engine/core/loop_threads_scope.h"
#include "tests/engine/geometry/shapes.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

struct LockOptions
{
    int mode = 0;
    float distance = 0.0f;
    bool lockGroups = false;
    bool packToOthers = false;
};

NelParamsPack makeParams(const LockOptions& options)
{
    NelOperationInputT input;
    input.m_Opcode = OP_PACK;
    input.m_LockOverlappingMode = options.mode;
    input.m_LockDistance = options.distance;
    input.m_UseFaceLockGroup = options.lockGroups;
    input.m_PackToOthers = options.packToOthers;
    return NelParamsPack(input);
}

IslandT island(PolygonArrayT polygons, int lockGroup = 0, float uvArea = 1.0f, float area3d = 1.0f)
{
    IslandT result;
    result.m_Polygons = std::move(polygons);
    result.m_Metadata.m_UvArea = uvArea;
    result.m_Metadata.m_Area3d = area3d;
    result.m_Metadata.m_LockGroupId = lockGroup;
    return result;
}

IslandT square(double x, double y, double size = 1.0, int lockGroup = 0)
{
    return island(shape({rect(x, y, x + size, y + size)}), lockGroup);
}

// A disc of 256 corners centred at (x, y) whose radius drops by 3 % at every other corner.
IslandT serratedDisc(double x, double y, double radius)
{
    PolygonT polygon;
    for (int k = 256; k >= 0; --k)
    {
        const double angle = 2.0 * 3.141592653589793 * (k % 256) / 256.0;
        const double r = radius * (k % 2 == 0 ? 1.0 : 0.97);
        polygon.outer().emplace_back(x + r * std::cos(angle), y + r * std::sin(angle));
    }
    return island(shape({polygon}));
}

// A clockwise ring of `corners` corners round (x, y), its radius `radius` plus `wiggle` and minus
// it by turns; reversed it runs as a hole runs.
RingT circleRing(double x, double y, double radius, int corners, double wiggle = 0.0, bool hole = false)
{
    RingT ring;
    for (int k = corners; k >= 0; --k)
    {
        const double angle = 2.0 * 3.141592653589793 * (k % corners) / corners;
        const double r = radius + (k % 2 == 0 ? wiggle : -wiggle);
        ring.emplace_back(x + r * std::cos(angle), y + r * std::sin(angle));
    }
    if (hole)
    {
        std::reverse(ring.begin(), ring.end());
    }
    return ring;
}

PolygonT circle(double x, double y, double radius, int corners, double wiggle = 0.0)
{
    PolygonT polygon;
    polygon.outer() = circleRing(x, y, radius, corners, wiggle);
    return polygon;
}

// Every island test runs on one thread and on eight: the locking loops must give the same answer.
class IslandLock : public ::testing::TestWithParam<int>
{
protected:

    // Locks the islands (the first movableCount are movable) and returns the set.
    IslandSetT& lock(const LockOptions& options, std::vector<IslandT> islands, int movableCount = -1,
                     const CancelFlagT* pCancelled = nullptr)
    {
        m_Params = std::make_unique<NelParamsPack>(makeParams(options));
        m_Set = std::make_unique<IslandSetT>(*m_Params);
        const int count = static_cast<int>(islands.size());
        m_Set->islands() = std::move(islands);
        m_Set->setMovableCount(movableCount < 0 ? count : movableCount);
        m_Set->lockOverlapping(pCancelled);
        return *m_Set;
    }

    std::vector<std::set<int>> composites() const
    {
        std::vector<std::set<int>> result;
        for (int c = 0; c < m_Set->movableCount(); ++c)
        {
            result.push_back(m_Set->memberIslands(c));
        }
        return result;
    }

    std::unique_ptr<NelParamsPack> m_Params;
    std::unique_ptr<IslandSetT> m_Set;
    LoopThreadsScopeT m_Threads{GetParam()};
};

using Groups = std::vector<std::set<int>>;

TEST_P(IslandLock, OverlapModeLinksWithinTheLockDistance)
{
    struct Case
    {
        const char* name;
        double gap;  // between the facing sides of two unit squares; negative overlaps
        float distance;
        bool linked;
    };
    for (const Case& c : {Case{"overlapping", -0.2, 0.0f, true}, Case{"touching", 0.0, 0.0f, true},
                          Case{"apart_no_distance", 0.01, 0.0f, false}, Case{"well_within", 0.01, 0.02f, true},
                          Case{"just_within", 0.01, 0.0101f, true}, Case{"just_beyond", 0.01, 0.0099f, false},
                          Case{"far_beyond", 0.01, 0.005f, false}})
    {
        IslandSetT& set = lock({1, c.distance}, {square(0, 0), square(1 + c.gap, 0.3)});
        EXPECT_EQ(set.movableCount(), c.linked ? 1 : 2) << c.name;
    }
    IslandSetT& nested = lock({1, 0.0f}, {square(0, 0, 3), square(1, 1)});
    EXPECT_EQ(nested.movableCount(), 1);
    // An island inside another's hole does not overlap it.
    IslandSetT& inHole = lock({1, 0.0f}, {island(shape({rectWithHole(0, 0, 3, 3, 1, 1, 2, 2)})), square(1.2, 1.2, 0.5)});
    EXPECT_EQ(inHole.movableCount(), 2);
}

TEST_P(IslandLock, SmallDetailedIslandsLinkAsAtAnyOtherScale)
{
    // A serrated disc and a square beside it, the lock distance about the disc's diameter: they
    // link exactly when the distance spans the gap, whatever the size of the scene. Boost's buffer once grew such discs to a third of their true area, to three times
    // it, or to nothing, depending on their size alone.
    struct Case
    {
        double radius;
        double gap;
        float distance;
        bool linked;
    };
    std::vector<Case> cases;
    for (const double radius : {0.003, 0.005, 0.01, 1.0})
    {
        const auto distance = static_cast<float>(2.0 * radius);
        cases.push_back({radius, 1.6 * radius, distance, true});
        cases.push_back({radius, 2.4 * radius, distance, false});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << ", distance " << c.distance);
        const double side = c.radius;
        IslandSetT& set = lock({1, c.distance}, {serratedDisc(0.5, 0.5, c.radius),
                                                 square(0.5 + c.radius + c.gap, 0.5 - side / 2, side)});
        EXPECT_EQ(set.movableCount(), c.linked ? 1 : 2);
    }
}

TEST_P(IslandLock, DistanceCountsFromTheWholeOutlineAndItsInside)
{
    // Island 0 against island 1 at lock distance 0.1. The outline of many corners is cut into an
    // indexed outline; one of a few corners is searched piece by piece.
    PolygonT ring = circle(0, 0, 2, 200);
    ring.inners().push_back(circleRing(0, 0, 1, 200, 0.0, true));
    PolygonT needle;  // a face of no area from (-1, 0) to (1, 0)
    needle.outer() = {{-1, 0}, {0, 0}, {1, 0}, {-1, 0}};
    struct Case
    {
        const char* name;
        PolygonArrayT first;
        PolygonArrayT second;
        bool linked;
    };
    const Case cases[] = {
        {"square in a square's hole, 0.2 from its rim", shape({rectWithHole(0, 0, 3, 3, 1, 1, 2, 2)}),
         shape({rect(1.2, 1.2, 1.8, 1.8)}), false},
        {"square in a square's hole, 0.05 from its rim", shape({rectWithHole(0, 0, 3, 3, 1, 1, 2, 2)}),
         shape({rect(1.05, 1.2, 1.8, 1.8)}), true},
        {"square deep inside a detailed disc", shape({circle(0, 0, 2, 200)}), shape({rect(-0.1, -0.1, 0.1, 0.1)}), true},
        {"detailed disc deep inside a square", shape({rect(-3, -3, 3, 3)}), shape({circle(0, 0, 1, 200)}), true},
        {"square in a detailed ring's hole", shape({ring}), shape({rect(-0.1, -0.1, 0.1, 0.1)}), false},
        {"square in a detailed ring's body", shape({ring}), shape({rect(1.4, -0.1, 1.6, 0.1)}), true},
        {"second polygon within reach", shape({rect(10, 10, 11, 11), rect(0, 0, 1, 1)}), shape({rect(1.05, 0, 2, 1)}),
         true},
        {"middle of a face of no area", shape({needle}), shape({rect(-0.1, 0.05, 0.1, 0.5)}), true},
        {"middle of a sliver 1e-6 thick", shape({rect(-1, 0, 1, 1e-6)}), shape({rect(-0.1, 0.05, 0.1, 0.5)}), true},
        {"beyond a sliver's middle", shape({rect(-1, 0, 1, 1e-6)}), shape({rect(-0.1, 0.15, 0.1, 0.5)}), false},
    };
    for (const Case& c : cases)
    {
        for (const bool swapped : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << c.name << (swapped ? ", swapped" : ""));
            std::vector<IslandT> islands{island(c.first), island(c.second)};
            if (swapped)
            {
                std::swap(islands[0], islands[1]);
            }
            EXPECT_EQ(lock({1, 0.1f}, std::move(islands)).movableCount(), c.linked ? 1 : 2);
        }
    }
}

TEST_P(IslandLock, CancelStopsTheLockingAndLeavesTheSetAlone)
{
    CancelFlagT cancelled;
    cancelled.cancel();
    for (const LockOptions& options : {LockOptions{1, 0.1f}, LockOptions{1, 0.0f}, LockOptions{2}})
    {
        EXPECT_THROW(lock(options, {square(0, 0), square(0.5, 0), square(5, 0)}, -1, &cancelled),
                     OpCancelledExceptionT);
        EXPECT_FALSE(m_Set->hasLockMap());
        EXPECT_EQ(m_Set->movableCount(), 3);
    }
}

TEST(IslandLockCancel, EscWhileMeasuringTheDistanceEndsAtTheNextRead)
{
    // A disc in the hole of a ring, both rims detailed and a hair beyond the lock distance apart
    // all round: each is measured against the other along its whole length, the longest step of
    // locking them. Esc, pressed at a counted read of the cancel flag, ends it at that read.
    using nelcore::testing::EscAtReadT;
    const LoopThreadsScopeT oneThread(1);
    PolygonT ring = circle(0.5, 0.5, 0.5, 2000);
    ring.inners().push_back(circleRing(0.5, 0.5, 0.3, 2000, 1e-4, true));
    const PolygonT disc = circle(0.5, 0.5, 0.2895, 2000, 1e-4);
    const NelParamsPack params = makeParams({1, 0.01f});
    auto lockWithEscAt = [&](int pressAt, bool& cancelled) {
        IslandSetT set(params);
        set.islands() = {island(shape({ring})), island(shape({disc}))};
        set.setMovableCount(2);
        EscAtReadT esc{pressAt};
        CancelFlagT flag;
        flag.setPollHook(EscAtReadT::onRead, &esc);
        cancelled = false;
        try
        {
            set.lockOverlapping(&flag);
        }
        catch (const OpCancelledExceptionT&)
        {
            cancelled = true;
        }
        EXPECT_EQ(set.hasLockMap(), !cancelled);
        EXPECT_EQ(set.movableCount(), 2) << "not linked, and not changed when cancelled";
        return esc.reads;
    };
    bool cancelled = false;
    const int reads = lockWithEscAt(0, cancelled);
    ASSERT_FALSE(cancelled);
    // Reads 1 and 2 start each island's outline, 3 the first island's turn to be compared, and
    // the last the second island's turn; every read between is inside the measuring.
    ASSERT_GT(reads, 10) << "the flag is read while the rims are measured, not only once per island";
    for (int pressAt : {4, reads / 2, reads - 1})
    {
        SCOPED_TRACE(pressAt);
        EXPECT_EQ(lockWithEscAt(pressAt, cancelled), pressAt);
        EXPECT_TRUE(cancelled);
    }
}

TEST_P(IslandLock, EqualModeLinksOnlyNearCopies)
{
    struct Case
    {
        const char* name;
        double shift;
        bool linked;
    };
    for (const Case& c : {Case{"identical", 0.0, true}, Case{"shifted_5e-5", 5e-5, true},
                          Case{"shifted_2e-4", 2e-4, false}})
    {
        lock({2}, {square(0, 0), square(5, 5), square(c.shift, 0)});
        EXPECT_EQ(composites(), c.linked ? (Groups{{0, 2}, {1}}) : (Groups{{0}, {1}, {2}})) << c.name;
    }
    // Same envelope, different area: a frame and the full square.
    lock({2}, {square(0, 0, 3), island(shape({rectWithHole(0, 0, 3, 3, 1, 1, 2, 2)}))});
    EXPECT_EQ(composites(), (Groups{{0}, {1}}));
}

TEST_P(IslandLock, ChainOfLinksEndsInOneComposite)
{
    // Along x: 1, 0, 4, 2, 3, each overlapping only its neighbours: links 0-1, 0-4, 2-4, 2-3.
    std::vector<IslandT> islands{square(0.9, 0), square(0, 0), square(2.7, 0), square(3.6, 0), square(1.8, 0)};
    for (int i = 0; i < 5; ++i)
    {
        islands[i].m_Metadata.m_UvArea = static_cast<float>(i + 1);
    }
    IslandSetT& set = lock({1}, std::move(islands));
    ASSERT_EQ(set.movableCount(), 1);
    EXPECT_EQ(composites(), (Groups{{0, 1, 2, 3, 4}}));
    const IslandT& composite = set.islands()[0];
    EXPECT_EQ(composite.m_Polygons.polygons().size(), 5u);
    EXPECT_EQ(composite.m_Metadata.m_UvArea, 15.0f);
    EXPECT_EQ(composite.m_Metadata.m_IslandIndex, 0);
    EXPECT_THROW(composite.m_Polygons.getArea(), InvalidValueErrorT);  // caches start afresh
    EXPECT_EQ(set.lockMap()->m_CompositeOf, (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST_P(IslandLock, SurvivorAndOrderFollowThePassesOfAbsorption)
{
    // Each pass lets every live island, ascending, absorb its lowest live linked island: the last
    // one to absorb survives and keeps its own metadata, its polygons first.
    struct Case
    {
        const char* name;
        LockOptions options;
        std::vector<double> x;  // unit squares at (x, 0): overlapping where closer than 1
        std::vector<int> lockGroups;
        Groups composites;
        std::vector<int> survivors;           // per composite, the island whose metadata it keeps
        std::size_t orderOf;                  // the composite whose polygon order is checked
        std::vector<int> polygonOrder;        // by island
    };
    const Case cases[] = {
        {"chain 0-1-2", {1}, {0.0, 0.9, 1.8}, {0, 0, 0}, {{0, 1, 2}}, {2}, 0, {2, 0, 1}},
        {"links 0-3 and 2-3, 1 alone", {1}, {0.0, 9.0, 1.8, 0.9}, {0, 0, 0, 0}, {{1}, {0, 2, 3}}, {1, 2}, 1, {2, 0, 3}},
        {"one lock group of three", {0, 0.0f, true}, {0.0, 3.0, 6.0}, {5, 5, 5}, {{0, 1, 2}}, {2}, 0, {2, 0, 1}},
        // 0 absorbs its group mate 2 and with it the overlap 2-1; then 1 absorbs 0.
        {"a lock group joined by an overlap", {1, 0.0f, true}, {0.0, 5.5, 5.0, 9.0}, {4, 0, 4, 0},
         {{0, 1, 2}, {3}}, {1, 3}, 0, {1, 0, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<IslandT> islands;
        for (std::size_t i = 0; i < c.x.size(); ++i)
        {
            islands.push_back(square(c.x[i], 0, 1, c.lockGroups[i]));
            islands.back().m_Metadata.m_RotationStep = static_cast<int>(i) * 10;
            islands.back().m_Metadata.m_GroupId = static_cast<int>(i) + 100;
        }
        IslandSetT& set = lock(c.options, std::move(islands));
        EXPECT_EQ(composites(), c.composites);
        ASSERT_EQ(set.movableCount(), static_cast<int>(c.survivors.size()));
        for (std::size_t k = 0; k < c.survivors.size(); ++k)
        {
            EXPECT_EQ(set.islands()[k].m_Metadata.m_RotationStep, c.survivors[k] * 10);
            EXPECT_EQ(set.islands()[k].m_Metadata.m_GroupId, c.survivors[k] + 100);
        }
        std::vector<int> order;
        for (const PolygonT& polygon : set.islands()[c.orderOf].m_Polygons.polygons())
        {
            double minX = polygon.outer()[0].x();
            for (const PointT& p : polygon.outer())
            {
                minX = std::min(minX, p.x());
            }
            const auto at = std::find(c.x.begin(), c.x.end(), minX);
            order.push_back(static_cast<int>(at - c.x.begin()));
        }
        EXPECT_EQ(order, c.polygonOrder);
    }
}

TEST_P(IslandLock, ThreeOverlappingIslandsShareTheirFlags)
{
    IslandSetT& set = lock({1}, {square(0, 0), square(0.9, 0), square(1.8, 0), square(9, 9)});
    EXPECT_EQ(composites(), (Groups{{0, 1, 2}, {3}}));
    std::vector<int> flags{4, 1};
    set.splitFlags(flags);
    EXPECT_EQ(flags, (std::vector<int>{4, 4, 4, 1}));
}

TEST_P(IslandLock, LockGroupsLinkOnlyEqualPositiveIds)
{
    lock({0, 0.0f, true}, {square(0, 0, 1, 1), square(0, 0, 1, 0), square(5, 5, 1, 1),
                                            square(0.5, 0, 1, 0), square(0.2, 0, 1, 2)});
    EXPECT_EQ(composites(), (Groups{{0, 2}, {1}, {3}, {4}}));

    // Lock groups add to the overlap links.
    lock({1, 0.0f, true}, {square(0, 0, 1, 3), square(0.5, 0), square(7, 7, 1, 3)});
    EXPECT_EQ(composites(), (Groups{{0, 1, 2}}));
}

TEST_P(IslandLock, StaticIslandsFollowOrAreDropped)
{
    const auto islands = [] { return std::vector<IslandT>{square(0, 0), square(0.5, 0), square(5, 0), square(0, 0), square(9, 9)}; };

    IslandSetT& kept = lock({1, 0.0f, false, true}, islands(), 3);
    EXPECT_EQ(kept.movableCount(), 2);
    ASSERT_EQ(kept.islands().size(), 4u);
    EXPECT_EQ(kept.lockMap()->m_CompositeOf, (std::vector<int>{0, 0, 1, 2, 3}));
    EXPECT_EQ(kept.memberIslands(2), (std::set<int>{3}));
    EXPECT_EQ(kept.memberIslands(3), (std::set<int>{4}));

    IslandSetT& dropped = lock({1}, islands(), 3);
    ASSERT_EQ(dropped.islands().size(), 2u);
    EXPECT_EQ(dropped.lockMap()->m_CompositeOf, (std::vector<int>{0, 0, 1, -1, -1}));
    std::vector<int> flags{2, 8};
    dropped.splitFlags(flags);
    EXPECT_EQ(flags, (std::vector<int>{2, 2, 8, 0, 0}));
}

TEST_P(IslandLock, IslandWithoutAMeasurableOutlineIsInvalidAndLeavesTheLoopCleanly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<IslandT> islands;
    for (int i = 0; i < 16; ++i)
    {
        islands.push_back(square(2.0 * i, 0));
    }
    islands[5] = island(shape({PolygonT{}}));           // nothing to measure from
    islands[11] = island(shape({rect(0, 0, nan, 1)}));  // not a number
    EXPECT_THROW(lock({1, 0.1f}, std::move(islands)), InvalidIslandsErrorT);
    EXPECT_FALSE(m_Set->hasLockMap());
    EXPECT_EQ(m_Set->movableCount(), 16);
}

TEST_P(IslandLock, MemberIslandsAreIndependentAcrossThreads)
{
    IslandSetT& set = lock({1, 0.0f, false, true}, {square(0, 0), square(0.5, 0), square(5, 0), square(7, 0)}, 2);
    const int count = 2000;
    std::vector<int> seen(count, -1);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < count; ++i)
    {
        const int index = 1 + i % 2;  // the two static islands
        const std::set<int> members = set.memberIslands(index);
        seen[i] = members.size() == 1 ? *members.begin() : -2;
    }
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ(seen[i], 2 + i % 2) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, IslandLock, ::testing::Values(1, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST(IslandSet, FillSolutionOfACompositeNamesEveryMember)
{
    NelParamsPack params = makeParams({1});
    IslandSetT set(params);
    set.islands() = {square(0, 0), square(0.5, 0), square(5, 0)};
    set.setMovableCount(3);
    set.lockOverlapping();
    ASSERT_EQ(set.movableCount(), 2);
    set.islands()[0].m_Metadata.m_Scale = 2.0f;

    PackSolutionT solution;
    solution.resetToIdentity(2);
    solution.m_Placements[0].m_Scale = 0.5;
    solution.m_Placements[0].m_LocationX = 3.0;
    set.fillSolution(solution);
    ASSERT_NE(solution.m_pExportedSolutions, nullptr);
    const ArrayT<NelIslandPackSolutionT>& records = *solution.m_pExportedSolutions;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].m_IslandIndex, 0);
    EXPECT_EQ(records[1].m_IslandIndex, 1);
    EXPECT_EQ(records[2].m_IslandIndex, 2);
    EXPECT_EQ(records[0].m_Scale, 1.0f);
    EXPECT_EQ(records[1].m_Scale, 1.0f);
    EXPECT_EQ(records[1].m_Offset[0], 3.0f);
    EXPECT_EQ(records[2].m_Scale, 1.0f);

    // A solution that already holds its records keeps them.
    const NelIslandPackSolutionT* before = solution.m_pExportedSolutions->data();
    set.fillSolution(solution);
    EXPECT_EQ(solution.m_pExportedSolutions->data(), before);

    PackSolutionT stray;
    stray.resetToIdentity(3);
    EXPECT_THROW(set.fillSolution(stray), std::out_of_range);
}

TEST(IslandSet, WithoutLockMapEachIslandStandsForItself)
{
    NelParamsPack params = makeParams({});
    IslandSetT set(params);
    set.islands() = {square(0, 0), square(0, 0)};
    set.islands()[1].m_Metadata.m_Scale = 3.0f;
    set.setMovableCount(2);
    EXPECT_FALSE(set.hasLockMap());
    EXPECT_EQ(set.memberIslands(1), (std::set<int>{1}));
    std::vector<int> flags{1, 2};
    set.splitFlags(flags);
    EXPECT_EQ(flags, (std::vector<int>{1, 2}));

    PackSolutionT solution;
    solution.resetToIdentity(2);
    std::swap(solution.m_Placements[0], solution.m_Placements[1]);
    set.fillSolution(solution);
    ASSERT_EQ(solution.m_pExportedSolutions->size(), 2u);
    EXPECT_EQ((*solution.m_pExportedSolutions)[0].m_IslandIndex, 1);
    EXPECT_EQ((*solution.m_pExportedSolutions)[0].m_Scale, 3.0f);
}

TEST(IslandSet, NormalizeScalesEvensTheUvTo3dRatio)
{
    NelParamsPack params = makeParams({});
    IslandSetT set(params);
    set.islands() = {island(shape({rect(0, 0, 1, 1)}), 0, 1.0f, 1.0f), island(shape({rect(0, 0, 2, 2)}), 0, 4.0f, 1.0f),
                     island(shape({rect(0, 0, 1, 1)}), 0, 1.0f, 0.0f)};
    set.islands()[1].m_Polygons.calcArea();
    set.setMovableCount(3);
    set.normalizeScales();
    // Ratios 1, 4 and a missing one: mean (1 + 4) / 3.
    const double mean = 5.0 / 3.0;
    EXPECT_NEAR(set.islands()[0].m_Metadata.m_Scale, std::sqrt(mean), 1e-6);
    EXPECT_NEAR(set.islands()[1].m_Metadata.m_Scale, std::sqrt(mean / 4.0), 1e-6);
    EXPECT_EQ(set.islands()[2].m_Metadata.m_Scale, 1.0f);
    // The polygons are scaled by exactly the factor the float scale records, which placement
    // records carry to the caller; the UV area then equals mean * 3D area to a float's precision.
    EXPECT_EQ(set.islands()[0].m_Polygons.calcEnvelope().m_MaxX,
              static_cast<double>(set.islands()[0].m_Metadata.m_Scale));
    EXPECT_NEAR(set.islands()[1].m_Polygons.getArea(), mean, 1e-6);

    IslandSetT two(params);
    two.islands() = {island(shape({rect(0, 0, 1, 1)}), 0, 1.0f, 1.0f), island(shape({rect(0, 0, 1, 1)}), 0, 4.0f, 1.0f)};
    two.setMovableCount(2);
    two.normalizeScales();
    EXPECT_NEAR(two.islands()[0].m_Metadata.m_Scale, std::sqrt(2.5), 1e-6);
    EXPECT_NEAR(two.islands()[1].m_Metadata.m_Scale, std::sqrt(2.5 / 4.0), 1e-6);

    IslandSetT one(params);
    one.islands() = {island(shape({rect(0, 0, 1, 1)}), 0, 1.0f, 9.0f)};
    one.setMovableCount(1);
    one.normalizeScales();
    EXPECT_EQ(one.islands()[0].m_Metadata.m_Scale, 1.0f);
}

} // namespace
