// The task packer: places the islands of one pack task, one after another, each where its device
// finds the cheapest placement among its rotation variants against what is already placed. One
// pack step is one complete attempt for one (margin, scale) request. It handles a single box, a
// row-wise grid of tiles (packing mode 1) and groups packed together as clusters (mode 2).
#pragma once

#include "engine/devices/device.h"
#include "engine/pack/pack_input.h"
#include "engine/pack/pack_solution.h"
#include "engine/pack/pack_task.h"
#include "engine/pack/scanlines.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nelcore
{

class NelParams;
class PackContextT;
class TaskPackerHostT;

// One island of a task as the task packer places it.
struct TaskIslandT
{
    explicit TaskIslandT(PackIslandT& source);

    PackIslandT* m_pSource;
    IslandVariantsT* m_pVariants = nullptr;  // for the current request
    std::int64_t m_PlacedVariant = -1;       // -1 while not placed
    IslandPlacementT m_Placement;
    std::unique_ptr<DeviceIslandDataT> m_pDeviceData;  // none for the CPU device
};

using TaskQueueT = std::vector<TaskIslandT*>;

// The outcome of placing a queue, a group or a whole step.
enum PackStatusT : int
{
    PACK_NOT_TRIED = -1,  // packing mode 2 without groups
    PACK_DONE = 0,
    PACK_FAILED = 1,  // packing mode 2: an island had no placement at all
    PACK_NO_SPACE = 2,
};

class TaskPackerT
{
public:
    // Builds the islands (and queue or groups) from the task, makes the device from the host's
    // device descriptor and sets up the first tile. Throws std::runtime_error "Device creation
    // failed" when the descriptor makes none, and what setTargetBox throws. host and task outlive
    // the task packer.
    TaskPackerT(TaskPackerHostT& host, PackTaskT& task);
    // Hands the step count and time to the host.
    ~TaskPackerT();

    TaskPackerT(const TaskPackerT&) = delete;
    TaskPackerT& operator=(const TaskPackerT&) = delete;

    // One complete attempt for the request; writes its result to out. Throws OpCancelledExceptionT
    // when the operation is cancelled (checked after every island), std::runtime_error "Error
    // during conditions applying" when variants cannot be built (the island indices are in the
    // host's invalid list), and what the device throws.
    void packStep(const PackRequestT& request, PackSolutionT& out);

    // Switches every island to its variants for the request and rebuilds the device's island data
    // and batch; nothing happens when the request equals the last one.
    void prepareRequest(const PackRequestT& request);
    // Back to an empty layout in the first tile.
    void reset();
    // Tile box, working box, target size and penalty box for the current tile, and a fresh others
    // raster with the static islands. Throws std::runtime_error "Invalid target box encountered"
    // when the working box has no width or height.
    void setTargetBox();
    // The aspect and the starting penalty box.
    void computeScale();
    // Adds the usable parts of the static islands inside the working box to raster (and their
    // transposed rasters to pTransposed when given); counts them.
    void addStaticIslands(std::vector<StaticIslandT>& statics, ScanlinesContainerT& raster,
                          ScanlinesContainerT* pTransposed);

    // Packing modes 0, 1 and 3.
    int packIslands();
    // Packing mode 1 with a tile count other than 1: fills tiles row by row.
    int packIntoTiles(TaskQueueT& queue);
    // Packing mode 2: each group as a compact cluster.
    int packGroupsTogether();
    // Places queue[from] .. the end. Returns PACK_DONE, PACK_NO_SPACE with from set to the island
    // that did not fit (box limit), or PACK_FAILED when an island has no placement at all.
    int packQueue(TaskQueueT& queue, std::size_t& from);
    // Draws the variant exclusion when the heuristic asks for it, then asks the device.
    PlacementResultT findBestPlacement(TaskIslandT& island);
    // Records the placement and adds the variant's raster to the target.
    void placeIsland(TaskIslandT& island, const PlacementResultT& result);
    // A random perturbation of the order: each island is taken with probability 0.3 from second
    // place instead of first.
    void shuffleQueue(TaskQueueT& queue);
    // How far the variant at (x, y) reaches beyond the penalty box, times 1000000.
    double overflowPenalty(const ScanlinesContainerT& variant, double x, double y) const
    {
        const double over = std::max(static_cast<double>(variant.height()) + y - m_PenaltyHeight,
                                     static_cast<double>(variant.width()) + x - m_PenaltyWidth);
        return std::max(0.0, over) * 1000000.0;
    }
    // Writes the step's result.
    void storeSolution(int status, PackSolutionT& out) const;
    // Whether the variant exclusion of the current island's search left this variant out.
    bool isVariantExcluded(std::size_t variant) const
    {
        return variant < m_ExcludedVariants.size() && m_ExcludedVariants[variant] != 0;
    }

    const NelParams& params() const { return *m_pParams; }
    PackContextT& context() const;
    TaskPackerHostT& host() const { return *m_pHost; }
    PackTaskT& task() const { return *m_pTask; }
    PackRunT* packRun() const;
    // The operation's thread count, which the packer's parallel work runs with.
    int threadCount() const;
    // Runs body(0) .. body(count - 1) on the host's workers and the calling thread when the work
    // (in the units of worthParallel) pays for them, else on the calling thread alone; rethrows
    // the first exception once every index has run.
    void parallelFor(std::size_t count, long long work, const std::function<void(std::size_t)>& body);

    TaskPackerHostT* m_pHost;
    PackTaskT* m_pTask;
    const NelParams* m_pParams;
    int m_StepCount = 0;
    int m_StepTimeMs = 0;
    PackRequestT m_LastRequest{-1.0, -1.0};
    std::vector<TaskIslandT> m_Islands;
    TaskQueueT m_Queue;
    std::vector<std::pair<const IslandGroupT*, TaskQueueT>> m_Groups;
    double m_GroupWeight = 1.0;
    std::size_t m_LargestVariantCount = 0;
    ScanlinesContainerT m_OthersRaster;
    int m_TileColumn = 0;
    int m_TileRow = 0;
    int m_TilesUsed = 1;
    BoxT m_TileBox{0.0, 0.0, 0.0, 0.0};
    BoxT m_WorkingBox{0.0, 0.0, 0.0, 0.0};
    double m_TargetWidth = 0.0;
    double m_TargetHeight = 0.0;
    BoxT m_UsedBox;
    double m_Aspect = 1.0;
    double m_PenaltyWidth = 0.0;
    double m_PenaltyHeight = 0.0;
    double m_EarlierTilesArea = 0.0;
    int m_PlacedIslandCount = 0;
    int m_TaskIslandCount = 0;
    bool m_Dirty = false;
    // Packing mode 2: what is placed, in x-y exchanged form; the current group's cluster; and the
    // clusters of the current group's earlier attempts, which a new attempt keeps away from.
    ScanlinesContainerT m_TransposedOthers;
    ScanlinesContainerT m_ClusterRaster;
    ScanlinesContainerT m_TransposedCluster;
    ScanlinesContainerT m_EarlierClusters;
    // One flag per variant of the island being placed; the device skips flagged variants.
    std::vector<std::uint8_t> m_ExcludedVariants;
    std::size_t m_ExcludedCount = 0;
    std::unique_ptr<DeviceT> m_pDevice;
    int m_UsableStaticIslands = 0;

private:
    // Sets every island of the queue back to not placed.
    static void resetPlacements(const TaskQueueT& queue);
    // The group indices in packing order: dominant groups first (shuffled when asked), then the
    // others in group order.
    std::vector<int> groupPackingOrder() const;
    // One group of packGroupsTogether; returns its status.
    int packGroup(const IslandGroupT& group, const TaskQueueT& islands);
};

} // namespace nelcore
