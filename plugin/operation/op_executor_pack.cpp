/*
 * Runs Pack. Each object is packed from its aligned snapshot when it has one, else its original,
 * always into the packed snapshot. validate refuses option combinations the engine cannot run,
 * with a text for the user. fillEngineParams then turns the clamped options into the engine's
 * input fields, scaling horizontal extents by the texture's width-over-height ratio. The option
 * queries the input builder asks read the run's options through m_pOptions.
 */
#include "op_executors.h"

#include <nelcore/codes.h>

#include <hostsdk/object.h>

#include <algorithm>
#include <stdexcept>

namespace nelmora
{

namespace
{

// The value of groupingMethod that means grouping by similarity.
constexpr int SIMILARITY_GROUPING = 3;

} // namespace

OpExecutorPackT::OpExecutorPackT(NelModT* modifier) : OpExecutorSolutionApplierT(modifier, nelcore::OP_PACK, -1)
{
}

bool OpExecutorPackT::acceptObject(NelModDataT& record)
{
    // An aligned snapshot wins over the original, so packing after Align Similar packs the aligned
    // UVs.
    if (UvSnapshotT::isValid(record, SNAPSHOT_ALIGNED))
    {
        record.sourceIndex = SNAPSHOT_ALIGNED;
    }
    else if (UvSnapshotT::isValid(record, SNAPSHOT_ORIGINAL))
    {
        record.sourceIndex = SNAPSHOT_ORIGINAL;
    }
    else
    {
        return false;
    }
    record.targetIndex = SNAPSHOT_PACKED;
    return true;
}

int OpExecutorPackT::channelsChanged() const
{
    return TEXMAP_CHANNEL;
}

bool OpExecutorPackT::usesGrouping() const
{
    // Grouping by similarity leaves this false even in groups mode; only the other grouping
    // methods count.
    return m_pOptions->isGroupsMode() && m_pOptions->groupingMethod != SIMILARITY_GROUPING;
}

bool OpExecutorPackT::selectedOnly() const
{
    return m_pOptions->isSelectedOnly();
}

bool OpExecutorPackT::packToOthers() const
{
    return m_pOptions->isPackToOthersEnabled();
}

bool OpExecutorPackT::lockByMaterialId() const
{
    return m_pOptions->lockIslandsByMaterialId;
}

bool OpExecutorPackT::heuristicEnabled() const
{
    return m_pOptions->isHeuristicEnabled();
}

bool OpExecutorPackT::needs3dData() const
{
    return m_pOptions->isNormalizeEnabled();
}

void OpExecutorPackT::validate()
{
    const PackerOptionsT& o = *m_pOptions;
    // Called only for its exception: a deviceIndex naming no device stops the run before any other
    // check.
    selectedDeviceId();
    o.checkPackToOthers(true);
    // The three similarity checks run in this order, so the user sees the first conflict that
    // applies.
    if (o.isGroupsMode() && o.groupingMethod == SIMILARITY_GROUPING)
    {
        if (packToOthers())
        {
            throw std::runtime_error("'Pack To Others' is not supported with grouping by similarity");
        }
        if (!o.rotationEnable)
        {
            throw std::runtime_error("Island rotations must be enabled in order to group by similarity");
        }
        if (o.prerotDisable)
        {
            throw std::runtime_error("'Pre-Rotation Disable' option must be off in order to group by similarity");
        }
    }
    o.checkPackingBox();
    // The aspect ratio is width over height: a size that is not positive would send inf or NaN
    // UVs to the engine and back into the object.
    if (o.textureWidth <= 0 || o.textureHeight <= 0)
    {
        throw std::runtime_error("Texture width and height must be greater than 0");
    }
    o.checkPixelPaddingRoom();
}

void OpExecutorPackT::fillEngineParams()
{
    const PackerOptionsT& o = *m_pOptions;
    nelcore::NelOperationInputT& in = m_Input;
    // validate has already refused a width or height that is not positive, so a is finite and
    // positive. For example, 2048 by 1024 gives a = 2.0.
    const float a = static_cast<float>(o.textureWidth) / static_cast<float>(o.textureHeight);
    m_AspectRatio = a;

    in.m_Margin = o.margin;
    in.m_Precision = o.precision;
    in.m_PreRotationDisable = o.prerotDisable;
    // -1 tells the engine rotation is off; the stored step is then ignored.
    in.m_RotationStep = o.rotationEnable ? o.rotationStep : -1;
    in.m_FixedScale = o.isFixedScaleEnabled();
    if (in.m_FixedScale)
    {
        in.m_FixedScaleStrategy = o.fixedScaleStrategy;
    }
    in.m_NormalizeIslands = o.isNormalizeEnabled();
    in.m_PackingMode = o.packingMode;
    // Options that do not apply send neutral values: 0 tiles, and 1 tile per row.
    in.m_TileCount = o.usesTileCount() ? o.tileCount : 0;
    in.m_TilesInRow = o.usesTilesInRow() ? o.effectiveTilesInRow() : 1;
    in.m_PackToOthers = packToOthers();
    in.m_SplitSelectedFaces = in.m_PackToOthers;
    if (o.usesSimilarityThreshold())
    {
        in.m_SimilarityThreshold = o.similarityThreshold;
    }
    if (o.isPixelMarginEnabled())
    {
        in.m_PixelMargin = static_cast<float>(o.pixelMargin);
        in.m_PixelPadding = static_cast<float>(o.pixelPadding);
        // The box spans 1 unit in v, so the texture height is the pixel count across one UV unit.
        in.m_PixelMarginTextureSize = o.textureHeight;
        in.m_PixelMarginMethod = o.pixelMarginMethod;
        in.m_PixelMarginAdjustTime = o.pixelMarginAdjustTime;
    }
    if (o.isGroupsMode())
    {
        // The engine's grouping codes: 2 for similarity, 1 for any other group method, 0 when not
        // in groups mode.
        in.m_GroupingMethod = o.groupingMethod == SIMILARITY_GROUPING ? 2 : 1;
        if (o.usesGroupingCompactness())
        {
            in.m_GroupingCompactness = o.groupingCompactness;
        }
    }
    else
    {
        in.m_GroupingMethod = 0;
    }
    in.m_LockOverlappingMode = o.lockOverlappingMode;
    if (o.usesLockDistance())
    {
        in.m_LockDistance = o.lockDistance;
    }
    in.m_UseFaceLockGroup = lockByMaterialId();
    if (heuristicEnabled())
    {
        // A negative stored search time is sent as 0 while the heuristic is on; -1 is kept for the
        // heuristic being off.
        in.m_HeuristicSearchTime = std::max(0, o.heuristicSearchTime);
        in.m_HeuristicMaxWaitTime = o.heuristicMaxWaitTime;
        in.m_AdvancedHeuristic = o.advancedHeuristic;
    }
    else
    {
        in.m_HeuristicSearchTime = -1;
        in.m_HeuristicMaxWaitTime = 0;
        in.m_AdvancedHeuristic = false;
    }
    // With the UV map adjusted to the texture the UVs are packed as they are into a box a times
    // as wide; otherwise the engine measures u multiplied by a.
    if (!o.adjustUvMapToTexture)
    {
        in.m_AspectRatio = a;
    }
    in.m_UseTargetBox = true;
    // Only the x corners are scaled. With a = 2.0, a stored box from (0, 0) to (1, 1) becomes (0,
    // 0) to (2, 1).
    in.m_TargetBox = {{a * o.packingBoxCornerX1, o.packingBoxCornerY1, a * o.packingBoxCornerX2, o.packingBoxCornerY2}};
}

} // namespace nelmora
