// The operation bodies: what each opcode does once the driver has prepared devices, topology and
// island set.
#include "operation_context.h"
#include "uv_validator.h"

#include <nelcore/codes.h>

#include <stdexcept>
#include <string>

namespace nelcore
{

namespace
{

constexpr int versionMajor = 2;
constexpr int versionMinor = 5;
constexpr int versionPatch = 7;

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
    unavailable("The overlap check");
}

int OperationContextT::measureArea()
{
    unavailable("Area measurement");
}

int OperationContextT::validateUvs()
{
    UvValidatorT validator(*m_Topology, *m_IslandSet, *m_InvalidFaces, m_Connection);
    validator.run();
    m_Connection.sendInvalidFaces(*m_InvalidFaces);
    return SUCCESS;
}

int OperationContextT::selectSimilar()
{
    unavailable("Similar island selection");
}

int OperationContextT::alignSimilar()
{
    unavailable("Similar island alignment");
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
