#include "engine/devices/device_cpu.h"

#include "engine/core/atomic_lower.h"
#include "engine/core/constants.h"
#include "engine/params/nel_params.h"
#include "engine/pack/pack_context.h"
#include "engine/pack/task_packer.h"
#include "engine/pack/task_packer_host.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace nelcore
{

namespace
{

// Jobs in flight per thread: while the searching thread collects results and hands out more, a
// worker that finishes finds the next job waiting.
constexpr std::size_t kJobsPerShare = 2;
constexpr std::size_t kJobsPerThread = kJobsPerShare + 1;
// Work is counted in row probes times variant lines, and priced by what a unit of work cost in
// the device's recent serial searches (obstacle rows of many runs cost more than rows of few, the
// row windows rule out most rows of a big layout at one look, and most searches end at a fitting
// row long before their last). A search estimated below this many seconds runs on the calling
// thread: waking the workers and collecting their results costs more than it saves.
constexpr double kParallelSeconds = 300e-6;
// A search's actual cost swings a hundredfold around its price, as it ends at its first fitting
// row, and the first few prices are guesses: the workers are started only once the recent serial
// searches (a running average) also took this long. A run of short searches never starts them;
// once started, the price alone decides, since searches of mixed sizes follow each other and the
// average lags behind them.
constexpr double kRecentParallelSeconds = 100e-6;
// A search priced above kParallelSeconds runs whichever way, serial or parallel, took less time
// per unit of work in the recent such searches (sums that forget a quarter at each search, so that
// the large searches weigh what they cost). Every so many of them run the other way, so that its
// figure stays current as the layout grows: at least kLargeSearchesBeforeTrial, times how much
// slower the other way was, so that the trials cost about a thirty-second of the time. A trial's
// figure replaces the older ones of its way, which the layout has outgrown meanwhile.
constexpr double kLargeSearchMemory = 0.75;
constexpr double kLargeSearchesBeforeTrial = 32.0;
constexpr double kMostSearchesBeforeTrial = 512.0;
// A variant's first job, in work; each of its jobs is twice as long as the one before, up to the
// largest: short first jobs waste little where the fit lies near the bottom, long later ones keep
// the hand-overs of a long search few.
constexpr double kFirstJobWork = 200.0;
constexpr double kLargestJobWork = 4000.0;

// The CPU time of the calling thread.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::uint64_t rowsForWork(double work, std::size_t lines)
{
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(work / static_cast<double>(std::max<std::size_t>(lines, 1))));
}

double penaltyAtRow(const TaskPackerT& packer, const ScanlinesContainerT& raster, std::uint64_t row, float step)
{
    return packer.overflowPenalty(raster, 0.0, fit::rowY(row, step));
}

// Of places of equal cost the lowest wins, then the leftmost, then the one of the lowest variant:
// the searches may end in any order, and the place chosen must not depend on it.
bool cheaperPlace(const PlacementResultT& a, const PlacementResultT& b)
{
    if (a.m_Cost != b.m_Cost)
    {
        return a.m_Cost < b.m_Cost;
    }
    if (a.m_Y != b.m_Y)
    {
        return a.m_Y < b.m_Y;
    }
    if (a.m_X != b.m_X)
    {
        return a.m_X < b.m_X;
    }
    return a.m_Variant < b.m_Variant;
}

} // namespace

VariantSearchSlotT::VariantSearchSlotT(const VariantSearchSlotT&)
{
    throw std::runtime_error("Invalid constructor called");
}

void VariantSearchSlotT::lowerZeroPenaltyRow(std::uint64_t row)
{
    lowerAtomic(m_LowestZeroPenaltyRow, row);
}

void VariantSearchSlotT::resetZeroPenaltyRow()
{
    m_LowestZeroPenaltyRow.store(std::numeric_limits<std::uint64_t>::max(), std::memory_order_relaxed);
}

void SearchDispatchT::TallyT::add(double work, double seconds, bool afresh)
{
    if (afresh)
    {
        m_Work = m_Seconds = 0.0;
    }
    m_Work = kLargeSearchMemory * m_Work + work;
    m_Seconds = kLargeSearchMemory * m_Seconds + seconds;
}

