// The input record of one engine operation.
#pragma once

#include <nelcore/array.h>
#include <nelcore/export.h>
#include <nelcore/uv_data.h>

namespace nelcore
{

class NelMessageT;

// Receives every message of an operation on the operation's message thread. The receiver owns
// the message and releases it with NelMessageT::destroy.
using NelMessageHandlerT = void (*)(void* handlerData, NelMessageT* message);

struct NELCORE_API NelOperationInputT
{
    // Sets every default below.
    NelOperationInputT();

    // Null when the record is valid, else the text of the first failing check. Float checks
    // compare with a lower and an upper bound, so a NaN passes them and an infinity fails.
    const char* validate() const;

    void* m_pMessageHandlerData = nullptr;
    NelMessageHandlerT m_pMessageHandler = nullptr;
    UvDataT m_UvData;
    const char* m_pDeviceId = nullptr;
    int m_Precision = 500;              // scanline step is 1 / m_Precision
    float m_Margin = 0.003f;            // island margin in UV units
    float m_PixelMargin = 0.0f;         // margin in texture pixels; above 0 turns on pixel-margin runs
    float m_PixelPadding = 0.0f;        // padding in pixels between islands and the box border
    int m_PixelMarginTextureSize = 1024;
    int m_PixelMarginMethod = 0;        // 0 adjustment within a time limit, 1 iterative
    bool m_FixedScale = false;
    int m_FixedScaleStrategy = 0;       // 0 to 2
    int m_RotationStep = 90;            // degrees; -1 disables rotation
    bool m_UseFaceRotationStep = false;
    bool m_PreRotationDisable = false;
    int m_HeuristicSearchTime = -1;     // seconds; -1 off, 0 no limit
    int m_HeuristicMaxWaitTime = 0;     // seconds without improvement; 0 off
    int m_PixelMarginAdjustTime = 1;    // seconds
    bool m_AdvancedHeuristic = false;
    float m_AspectRatio = 1.0f;         // texture width over height
    bool m_PackToOthers = false;
    bool m_SplitSelectedFaces = false;
    int m_PackingMode = 0;              // 0 single tile, 1 tiles, 2 groups together, 3 groups to tiles
    int m_GroupingMethod = 0;           // 0 none, 1 by face group id, 2 by similarity
    float m_GroupingCompactness = 0.0f; // 0 to 1
    float m_SimilarityThreshold = 0.0f;
    int m_TileCount = 0;
    int m_TilesInRow = 1;
    int m_LockOverlappingMode = 0;      // 0 off, 1 overlapping or near, 2 equal boxes and areas
    float m_LockDistance = 0.0f;
    bool m_UseFaceLockGroup = false;
    bool m_PreValidate = false;
    bool m_MultiDevice = false;
    bool m_NormalizeIslands = false;
    bool m_UseTargetBox = false;
    FixedArrayT<float, 4> m_TargetBox = {{0.0f, 0.0f, 1.0f, 1.0f}}; // x1, y1, x2, y2: opposite corners
    int m_ThreadCount = 0;              // 0 means the hardware concurrency
    bool m_ReportBenchmark = false;
    bool m_RenderResult = false;
    bool m_RenderInvalidIslands = false;
    bool m_ReportIntermediateSolutions = false;
    int m_TopoAnalysisLevel = 3;        // 0 to 3
    int m_Opcode = -1;                  // NEL_OPCODE
};

} // namespace nelcore
