/*
 * Places the islands of one pack task into the current box or tile, one island at a time, and
 * keeps the penalty box that bounds what is placed plus the rasters the device searches against.
 * Each step first switches variants for the request through prepareRequest. It then resets the
 * layout if an earlier step left it dirty, packs either a queue (a single box or a grid of tiles)
 * or each group as a cluster, and writes the placed islands to the solution. packQueue drives
 * every placement: findBestPlacement asks the device, and placeIsland records the result and grows
 * the rasters.
 */
#include "engine/pack/task_packer.h"

#include "engine/core/constants.h"
#include "engine/devices/device_desc.h"
#include "engine/params/nel_params.h"
#include "engine/pack/fit_bound.h"
#include "engine/pack/pack_context.h"
#include "engine/pack/task_packer_host.h"
#include "engine/core/parallel_work.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace nelcore
{

namespace
{

// Values of the fixed-scale strategy parameter. Any other value leaves the penalty box empty in
// computeScale, and packQueue then sizes it by the working box's aspect.
constexpr int STRATEGY_BOTTOM_TOP = 0;
constexpr int STRATEGY_LEFT_RIGHT = 1;
// Per queue position, the probability that shuffleQueue swaps an island with the one after it.
constexpr double kShuffleTakeSecond = 0.3;
// A random group weight is this base raised to a power in [-1, 1], so it lies between 0.2 and 5.
constexpr double kGroupWeightBase = 5.0;

} // namespace

TaskIslandT::TaskIslandT(PackIslandT& source) : m_pSource(&source)
{
    m_Placement.m_IslandIndex = source.m_Metadata.m_IslandIndex;
    // A NaN location marks an island that has no placement yet.
    m_Placement.m_LocationX = std::numeric_limits<double>::quiet_NaN();
    m_Placement.m_LocationY = std::numeric_limits<double>::quiet_NaN();
}

TaskPackerHostT::TaskPackerHostT(PackContextT& context, const DeviceDescT& device)
    : m_Context(context), m_Device(device), m_HeuristicOptions(&context.params())
{
}

TaskPackerT::TaskPackerT(TaskPackerHostT& host, PackTaskT& task)
    : m_pHost(&host), m_pTask(&task), m_pParams(&host.m_Context.params()),
      m_OthersRaster(m_pParams->m_ScanStep), m_UsedBox(task.m_Box), m_TaskIslandCount(task.m_IslandCount),
      m_TransposedOthers(m_pParams->m_ScanStep), m_ClusterRaster(m_pParams->m_ScanStep),
      m_TransposedCluster(m_pParams->m_ScanStep), m_EarlierClusters(m_pParams->m_ScanStep)
{
    // Islands, queue and groups are built before the device is made. setTargetBox ends by calling
    // the device, so it must wait for the null check below.
    task.prepareIslands(*this);
    m_pDevice = host.m_Device.createDevice(*this);
    if (!m_pDevice)
    {
        throw std::runtime_error("Device creation failed");
    }
    setTargetBox();
}

TaskPackerT::~TaskPackerT()
{
    // The variants are released before the totals go to the host, which outlives the packer.
    m_pTask->releaseVariants(*this);
    m_pHost->addStats(m_StepCount, m_StepTimeMs);
}

PackContextT& TaskPackerT::context() const { return m_pHost->m_Context; }

PackRunT* TaskPackerT::packRun() const { return m_pHost->packRun(); }

int TaskPackerT::threadCount() const { return static_cast<int>(context().settings().m_ThreadCount); }

void TaskPackerT::parallelFor(std::size_t count, long long work, const std::function<void(std::size_t)>& body)
{
    // The pool gets threads - 1 workers, and the calling thread makes up the rest. Once started,
    // the pool keeps its first size. Too little work, or a single thread, runs inline in index
    // order.
    const int threads = threadCount();
    if (threads > 1 && worthParallel(work))
    {
        m_pHost->workerPool(static_cast<std::size_t>(threads - 1)).forEach(count, body);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        body(i);
    }
}

void TaskPackerT::packStep(const PackRequestT& request, PackSolutionT& out)
{
    prepareRequest(request);
    // The first step after construction packs into the state the constructor set up. m_Dirty then
    // marks that every later step must start from a reset layout.
    if (m_Dirty)
    {
        reset();
    }
    m_Dirty = true;
    m_pHost->reportProgress(*this);

    const auto start = std::chrono::steady_clock::now();
    const int status = params().m_PackingMode == PACKING_MODE_GROUPS_TOGETHER ? packGroupsTogether() : packIslands();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ++m_StepCount;
    // Each step's time is truncated to whole milliseconds, so a 0.7 ms step adds 0 to the total.
    m_StepTimeMs += static_cast<int>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000);
    // Called for every status; only a finished step or a step that ran out of space writes more
    // than the status.
    storeSolution(status, out);
}