bool SearchDispatchT::chooseParallel(double work, bool workersStarted)
{
    // Until a search has been timed, nothing says the workers pay: a run of quick searches never
    // starts them.
    m_Trial = false;
    m_Large = m_SecondsPerWork > 0.0 && work * m_SecondsPerWork >= kParallelSeconds &&
              (workersStarted || m_RecentSeconds >= kRecentParallelSeconds);
    if (!m_Large)
    {
        return false;
    }
    // Each way is tried once before the two are compared, the parallel one first.
    if (m_Parallel.m_Work <= 0.0)
    {
        return true;
    }
    if (m_Serial.m_Work <= 0.0)
    {
        return false;
    }
    const double parallelPrice = m_Parallel.secondsPerWork();
    const double serialPrice = m_Serial.secondsPerWork();
    const bool parallelWins = parallelPrice < serialPrice;
    // A trial of the losing way costs what it loses: the more that is, the rarer the trials.
    const double loss = parallelWins ? serialPrice / parallelPrice : parallelPrice / serialPrice;
    const double between = std::min(kMostSearchesBeforeTrial, kLargeSearchesBeforeTrial * loss);
    if (static_cast<double>(++m_SinceTrial) >= between)
    {
        m_SinceTrial = 0;
        m_Trial = true;
        return !parallelWins;
    }
    return parallelWins;
}

void SearchDispatchT::recordSerial(double work, double threadSeconds)
{
    const double perWork = threadSeconds / work;
    m_SecondsPerWork = m_SecondsPerWork > 0.0 ? 0.5 * (m_SecondsPerWork + perWork) : perWork;
    m_RecentSeconds = 0.5 * (m_RecentSeconds + threadSeconds);
    if (m_Large)
    {
        m_Serial.add(work, threadSeconds, m_Trial);
    }
}

void SearchDispatchT::recordParallel(double work, double wallSeconds) { m_Parallel.add(work, wallSeconds, m_Trial); }

DeviceCpuT::DeviceCpuT(TaskPackerT& taskPacker)
    : DeviceT(taskPacker.packRun(), taskPacker), m_Params(taskPacker.params()), m_Others(taskPacker.m_OthersRaster),
      m_TransposedOthers(taskPacker.m_TransposedOthers), m_Cluster(taskPacker.m_ClusterRaster),
      m_TransposedCluster(taskPacker.m_TransposedCluster), m_EarlierClusters(taskPacker.m_EarlierClusters),
      m_Step(m_Params.m_ScanStep), m_StopCount(m_Params.m_PackingMode == PACKING_MODE_GROUPS_TOGETHER ? -1 : 1),
      m_ThreadCount(static_cast<std::size_t>(std::max(1, taskPacker.threadCount())))
{
}

WorkerPoolT* DeviceCpuT::workers()
{
    if (!m_pPool && m_ThreadCount > 1)
    {
        m_pPool = &m_TaskPacker.host().workerPool(m_ThreadCount - 1);
    }
    return m_pPool;
}

DeviceCpuT::~DeviceCpuT() = default;

void DeviceCpuT::prepareBatch()
{
    while (m_Slots.size() < m_TaskPacker.m_LargestVariantCount)
    {
        m_Slots.emplace_back();
    }
}

void DeviceCpuT::uploadTarget() { m_RowGaps.markAllDirty(); }

void DeviceCpuT::updateTargetRows(const PlacementResultT& placement, TaskIslandT& island)
{
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    if (placement.m_Variant < 0 || static_cast<std::size_t>(placement.m_Variant) >= variants.size())
    {
        uploadTarget();
        return;
    }
    const std::size_t first = fit::locationRow(placement.m_X, placement.m_Y, m_Step);
    m_RowGaps.markDirty(first, first + variants[static_cast<std::size_t>(placement.m_Variant)].m_Raster.rowCount());
}

