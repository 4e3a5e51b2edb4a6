// The CPU packing device: for one island it searches every rotation variant over every candidate
// row of the target raster and returns the cheapest placement. A search whose estimated work (rows
// times variant lines, summed over the variants, priced by what work cost in the device's recent
// serial searches) is small runs on the calling thread, since handing work to other threads costs more
// than it saves; so does the first, which sets the price. A larger one goes to the worker pool
// that the device shares with the other devices of its packer thread: with at least as many active
// variants as threads as whole-variant jobs, with fewer as jobs of rows that grow round by round,
// so that a variant whose fit lies near the bottom wastes little and a long search is handed out
// in few pieces. All prune rows by the overflow penalty and, outside groups together, end a
// variant's search at its first row with a placement inside the penalty box.
#pragma once

#include "engine/devices/device.h"
#include "engine/devices/worker_pool.h"
#include "engine/pack/fit_search.h"
#include "engine/pack/row_gap_index.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace nelcore
{

class LineReachSweepT;
class NelParams;
struct IslandVariantT;

// The search state of one variant in the job strategy. Jobs refer to their slot, so slots never
// move: the device keeps them in a deque that only grows at its end.
struct VariantSearchSlotT
{
    VariantSearchSlotT() = default;
    // Exists only for containers that might copy; throws std::runtime_error "Invalid constructor
    // called".
    VariantSearchSlotT(const VariantSearchSlotT&);
    VariantSearchSlotT& operator=(const VariantSearchSlotT&) = delete;

    // The lowest row with a placement inside the penalty box found so far; any thread.
    std::uint64_t lowestZeroPenaltyRow() const { return m_LowestZeroPenaltyRow.load(std::memory_order_relaxed); }
    // Lowers it to row unless it is already lower; any thread.
    void lowerZeroPenaltyRow(std::uint64_t row);
    // Back to the largest value, for a new search.
    void resetZeroPenaltyRow();

    // A finished job of plain rows, waiting to be judged.
    struct FinishedRowsT
    {
        std::uint64_t m_Sequence = 0;
        PlacementResultT m_Place;
        double m_Penalty = 0.0;
        bool m_FoundInBox = false;
    };

    bool m_Active = false;
    // Plain rows: a place counts only on the rows up to the variant's first one inside the penalty
    // box, where a serial search ends, so jobs are judged in the order they were handed out; the
    // jobs above that row are dropped.
    std::uint64_t m_HandedOut = 0;
    std::uint64_t m_Judged = 0;
    bool m_InBoxFound = false;
    std::vector<FinishedRowsT> m_Waiting;
    std::uint64_t m_FirstRow = 0;
    std::uint64_t m_NextRow = 0;
    std::uint64_t m_RowsFinished = 0;
    std::uint64_t m_JobRows = 1;       // the rows of the slot's next job
    std::size_t m_JobsInFlight = 0;
    const IslandVariantT* m_pVariant = nullptr;
    std::int64_t m_VariantIndex = -1;
    bool m_HasBottomBoundaryRow = false;
    bool m_HasTopBoundaryRow = false;

private:
    std::atomic<std::uint64_t> m_LowestZeroPenaltyRow{std::numeric_limits<std::uint64_t>::max()};
};

// The best placement of a row search so far: in-out state of the row probes.
struct RowSearchBestT
{
    double m_Cost = std::numeric_limits<double>::infinity();
    double m_Penalty = std::numeric_limits<double>::infinity();
    double m_X = 0.0;
    double m_Y = 0.0;
    int m_ZeroPenaltyHits = 0;
    // Whether a cheaper place is offered to the shared cost: only a place that counts whatever
    // the other searches find is.
    bool m_Shares = true;
    // The cheapest cost any row search of the current island has found so far, shared by the
    // variants and jobs searched at the same time: rows that cannot beat it need no probe.
    std::atomic<double>* m_pSharedCost = nullptr;
    // The longest run of the variant searched: one search state serves one variant's rows.
    RowGapIndexT::LongestRunT m_Longest;
    RowWindowIndexT::VariantCoresT m_Cores;
    // Rows [from, end) of the variant that cannot beat the cheapest placement any more.
    std::size_t m_HopelessFrom = 0;
    std::size_t m_HopelessEnd = 0;
};

// Chooses between a serial and a parallel search. Small searches run serially; what a unit of
// work cost in the recent serial searches, timed by the thread's CPU time, tells which are small.
// A large search runs whichever way took less time per unit of work in the recent large searches,
// a parallel one by its wall time, with a trial of the other way now and then. A parallel
// search's time holds the hand-offs to the workers and sets no price for serial searches: else a
// slow parallel search would price the next one higher and keep it parallel.
class SearchDispatchT
{
public:
    // Whether a search of this much work goes to the workers; workersStarted whether the pool is
    // already running. The search is then recorded by one of the two below.
    bool chooseParallel(double work, bool workersStarted);
    void recordSerial(double work, double threadSeconds);
    void recordParallel(double work, double wallSeconds);

    double secondsPerWork() const { return m_SecondsPerWork; }

private:
    // Work and seconds of recent searches, the older ones fading.
    struct TallyT
    {
        // afresh: forgets the older searches.
        void add(double work, double seconds, bool afresh);
        double secondsPerWork() const { return m_Seconds / m_Work; }
        double m_Work = 0.0;
        double m_Seconds = 0.0;
    };

    // What a unit of estimated work took in the recent serial searches; 0 before the first.
    double m_SecondsPerWork = 0.0;
    // What the recent serial searches took: a running average.
    double m_RecentSeconds = 0.0;
    bool m_Large = false;  // the last search chosen was a large one
    bool m_Trial = false;  // and ran the way that lost
    TallyT m_Serial;       // large searches run serially
    TallyT m_Parallel;
    std::size_t m_SinceTrial = 0;
};

class DeviceCpuT : public DeviceT, private WorkerJobRunnerT
{
public:
    // Sizes itself for the operation's thread count; with more than one thread its larger
    // searches go to the task packer host's worker pool (one worker fewer than threads, the
    // caller helps), which the first of them starts: a search then throws
    // boost::thread_resource_error when a worker cannot be started.
    explicit DeviceCpuT(TaskPackerT& taskPacker);
    ~DeviceCpuT() override;

    PlacementResultT findBestPlacement(TaskIslandT& island) override;
    std::unique_ptr<DeviceIslandDataT> createIslandData(const IslandVariantsT&) override { return nullptr; }
    // Marks the rows the placement covers for the row gap index.
    void updateTargetRows(const PlacementResultT& placement, TaskIslandT& island) override;
    // Marks every row for the row gap index.
    void uploadTarget() override;
    // Adds slots up to the task packer's largest variant count; existing slots stay in place.
    void prepareBatch() override;

    // Reads what a search needs from the target (the cluster's first line in groups together) and
    // returns the search's last candidate row: the others raster's line count, or in groups
    // together with a non-empty cluster the cluster's line count. findBestPlacement calls it;
    // the row searches below rely on it.
    std::size_t prepareSearch();

    // The cheapest placement of one variant over rows 0 .. lastRow (the serial row search).
    PlacementResultT findBestRow(const IslandVariantT& variant, std::int64_t variantIndex, std::size_t lastRow) const;
    // The rows times lines the search of the island's active variants would probe at most, and
    // how many variants are active.
    double estimatedWork(const TaskIslandT& island, std::size_t lastRow, std::size_t& activeVariants) const;
    // Probes the bottom row of every variant that is not excluded and returns the cheapest
    // placement there (of equal costs the leftmost, then the lowest variant), with its penalty: its cost is shared, so that the searches that
    // follow rule out the rows that cannot beat it from their start, whichever variant found it.
    // Plain flavour only; nothing (+infinity) in groups together.
    PlacementResultT seedSharedCost(const TaskIslandT& island, double& penalty) const;
    // Every variant that is not excluded, one after another on the calling thread; the cheapest
    // wins, of equal costs the lowest place, then the leftmost, then the lowest variant. Every
    // other way of searching returns the same place.
    PlacementResultT searchSerial(TaskIslandT& island, std::size_t lastRow) const;
    // One job per variant for the worker pool. With one thread, searchSerial.
    PlacementResultT searchPerVariant(TaskIslandT& island, std::size_t lastRow);
    // Rows cut into jobs for the worker pool. With one thread, searchSerial. A job that throws does
    // not stop the search from collecting the jobs still running; its exception is then rethrown
    // here (so for searchPerVariant).
    PlacementResultT searchByJobs(TaskIslandT& island, std::size_t lastRow);

    // Probes one row: from x = 0 rightwards to the first position that fits (plain flavour), or
    // through every position that touches the cluster (groups together). best is replaced only by
    // a strictly cheaper placement; a placement with penalty 0 counts a zero-penalty hit.
    void findLocation(const IslandVariantT& variant, std::size_t row, RowSearchBestT& best) const;
    // Groups together: a row just below or just above the cluster, where the variant's boundary
    // line faces the cluster's boundary line.
    void probeBoundaryRow(const IslandVariantT& variant, std::size_t row, RowSearchBestT& best,
                          const ScanlineRefT& clusterLine, const ScanlineRefT& variantLine) const;
    // Groups together: the group fit of the variant at (x, y) against others, cluster and earlier
    // clusters, with the touch tests of its bottom and top line against the cluster lines just
    // outside it. tally receives the merged result.
    bool fitGroupAt(const ScanlinesContainerT& variant, double x, double y, ScanlineFitTallyT& tally) const;
    // Groups-together flavour against a cluster that is not empty: the fewest neighbours the
    // lines of a candidate of the variant with its line 0 on the row can count, from how many
    // runs the lines facing each other hold; at least fewestNeighbours, for a pass over the lines.
    std::int64_t fewestLineNeighbours(const IslandVariantT& variant, std::size_t row) const;

    std::size_t threadCount() const { return m_ThreadCount; }
    const std::deque<VariantSearchSlotT>& slots() const { return m_Slots; }

protected:
    // Fills the job's result; virtual so that a test can make a job fail.
    void runJob(WorkerJobT& job) override;

private:
    // The host's worker pool, started on first use; null with one thread.
    WorkerPoolT* workers();
    bool groupsTogether() const { return m_StopCount < 0; }
    // The row search state's first look at a variant: its longest run and cores.
    void startVariant(const IslandVariantT& variant, RowSearchBestT& best) const;
    bool isExcluded(std::size_t variant) const;
    // A row search stops early once the operation is cancelled: one island's search over a large
    // raster can take minutes, and the task packer looks at the flag only between islands, where
    // it drops the step.
    bool searchCancelled() const;
    // The cost of a group placement with n neighbours and the clearance sum at (x, y), and its
    // penalty; DBL_MAX for both beyond the box limit.
    void groupCost(const ScanlinesContainerT& variant, double x, double y, std::int64_t n, float clearanceSum,
                   double& cost, double& penalty) const;
    // The side measure of the variant's transposed raster at the swapped location.
    ScanlineFitTallyT sideMeasure(const IslandVariantT& variant, double x, double y) const;
    // B's neighbour count, weighted by the group weight when the heuristic asks for it.
    std::int64_t weightedNeighbours(std::int32_t count) const;
    // Plain flavour: true when no placement at x >= xBound on the row at y can be cheaper than
    // best or have penalty 0, since the penalty only grows with x, or when none on the row can be
    // cheaper at all, its height alone costing more; the row need not be probed.
    bool cannotImprove(const ScanlinesContainerT& raster, double xBound, double y, const RowSearchBestT& best) const;
    // Plain flavour: true when no placement on this row or any above it can be cheaper than best,
    // their heights alone, with what the variant's top reaching above the penalty box costs,
    // costing more, or the variant reaching beyond the box limit there.
    bool rowsCannotImprove(const ScanlinesContainerT& raster, std::size_t row, const RowSearchBestT& best) const;
    // The same against a cost already read.
    bool rowsCannotBeat(const ScanlinesContainerT& raster, std::size_t row, double bestCost) const;
    // Whether the variant at (x, y) or right of it reaches beyond the box limit while a placement
    // of cost bestCost (DBL_MAX or less) is known: every such place costs DBL_MAX, no less.
    bool beyondBoxLimit(const ScanlinesContainerT& raster, double x, double y, double bestCost) const;
    void offerPlacement(RowSearchBestT& best, double cost, double penalty, double x, double y) const;
    // Groups-together flavour: the fewest neighbours a candidate of the variant can count with its
    // line 0 on the row: two for each line whose cluster line is empty, since nothing of the
    // cluster is nearer there than what lies outside it; against an empty cluster, that for every
    // line and column, the count of every candidate.
    std::int64_t fewestNeighbours(const IslandVariantT& variant, std::size_t row) const;
    // The fewestLineNeighbours of the variant's columns (weighted), on any row and at any x; 0
    // against an empty cluster.
    std::int64_t fewestColumnNeighbours(const IslandVariantT& variant) const;
    // Groups-together flavour: true when no placement with at least that many neighbours and
    // that clearance sum at x >= xBound on the row at y can be cheaper than best. Every term of
    // the cost is at least 0 and the position terms grow with x and y.
    bool groupCannotImprove(const ScanlinesContainerT& raster, double xBound, double y, std::int64_t neighbours,
                            float clearanceSum, const RowSearchBestT& best) const;
    // Groups together: fits the variant's lines that can reach an obstacle at x, on the row at
    // y; true when one collides, with the largest skip of those that do.
    bool reachingLinesCollide(const ScanlinesContainerT& variant, LineReachSweepT& reach, double x, double y,
                              float& skip) const;
    // Probes one regular row of the groups-together flavour.
    void findGroupLocation(const IslandVariantT& variant, std::size_t row, RowSearchBestT& best) const;
    // Probes the row of a job or a serial search; boundary rows where they apply.
    void probeRow(const IslandVariantT& variant, std::size_t row, bool bottomBoundary, bool topBoundary,
                  RowSearchBestT& best) const;
    // Job strategy helpers.
    void setUpSlots(TaskIslandT& island, bool wholeVariants);
    // Free job records for at least count jobs in flight; only between searches.
    void reserveJobs(std::size_t count);
    // Hands out the active variants' next rows to free jobs, sweeping round robin: each variant
    // keeps up to its share of the threads busy, each of its jobs twice as long as the one before
    // up to a limit. A variant whose rows are all handed out or pruned stops being active.
    void handOut(std::size_t lastRow, double bestPenalty);
    // Sets up the slots, then pushes what handOut makes, helps with it and collects results until
    // every job came back. With one thread, searchSerial.
    PlacementResultT runSearchJobs(TaskIslandT& island, std::size_t lastRow, bool wholeVariants);
    void deactivate(VariantSearchSlotT& slot);
    // Judges the slot's finished jobs of plain rows in their order of hand-out, as far as they
    // have come back: until the first that ended inside the penalty box, each one's place competes
    // with result and offers its cost to the shared cost; after it none does.
    void judgeRows(VariantSearchSlotT& slot, PlacementResultT& result, double& bestPenalty);
    // Jobs in flight per variant: ceil(threads / active variants).
    void updateShares();

    const NelParams& m_Params;
    const ScanlinesContainerT& m_Others;
    const ScanlinesContainerT& m_TransposedOthers;
    const ScanlinesContainerT& m_Cluster;
    const ScanlinesContainerT& m_TransposedCluster;
    const ScanlinesContainerT& m_EarlierClusters;
    const float m_Step;
    const std::int32_t m_StopCount;  // zero-penalty hits that end a row search; -1 never
    const std::size_t m_ThreadCount;
    WorkerPoolT* m_pPool = nullptr;  // see workers()

    std::deque<VariantSearchSlotT> m_Slots;
    std::deque<WorkerJobT> m_Jobs;  // grows between searches; jobs never move
    JobListT m_Free;
    JobListT m_Pending;
    JobListT m_Finished;
    std::size_t m_JobsInFlight = 0;
    std::size_t m_ActiveVariants = 0;
    std::size_t m_UnfinishedVariants = 0;
    std::size_t m_JobsPerVariant = 1;
    bool m_WholeVariants = false;
    SearchDispatchT m_Dispatch;
    std::size_t m_SweepStart = 0;
    std::size_t m_SlotCount = 0;  // slots in use for the current island
    // Groups together: the cluster's first non-empty line, -1 for an empty cluster.
    std::int64_t m_ClusterFirstLine = -1;
    // Groups together: per cluster line, how many lines below it are not empty (one more entry
    // than lines); empty for an empty cluster.
    std::vector<std::uint32_t> m_ClusterLinesBelow;
    // The cheapest cost found so far in the current island's search (RowSearchBestT::m_pSharedCost);
    // every search starts it afresh (prepareSearch, searchPerVariant, searchByJobs).
    // Every probe step of every thread reads it: on a cache line of its own, which the hand-out
    // of jobs does not write to.
    alignas(64) mutable std::atomic<double> m_SharedCost{std::numeric_limits<double>::infinity()};
    // Where a row probe may start, kept up to date with the others raster (plain flavour, and
    // groups together against an empty cluster).
    alignas(64) RowGapIndexT m_RowGaps;
    // Plain flavour, during one findBestPlacement: the cores of the island's variants (entries of
    // excluded variants unset), so that the row jobs share them.
    std::vector<RowWindowIndexT::VariantCoresT> m_VariantCores;
    const IslandVariantT* m_pCoresOf = nullptr;  // the island's first variant while they are set
};

} // namespace nelcore