void TaskPackerT::prepareRequest(const PackRequestT& request)
{
    // An equal request keeps the variants and device data already built.
    if (request == m_LastRequest)
    {
        return;
    }
    // Picks each island's variants for the request. When they cannot be built, it throws and
    // leaves the island indices in the host's invalid list.
    m_pTask->applyConditions(*this, request, m_pHost->m_InvalidIslandIds);
    m_LargestVariantCount = 0;
    for (TaskIslandT& island : m_Islands)
    {
        // The old device data goes before the new data is made, so an island never holds both.
        island.m_pDeviceData.reset();
        island.m_pDeviceData = m_pDevice->createIslandData(*island.m_pVariants);
        m_LargestVariantCount = std::max(m_LargestVariantCount, island.m_pVariants->m_Variants.size());
    }
    // The batch is prepared once, after every island's data exists.
    m_pDevice->prepareBatch();
    // Stored before computeScale, which reads the request's scale from m_LastRequest.
    m_LastRequest = request;
    // The layout's expected size follows the scale the islands are packed at.
    computeScale();
}

void TaskPackerT::reset()
{
    // One tile in use, at column 0 and row 0, so setTargetBox targets the first tile again.
    m_TilesUsed = 1;
    m_PlacedIslandCount = 0;
    m_TileColumn = 0;
    m_TileRow = 0;
    m_EarlierTilesArea = 0.0;
    // The used box restarts from the task box; setTargetBox then extends it by the first tile.
    m_UsedBox = m_pTask->m_Box;
    setTargetBox();
    for (TaskIslandT& island : m_Islands)
    {
        // Only the variant index marks an island as unplaced; storeSolution skips islands at -1.
        island.m_PlacedVariant = -1;
    }
    // setTargetBox clears the others raster; the groups-mode rasters have to be cleared here.
    if (params().m_PackingMode == PACKING_MODE_GROUPS_TOGETHER)
    {
        m_TransposedOthers.clear();
        m_ClusterRaster.clear();
        m_TransposedCluster.clear();
        m_EarlierClusters.clear();
    }
    m_Dirty = false;
}

void TaskPackerT::setTargetBox()
{
    const NelParams& p = params();
    // Tile box for the current column and row; the used box grows to cover every tile visited.
    m_TileBox = m_pTask->m_Box.tileBox(m_TileColumn, m_TileRow);
    m_UsedBox.expand(m_TileBox);
    m_WorkingBox = m_TileBox;
    m_WorkingBox.inflate(workingBoxInflation(p));
    m_TargetWidth = m_WorkingBox.width();
    m_TargetHeight = m_WorkingBox.height();
    // Written as negations so that a NaN width or height also throws.
    if (!(m_TargetWidth > 0.0) || !(m_TargetHeight > 0.0))
    {
        throw std::runtime_error("Invalid target box encountered");
    }
    // The penalty box depends on the new target size.
    computeScale();
    m_OthersRaster.clear();
    if (p.m_PackToOthers)
    {
        // The static islands are the starting occupation of a fresh others raster.
        addStaticIslands(context().packInput().m_StaticIslands, m_OthersRaster, nullptr);
    }
    // The device gets the target only after the raster is filled.
    m_pDevice->uploadTarget();
}