std::size_t DeviceCpuT::prepareSearch()
{
    m_SharedCost.store(std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
    // Groups together: what is placed goes to the cluster, and the others raster grows only once a
    // group is done, by the rows of its placements, marked as they were made. A search against an
    // empty cluster (a group's first island) reads the others raster's gaps.
    if (!groupsTogether() || m_Cluster.isEmpty())
    {
        m_RowGaps.refresh(m_Others);
    }
    m_ClusterFirstLine = -1;
    m_ClusterLinesBelow.clear();
    if (groupsTogether() && !m_Cluster.isEmpty())
    {
        m_ClusterLinesBelow.resize(m_Cluster.rowCount() + 1);
        m_ClusterLinesBelow[0] = 0;
        for (std::size_t line = 0; line < m_Cluster.rowCount(); ++line)
        {
            m_ClusterLinesBelow[line + 1] = m_ClusterLinesBelow[line] + (m_Cluster.row(line).empty() ? 0 : 1);
        }
        const std::size_t first = m_Cluster.firstNonEmptyRow();
        if (first != ScanlinesContainerT::npos)
        {
            m_ClusterFirstLine = static_cast<std::int64_t>(first);
        }
        return m_Cluster.rowCount();
    }
    return m_Others.rowCount();
}

bool DeviceCpuT::isExcluded(std::size_t variant) const { return m_TaskPacker.isVariantExcluded(variant); }

double DeviceCpuT::estimatedWork(const TaskIslandT& island, std::size_t last, std::size_t& activeVariants) const
{
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    double lines = 0.0;
    activeVariants = 0;
    for (std::size_t i = 0; i < variants.size(); ++i)
    {
        if (!isExcluded(i))
        {
            ++activeVariants;
            lines += static_cast<double>(std::max<std::size_t>(variants[i].m_Raster.rowCount(), 1));
        }
    }
    return lines * static_cast<double>(last + 1);
}

PlacementResultT DeviceCpuT::findBestPlacement(TaskIslandT& island)
{
    // The cores are this island's only while it is searched.
    struct ForgetCoresT
    {
        DeviceCpuT& m_Device;
        ~ForgetCoresT()
        {
            m_Device.m_pCoresOf = nullptr;
            m_Device.m_VariantCores.clear();
        }
    } forgetCores{*this};
    if (!groupsTogether())
    {
        const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
        std::size_t lines = 0;
        for (const IslandVariantT& variant : variants)
        {
            lines = std::max(lines, variant.m_Raster.rowCount());
        }
        m_RowGaps.requireWindows(lines);
        m_VariantCores.resize(variants.size());
        for (std::size_t i = 0; i < variants.size(); ++i)
        {
            m_VariantCores[i] = isExcluded(i) ? RowWindowIndexT::VariantCoresT{}
                                              : RowWindowIndexT::variantCores(variants[i].m_Raster);
        }
        m_pCoresOf = variants.empty() ? nullptr : variants.data();
    }
    const std::size_t last = prepareSearch();
    std::size_t active = 0;
    const double work = estimatedWork(island, last, active);
    if (m_ThreadCount < 2 || work <= 0.0)
    {
        return searchSerial(island, last);
    }
    PlacementResultT result;
    if (!m_Dispatch.chooseParallel(work, m_pPool != nullptr))
    {
        // The thread's own time: a search preempted on a busy machine would otherwise look long.
        const double start = threadSeconds();
        result = searchSerial(island, last);
        m_Dispatch.recordSerial(work, threadSeconds() - start);
    }
    else
    {
        const auto start = std::chrono::steady_clock::now();
        result = active >= m_ThreadCount ? searchPerVariant(island, last) : searchByJobs(island, last);
        m_Dispatch.recordParallel(work, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return result;
}

void DeviceCpuT::probeRow(const IslandVariantT& variant, std::size_t row, bool bottomBoundary, bool topBoundary,
                          RowSearchBestT& best) const
{
    const ScanlinesContainerT& raster = variant.m_Raster;
    const std::size_t lines = raster.rowCount();
    if (bottomBoundary)
    {
        // The variant's top line sits just below the cluster's first line.
        probeBoundaryRow(variant, row, best, m_Cluster.row(row + lines), raster.row(lines - 1));
    }
    else if (topBoundary)
    {
        // The variant's bottom line sits just above the cluster's last line.
        probeBoundaryRow(variant, row, best, m_Cluster.row(row - 1), raster.row(0));
    }
    else
    {
        findLocation(variant, row, best);
    }
}

bool DeviceCpuT::searchCancelled() const { return m_TaskPacker.context().isCancelled(); }

PlacementResultT DeviceCpuT::findBestRow(const IslandVariantT& variant, std::int64_t variantIndex,
                                         std::size_t last) const
{
    const ScanlinesContainerT& raster = variant.m_Raster;
    RowSearchBestT best;
    best.m_pSharedCost = &m_SharedCost;
    if (!groupsTogether() || m_ClusterFirstLine < 0)
    {
        for (std::size_t row = 0;; ++row)
        {
            findLocation(variant, row, best);
            // Plain: the search ends at its first place inside the penalty box, or where no place
            // on the rows above can be cheaper than the cheapest one found by any search, a bound
            // that leaves the place chosen the same whatever order the searches run in.
            if (row + 1 > last ||
                (!groupsTogether() && (best.m_ZeroPenaltyHits == m_StopCount || rowsCannotImprove(raster, row + 1, best))) ||
                (groupsTogether() &&
                 (penaltyAtRow(m_TaskPacker, raster, row + 1, m_Step) > best.m_Penalty ||
                  groupCannotImprove(raster, 0.0, fit::rowY(row + 1, m_Step), fewestNeighbours(variant, 0), 0.0f,
                                     best))) ||
                searchCancelled())
            {
                break;
            }
        }
    }
    else
    {
        const std::size_t b = static_cast<std::size_t>(m_ClusterFirstLine);
        const std::size_t lines = raster.rowCount();
        std::size_t row = 0;
        if (lines > 0 && b >= lines)
        {
            row = b - lines;
            probeRow(variant, row, true, false, best);
            ++row;
        }
        // The columns count at least this on every row above, the top boundary row's included.
        const std::int64_t columnNeighbours = fewestColumnNeighbours(variant);
        bool bounded = false;
        for (; row < last && !bounded; ++row)
        {
            findLocation(variant, row, best);
            bounded = penaltyAtRow(m_TaskPacker, raster, row + 1, m_Step) > best.m_Penalty ||
                      groupCannotImprove(raster, 0.0, fit::rowY(row + 1, m_Step), columnNeighbours, 0.0f, best) ||
                      searchCancelled();
        }
        if (!bounded && lines > 0 && !(penaltyAtRow(m_TaskPacker, raster, last, m_Step) > best.m_Penalty))
        {
            probeRow(variant, last, false, true, best);
        }
    }
    return PlacementResultT{variantIndex, best.m_X, best.m_Y, best.m_Cost};
}

PlacementResultT DeviceCpuT::seedSharedCost(const TaskIslandT& island, double& penalty) const
{
    PlacementResultT result;
    penalty = std::numeric_limits<double>::infinity();
    if (groupsTogether())
    {
        return result;
    }
    // Without a cost to beat, each variant's search probes every row until it finds a fit of its
    // own: a thin variant that crosses a long thin island in every row walks across it in steps
    // as short as their runs, row after row, while the variant that lies beside it fits on the
    // bottom row at once. That row is probed by each search anyway.
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    for (std::size_t i = 0; i < variants.size() && !searchCancelled(); ++i)
    {
        if (isExcluded(i))
        {
            continue;
        }
        RowSearchBestT best;
        best.m_pSharedCost = &m_SharedCost;
        findLocation(variants[i], 0, best);
        const PlacementResultT found{static_cast<std::int64_t>(i), best.m_X, best.m_Y, best.m_Cost};
        if (cheaperPlace(found, result))
        {
            result = found;
            penalty = best.m_Penalty;
        }
    }
    return result;
}

PlacementResultT DeviceCpuT::searchSerial(TaskIslandT& island, std::size_t last) const
{
    m_SharedCost.store(std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
    double seedPenalty = 0.0;
    // The bottom row's best is one of the rows each search probes: an earlier variant's equal cost
    // still wins, as without it.
    PlacementResultT result = seedSharedCost(island, seedPenalty);
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    for (std::size_t i = 0; i < variants.size(); ++i)
    {
        if (isExcluded(i))
        {
            continue;
        }
        const PlacementResultT found = findBestRow(variants[i], static_cast<std::int64_t>(i), last);
        if (cheaperPlace(found, result))
        {
            result = found;
        }
    }
    return result;
}

PlacementResultT DeviceCpuT::searchPerVariant(TaskIslandT& island, std::size_t last)
{
    return runSearchJobs(island, last, true);
}

void DeviceCpuT::reserveJobs(std::size_t count)
{
    while (m_Jobs.size() < count)
    {
        WorkerJobT& job = m_Jobs.emplace_back();
        job.m_pRunner = this;
        m_Free.pushBack(&job);
    }
}

void DeviceCpuT::setUpSlots(TaskIslandT& island, bool wholeVariants)
{
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    while (m_Slots.size() < variants.size())
    {
        m_Slots.emplace_back();
    }
    m_WholeVariants = wholeVariants;
    reserveJobs(wholeVariants ? variants.size() : kJobsPerThread * m_ThreadCount);
    m_SlotCount = variants.size();
    m_ActiveVariants = 0;
    m_SweepStart = 0;
    for (std::size_t i = 0; i < m_SlotCount; ++i)
    {
        VariantSearchSlotT& slot = m_Slots[i];
        slot.m_pVariant = &variants[i];
        slot.m_VariantIndex = static_cast<std::int64_t>(i);
        slot.m_Active = !isExcluded(i);
        const std::size_t lines = variants[i].m_Raster.rowCount();
        slot.m_HasTopBoundaryRow = m_ClusterFirstLine >= 0 && lines > 0;
        slot.m_HasBottomBoundaryRow =
            slot.m_HasTopBoundaryRow && static_cast<std::size_t>(m_ClusterFirstLine) >= lines;
        slot.m_FirstRow = slot.m_HasBottomBoundaryRow ? static_cast<std::size_t>(m_ClusterFirstLine) - lines : 0;
        slot.m_NextRow = slot.m_FirstRow;
        slot.m_RowsFinished = slot.m_FirstRow;
        slot.m_JobRows = rowsForWork(kFirstJobWork, lines);
        slot.m_JobsInFlight = 0;
        slot.m_HandedOut = slot.m_Judged = 0;
        slot.m_InBoxFound = false;
        slot.m_Waiting.clear();
        slot.resetZeroPenaltyRow();
        m_ActiveVariants += slot.m_Active ? 1 : 0;
    }
    m_UnfinishedVariants = m_ActiveVariants;
    updateShares();
}

void DeviceCpuT::updateShares()
{
    const std::size_t active = std::max<std::size_t>(m_ActiveVariants, 1);
    m_JobsPerVariant = kJobsPerShare * ((m_ThreadCount + active - 1) / active);
}

void DeviceCpuT::deactivate(VariantSearchSlotT& slot)
{
    slot.m_Active = false;
    --m_ActiveVariants;
    updateShares();
    if (slot.m_RowsFinished == slot.m_NextRow)
    {
        --m_UnfinishedVariants;
    }
}

void DeviceCpuT::handOut(std::size_t last, double bestPenalty)
{
    bool handed = true;
    while (handed)
    {
        handed = false;
        for (std::size_t visit = 0; visit < m_SlotCount; ++visit)
        {
            if (m_Free.empty())
            {
                return;
            }
            VariantSearchSlotT& slot = m_Slots[m_SweepStart];
            m_SweepStart = (m_SweepStart + 1) % m_SlotCount;
            if (!slot.m_Active || (!m_WholeVariants && slot.m_JobsInFlight >= m_JobsPerVariant))
            {
                continue;
            }
            const ScanlinesContainerT& raster = slot.m_pVariant->m_Raster;
            // A slot whose next rows cannot beat the cheapest place found by any job is closed here:
            // else it hands out job after job that ends at its first row, each a round trip
            // through the pool.
            const bool open =
                m_WholeVariants ||
                (groupsTogether() ? !(penaltyAtRow(m_TaskPacker, raster, slot.m_NextRow, m_Step) > bestPenalty)
                                  : slot.lowestZeroPenaltyRow() >= slot.m_NextRow &&
                                        !rowsCannotBeat(raster, slot.m_NextRow, m_SharedCost.load(std::memory_order_relaxed)));
            if (open)
            {
                WorkerJobT& job = *m_Free.popFront();
                const std::uint64_t left = last - slot.m_NextRow + 1;
                // No job takes more than its share of the rows left, so that the variant's
                // threads end together.
                const std::uint64_t share = (left + m_JobsPerVariant - 1) / m_JobsPerVariant;
                const std::uint64_t rows = m_WholeVariants ? left : std::min(slot.m_JobRows, share);
                job.m_pSlot = &slot;
                job.m_FirstRow = slot.m_NextRow;
                job.m_RowCount = rows;
                job.m_WholeVariant = m_WholeVariants;
                job.m_StartsWithBottomBoundary = slot.m_HasBottomBoundaryRow && job.m_FirstRow == slot.m_FirstRow;
                job.m_EndsWithTopBoundary = slot.m_HasTopBoundaryRow && job.m_FirstRow + rows - 1 == last;
                job.m_Variant = -1;
                job.m_Cost = job.m_Penalty = std::numeric_limits<double>::infinity();
                job.m_X = job.m_Y = 0.0;
                job.m_Sequence = slot.m_HandedOut++;
                job.m_FoundInBox = false;
                m_Pending.pushBack(&job);
                slot.m_NextRow += rows;
                ++slot.m_JobsInFlight;
                slot.m_JobRows = std::min(2 * slot.m_JobRows, rowsForWork(kLargestJobWork, raster.rowCount()));
                handed = true;
                if (slot.m_NextRow <= last)
                {
                    continue;
                }
            }
            deactivate(slot);
        }
    }
}

PlacementResultT DeviceCpuT::searchByJobs(TaskIslandT& island, std::size_t last)
{
    return runSearchJobs(island, last, false);
}

PlacementResultT DeviceCpuT::runSearchJobs(TaskIslandT& island, std::size_t last, bool wholeVariants)
{
    if (!workers())
    {
        return searchSerial(island, last);
    }
    m_SharedCost.store(std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
    double bestPenalty = std::numeric_limits<double>::infinity();
    PlacementResultT result = seedSharedCost(island, bestPenalty);
    setUpSlots(island, wholeVariants);
    std::exception_ptr firstError;
    for (;;)
    {
        // After a failure nothing new starts; the jobs still running are collected first, since
        // they read this device's slots.
        if (!firstError)
        {
            handOut(last, bestPenalty);
        }
        if (!m_Pending.empty())
        {
            m_JobsInFlight += m_Pending.size();
            m_pPool->push(m_Pending);
        }
        if (m_JobsInFlight == 0)
        {
            break;
        }
        // Help with one job rather than wait for a worker to wake up, then hand on what came back
        // meanwhile, so that the workers never run out of jobs while this thread runs one; wait
        // only when no job is left to help with.
        if (m_pPool->runPendingJob())
        {
            m_pPool->takeResults(m_Finished);
        }
        else
        {
            m_pPool->waitForResults(m_Finished);
        }
        while (WorkerJobT* pJob = m_Finished.popFront())
        {
            --m_JobsInFlight;
            if (pJob->m_Error)
            {
                if (!firstError)
                {
                    firstError = pJob->m_Error;
                }
                pJob->m_Error = nullptr;
            }
            else if (!pJob->m_WholeVariant && !groupsTogether())
            {
                pJob->m_pSlot->m_Waiting.push_back(VariantSearchSlotT::FinishedRowsT{
                    pJob->m_Sequence, PlacementResultT{pJob->m_Variant, pJob->m_X, pJob->m_Y, pJob->m_Cost},
                    pJob->m_Penalty, pJob->m_FoundInBox});
                judgeRows(*pJob->m_pSlot, result, bestPenalty);
            }
            else if (pJob->m_Cost != std::numeric_limits<double>::infinity() &&
                     cheaperPlace(PlacementResultT{pJob->m_Variant, pJob->m_X, pJob->m_Y, pJob->m_Cost}, result))
            {
                result = PlacementResultT{pJob->m_Variant, pJob->m_X, pJob->m_Y, pJob->m_Cost};
                bestPenalty = pJob->m_Penalty;
            }
            VariantSearchSlotT& slot = *pJob->m_pSlot;
            slot.m_RowsFinished += pJob->m_RowCount;
            --slot.m_JobsInFlight;
            if (!slot.m_Active && slot.m_RowsFinished == slot.m_NextRow)
            {
                --m_UnfinishedVariants;
            }
            m_Free.pushBack(pJob);
        }
    }
    if (firstError)
    {
        std::rethrow_exception(firstError);
    }
    if (m_UnfinishedVariants != 0)
    {
        throw std::logic_error("The row search ended with rows not searched");
    }
    return result;
}

void DeviceCpuT::judgeRows(VariantSearchSlotT& slot, PlacementResultT& result, double& bestPenalty)
{
    for (;;)
    {
        auto next = std::find_if(slot.m_Waiting.begin(), slot.m_Waiting.end(),
                                 [&slot](const VariantSearchSlotT::FinishedRowsT& f) { return f.m_Sequence == slot.m_Judged; });
        if (next == slot.m_Waiting.end())
        {
            return;
        }
        const VariantSearchSlotT::FinishedRowsT finished = *next;
        *next = slot.m_Waiting.back();
        slot.m_Waiting.pop_back();
        ++slot.m_Judged;
        const double cost = finished.m_Place.m_Cost;
        if (slot.m_InBoxFound || cost == std::numeric_limits<double>::infinity())
        {
            continue;
        }
        if (cheaperPlace(finished.m_Place, result))
        {
            result = finished.m_Place;
            bestPenalty = finished.m_Penalty;
        }
        lowerAtomic(m_SharedCost, cost);
        slot.m_InBoxFound = finished.m_FoundInBox;
    }
}

void DeviceCpuT::runJob(WorkerJobT& job)
{
    VariantSearchSlotT& slot = *job.m_pSlot;
    const IslandVariantT& variant = *slot.m_pVariant;
    if (job.m_WholeVariant)
    {
        const PlacementResultT found =
            findBestRow(variant, slot.m_VariantIndex, static_cast<std::size_t>(job.m_FirstRow + job.m_RowCount - 1));
        job.m_Variant = found.m_Variant;
        job.m_X = found.m_X;
        job.m_Y = found.m_Y;
        job.m_Cost = found.m_Cost;
        return;
    }
    RowSearchBestT best;
    best.m_pSharedCost = &m_SharedCost;
    if (!groupsTogether())
    {
        // The job's places count only once the jobs below it are judged, so it offers none to the
        // shared cost. Another job of the variant may find a place inside the penalty box below
        // this one's rows meanwhile: the rows above it do not count.
        best.m_Shares = false;
        for (std::uint64_t row = job.m_FirstRow;
             row < job.m_FirstRow + job.m_RowCount && row <= slot.lowestZeroPenaltyRow(); ++row)
        {
            if (rowsCannotImprove(variant.m_Raster, row, best))
            {
                break;
            }
            best.m_ZeroPenaltyHits = 0;
            findLocation(variant, row, best);
            if (best.m_ZeroPenaltyHits > 0)
            {
                slot.lowerZeroPenaltyRow(row);
                job.m_FoundInBox = true;
                break;
            }
        }
    }
    else
    {
        for (std::uint64_t i = 0; i < job.m_RowCount; ++i)
        {
            probeRow(variant, job.m_FirstRow + i, i == 0 && job.m_StartsWithBottomBoundary,
                     i + 1 == job.m_RowCount && job.m_EndsWithTopBoundary, best);
        }
    }
    job.m_Variant = slot.m_VariantIndex;
    job.m_X = best.m_X;
    job.m_Y = best.m_Y;
    job.m_Cost = best.m_Cost;
    job.m_Penalty = best.m_Penalty;
}

} // namespace nelcore
