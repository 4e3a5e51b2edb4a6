// The island work the operation bodies and the pack run share: preparing the pack input, writing
// group ids found by similarity back to the topology, and flagging the islands of a solution.
#include "operation_context.h"

#include "area_overlap.h"
#include "placement_precision.h"
#include "engine/islands/island_set.h"
#include "engine/core/loop_errors.h"
#include "engine/core/parallel_work.h"
#include "engine/pack/pack_solution.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace nelcore
{

// Makes m_InvalidIslands when processTopology did not, as happens in tests. Invalid islands found
// by initialize are reported only after m_IslandFlags has been resized, so the flags match the new
// pack input even when the operation fails.
void OperationContextT::prepareIslands(bool forPack)
{
    if (!m_IslandSet)
    {
        throw std::logic_error("The pack input needs an island set");
    }
    if (!m_InvalidIslands)
    {
        m_InvalidIslands = std::make_unique<std::vector<int>>();
    }
    m_PackInput.initialize(*m_IslandSet, *m_InvalidIslands, forPack);
    m_IslandFlags = makeFlagVector(m_PackInput.islandCount(), 0);
    if (!m_InvalidIslands->empty())
    {
        reportInvalidIslands(INVALID_TOPOLOGY, 0, *m_InvalidIslands);
        throwInvalidIslands();
    }
}

// When a topology exists, checks that float UVs can hold every placed island before anything is
// sent. Without a topology the records are sent unchecked.
void OperationContextT::applySolution(PackSolutionT& solution)
{
    m_IslandSet->fillSolution(solution);
    // A layout with an island that float UVs cannot hold is not sent: the islands stay where they were.
    if (m_Topology)
    {
        const PlacementPrecisionT precision =
            worstIslandPrecision(m_pInput->m_UvData, m_pInput->m_AspectRatio, m_Topology->m_IslandFaces,
                                 *solution.m_pExportedSolutions);
        if (precision.shapeLost())
        {
            // snprintf cuts the text to the buffer's size.
            char text[480];
            std::snprintf(
                text, sizeof text,
                "The UV islands are too small to be packed with this margin and precision: an island "
                "would be %.3g of the box across, where UV coordinates would bend it by %.3g of its size; "
                "an island far smaller than the others must be scaled up on its own. Scale the UV map up or "
                "lower the margin.",
                precision.m_PlacedExtent, precision.m_RelativeError);
            // A runtime_error, so run keeps this text as the failure text of GENERAL_ERROR.
            throw std::runtime_error(text);
        }
    }
    m_Connection.sendPackSolution(*solution.m_pExportedSolutions);
}

void OperationContextT::renderSolution(const char* viewName, PackSolutionT& solution,
                                       const std::vector<int>* islandFlags, bool wait)
{
    m_IslandSet->fillSolution(solution);
    // A window is reused only under the same view name. For example, showing "Result" while a
    // window under another name is open closes that one and opens a new one.
    if (!m_Renderer || std::strcmp(m_Renderer->viewName(), viewName) != 0)
    {
        // The old window goes first: only one window is kept.
        m_Renderer.reset();
        m_Renderer = makeRenderer(viewName, solution.m_Box);
        // The callback gets this context. The destructor resets m_Renderer first so that the
        // callback never outlives the context.
        m_Renderer->setCloseCallback(&OperationContextT::cancelOperation, this);
    }
    m_Renderer->showSolution(wait, solution.m_Status, *solution.m_pExportedSolutions,
                             solution.m_PlacedArea, islandFlags, false);
}

// Does nothing without a topology. Each group's id goes to every source island behind the group's
// islands.
void OperationContextT::propagateGroupIds(const IslandGroupMapT& groups)
{
    if (!m_Topology)
    {
        return;
    }
    std::vector<IslandMetadataT>& metadata = m_Topology->m_IslandMetadata;
    for (const auto& [groupId, islands] : groups)
    {
        for (const PackIslandT* island : islands)
        {
            const int index = island->m_Metadata.m_IslandIndex;
            // Without an island set, an island is taken as its own single source island.
            const std::set<int> members = m_IslandSet ? m_IslandSet->memberIslands(index) : std::set<int>{index};
            for (int member : members)
            {
                // Indices outside the metadata are skipped, not written.
                if (member >= 0 && static_cast<std::size_t>(member) < metadata.size())
                {
                    metadata[static_cast<std::size_t>(member)].m_GroupId = groupId;
                }
            }
        }
    }
}

void OperationContextT::flagPackedIslands(const PackSolutionT& solution, bool checkOverlaps, bool checkBox)
{
    std::vector<PolygonArrayT> placed;
    // placed holds each island's polygons at its placed position, and both checks below index it
    // by island index.
    placedIslands(solution, m_PackInput.m_Islands, placed);
    if (!m_IslandFlags)
    {
        // Made here when no prepareIslands ran before, with one zero per pack input island.
        m_IslandFlags = makeFlagVector(m_PackInput.islandCount(), 0);
    }
    std::vector<int>& flags = *m_IslandFlags;
    // The flags may be longer than placed but not shorter, since both checks write flags by island
    // index.
    if (flags.size() < placed.size())
    {
        throw std::out_of_range("The island flags do not cover the pack input");
    }

    if (checkOverlaps)
    {
        m_Connection.sendProgress(OVERLAP_CHECK, 0, 1, 0, 0);
        std::vector<PolygonArrayT*> shapes;
        shapes.reserve(placed.size());
        for (PolygonArrayT& shape : placed)
        {
            shapes.push_back(&shape);
        }
        const bool withStatic = m_Params->m_PackToOthers;
        // The first entries of bits are the placed islands. With m_PackToOthers the static islands
        // follow, and they are flagged at the same indices in flags.
        std::vector<bool> bits(placed.size() + (withStatic ? m_PackInput.m_StaticIslands.size() : 0), false);
        if (withStatic)
        {
            findPackedStaticOverlaps(shapes, m_PackInput.m_StaticIslands, bits);
        }
        else
        {
            findOverlaps(shapes, bits);
        }
        for (std::size_t i = 0; i < bits.size(); ++i)
        {
            if (bits[i])
            {
                flags.at(i) |= ISLAND_FLAG_OVERLAPPING;
            }
        }
    }

    if (checkBox)
    {
        const std::vector<IslandPlacementT>& placements = solution.m_Placements;
        const int count = static_cast<int>(placements.size());
        LoopErrorsT errors;
        // The loop runs in parallel only when the point count of the placed shapes makes that
        // worthwhile. Exceptions may not leave an OpenMP loop, so each is captured and the first
        // is rethrown after it.
        const long long work = pointWork(placed, [](const PolygonArrayT& shape) -> const PolygonArrayT& { return shape; });
#pragma omp parallel for schedule(static) if (worthParallel(work))
        for (int k = 0; k < count; ++k)
        {
            try
            {
                const IslandPlacementT& placement = placements[static_cast<std::size_t>(k)];
                const auto index = static_cast<std::size_t>(placement.m_IslandIndex);
                // An island is outside when its envelope is not inside the box of its own
                // placement, the box it was packed into.
                if (!isInsideBox(placed[index].calcEnvelope(), placement.m_Box))
                {
                    flags[index] |= ISLAND_FLAG_OUTSIDE_TARGET_BOX;
                }
            }
            catch (...)
            {
                errors.capture();
            }
        }
        errors.rethrowFirst();
    }
}

} // namespace nelcore