void TaskPackerT::computeScale()
{
    const NelParams& p = params();
    m_Aspect = m_TargetWidth / m_TargetHeight;
    if (!p.m_LimitToBox)
    {
        // A request scale of 0 or less, such as the initial -1, counts as 1.
        const double scale = m_LastRequest.m_Scale > 0.0 ? m_LastRequest.m_Scale : 1.0;
        // Example: total area 0.5, aspect 2, scale 1 give height sqrt(0.25) = 0.5 and width 1.0.
        // The box area is 0.5, which is scale squared times the island area.
        m_PenaltyHeight = scale * std::sqrt(m_pTask->m_TotalIslandArea / m_Aspect);
        m_PenaltyWidth = m_Aspect * m_PenaltyHeight;
        return;
    }
    switch (p.m_FixedScaleStrategy)
    {
    // Bottom-to-top fixes the width at the target width and lets packQueue grow the height from 0.
    // Left-to-right does the reverse.
    case STRATEGY_BOTTOM_TOP:
        m_PenaltyWidth = m_TargetWidth;
        m_PenaltyHeight = 0.0;
        break;
    case STRATEGY_LEFT_RIGHT:
        m_PenaltyWidth = 0.0;
        m_PenaltyHeight = m_TargetHeight;
        break;
    default:
        m_PenaltyWidth = 0.0;
        m_PenaltyHeight = 0.0;
        break;
    }
}

void TaskPackerT::addStaticIslands(std::vector<StaticIslandT>& statics, ScanlinesContainerT& raster,
                                   ScanlinesContainerT* pTransposed)
{
    // The count restarts on each call, so it covers only the latest working box; packIntoTiles
    // reads it.
    m_UsableStaticIslands = 0;
    for (StaticIslandT& island : statics)
    {
        const StaticIslandRasterT& part = island.rasterFor(m_WorkingBox);
        if (!part.m_Usable)
        {
            continue;
        }
        ++m_UsableStaticIslands;
        raster.addAt(part.m_Raster, part.m_OriginX, part.m_OriginY);
        if (pTransposed)
        {
            // The transposed raster goes in with its origin swapped, matching the x-y exchange.
            pTransposed->addAt(part.m_Transposed, part.m_OriginY, part.m_OriginX);
        }
    }
}

int TaskPackerT::packQueue(TaskQueueT& queue, std::size_t& from)
{
    const NelParams& p = params();
    // from advances in place. On return it points at the island that stopped the loop, or equals
    // queue.size() when all were placed.
    for (; from < queue.size(); ++from)
    {
        TaskIslandT& island = *queue[from];
        const PlacementResultT result = findBestPlacement(island);
        // Cancellation is checked after each search and before its result is used, so a cancelled
        // search never places anything.
        if (context().isCancelled())
        {
            throw OpCancelledExceptionT();
        }
        // DBL_MAX is the beyond-box cost, which findBestPlacement also returns for an island with
        // no variants. Infinity means no placement at all.
        if (p.m_LimitToBox && result.m_Cost == DBL_MAX)
        {
            return PACK_NO_SPACE;
        }
        if (result.m_Cost == std::numeric_limits<double>::infinity())
        {
            return PACK_FAILED;
        }
        const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
        if (result.m_Variant < 0 || static_cast<std::size_t>(result.m_Variant) >= variants.size())
        {
            throw std::logic_error("The device chose a variant the island does not have");
        }
        const ScanlinesContainerT& raster = variants[static_cast<std::size_t>(result.m_Variant)].m_Raster;
        // Far corner of the placed variant, in working-box coordinates.
        const double right = raster.width() + result.m_X;
        const double top = raster.height() + result.m_Y;
        double w;
        double h;
        // Example for the proportional case: aspect 2, right 0.8, top 0.3. Since 0.8 > 0.6, this
        // gives w = 0.8 and h = 0.4.
        if (!p.m_LimitToBox || (p.m_FixedScaleStrategy != STRATEGY_BOTTOM_TOP &&
                                p.m_FixedScaleStrategy != STRATEGY_LEFT_RIGHT))
        {
            // The smallest box of the working box's proportions that holds the corner.
            if (right > m_Aspect * top)
            {
                w = right;
                h = right / m_Aspect;
            }
            else
            {
                w = m_Aspect * top;
                h = top;
            }
        }
        else if (p.m_FixedScaleStrategy == STRATEGY_BOTTOM_TOP)
        {
            w = m_TargetWidth;
            h = top;
        }
        else
        {
            w = right;
            h = m_TargetHeight;
        }
        // Both sides are replaced together. Under bottom-to-top, w always equals the target width,
        // so only a higher top changes the box.
        if (w > m_PenaltyWidth || h > m_PenaltyHeight)
        {
            m_PenaltyWidth = w;
            m_PenaltyHeight = h;
        }
        placeIsland(island, result);
        ++m_PlacedIslandCount;
        // Reported after the count is raised, so progress includes this island.
        m_pHost->reportProgress(*this);
    }
    return PACK_DONE;
}

