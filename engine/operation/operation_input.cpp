/*
 * Validates an input record before it is run, in a fixed order: option ranges, message handler,
 * target box, a device id for packing, then the structure of the UV mesh.
 */
#include <nelcore/codes.h>
#include <nelcore/operation_input.h>

#include "input_check.h"

namespace nelcore
{

NelOperationInputT::NelOperationInputT() = default;

const char* NelOperationInputT::validate() const
{
    if (const char* failure = optionRangeFailure(*this))
        return failure;
    if (m_pMessageHandler == nullptr)
        return "Invalid value: m_pMessageHandler";
    if (const char* failure = targetBoxFailure(*this))
        return failure;
    if (m_Opcode == OP_PACK && m_pDeviceId == nullptr)
        return "Invalid value: m_pDeviceId";
    return validateUvData(m_UvData);
}

} // namespace nelcore
