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
    unavailable("Island metadata");
}

int OperationContextT::displayUvs()
{
    unavailable("UV display");
}

void OperationContextT::reportInvalidIslands(int, int, const std::vector<int>&)
{
    unavailable("Invalid island reporting");
}

} // namespace nelcore