PlacementResultT TaskPackerT::findBestPlacement(TaskIslandT& island)
{
    // Under the box limit, an island with no variants reports the beyond-box cost without asking
    // the device, and packQueue treats it as no space.
    if (island.m_pVariants->m_Variants.empty() && params().m_LimitToBox)
    {
        // Too large for the box at every turn: what the search would find beyond the box limit.
        PlacementResultT beyondBox;
        beyondBox.m_Cost = DBL_MAX;
        return beyondBox;
    }
    const HeuristicOptionsT& options = m_pHost->m_HeuristicOptions;
    m_ExcludedCount = 0;
    if (options.m_ExcludeVariants)
    {
        const std::size_t n = island.m_pVariants->m_Variants.size();
        m_ExcludedVariants.assign(n, 0);
        for (std::size_t j = 0; j < n; ++j)
        {
            const std::size_t c = m_ExcludedCount + 1;
            // c is the count after one more exclusion, so at least one variant always stays.
            // Example with n = 4 and a fraction of 0.5: at most two are flagged, because a third
            // gives 0.75 > 0.5. With n = 1, nothing is ever flagged.
            if (c == n || options.m_MaxExcludedFraction < static_cast<float>(c) / static_cast<float>(n))
            {
                break;
            }
            if (options.m_ExclusionProbability > m_pHost->m_Generator.uniform())
            {
                m_ExcludedVariants[j] = 1;
                ++m_ExcludedCount;
            }
        }
    }
    else
    {
        // An empty list makes isVariantExcluded false for every variant.
        m_ExcludedVariants.clear();
    }
    return m_pDevice->findBestPlacement(island);
}

void TaskPackerT::placeIsland(TaskIslandT& island, const PlacementResultT& result)
{
    const IslandVariantT& variant = island.m_pVariants->m_Variants[static_cast<std::size_t>(result.m_Variant)];
    island.m_Placement = variant.m_Placement;
    island.m_Placement.m_LocationX = result.m_X;
    island.m_Placement.m_LocationY = result.m_Y;
    // Locations are relative to the working box; the post offset carries its corner.
    island.m_Placement.m_PostOffsetX = m_WorkingBox.m_MinX;
    island.m_Placement.m_PostOffsetY = m_WorkingBox.m_MinY;
    island.m_Placement.m_Box = m_TileBox;
    island.m_PlacedVariant = result.m_Variant;
    if (params().m_PackingMode == PACKING_MODE_GROUPS_TOGETHER)
    {
        if (!variant.m_pTransposed)
        {
            throw std::logic_error("A variant packed with groups together has no transposed raster");
        }
        m_ClusterRaster.addAt(variant.m_Raster, result.m_X, result.m_Y);
        m_TransposedCluster.addAt(*variant.m_pTransposed, result.m_Y, result.m_X);
    }
    else
    {
        m_OthersRaster.addAt(variant.m_Raster, result.m_X, result.m_Y);
    }
    // The device is told last, after the rasters hold the island.
    m_pDevice->updateTargetRows(result, island);
}

void TaskPackerT::shuffleQueue(TaskQueueT& queue)
{
    // Taking the second of the islands left equals swapping it to the front and taking the front.
    const std::size_t n = queue.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const double u = m_pHost->m_Generator.uniform();
        // n - i >= 2 keeps i + 1 in range. An island swapped back can be swapped again at the next
        // index, so it can move back several places.
        if (u <= kShuffleTakeSecond && n - i >= 2)
        {
            std::swap(queue[i], queue[i + 1]);
        }
    }
}

