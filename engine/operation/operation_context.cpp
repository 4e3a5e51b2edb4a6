#include "operation_context.h"

#include "engine/topology/topology_processor.h"
#include "input_check.h"
#include "operation_params.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <boost/thread/thread.hpp>
#include <omp.h>

#include <new>
#include <stdexcept>
#include <string>

namespace nelcore
{

OperationContextT::OperationContextT(const NelOperationInputT& input)
    : m_Settings(input, boost::thread::hardware_concurrency()), m_Params(createOperationParams(input)),
      m_pInput(&input), m_Connection(input.m_pMessageHandlerData, input.m_pMessageHandler),
      m_PackInput(*this), m_WindowFactory(std::make_shared<WindowFactoryT>()), m_LastArea(-1.0),
      m_TopologyOptions(input)
{
}

OperationContextT::~OperationContextT()
{
    m_Renderer.reset();
}

std::unique_ptr<RendererT> OperationContextT::makeRenderer(const char* viewName, const BoxT& box) const
{
    return m_WindowFactory->makeRenderer(viewName, *m_Params, *m_Topology, box);
}

int OperationContextT::run()
{
    int result = GENERAL_ERROR;
    try
    {
        omp_set_num_threads(static_cast<int>(m_Settings.m_ThreadCount));
        m_Connection.sendProgress(INITIALIZATION, 0, 1, 0, 0);
        // A caller may skip validate: an option out of range must not reach the body that reads it
        // (an adjustment time of 0 never ends the pixel margin search). The target box is judged
        // with the mesh data, by what can be packed into it.
        if (const char* optionFailure = optionRangeFailure(*m_pInput))
        {
            throw std::runtime_error(optionFailure);
        }
        if (m_Params->m_NeedsDevices)
        {
            m_DeviceDescs = enumerateDevices(cudaRuntime());
        }
        if (m_Params->m_NeedsTopology)
        {
            if (m_pInput->m_UvData.m_FaceCount == 0)
            {
                throw OpFailedExceptionT(NO_UVS);
            }
            // The record comes from outside: nothing reads its arrays before they are known sound.
            if (const char* failure = checkOperationData(*m_pInput))
            {
                throw std::runtime_error(failure);
            }
            analyseTopology();
        }
        if (m_Params->m_NeedsIslandSet)
        {
            makeIslandSet();
            m_InvalidIslands = std::make_unique<std::vector<int>>();
            const bool validateFaces = m_Params->m_Opcode == OP_VALIDATE_UVS || m_pInput->m_PreValidate;
            if (validateFaces)
            {
                m_InvalidFaces = std::make_unique<std::set<int>>();
            }
            processTopology(validateFaces);
            if (!m_InvalidIslands->empty())
            {
                reportInvalidIslands(INVALID_TOPOLOGY, 0, *m_InvalidIslands);
                throwInvalidIslands();
            }
        }
        result = (this->*(m_Params->m_Callback))();
    }
    catch (const OpCancelledExceptionT&)
    {
        result = CANCELLED;
    }
    catch (const InvalidIslandsErrorT&)
    {
        result = INVALID_ISLANDS;
    }
    catch (const OpFailedExceptionT& failure)
    {
        result = failure.code();
    }
    catch (...)
    {
        result = GENERAL_ERROR;
        keepFailureText();
    }

    try
    {
        m_Connection.sendProgress(DONE, 0, 1, 0, 0);
        m_Connection.stop();
    }
    catch (...)
    {
        // The text stays that of the failure that ended the operation first.
        if (result != GENERAL_ERROR)
        {
            keepFailureText();
        }
        result = GENERAL_ERROR;
    }
    return result;
}

void OperationContextT::keepFailureText() noexcept
{
    const char* text = nullptr;
    try
    {
        throw;
    }
    catch (const std::runtime_error& failure)
    {
        text = failure.what();
    }
    catch (const std::bad_alloc&)
    {
        text = "out of memory";
    }
    catch (...)
    {
        return;
    }
    try
    {
        m_FailureText = text;
    }
    catch (...)
    {
        // No memory for the copy: the failure goes without its text.
        m_FailureText.clear();
    }
}

void OperationContextT::analyseTopology()
{
    m_Topology = std::make_unique<TopologyAnalysisT>(*m_Params, m_pInput->m_UvData, m_TopologyOptions);
    m_Connection.sendIslands(m_Topology->m_MovableIslandCount, m_Topology->m_IslandFaces);
    // Only the first disagreeing parameter is reported: group, then rotation step, then lock group.
    for (int paramIndex = 0; paramIndex < 3; ++paramIndex)
    {
        const std::vector<int>& inconsistent = m_TopologyOptions.m_InconsistentIslands[static_cast<std::size_t>(paramIndex)];
        if (!inconsistent.empty())
        {
            reportInvalidIslands(INCONSISTENT_PARAMETER, paramIndex, inconsistent);
            throwInvalidIslands();
        }
    }
}

void OperationContextT::makeIslandSet() { m_IslandSet = std::make_unique<IslandSetT>(*m_Params); }

void OperationContextT::processTopology(bool validateFaces)
{
    TopologyProcessorT processor(m_CancelFlag, *m_Topology, m_Connection, m_pInput->m_TopoAnalysisLevel,
                                 validateFaces);
    processor.run(*m_IslandSet, *m_InvalidIslands, m_InvalidFaces.get());
}

} // namespace nelcore
