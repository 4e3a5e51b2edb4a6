// The operation bodies: what each opcode does once the driver has prepared devices, topology and
// island set.
#include "operation_context.h"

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
    unavailable("UV validation");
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
    // TODO(issue 4): map composite islands to their members once islands can be locked together.
    // TODO(issue 9): show the islands in the "Invalid islands" window when the record asks for it.
    m_Connection.sendInvalidIslands(kind, paramIndex, islands);
}

} // namespace nelcore
