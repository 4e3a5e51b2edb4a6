/*
 * Checks an operation input field by field. It returns the message naming the first field out of
 * range or, when every field passes, whatever validateUvData returns for the UV data. The checks
 * run in a fixed order, so an input with several bad fields reports only the first.
 */
#include <nelcore/codes.h>
#include <nelcore/operation_input.h>

#include "input_check.h"

#include <cfloat>
#include <cmath>

namespace nelcore
{

NelOperationInputT::NelOperationInputT() = default;

namespace
{

// Written as two comparisons on purpose: a NaN passes, an infinity fails.
bool outsideFiniteRange(float value)
{
    return value < 0.0f || value > FLT_MAX;
}

// The cast moves every negative value above any small limit, so one comparison rejects both
// negatives and values past the limit: -1 becomes the largest unsigned value and fails.
bool aboveUnsigned(int value, unsigned limit)
{
    return static_cast<unsigned>(value) > limit;
}

} // namespace

const char* NelOperationInputT::validate() const
{
    if (m_Precision < 1)
        return "Invalid value: m_Precision";
    if (outsideFiniteRange(m_Margin))
        return "Invalid value: m_Margin";
    if (outsideFiniteRange(m_PixelMargin))
        return "Invalid value: m_PixelMargin";
    if (outsideFiniteRange(m_PixelPadding))
        return "Invalid value: m_PixelPadding";
    if (m_PixelMarginTextureSize < 64)
        return "Invalid value: m_PixelMarginTextureSize";
    if (m_RotationStep < -1)
        return "Invalid value: m_RotationStep";
    if (m_HeuristicSearchTime < -1)
        return "Invalid value: m_HeuristicSearchTime";
    if (m_HeuristicMaxWaitTime < 0)
        return "Invalid value: m_HeuristicMaxWaitTime";
    if (m_PixelMarginAdjustTime < 1)
        return "Invalid value: m_PixelMarginAdjustTime";
    // Both ends are inclusive, so 0 and 1 pass; a NaN fails neither comparison and passes too.
    if (m_GroupingCompactness < 0.0f || m_GroupingCompactness > 1.0f)
        return "Invalid value: m_GroupingCompactness";
    if (outsideFiniteRange(m_SimilarityThreshold))
        return "Invalid value: m_SimilarityThreshold";
    if (m_TileCount < 0)
        return "Invalid value: m_TileCount";
    if (m_TilesInRow < 1)
        return "Invalid value: m_TilesInRow";
    if (outsideFiniteRange(m_LockDistance))
        return "Invalid value: m_LockDistance";
    if (m_ThreadCount < 0)
        return "Invalid value: m_ThreadCount";
    if (aboveUnsigned(m_Opcode, 8))
        return "Invalid value: m_Opcode";
    if (aboveUnsigned(m_PixelMarginMethod, 1))
        return "Invalid value: m_PixelMarginMethod";
    if (aboveUnsigned(m_FixedScaleStrategy, 2))
        return "Invalid value: m_FixedScaleStrategy";
    if (aboveUnsigned(m_PackingMode, 3))
        return "Invalid value: m_PackingMode";
    if (aboveUnsigned(m_GroupingMethod, 2))
        return "Invalid value: m_GroupingMethod";
    if (aboveUnsigned(m_LockOverlappingMode, 2))
        return "Invalid value: m_LockOverlappingMode";
    if (aboveUnsigned(m_TopoAnalysisLevel, 3))
        return "Invalid value: m_TopoAnalysisLevel";
    if (m_pMessageHandler == nullptr)
        return "Invalid value: m_pMessageHandler";
    // The box is checked only when it is used. fabs makes the order of the corners irrelevant, so
    // a box spanning 1 to 0.96 is rejected for a side of 0.04.
    if (m_UseTargetBox)
    {
        const float width = m_TargetBox[0] - m_TargetBox[2];
        const float height = m_TargetBox[1] - m_TargetBox[3];
        if (static_cast<double>(std::fabs(width)) < 0.05 || static_cast<double>(std::fabs(height)) < 0.05)
        {
            return "Both sides of the Target Box should not be smaller than 0.05";
        }
    }
    // Only packing needs a device id; every other opcode may leave it null.
    if (m_Opcode == OP_PACK && m_pDeviceId == nullptr)
        return "Invalid value: m_pDeviceId";
    // Runs last, so a bad field is reported before any problem in the UV data.
    return validateUvData(m_UvData);
}

} // namespace nelcore