int TaskPackerT::packIslands()
{
    if (m_Queue.empty())
    {
        return PACK_DONE;
    }
    // A copy, so that shuffling leaves m_Queue's order for later steps.
    TaskQueueT queue = m_Queue;
    if (m_pHost->m_HeuristicOptions.m_Shuffle)
    {
        shuffleQueue(queue);
    }
    const NelParams& p = params();
    // Tile mode with exactly one tile takes the single-box path.
    if (p.m_PackingMode != PACKING_MODE_TILES || p.m_TileCount == 1)
    {
        std::size_t from = 0;
        int status = packQueue(queue, from);
        bool skipped = false;
        while (status == PACK_NO_SPACE)
        {
            // The island that did not fit stays unplaced; the rest may still fit.
            skipped = true;
            ++from;
            status = packQueue(queue, from);
        }
        // Reports no space when any island was skipped, even if the rest were placed; a failure
        // passes through.
        return skipped && status == PACK_DONE ? PACK_NO_SPACE : status;
    }
    return packIntoTiles(queue);
}

int TaskPackerT::packIntoTiles(TaskQueueT& queue)
{
    const NelParams& p = params();
    for (;;)
    {
        TaskQueueT rejected;
        // Counts placements in this tile only, for the guard below.
        const int placedBefore = m_PlacedIslandCount;
        std::size_t from = 0;
        int status = packQueue(queue, from);
        while (status == PACK_NO_SPACE)
        {
            // An island that does not fit even an empty tile would open tiles forever.
            if (m_PlacedIslandCount == placedBefore && (!p.m_PackToOthers || m_UsableStaticIslands == 0))
            {
                return PACK_NO_SPACE;
            }
            // Islands that do not fit keep their order and move to the next tile.
            rejected.push_back(queue[from]);
            ++from;
            status = packQueue(queue, from);
        }
        if (status != PACK_DONE)
        {
            return status;
        }
        if (rejected.empty())
        {
            return PACK_DONE;
        }
        queue.clear();
        // A tile count of 0 or less means no limit.
        if (p.m_TileCount > 0 && m_TilesUsed >= p.m_TileCount)
        {
            return PACK_NO_SPACE;
        }
        // The finished tile's penalty area counts toward the used area. With 3 tiles in a row,
        // tiles go (0,0), (1,0), (2,0), (0,1).
        m_EarlierTilesArea += m_PenaltyWidth * m_PenaltyHeight;
        ++m_TilesUsed;
        ++m_TileColumn;
        if (m_TileColumn >= p.m_TilesInRow)
        {
            ++m_TileRow;
            m_TileColumn = 0;
        }
        // The new tile gets a fresh target and an others raster holding only the static islands.
        setTargetBox();
        queue = std::move(rejected);
    }
}

std::vector<int> TaskPackerT::groupPackingOrder() const
{
    std::vector<int> dominant;
    std::vector<int> others;
    for (const GroupOrderT& order : context().packInput().m_GroupOrder)
    {
        if (order.m_Index < 0 || static_cast<std::size_t>(order.m_Index) >= m_Groups.size())
        {
            throw std::out_of_range("Group order refers to a group the task does not have");
        }
        (order.m_Dominant ? dominant : others).push_back(order.m_Index);
    }
    if (m_pHost->m_HeuristicOptions.m_Shuffle)
    {
        shuffleProcessWide(dominant);
    }
    dominant.insert(dominant.end(), others.begin(), others.end());
    return dominant;
}

void TaskPackerT::resetPlacements(const TaskQueueT& queue)
{
    for (TaskIslandT* island : queue)
    {
        island->m_PlacedVariant = -1;
    }
}

int TaskPackerT::packGroupsTogether()
{
    if (m_Groups.empty())
    {
        return PACK_NOT_TRIED;
    }
    int status = PACK_NOT_TRIED;
    // The first group that does not finish ends the step; groups already placed stay in the others
    // raster.
    for (const int index : groupPackingOrder())
    {
        const auto& [group, islands] = m_Groups[static_cast<std::size_t>(index)];
        status = packGroup(*group, islands);
        if (status != PACK_DONE)
        {
            return status;
        }
    }
    return status;
}

