/*
 * Maps each opcode of the input record to a NelParams subclass. The subclass fixes three flags for
 * what run prepares before the body, and gives the OperationContextT body that run calls through
 * m_Callback. The OperationContextT constructor calls createOperationParams, so parameters exist
 * before any operation step.
 */
#include "operation_params.h"

#include "operation_context.h"

#include <nelcore/codes.h>

#include <stdexcept>

namespace nelcore
{

// OP_REPORT_VERSION and OP_PACK are the only opcodes with the first flag set. OP_REPORT_VERSION is
// the only one with the second flag cleared.
NelParamsReportVersion::NelParamsReportVersion(const NelOperationInputT& input)
    : NelParams(input, true, false, false, &OperationContextT::reportVersion)
{
}

NelParamsPack::NelParamsPack(const NelOperationInputT& input)
    : NelParams(input, true, true, true, &OperationContextT::pack)
{
}

NelParamsOverlapCheck::NelParamsOverlapCheck(const NelOperationInputT& input)
    : NelParams(input, false, true, true, &OperationContextT::overlapCheck)
{
}

NelParamsMeasureArea::NelParamsMeasureArea(const NelOperationInputT& input)
    : NelParams(input, false, true, true, &OperationContextT::measureArea)
{
}

NelParamsValidateUvs::NelParamsValidateUvs(const NelOperationInputT& input)
    : NelParams(input, false, true, true, &OperationContextT::validateUvs)
{
}

NelParamsSelectSimilar::NelParamsSelectSimilar(const NelOperationInputT& input)
    : NelParams(input, false, true, true, &OperationContextT::selectSimilar)
{
}

NelParamsAlignSimilar::NelParamsAlignSimilar(const NelOperationInputT& input)
    : NelParams(input, false, true, true, &OperationContextT::alignSimilar)
{
}

// The only opcode with the second flag set but not the third; its body reads only the topology.
NelParamsGetIslandsMetadata::NelParamsGetIslandsMetadata(const NelOperationInputT& input)
    : NelParams(input, false, true, false, &OperationContextT::getIslandsMetadata)
{
}

NelParamsDisplayUvs::NelParamsDisplayUvs(const NelOperationInputT& input)
    : NelParams(input, false, true, true, &OperationContextT::displayUvs)
{
}

// An opcode not listed throws a runtime_error out of the OperationContextT constructor. That error
// reaches whoever constructs the NelOperationT, not entry, so it is never turned into a result
// code.
std::unique_ptr<NelParams> createOperationParams(const NelOperationInputT& input)
{
    switch (input.m_Opcode)
    {
    case OP_REPORT_VERSION:
        return std::make_unique<NelParamsReportVersion>(input);
    case OP_PACK:
        return std::make_unique<NelParamsPack>(input);
    case OP_OVERLAP_CHECK:
        return std::make_unique<NelParamsOverlapCheck>(input);
    case OP_MEASURE_AREA:
        return std::make_unique<NelParamsMeasureArea>(input);
    case OP_VALIDATE_UVS:
        return std::make_unique<NelParamsValidateUvs>(input);
    case OP_SELECT_SIMILAR:
        return std::make_unique<NelParamsSelectSimilar>(input);
    case OP_ALIGN_SIMILAR:
        return std::make_unique<NelParamsAlignSimilar>(input);
    case OP_GET_ISLANDS_METADATA:
        return std::make_unique<NelParamsGetIslandsMetadata>(input);
    case OP_DISPLAY_UVS:
        return std::make_unique<NelParamsDisplayUvs>(input);
    default:
        throw std::runtime_error("Invalid opcode provided");
    }
}

} // namespace nelcore
