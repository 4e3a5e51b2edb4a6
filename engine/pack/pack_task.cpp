/*
 * Provides the process-wide randomness, the per-thread generators, the heuristic switches and a
 * pack task's variant bookkeeping. A mutex-guarded singleton hands out generator seeds and runs
 * shared shuffles. After seedEngineRandomness, every later seed and the shuffle engine follow from
 * that one value. A task points at the pack input's islands and, under its own mutex, builds their
 * variants for each packer's request. It records which requests each packer holds and drops
 * variants that no packer holds. prepareIslands copies the islands into a task packer, which then
 * refers to its copies by pointer.
 */
#include "engine/pack/pack_task.h"

#include "engine/core/constants.h"
#include "engine/core/parallel_work.h"
#include "engine/devices/worker_pool.h"
#include "engine/pack/fit_bound.h"
#include "engine/pack/pack_context.h"
#include "engine/pack/task_packer.h"
#include "engine/params/nel_params.h"

#include <nelcore/exceptions.h>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <exception>
#include <stdexcept>

namespace nelcore
{

namespace
{

// The process-wide source of randomness: the seeds of new generators and the engine of the
// shuffles that are not tied to a thread. One mutex guards both.
struct ProcessRandomT
{
    boost::mutex m_Mutex;
    bool m_Seeded = false;
    std::mt19937 m_Seeds;
    bool m_ShuffleReady = false;
    std::mt19937 m_Shuffle;
};

ProcessRandomT& processRandom()
{
    static ProcessRandomT instance;
    return instance;
}

std::uint32_t nextSeed()
{
    ProcessRandomT& random = processRandom();
    boost::lock_guard<boost::mutex> lock(random.m_Mutex);
    if (random.m_Seeded)
    {
        return static_cast<std::uint32_t>(random.m_Seeds());
    }
    return std::random_device{}();
}

} // namespace

void seedEngineRandomness(std::uint32_t seed)
{
    ProcessRandomT& random = processRandom();
    boost::lock_guard<boost::mutex> lock(random.m_Mutex);
    random.m_Seeded = true;
    random.m_Seeds.seed(seed);
    // The shuffle engine takes the first draw, so the first generator made afterwards gets the
    // second value of the seed sequence.
    random.m_Shuffle.seed(static_cast<std::uint32_t>(random.m_Seeds()));
    random.m_ShuffleReady = true;
}

void shuffleProcessWide(std::vector<int>& order)
{
    ProcessRandomT& random = processRandom();
    boost::lock_guard<boost::mutex> lock(random.m_Mutex);
    if (!random.m_ShuffleReady)
    {
        random.m_Shuffle.seed(std::random_device{}());
        random.m_ShuffleReady = true;
    }
    std::shuffle(order.begin(), order.end(), random.m_Shuffle);
}

RandomGeneratorT::RandomGeneratorT() : m_Engine(nextSeed()) {}

RandomGeneratorT::RandomGeneratorT(double mean, double standardDeviation)
    : RandomGeneratorT(mean, standardDeviation, nextSeed())
{
}

RandomGeneratorT::RandomGeneratorT(double mean, double standardDeviation, std::uint32_t seed)
    : m_Engine(seed), m_Normal(mean, standardDeviation)
{
}

double RandomGeneratorT::uniform() { return m_Uniform(m_Engine); }

double RandomGeneratorT::uniformBetween(double a, double b) { return a + (b - a) * uniform(); }

double RandomGeneratorT::normalBetween(double a, double b, double lo, double hi)
{
    // The draw is clamped before scaling: with a 2, b 4, lo 0 and hi 1, a draw of 1.3 becomes 1
    // and gives 4, and a draw of -0.2 becomes 0 and gives 2.
    const double n = std::min(std::max(m_Normal(m_Engine), lo), hi);
    return a + (b - a) * n;
}

void HeuristicOptionsT::update()
{
    // Switches are only ever turned on here, and the group weight follows the mode, so switches
    // already on stay on with a negative search time or without the advanced heuristic.
    if (m_pParams->m_HeuristicSearchTime < 0)
    {
        return;
    }
    m_Shuffle = true;
    m_RandomGroupWeight = m_pParams->m_PackingMode == PACKING_MODE_GROUPS_TOGETHER;
    if (m_pParams->m_AdvancedHeuristic)
    {
        m_ExcludeVariants = true;
        m_MaxExcludedFraction = 0.5f;
        m_ExclusionProbability = 0.5f;
    }
}

void HeuristicOptionsT::copySwitches(const HeuristicOptionsT& other)
{
    m_Shuffle = other.m_Shuffle;
    m_RandomGroupWeight = other.m_RandomGroupWeight;
    m_ExcludeVariants = other.m_ExcludeVariants;
    m_MaxExcludedFraction = other.m_MaxExcludedFraction;
    m_ExclusionProbability = other.m_ExclusionProbability;
}

PackTaskT::PackTaskT(const NelParams& params, int index, const PackRequestT& request,
                     const std::vector<PackIslandT*>& islands, const BoxT& box,
                     const std::vector<IslandGroupT>* pGroups)
    : m_pParams(&params), m_Index(index), m_Request(request), m_pIslandList(&islands),
      m_IslandCount(static_cast<int>(islands.size())), m_Islands(islands), m_Box(box), m_Width(box.width()),
      m_Height(box.height()), m_pGroups(pGroups), m_TotalIslandArea(0.0)
{
    for (const PackIslandT* island : islands)
    {
        m_TotalIslandArea += island->area();
    }
}

PackTaskT::PackTaskT(const PackTaskT&) : m_pParams(nullptr), m_Index(0), m_Request{0.0, 0.0}, m_pIslandList(nullptr),
    m_IslandCount(0), m_Box{0.0, 0.0, 0.0, 0.0}, m_Width(0.0), m_Height(0.0), m_pGroups(nullptr),
    m_TotalIslandArea(0.0)
{
    throw std::runtime_error("Invalid constuctor has been called");
}

void PackTaskT::applyConditions(TaskPackerT& packer, const PackRequestT& request, std::vector<int>& invalidIds)
{
    // One mutex serialises variant building and m_HeldRequests across all packers of the task, so
    // one packer's dropUnheldVariants cannot free variants another packer is building or pointing
    // at.
    boost::lock_guard<boost::mutex> lock(m_Mutex);
    std::vector<TaskIslandT>& islands = packer.m_Islands;
    std::atomic<bool> failed{false};
    boost::mutex invalidMutex;
    // On the packer's own workers: an OpenMP team here would spin beside them between steps.
    const PackContextT& context = packer.context();
    std::vector<PackRequestT>& held = m_HeldRequests[&packer];
    // The new request is held beside the old ones before any island switches, so variants of both
    // stay held during the switch or if the call throws; a repeated request is stored once.
    if (std::find(held.begin(), held.end(), request) == held.end())
    {
        held.push_back(request);
    }
    long long work = 0;
    for (const TaskIslandT& island : islands)
    {
        work += island.m_pSource->variantWork(request);
    }
    packer.parallelFor(islands.size(), work, [&](std::size_t i) {
        // Turning an island into hundreds of fine rasters takes long: a cancel skips the rest.
        if (context.isCancelled())
        {
            return;
        }
        TaskIslandT& island = islands[i];
        if (fitsNoTurn(*m_pParams, *island.m_pSource, request))
        {
            island.m_pVariants = &m_NoVariants;
            return;
        }
        try
        {
            island.m_pVariants = &island.m_pSource->getVariants(request);
        }
        catch (const InvalidIslandsErrorT&)
        {
            boost::lock_guard<boost::mutex> invalidLock(invalidMutex);
            invalidIds.push_back(island.m_pSource->m_Metadata.m_IslandIndex);
            failed = true;
        }
        catch (...)
        {
            failed = true;
        }
    });
    // Cancellation is checked before failure, so a cancelled call throws OpCancelledExceptionT
    // even when islands also failed; in both throwing cases this packer still holds the old and
    // new requests.
    if (context.isCancelled())
    {
        throw OpCancelledExceptionT();
    }
    if (failed)
    {
        throw std::runtime_error("Error during conditions applying");
    }
    // Only on success does the packer hold just this request; variants of its earlier requests are
    // then dropped unless another packer still holds them.
    held.assign(1, request);
    dropUnheldVariants();
}

void PackTaskT::releaseVariants(const TaskPackerT& packer)
{
    boost::lock_guard<boost::mutex> lock(m_Mutex);
    // This only forgets the holding: the variants stay until a later applyConditions on this task
    // calls dropUnheldVariants.
    m_HeldRequests.erase(&packer);
}

void PackTaskT::dropUnheldVariants()
{
    std::vector<PackRequestT> held;
    for (const auto& [packer, requests] : m_HeldRequests)
    {
        held.insert(held.end(), requests.begin(), requests.end());
    }
    for (PackIslandT* island : m_Islands)
    {
        island->keepVariantsOf(held);
    }
}

double PackTaskT::largestExtent()
{
    boost::lock_guard<boost::mutex> lock(m_Mutex);
    // DBL_MIN is the smallest positive double, not the most negative one, so a task without
    // islands returns that tiny positive value.
    double largest = DBL_MIN;
    for (PackIslandT* island : m_Islands)
    {
        // An island without variants keeps DBL_MAX. Example: variants 3x5 and 4x4 give 5 and 4, so
        // the island counts 4; a second island with one 2x6 variant counts 6, and the result is 6.
        double smallest = DBL_MAX;
        for (const IslandVariantT& variant : island->getVariants(m_Request).m_Variants)
        {
            const BoxT& box = variant.m_Raster.box();
            smallest = std::min(smallest, std::max(box.width(), box.height()));
        }
        largest = std::max(largest, smallest);
    }
    return largest;
}

double PackTaskT::rasterArea(const PackRequestT& request)
{
    boost::lock_guard<boost::mutex> lock(m_Mutex);
    long long work = 0;
    for (const PackIslandT* island : m_Islands)
    {
        work += island->variantWork(request);
    }
    const int count = static_cast<int>(m_Islands.size());
    const bool team = worthParallel(work);
    double total = 0.0;
    std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : total) if (team)
    for (int i = 0; i < count; ++i)
    {
        // Exceptions may not leave an OpenMP region, so each one is caught inside the loop; only
        // the first is kept, under a named critical section, and the remaining islands still run.
        try
        {
            total += m_Islands[static_cast<std::size_t>(i)]->rasterArea(request);
        }
        catch (...)
        {
#pragma omp critical(nelTaskRasterArea)
            if (!failure)
            {
                failure = std::current_exception();
            }
        }
    }
    if (team)
    {
        // Spinning between regions, the team would take the cores of the packer's workers.
        releaseOpenMpTeam();
    }
    if (failure)
    {
        std::rethrow_exception(failure);
    }
    return total;
}

