// The operation bodies: what each opcode does once the driver has prepared devices, topology and
// island set.
#include "operation_context.h"
#include "engine/topology/uv_validator.h"

#include "area_overlap.h"
#include "engine/islands/island_set.h"
#include "engine/islands/island_similarity.h"
#include "engine/pack/pack_run.h"
#include "engine/pack/pack_solution.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <stdexcept>
#include <utility>

namespace nelcore
{

namespace
{

// The version reportVersion sends, together with the devices run enumerated for this opcode.
constexpr int versionMajor = 2;
constexpr int versionMinor = 5;
constexpr int versionPatch = 7;

} // namespace

// Sends the version and m_DeviceDescs, which stays empty unless run enumerated devices because the
// parameters asked for them.
int OperationContextT::reportVersion()
{
    m_Connection.sendVersion(versionMajor, versionMinor, versionPatch, toNelDeviceDescs(m_DeviceDescs));
    return SUCCESS;
}

// Pack body: returns SUCCESS for a finished layout, NO_SPACE for one that does not fit everything,
// and throws for any other pack status, which run turns into GENERAL_ERROR with the text "Packing
// failed".
int OperationContextT::pack()
{
    // With no movable island there is nothing to pack, so NO_SELECTED_UVS returns before any
    // island is changed.
    if (m_IslandSet->movableCount() == 0)
    {
        return NO_SELECTED_UVS;
    }
    // run made m_InvalidFaces because m_PreValidate is set. Any invalid face is sent and ends the
    // operation with PRE_VALIDATION_FAILED before any island is scaled.
    if (m_pInput->m_PreValidate)
    {
        UvValidatorT validator(*m_Topology, *m_IslandSet, *m_InvalidFaces, m_Connection);
        validator.run();
        if (!m_InvalidFaces->empty())
        {
            m_Connection.sendInvalidFaces(*m_InvalidFaces);
            throw OpFailedExceptionT(PRE_VALIDATION_FAILED);
        }
    }
    // The same flag is read again after the pack: islands locked together here must have their
    // flags split back per source island by splitFlags.
    const bool locked = m_Params->m_LockOverlappingMode != 0 || m_Params->m_UseFaceLockGroup;
    if (locked)
    {
        m_IslandSet->lockOverlapping(&m_CancelFlag);
    }
    if (m_Params->m_NormalizeIslands)
    {
        m_IslandSet->normalizeScales();
    }
    // Scaling comes before prepareIslands, which builds the pack input from the island set as it
    // is at that moment. Small units get the margin only when marginInIslandUnits says it is
    // measured in island units; otherwise they get 0.
    m_IslandSet->scaleDownLargeUvUnits(kLargestPackedUvArea);
    m_IslandSet->scaleUpSmallUvUnits(PackInputT::marginInIslandUnits(*m_Params) ? m_Params->m_Margin : 0.0);
    prepareIslands(true);

    int status = PackSolutionT::STATUS_FAILED;
    PackSolutionT solution;
    {
        // The run and its packer threads end here, before the result window may hold the
        // operation for as long as the user looks at it.
        PackRunT run(*this, m_PackInput);
        status = run.run();
        // The solution is moved out so that it outlives the run and its threads.
        solution = std::move(run.m_Solution);
    }
    // A NO_SPACE layout is still flagged, rendered and sent like a finished one; only the returned
    // code differs.
    if (status != PackSolutionT::STATUS_DONE && status != PackSolutionT::STATUS_NO_SPACE)
    {
        throw std::runtime_error("Packing failed");
    }

    // Flags overlaps and islands outside their box in m_IslandFlags, which prepareIslands sized to
    // the pack input.
    flagPackedIslands(solution, true, true);
    if (locked)
    {
        m_IslandSet->splitFlags(*m_IslandFlags);
    }
    if (m_Settings.m_RenderResult)
    {
        m_Connection.sendProgress(RENDER_PRESENTATION, 0, 1, 0, 0);
        // wait is true: the call returns only once the user has closed the "Result" window.
        renderSolution("Result", solution, m_IslandFlags.get(), true);
    }
    m_Connection.sendIslandFlags(*m_IslandFlags);
    return status == PackSolutionT::STATUS_DONE ? SUCCESS : NO_SPACE;
}

// Flags islands that overlap in their current positions, with no pack input built, and sends the
// flags.
int OperationContextT::overlapCheck()
{
    m_Connection.sendProgress(OVERLAP_CHECK, 0, 1, 0, 0);
    std::vector<IslandT>& islands = m_IslandSet->islands();
    std::vector<PolygonArrayT*> shapes;
    shapes.reserve(islands.size());
    for (IslandT& island : islands)
    {
        shapes.push_back(&island.m_Polygons);
    }
    // findOverlaps sets bits[i] for island i. The flag vector is then replaced by one zero per
    // island, which drops any earlier flags.
    std::vector<bool> bits(islands.size(), false);
    findOverlaps(shapes, bits);
    m_IslandFlags = makeFlagVector(islands.size(), 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
    {
        if (bits[i])
        {
            (*m_IslandFlags)[i] |= ISLAND_FLAG_OVERLAPPING;
        }
    }
    m_Connection.sendIslandFlags(*m_IslandFlags);
    return SUCCESS;
}

int OperationContextT::measureArea()
{
    m_Connection.sendProgress(AREA_MEASUREMENT, 0, 1, 0, 0);
    // Kept in m_LastArea as well, so that displayUvs can show it in its window.
    m_LastArea = islandAreaSum(*m_IslandSet);
    m_Connection.sendArea(m_LastArea);
    return SUCCESS;
}

// Unlike pack's pre-validation, this sends the invalid faces and still returns SUCCESS when some
// are found. run made m_InvalidFaces because the opcode is OP_VALIDATE_UVS.
int OperationContextT::validateUvs()
{
    UvValidatorT validator(*m_Topology, *m_IslandSet, *m_InvalidFaces, m_Connection);
    validator.run();
    m_Connection.sendInvalidFaces(*m_InvalidFaces);
    return SUCCESS;
}

int OperationContextT::selectSimilar()
{
    // Builds the pack input without island order and groups. IslandSimilarityT reads it through
    // m_PackInput, and the indices of the similar islands are sent.
    prepareIslands(false);
    m_Connection.sendProgress(SIMILAR_SELECTION, 0, 1, 0, 0);
    std::vector<int> similar;
    IslandSimilarityT(*m_Params, m_CancelFlag, m_PackInput).selectSimilar(similar);
    m_Connection.sendSimilarIslands(similar);
    return SUCCESS;
}

int OperationContextT::alignSimilar()
{
    prepareIslands(false);
    m_Connection.sendProgress(SIMILAR_ALIGNING, 0, 1, 0, 0);
    IslandSimilarityT similarity(*m_Params, m_CancelFlag, m_PackInput);
    // Writes into m_IslandFlags, which prepareIslands has just sized. fillSolution then turns the
    // placements into the records that are rendered and sent.
    similarity.alignSimilar(*m_IslandFlags);
    PackSolutionT& solution = similarity.solution();
    m_IslandSet->fillSolution(solution);
    if (m_Settings.m_RenderResult)
    {
        const BoxT box = outerRingBounds(*m_IslandSet);
        m_Connection.sendProgress(RENDER_PRESENTATION, 0, 1, 0, 0);
        const std::unique_ptr<RendererT> window = makeRenderer("Aligned islands", box);
        // A local window with no close callback, unlike the one renderSolution keeps: closing it
        // ends the wait but cancels nothing.
        window->showSolution(true, 0, *solution.m_pExportedSolutions, -1.0, m_IslandFlags.get(), true);
    }
    m_Connection.sendPackSolution(*solution.m_pExportedSolutions);
    return SUCCESS;
}

int OperationContextT::getIslandsMetadata()
{
    // Reads only the topology; this opcode makes no island set.
    m_Connection.sendIslandsMetadata(m_Topology->m_IslandMetadata);
    return SUCCESS;
}

int OperationContextT::displayUvs()
{
    // The area comes first because the window below shows m_LastArea. A failing step's code is
    // returned before the later steps run.
    const int areaResult = measureArea();
    if (areaResult != SUCCESS)
    {
        return areaResult;
    }
    const int overlapResult = overlapCheck();
    if (overlapResult != SUCCESS)
    {
        return overlapResult;
    }
    if (m_Settings.m_RenderResult)
    {
        const BoxT box = outerRingBounds(*m_IslandSet);
        PackSolutionT solution;
        // One entry per island, filled from the island set, so the window shows the map as it is,
        // with the measured area and the overlap flags.
        solution.resetToIdentity(m_IslandSet->islands().size());
        m_IslandSet->fillSolution(solution);
        m_Connection.sendProgress(RENDER_PRESENTATION, 0, 1, 0, 0);
        const std::unique_ptr<RendererT> window = makeRenderer("Map display", box);
        window->showSolution(true, 0, *solution.m_pExportedSolutions, m_LastArea, m_IslandFlags.get(), false);
    }
    return SUCCESS;
}

// Example: if the lock map joins source islands 3 and 5 into island 2, the input {2} is reported
// as {3, 5}.
void OperationContextT::reportInvalidIslands(int kind, int paramIndex, const std::vector<int>& islands)
{
    // Locked islands are reported as the source islands the caller knows.
    std::vector<int> members;
    const std::vector<int>* reported = &islands;
    // m_IslandSet is still null when topology analysis rejects islands before makeIslandSet, so
    // the ids are then sent as given.
    if (m_IslandSet && m_IslandSet->hasLockMap())
    {
        for (int island : islands)
        {
            const std::set<int> source = m_IslandSet->memberIslands(island);
            members.insert(members.end(), source.begin(), source.end());
        }
        reported = &members;
    }
    m_Connection.sendInvalidIslands(kind, paramIndex, *reported);
    // The topology is required because makeRenderer draws over it.
    if (m_pInput->m_RenderInvalidIslands && m_Topology)
    {
        m_Connection.sendProgress(RENDER_PRESENTATION, 0, 1, 0, 0);
        // A window of this call only: its closing ends the wait and cancels nothing.
        const std::unique_ptr<RendererT> window = makeRenderer("Invalid islands", uvPointBounds(*m_Topology));
        window->showInvalidIslands(true, kind, paramIndex, *reported);
    }
}

} // namespace nelcore
