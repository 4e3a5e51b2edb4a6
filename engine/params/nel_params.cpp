/*
 * Builds one operation's packing parameters from its input. It derives the scan step, the pixel
 * margins in UV units, the grouping weights and the packing box, and settles whether packing is
 * limited to a box. It also checks a device against the packing mode.
 */
#include "nel_params.h"

#include "engine/core/constants.h"
#include "engine/devices/device_desc.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <algorithm>

namespace nelcore
{

namespace
{

BoxT packingBox(const NelOperationInputT& input)
{
    // Without a target box, packing uses the unit square.
    if (!input.m_UseTargetBox)
    {
        return BoxT{0.0, 0.0, 1.0, 1.0};
    }
    const FixedArrayT<float, 4>& corners = input.m_TargetBox;
    // Corners may come in any order: (0.8, 0.2, 0.1, 0.9) gives the box (0.1, 0.2, 0.8, 0.9).
    return BoxT{static_cast<double>(std::min(corners[0], corners[2])),
                static_cast<double>(std::min(corners[1], corners[3])),
                static_cast<double>(std::max(corners[0], corners[2])),
                static_cast<double>(std::max(corners[1], corners[3]))};
}

} // namespace

// The scan step is 1 / precision, so a precision of 500 gives 0.002. Pixel values become UV by
// dividing by the texture size, so 4 over 1024 gives about 0.0039.
NelParams::NelParams(const NelOperationInputT& input, bool needsDevices, bool needsTopology, bool needsIslandSet,
                     CallbackT callback)
    : m_NeedsDevices(needsDevices), m_NeedsTopology(needsTopology), m_NeedsIslandSet(needsIslandSet),
      m_Callback(callback), m_Opcode(input.m_Opcode), m_pDeviceId(input.m_pDeviceId),
      m_AspectRatio(input.m_AspectRatio), m_SplitSelectedFaces(input.m_SplitSelectedFaces),
      m_NormalizeIslands(input.m_NormalizeIslands),
      m_ScanStep(static_cast<float>(1.0 / static_cast<double>(input.m_Precision))), m_Margin(input.m_Margin),
      m_PixelMarginUv(input.m_PixelMargin / static_cast<float>(input.m_PixelMarginTextureSize)),
      m_PixelPaddingUv(input.m_PixelPadding / static_cast<float>(input.m_PixelMarginTextureSize)),
      m_PixelMarginMethod(input.m_PixelMarginMethod), m_PixelMarginAdjustTime(input.m_PixelMarginAdjustTime),
      m_FixedScale(input.m_FixedScale), m_FixedScaleStrategy(input.m_FixedScaleStrategy),
      m_RotationStep(input.m_RotationStep), m_PreRotationDisable(input.m_PreRotationDisable),
      m_UseFaceRotationStep(input.m_UseFaceRotationStep), m_HeuristicSearchTime(input.m_HeuristicSearchTime),
      m_HeuristicMaxWaitTime(input.m_HeuristicMaxWaitTime), m_AdvancedHeuristic(input.m_AdvancedHeuristic),
      m_PackToOthers(input.m_PackToOthers), m_PackingMode(input.m_PackingMode), m_TilesInRow(input.m_TilesInRow),
      m_GroupingMethod(input.m_GroupingMethod), m_CompactnessWeight1(0.0f), m_CompactnessWeight2(0.0f),
      m_SimilarityThreshold(input.m_SimilarityThreshold), m_LockOverlappingMode(input.m_LockOverlappingMode),
      m_LockDistance(input.m_LockDistance), m_UseFaceLockGroup(input.m_UseFaceLockGroup),
      m_MultiDevice(input.m_MultiDevice), m_TileCount(input.m_TileCount), m_LimitToBox(false),
      m_AdaptiveScale(false), m_PackingBox(packingBox(input))
{
    // The first weight runs from 1 at compactness 0 to 4000000 at compactness 1.
    if (m_PackingMode == PACKING_MODE_GROUPS_TOGETHER)
    {
        // The second weight keeps the form of the first, so a non-finite compactness shows in both.
        m_CompactnessWeight1 = 1.0f + 3999999.0f * input.m_GroupingCompactness;
        m_CompactnessWeight2 = 100.0f + 0.0f * input.m_GroupingCompactness;
    }

    // Adaptive scale starts from packing to others and is forced on by several tiles, or by a
    // pixel margin in groups or iterative mode without fixed scale.
    m_AdaptiveScale = m_PackToOthers;
    if (m_PackingMode == PACKING_MODE_TILES && m_TileCount != 1)
    {
        m_AdaptiveScale = true;
    }
    if (m_PixelMarginUv > 0.0f &&
        (m_PackingMode == PACKING_MODE_GROUPS_TOGETHER || m_PixelMarginMethod == PIXEL_MARGIN_METHOD_ITERATIVE) &&
        !m_FixedScale)
    {
        m_AdaptiveScale = true;
    }
    // Fixed scale always turns adaptive scale off.
    if (m_FixedScale)
    {
        m_AdaptiveScale = false;
    }
    // Either fixed or adaptive scale limits packing to the box.
    m_LimitToBox = m_FixedScale || m_AdaptiveScale;
}

bool NelParams::checkDevice(const DeviceDescT& device, bool throwOnRefusal) const
{
    // A device passes when it is supported and, in groups mode, also supports groups together.
    if (device.supported() && (m_PackingMode != PACKING_MODE_GROUPS_TOGETHER || device.supportsGroupsTogether()))
    {
        return true;
    }
    if (!throwOnRefusal)
    {
        return false;
    }
    // The code names which check failed.
    throw OpFailedExceptionT(device.supported() ? DEVICE_DOESNT_SUPPORT_GROUPS_TOGETHER : DEVICE_NOT_SUPPORTED);
}

} // namespace nelcore
