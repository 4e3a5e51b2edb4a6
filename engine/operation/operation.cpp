/*
 * Wraps an OperationContextT, built from the input record when the operation is made, and forwards
 * running, cancelling and the failure text to it.
 */
#include <nelcore/codes.h>
#include <nelcore/operation.h>

#include "operation_context.h"

namespace nelcore
{

NelOperationT::NelOperationT(const NelOperationInputT& input) : m_pContext(std::make_unique<OperationContextT>(input))
{
}

NelOperationT::~NelOperationT() = default;

int NelOperationT::entry()
{
    try
    {
        return m_pContext->run();
    }
    catch (...)
    {
        // No exception leaves entry: anything run lets through becomes GENERAL_ERROR.
        return GENERAL_ERROR;
    }
}

const char* NelOperationT::failureText() const
{
    return m_pContext->failureText().c_str();
}

void NelOperationT::cancel()
{
    m_pContext->cancel();
}

} // namespace nelcore
