#include "engine/devices/device_cpu.h"

#include "engine/loop_errors.h"
#include "engine/nel_params.h"
#include "engine/pack/task_packer.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace nelcore
{

namespace
{

constexpr int PACKING_MODE_GROUPS_TOGETHER = 2;
constexpr std::size_t kJobsPerThread = 5;
constexpr std::uint64_t kRowsPerJob = 6;
constexpr std::uint64_t kRowsInFlightPerShare = 12;

double penaltyAtRow(const TaskPackerT& packer, const ScanlinesContainerT& raster, std::uint64_t row, float step)
{
    return packer.overflowPenalty(raster, 0.0, static_cast<double>(static_cast<float>(row) * step));
}

} // namespace

VariantSearchSlotT::VariantSearchSlotT(const VariantSearchSlotT&)
{
    throw std::runtime_error("Invalid constructor called");
}

std::uint64_t VariantSearchSlotT::lowestZeroPenaltyRow() const
{
    boost::shared_lock<boost::shared_mutex> lock(m_Mutex);
    return m_LowestZeroPenaltyRow;
}

void VariantSearchSlotT::lowerZeroPenaltyRow(std::uint64_t row)
{
    boost::unique_lock<boost::shared_mutex> lock(m_Mutex);
    m_LowestZeroPenaltyRow = std::min(m_LowestZeroPenaltyRow, row);
}

void VariantSearchSlotT::resetZeroPenaltyRow()
{
    boost::unique_lock<boost::shared_mutex> lock(m_Mutex);
    m_LowestZeroPenaltyRow = std::numeric_limits<std::uint64_t>::max();
}

DeviceCpuT::DeviceCpuT(TaskPackerT& taskPacker)
    : DeviceT(taskPacker.packRun(), taskPacker), m_Params(taskPacker.params()), m_Others(taskPacker.m_OthersRaster),
      m_TransposedOthers(taskPacker.m_TransposedOthers), m_Cluster(taskPacker.m_ClusterRaster),
      m_TransposedCluster(taskPacker.m_TransposedCluster), m_EarlierClusters(taskPacker.m_EarlierClusters),
      m_Step(m_Params.m_ScanStep), m_StopCount(m_Params.m_PackingMode == PACKING_MODE_GROUPS_TOGETHER ? -1 : 1),
      m_ThreadCount(static_cast<std::size_t>(std::max(1, taskPacker.threadCount()))),
      m_Jobs(kJobsPerThread * m_ThreadCount), m_Pool(m_ThreadCount, *this)
{
    for (WorkerJobT& job : m_Jobs)
    {
        m_Free.pushBack(&job);
    }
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
    if (!groupsTogether())
    {
        m_RowGaps.refresh(m_Others);
    }
    m_ClusterFirstLine = -1;
    if (groupsTogether() && !m_Cluster.isEmpty())
    {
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

PlacementResultT DeviceCpuT::findBestPlacement(TaskIslandT& island)
{
    const std::size_t last = prepareSearch();
    const std::size_t variants = island.m_pVariants->m_Variants.size();
    std::size_t active = 0;
    for (std::size_t i = 0; i < variants; ++i)
    {
        active += isExcluded(i) ? 0 : 1;
    }
    return active < m_ThreadCount ? searchByJobs(island, last) : searchPerVariant(island, last);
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
            if (best.m_ZeroPenaltyHits == m_StopCount || row + 1 > last ||
                penaltyAtRow(m_TaskPacker, raster, row + 1, m_Step) > best.m_Penalty)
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
        bool bounded = false;
        for (; row < last && !bounded; ++row)
        {
            findLocation(variant, row, best);
            bounded = penaltyAtRow(m_TaskPacker, raster, row + 1, m_Step) > best.m_Penalty;
        }
        if (!bounded && lines > 0 && !(penaltyAtRow(m_TaskPacker, raster, last, m_Step) > best.m_Penalty))
        {
            probeRow(variant, last, false, true, best);
        }
    }
    return PlacementResultT{variantIndex, best.m_X, best.m_Y, best.m_Cost};
}

PlacementResultT DeviceCpuT::searchPerVariant(TaskIslandT& island, std::size_t last)
{
    m_SharedCost.store(std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    const int count = static_cast<int>(variants.size());
    const int threads = static_cast<int>(m_ThreadCount);
    PlacementResultT result;
    LoopErrorsT errors;
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (int i = 0; i < count; ++i)
    {
        if (isExcluded(static_cast<std::size_t>(i)))
        {
            continue;
        }
        try
        {
            const PlacementResultT found = findBestRow(variants[static_cast<std::size_t>(i)], i, last);
#pragma omp critical(nelCpuDeviceMerge)
            {
                if (found.m_Cost < result.m_Cost)
                {
                    result = found;
                }
            }
        }
        catch (...)
        {
            errors.capture();
        }
    }
    errors.rethrowFirst();
    return result;
}

void DeviceCpuT::setUpSlots(TaskIslandT& island)
{
    const std::vector<IslandVariantT>& variants = island.m_pVariants->m_Variants;
    while (m_Slots.size() < variants.size())
    {
        m_Slots.emplace_back();
    }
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
        slot.resetZeroPenaltyRow();
        m_ActiveVariants += slot.m_Active ? 1 : 0;
    }
    m_UnfinishedVariants = m_ActiveVariants;
    updateBudget();
}

void DeviceCpuT::updateBudget()
{
    const std::uint64_t active = std::max<std::uint64_t>(m_ActiveVariants, 1);
    const std::uint64_t shares = (m_ThreadCount + active - 1) / active;
    m_RowsInFlightBudget = std::max<std::uint64_t>(shares * kRowsInFlightPerShare, 1);
}

void DeviceCpuT::deactivate(VariantSearchSlotT& slot)
{
    slot.m_Active = false;
    --m_ActiveVariants;
    updateBudget();
    if (slot.m_RowsFinished == slot.m_NextRow)
    {
        --m_UnfinishedVariants;
    }
}

void DeviceCpuT::handOut(std::size_t last, double bestPenalty)
{
    bool again = true;
    while (again)
    {
        again = false;
        for (std::size_t visit = 0; visit < m_SlotCount; ++visit)
        {
            if (m_Free.empty())
            {
                return;
            }
            VariantSearchSlotT& slot = m_Slots[m_SweepStart];
            m_SweepStart = (m_SweepStart + 1) % m_SlotCount;
            if (!slot.m_Active)
            {
                continue;
            }
            const std::uint64_t inFlight = slot.m_NextRow - slot.m_RowsFinished;
            if (inFlight >= m_RowsInFlightBudget)
            {
                continue;
            }
            const ScanlinesContainerT& raster = slot.m_pVariant->m_Raster;
            const bool open = !(penaltyAtRow(m_TaskPacker, raster, slot.m_NextRow, m_Step) > bestPenalty) &&
                              (groupsTogether() || slot.lowestZeroPenaltyRow() >= slot.m_NextRow);
            if (open)
            {
                WorkerJobT& job = *m_Free.popFront();
                const std::uint64_t rows =
                    std::min({m_RowsInFlightBudget - inFlight, last - slot.m_NextRow + 1, kRowsPerJob});
                job.m_pSlot = &slot;
                job.m_FirstRow = slot.m_NextRow;
                job.m_RowCount = rows;
                job.m_StartsWithBottomBoundary = slot.m_HasBottomBoundaryRow && job.m_FirstRow == slot.m_FirstRow;
                job.m_EndsWithTopBoundary = slot.m_HasTopBoundaryRow && job.m_FirstRow + rows - 1 == last;
                job.m_Variant = -1;
                job.m_Cost = job.m_Penalty = std::numeric_limits<double>::infinity();
                job.m_X = job.m_Y = 0.0;
                m_Pending.pushBack(&job);
                slot.m_NextRow += rows;
                if (slot.m_NextRow <= last)
                {
                    again = true;
                    continue;
                }
            }
            deactivate(slot);
        }
    }
}

PlacementResultT DeviceCpuT::searchByJobs(TaskIslandT& island, std::size_t last)
{
    m_SharedCost.store(std::numeric_limits<double>::infinity(), std::memory_order_relaxed);
    setUpSlots(island);
    PlacementResultT result;
    double bestPenalty = std::numeric_limits<double>::infinity();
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
            m_Pool.push(m_Pending);
        }
        if (m_JobsInFlight == 0)
        {
            break;
        }
        // Help with the jobs rather than wait for a worker to wake up; then collect.
        while (m_Pool.runPendingJob())
        {
        }
        m_Pool.waitForResults(m_Finished);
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
            else if (pJob->m_Cost != std::numeric_limits<double>::infinity() && pJob->m_Cost < result.m_Cost)
            {
                result = PlacementResultT{pJob->m_Variant, pJob->m_X, pJob->m_Y, pJob->m_Cost};
                bestPenalty = pJob->m_Penalty;
            }
            VariantSearchSlotT& slot = *pJob->m_pSlot;
            slot.m_RowsFinished += pJob->m_RowCount;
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

void DeviceCpuT::runJob(WorkerJobT& job)
{
    VariantSearchSlotT& slot = *job.m_pSlot;
    const IslandVariantT& variant = *slot.m_pVariant;
    RowSearchBestT best;
    best.m_pSharedCost = &m_SharedCost;
    if (!groupsTogether())
    {
        const std::uint64_t lowest = slot.lowestZeroPenaltyRow();
        for (std::uint64_t row = job.m_FirstRow; row < job.m_FirstRow + job.m_RowCount && row <= lowest; ++row)
        {
            best.m_ZeroPenaltyHits = 0;
            findLocation(variant, row, best);
            if (best.m_ZeroPenaltyHits > 0)
            {
                slot.lowerZeroPenaltyRow(row);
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