void PackTaskT::prepareIslands(TaskPackerT& packer) const
{
    const bool groupsTogether = m_pParams->m_PackingMode == PACKING_MODE_GROUPS_TOGETHER;
    // The islands are referred to by pointer from the queue and the groups: reserve once.
    std::size_t total = 0;
    if (groupsTogether && m_pGroups)
    {
        for (const IslandGroupT& group : *m_pGroups)
        {
            total += group.m_Islands.size();
        }
    }
    else if (!groupsTogether)
    {
        total = m_pIslandList->size();
    }
    // Reserving before any emplace keeps the addresses from emplace_back valid. The count covers
    // only the islands added here, so this holds when the packer's list starts empty.
    packer.m_Islands.reserve(total);
    if (!groupsTogether)
    {
        for (PackIslandT* island : *m_pIslandList)
        {
            packer.m_Queue.push_back(&packer.m_Islands.emplace_back(*island));
        }
        return;
    }
    if (!m_pGroups)
    {
        return;
    }
    for (const IslandGroupT& group : *m_pGroups)
    {
        TaskQueueT list;
        list.reserve(group.m_Islands.size());
        for (PackIslandT* island : group.m_Islands)
        {
            list.push_back(&packer.m_Islands.emplace_back(*island));
        }
        packer.m_Groups.emplace_back(&group, std::move(list));
    }
}

} // namespace nelcore
