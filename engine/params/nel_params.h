// The parameters of one operation: the input options every later step reads, some converted into
// the units the packing code works in, plus what the driver needs to know about the opcode: which
// preparation steps to run and which body to call. One subclass per opcode sets those
// (engine/operation/operation_params.h).
#pragma once

#include "engine/geometry/box.h"

#include <nelcore/operation_input.h>

namespace nelcore
{

class DeviceDescT;
class OperationContextT;

class NelParams
{
public:
    // An operation body: runs on the context and returns a NEL_ERRORCODE.
    using CallbackT = int (OperationContextT::*)();

    virtual ~NelParams() = default;

    // Whether the device can serve a pack run with these parameters. A refused device gives false,
    // or, when throwOnRefusal is set, throws OpFailedExceptionT with DEVICE_NOT_SUPPORTED or
    // DEVICE_DOESNT_SUPPORT_GROUPS_TOGETHER.
    bool checkDevice(const DeviceDescT& device, bool throwOnRefusal) const;

    bool m_NeedsDevices;
    bool m_NeedsTopology;
    bool m_NeedsIslandSet;
    CallbackT m_Callback;
    int m_Opcode;
    const char* m_pDeviceId;  // the caller's string, used in place
    float m_AspectRatio;
    bool m_SplitSelectedFaces;
    bool m_NormalizeIslands;
    float m_ScanStep;  // 1 / m_Precision: the scanline step in UV units
    float m_Margin;
    float m_PixelMarginUv;   // the pixel margin in UV units
    float m_PixelPaddingUv;  // the pixel padding in UV units
    int m_PixelMarginMethod;
    int m_PixelMarginAdjustTime;
    bool m_FixedScale;
    int m_FixedScaleStrategy;
    int m_RotationStep;
    bool m_PreRotationDisable;
    bool m_UseFaceRotationStep;
    int m_HeuristicSearchTime;
    int m_HeuristicMaxWaitTime;
    bool m_AdvancedHeuristic;
    bool m_PackToOthers;
    int m_PackingMode;
    int m_TilesInRow;
    int m_GroupingMethod;
    float m_CompactnessWeight1;  // placement cost weights of groups packed together (mode 2)
    float m_CompactnessWeight2;
    float m_SimilarityThreshold;
    int m_LockOverlappingMode;
    float m_LockDistance;
    bool m_UseFaceLockGroup;
    bool m_MultiDevice;
    int m_TileCount;
    bool m_LimitToBox;     // placements must stay inside the packing box
    bool m_AdaptiveScale;  // the pack run searches the island scale
    BoxT m_PackingBox;

protected:
    NelParams(const NelOperationInputT& input, bool needsDevices, bool needsTopology, bool needsIslandSet,
              CallbackT callback);
};

} // namespace nelcore