int TaskPackerT::packGroup(const IslandGroupT& group, const TaskQueueT& islands)
{
    const NelParams& p = params();
    const HeuristicOptionsT& options = m_pHost->m_HeuristicOptions;
    TaskQueueT queue = islands;
    if (options.m_Shuffle)
    {
        shuffleQueue(queue);
    }
    if (options.m_RandomGroupWeight)
    {
        // A new weight per group, between 0.2 and 5.
        m_GroupWeight = std::pow(kGroupWeightBase, m_pHost->m_Generator.uniformBetween(-1.0, 1.0));
    }

    m_EarlierClusters.clear();
    // Snapshot of the count and penalty box that every attempt restarts from.
    const int placedBefore = m_PlacedIslandCount;
    const double penaltyWidth = m_PenaltyWidth;
    const double penaltyHeight = m_PenaltyHeight;
    std::vector<const StaticIslandRasterT*> statics;
    if (p.m_PackToOthers)
    {
        // Static islands of the same group, looked up once against the current working box.
        for (StaticIslandT& island : context().packInput().m_StaticIslands)
        {
            if (island.m_Metadata.m_GroupId == group.m_GroupId)
            {
                statics.push_back(&island.rasterFor(m_WorkingBox));
            }
        }
    }

    int status;
    for (;;)
    {
        m_PlacedIslandCount = placedBefore;
        m_PenaltyWidth = penaltyWidth;
        m_PenaltyHeight = penaltyHeight;
        // An abandoned attempt leaves nothing placed behind.
        resetPlacements(queue);
        // The last attempt's cluster joins m_EarlierClusters, which later attempts keep away from.
        if (!m_ClusterRaster.isEmpty())
        {
            m_EarlierClusters.addAt(m_ClusterRaster, 0.0, 0.0);
        }
        m_ClusterRaster.clear();
        m_TransposedCluster.clear();
        for (const StaticIslandRasterT* part : statics)
        {
            if (part->m_Usable)
            {
                m_ClusterRaster.addAt(part->m_Raster, part->m_OriginX, part->m_OriginY);
                m_TransposedCluster.addAt(part->m_Transposed, part->m_OriginY, part->m_OriginX);
            }
        }
        std::size_t from = 0;
        status = packQueue(queue, from);
        // An attempt that places nothing ends the loop with no space.
        if (m_PlacedIslandCount == placedBefore)
        {
            status = PACK_NO_SPACE;
            break;
        }
        if (status == PACK_DONE)
        {
            break;
        }
        // The island that found no place beside the cluster starts the next attempt. Repeated
        // in the same order, each attempt only moved the first island past the last one: a speck
        // ahead of a needle that could never lie beside it crept along the whole layout a speck's
        // width at a time.
        if (from < queue.size())
        {
            // Moves only the failing island to the front. Example: A B C D with from = 2 becomes C
            // A B D.
            std::rotate(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(from),
                        queue.begin() + static_cast<std::ptrdiff_t>(from) + 1);
        }
    }
    if (status != PACK_DONE)
    {
        // A failed group leaves none of its islands placed.
        resetPlacements(queue);
        return status;
    }
    // The finished cluster joins the others raster and its transposed form.
    m_OthersRaster.addAt(m_ClusterRaster, 0.0, 0.0);
    m_TransposedOthers.addAt(m_TransposedCluster, 0.0, 0.0);
    return PACK_DONE;
}

void TaskPackerT::storeSolution(int status, PackSolutionT& out) const
{
    out.m_Status = status;
    if (status != PACK_DONE && status != PACK_NO_SPACE)
    {
        return;
    }
    const NelParams& p = params();
    // Used area is the current penalty box plus the area of earlier tiles. With no box limit, a
    // penalty height of 1.5 against a target height of 1.0 gives a divisor of 1.5.
    out.m_UsedArea = m_PenaltyWidth * m_PenaltyHeight + m_EarlierTilesArea;
    out.m_Scale = m_LastRequest.m_Scale;
    // Without the box limit the layout is scaled to fit the working box's height; a layout with
    // no extent at all (nothing to place) keeps its size.
    out.m_Divisor = p.m_LimitToBox || !(m_PenaltyHeight > 0.0) ? 1.0 : m_PenaltyHeight / m_TargetHeight;
    double placedArea = 0.0;
    for (const TaskIslandT& island : m_Islands)
    {
        // Unplaced islands add neither a placement nor area.
        if (island.m_PlacedVariant < 0)
        {
            continue;
        }
        IslandPlacementT placement = island.m_Placement;
        placement.m_Scale = out.m_Scale;
        placement.m_Divisor = out.m_Divisor;
        out.m_Placements.push_back(placement);
        placedArea += island.m_pSource->area();
    }
    out.m_PlacedArea = out.areaAtScale(placedArea);
    out.m_Box = m_UsedBox;
}

} // namespace nelcore
