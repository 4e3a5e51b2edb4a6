// The operation bodies: what each opcode does once the driver has prepared devices, topology and
// island set.
#include "operation_context.h"
#include "uv_validator.h"

#include "area_overlap.h"
#include "island_set.h"
#include "island_similarity.h"

#include <nelcore/codes.h>

#include <stdexcept>
#include <string>

namespace nelcore
{

namespace
{

// The version that reportVersion sends along with the device descriptions.
constexpr int versionMajor = 2;
constexpr int versionMinor = 5;
constexpr int versionPatch = 7;

// Always throws, so the bodies that call it never reach a return; the message names the operation.
[[noreturn]] void unavailable(const char* operation)
{
    throw std::runtime_error(std::string(operation) + " is not available in this engine build");
}

} // namespace

int OperationContextT::reportVersion()
{
    m_Connection.sendVersion(versionMajor, versionMinor, versionPatch, m_DeviceDescs);
    return SUCCESS;
}

int OperationContextT::pack()
{
    unavailable("Packing");
}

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
    // One flag per island, in the same order as shapes; findOverlaps sets the flag of each island
    // it finds overlapping.
    std::vector<bool> bits(islands.size(), false);
    findOverlaps(shapes, bits);
    // The flags are rebuilt from zero on each check, so no bit from an earlier call carries over;
    // only the overlap bit is set here.
    m_IslandFlags = std::make_unique<std::vector<int>>(islands.size(), 0);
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
    // The sum is kept in m_LastArea as well as being sent.
    m_LastArea = islandAreaSum(*m_IslandSet);
    m_Connection.sendArea(m_LastArea);
    return SUCCESS;
}

int OperationContextT::validateUvs()
{
    // The validator writes the faces it rejects into *m_InvalidFaces, which is sent once run
    // returns.
    UvValidatorT validator(*m_Topology, *m_IslandSet, *m_InvalidFaces, m_Connection);
    validator.run();
    m_Connection.sendInvalidFaces(*m_InvalidFaces);
    return SUCCESS;
}

int OperationContextT::selectSimilar()
{
    prepareIslands(false);
    m_Connection.sendProgress(SIMILAR_SELECTION, 0, 1, 0, 0);
    std::vector<int> similar;
    IslandSimilarityT(*this, m_PackInput).selectSimilar(similar);
    m_Connection.sendSimilarIslands(similar);
    return SUCCESS;
}

int OperationContextT::alignSimilar()
{
    prepareIslands(false);
    m_Connection.sendProgress(SIMILAR_ALIGNING, 0, 1, 0, 0);
    IslandSimilarityT similarity(*this, m_PackInput);
    // The island flags are dereferenced here, so m_IslandFlags must be set before this body runs.
    similarity.alignSimilar(*m_IslandFlags);
    PackSolutionT& solution = similarity.solution();
    // The island set fills in the solution before its exported records are sent.
    m_IslandSet->fillSolution(solution);
    // TODO(issue 9): show the aligned islands in the "Aligned islands" window when m_RenderResult is set.
    m_Connection.sendPackSolution(*solution.m_pExportedSolutions);
    return SUCCESS;
}

int OperationContextT::getIslandsMetadata()
{
    m_Connection.sendIslandsMetadata(m_Topology->m_IslandMetadata);
    return SUCCESS;
}

int OperationContextT::displayUvs()
{
    unavailable("UV display");
}

void OperationContextT::reportInvalidIslands(int kind, int paramIndex, const std::vector<int>& islands)
{
    // Locked islands are reported as the source islands the caller knows.
    if (m_IslandSet && m_IslandSet->hasLockMap())
    {
        // Each island's source members are appended in turn; without a lock map the islands are
        // sent as given.
        std::vector<int> members;
        for (int island : islands)
        {
            const std::set<int> source = m_IslandSet->memberIslands(island);
            members.insert(members.end(), source.begin(), source.end());
        }
        m_Connection.sendInvalidIslands(kind, paramIndex, members);
    }
    else
    {
        m_Connection.sendInvalidIslands(kind, paramIndex, islands);
    }
    // TODO(issue 9): show the islands in the "Invalid islands" window when the record asks for it.
}

} // namespace nelcore
