// Esc pressed inside each step of the merge of an island's polygons: the read of the cancel flag
// that sees it ends the merge there.
#include "engine/core/cancel_flag.h"
#include "engine/geometry/polygon_array.h"
#include "engine/geometry/polygon_contacts.h"
#include "engine/geometry/polygon_stitch.h"
#include "tests/engine/core/esc_at_read.h"
#include "tests/engine/geometry/shapes.h"

#include <nelcore/exceptions.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace nelcore;
using namespace nelcore::test;
using nelcore::testing::EscAtReadT;

namespace
{

// Counts the reads of the flag while `step` runs, Esc pressed at read `pressAt` (0: never).
int readsWithEscAt(const std::function<void(const CancelFlagT&)>& step, int pressAt, bool& cancelled)
{
    EscAtReadT esc{pressAt};
    CancelFlagT flag;
    flag.setPollHook(EscAtReadT::onRead, &esc);
    cancelled = false;
    try
    {
        step(flag);
    }
    catch (const OpCancelledExceptionT&)
    {
        cancelled = true;
    }
    return esc.reads;
}

struct PhaseCase
{
    const char* name;
    std::function<void(const CancelFlagT&)> step;
};

// Strips across one square, each beside the next: every two envelopes meet, no two strips do.
std::vector<PolygonT> strips(int count)
{
    std::vector<PolygonT> polygons;
    for (int k = 0; k < count; ++k)
    {
        const double c = k * 0.0025;
        polygons.push_back(PolygonT{{{c, 0}, {c + 1, 1}, {c + 1.001, 1}, {c + 0.001, 0}, {c, 0}}});
    }
    return polygons;
}

// Each step on its own reads the flag: without reads there, no Esc could end it.
TEST(MergeEsc, EachStepEndsAtTheReadThatSeesEsc)
{
    const std::vector<PolygonT> pieces = cells(151, 151, [](int i, int j) { return i % 2 == 0 || j % 2 == 0; });
    std::vector<PolygonT> overlapping;
    for (int k = 0; k < 64; ++k)
    {
        overlapping.push_back(rect(0.5 * k, 0, 0.5 * k + 1, 1));
    }
    std::vector<PolygonT> slivers{rect(0, 0, 1, 1)};
    for (int k = 0; k < 3000; ++k)
    {
        const double y = (k + 0.5) / 3000.0;
        slivers.push_back(rect(0.25, y, 0.75, y + 1e-9));
    }
    const PhaseCase phases[] = {
        {"envelope pairs",
         [](const CancelFlagT& flag) {
             const std::vector<PolygonT> polygons = strips(400);
             groupInContact(polygons, std::vector<char>(polygons.size(), 1), &flag);
         }},
        {"stitching",
         [&](const CancelFlagT& flag) {
             std::vector<const PolygonT*> set;
             for (const PolygonT& polygon : pieces)
             {
                 set.push_back(&polygon);
             }
             std::vector<PolygonT> out;
             ASSERT_TRUE(stitchPolygons(set, out, &flag));
         }},
        {"union tree",
         [&](const CancelFlagT& flag) {
             PolygonArrayT array(overlapping);
             mergeOverlappingPolygons(array, &flag);
         }},
        {"thin polygons",
         [&](const CancelFlagT& flag) {
             PolygonArrayT array(slivers);
             mergeOverlappingPolygons(array, &flag);
         }},
    };
    for (const PhaseCase& phase : phases)
    {
        SCOPED_TRACE(phase.name);
        bool cancelled = false;
        const int reads = readsWithEscAt(phase.step, 0, cancelled);
        ASSERT_FALSE(cancelled);
        ASSERT_GE(reads, 2) << "the step reads the flag on its way";
        for (int pressAt : {1, reads})
        {
            SCOPED_TRACE(pressAt);
            EXPECT_EQ(readsWithEscAt(phase.step, pressAt, cancelled), pressAt);
            EXPECT_TRUE(cancelled);
        }
    }
}

} // namespace
