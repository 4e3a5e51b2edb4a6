// Esc while the outline of a large face is being built: the island must be given up at the next
// step of the work, not finished first. The cancel is pressed at a counted read of the cancel
// flag, so the test pins it to a step, not to a moment.
#include "engine/core/cancel_flag.h"
#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
#include "engine/topology/topology_processor.h"

#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/core/esc_at_read.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace nelcore;
using nelcore::testing::EscAtReadT;
using nelcore::testing::UvMeshFixture;

namespace
{

// One face of `corners` corners (odd) that runs twice round a circle: every edge crosses edges of
// the other turn, so its outline is split at thousands of crossings, then united again.
UvMeshFixture faceRunningTwiceRound(int corners)
{
    UvMeshFixture mesh;
    UvFaceT& face = mesh.addFace({});
    for (int k = 0; k < corners; ++k)
    {
        const double angle = 4.0 * 3.141592653589793 * k / corners;
        face.m_VertIndices.pushBack(mesh.addVertex(static_cast<float>(0.5 + 0.45 * std::cos(angle)),
                                                   static_cast<float>(0.5 + 0.45 * std::sin(angle))));
    }
    return mesh;
}

// One face of `corners` corners (a multiple of 4), a comb whose closing edge runs back along the
// bottoms of its teeth: split one tooth at a time, the zero-width pieces between the teeth become
// slivers too thin to unite, checked against the united teeth.
UvMeshFixture combClosedAlongItsTeeth(int corners)
{
    UvMeshFixture mesh;
    UvFaceT& face = mesh.addFace({});
    const int teeth = corners / 4;
    for (int t = 0; t < teeth; ++t)
    {
        const float x = static_cast<float>(t) / static_cast<float>(teeth);
        const float half = 0.5f / static_cast<float>(teeth);
        for (const auto& [u, v] : {std::pair{x, 0.0f}, std::pair{x, 0.9f}, std::pair{x + half, 0.9f}, std::pair{x + half, 0.0f}})
        {
            face.m_VertIndices.pushBack(mesh.addVertex(u, v));
        }
    }
    return mesh;
}

struct OutcomeT
{
    bool cancelled = false;
    int reads = 0;
    std::size_t polygons = 0;
    std::size_t invalidIslands = 0;
};

OutcomeT buildWithEscAt(UvMeshFixture& mesh, int pressAt)
{
    CapturingHandler handler;
    NelOperationInputT input = handledRecord(OP_OVERLAP_CHECK, handler);
    input.m_ThreadCount = 1;
    input.m_UvData = mesh.data();
    OperationContextT context(input);
    TopologyAnalysisT analysis(context.params(), input.m_UvData, context.topologyOptions());
    EscAtReadT esc{pressAt};
    CancelFlagT flag;
    flag.setPollHook(EscAtReadT::onRead, &esc);
    TopologyProcessorT processor(flag, analysis, context.connection(), 3, false);
    IslandSetT islands(context.params());
    std::vector<int> invalid;
    OutcomeT outcome;
    try
    {
        processor.run(islands, invalid, nullptr);
    }
    catch (const OpCancelledExceptionT&)
    {
        outcome.cancelled = true;
    }
    context.connection().stop();
    outcome.reads = esc.reads;
    outcome.polygons = islands.islands().empty() ? 0 : islands.islands().front().m_Polygons.polygons().size();
    outcome.invalidIslands = invalid.size();
    return outcome;
}

} // namespace

TEST(TopologyCancel, EscDuringEachStepOfALargeFaceEndsAtTheNextRead)
{
    const std::pair<const char*, UvMeshFixture> faces[] = {{"twice round", faceRunningTwiceRound(4001)},
                                                           {"comb", combClosedAlongItsTeeth(4000)}};
    for (auto [name, mesh] : faces)
    {
        SCOPED_TRACE(name);
        // Without Esc: how many times the whole build reads the flag, and that it builds the island.
        const OutcomeT whole = buildWithEscAt(mesh, 0);
        ASSERT_FALSE(whole.cancelled);
        ASSERT_GT(whole.polygons, 0u);
        ASSERT_GT(whole.reads, 100) << "the build reads the flag while it splits and unites";
        // Esc at the first read inside the island (the second: the first is the island's start), in
        // the middle and at the last read inside it (the very last is the check after the islands'
        // loop): the read that sees it gives the island up.
        for (int pressAt : {2, whole.reads / 2, whole.reads - 1})
        {
            SCOPED_TRACE(pressAt);
            const OutcomeT outcome = buildWithEscAt(mesh, pressAt);
            EXPECT_TRUE(outcome.cancelled);
            EXPECT_EQ(outcome.reads, pressAt + 1) << "one more read: the one after the island's loop";
            EXPECT_EQ(outcome.polygons, 0u) << "the island is dropped, not finished";
            EXPECT_EQ(outcome.invalidIslands, 0u);
        }
    }
}
