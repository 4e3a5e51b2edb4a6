// Locking islands together: finding the linked pairs and merging each connected group into one
// composite island.
#include "island_set.h"

#include "engine/core/cancel_flag.h"
#include "engine/core/loop_errors.h"
#include "engine/core/parallel_work.h"
#include "engine/islands/island_reach.h"
#include "engine/params/nel_params.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

namespace nelcore
{

namespace
{

constexpr int LOCK_OVERLAPPING = 1;
constexpr int LOCK_EQUAL = 2;
constexpr double kEqualBoxTolerance = 1e-4;
constexpr double kEqualAreaTolerance = 1e-5;

using LinkT = std::pair<int, int>;

// The merging of linked islands, pass by pass: in each pass every live island, in ascending order,
// absorbs the lowest live island it is linked to, and takes over that island's links. Which island
// survives a group, and the order in which it holds the others, follow from that order alone.
// Islands of one lock group are all linked to each other; they are kept as one live member set
// per group rather than as every pair.
class LockMergeT
{
public:
    LockMergeT(int n, const std::vector<LinkT>& links, const std::vector<int>& lockGroups)
        : m_Neighbours(static_cast<std::size_t>(n)), m_Groups(static_cast<std::size_t>(n)),
          m_AbsorbedBy(static_cast<std::size_t>(n), -1)
    {
        for (const LinkT& link : links)
        {
            m_Neighbours[link.first].insert(link.second);
            m_Neighbours[link.second].insert(link.first);
        }
        for (int i = 0; i < n; ++i)
        {
            const int group = lockGroups[i];
            if (group > 0)
            {
                m_Groups[i].push_back(group);
                m_GroupMembers[group].insert(i);
            }
        }
    }

    // Runs passes until one absorbs nothing.
    void run(std::vector<IslandT>& islands)
    {
        const int n = static_cast<int>(m_Neighbours.size());
        bool absorbed = true;
        while (absorbed)
        {
            absorbed = false;
            for (int i = 0; i < n; ++i)
            {
                if (!isLive(i))
                {
                    continue;
                }
                const int f = lowestLiveNeighbour(i);
                if (f >= 0)
                {
                    absorb(i, f, islands);
                    absorbed = true;
                }
            }
        }
    }

    bool isLive(int i) const { return m_AbsorbedBy[i] < 0; }

    // The live island that holds island i.
    int survivorOf(int i) const
    {
        while (m_AbsorbedBy[i] >= 0)
        {
            i = m_AbsorbedBy[i];
        }
        return i;
    }

private:
    int lowestLiveNeighbour(int i) const
    {
        int lowest = -1;
        for (int m : m_Neighbours[i])
        {
            if (m != i && isLive(m))
            {
                lowest = m;
                break;
            }
        }
        for (int group : m_Groups[i])
        {
            for (int m : m_GroupMembers.at(group))
            {
                if (m != i)
                {
                    lowest = lowest < 0 ? m : std::min(lowest, m);
                    break;
                }
            }
        }
        return lowest;
    }

    void absorb(int i, int f, std::vector<IslandT>& islands)
    {
        islands[i].absorb(std::move(islands[f]));
        m_AbsorbedBy[f] = i;
        for (int h : m_Neighbours[f])
        {
            if (h != i && isLive(h))
            {
                m_Neighbours[i].insert(h);
                m_Neighbours[h].insert(i);
            }
        }
        m_Neighbours[f].clear();
        for (int group : m_Groups[f])
        {
            std::set<int>& members = m_GroupMembers[group];
            members.erase(f);
            members.insert(i);
            if (std::find(m_Groups[i].begin(), m_Groups[i].end(), group) == m_Groups[i].end())
            {
                m_Groups[i].push_back(group);
            }
        }
        m_Groups[f].clear();
    }

    std::vector<std::set<int>> m_Neighbours;  // may still name islands absorbed since
    std::vector<std::vector<int>> m_Groups;   // the lock groups an island stands in
    std::map<int, std::set<int>> m_GroupMembers;  // per lock group, its live islands
    std::vector<int> m_AbsorbedBy;                // -1 while live
};

bool hasNaN(const BoxT& box)
{
    return std::isnan(box.m_MinX) || std::isnan(box.m_MinY) || std::isnan(box.m_MaxX) || std::isnan(box.m_MaxY);
}

// What islands are compared by: with a lock distance in mode 1, their outlines indexed for the
// distance between them and their envelopes grown by half that distance (so that two envelopes
// that may hold islands within reach still meet); otherwise their own polygons with their
// envelopes (and in mode 2 their areas), computed once up front.
struct LockShapesT
{
    std::vector<std::unique_ptr<IslandReachT>> reach;
    std::vector<BoxT> envelopes;
    std::vector<double> areas;
};

// Island reach is measured at about one read of the cancel flag per this many outline pieces
// looked at: some tens of microseconds of work.
constexpr std::size_t kReachCancelStride = 1024;

LockShapesT prepareShapes(std::vector<IslandT>& islands, int n, int mode, double distance,
                          std::vector<PolygonArrayT*>& shapes, CancelStrideT& cancel)
{
    LockShapesT prepared;
    LoopErrorsT errors;
    shapes.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        shapes[i] = &islands[i].m_Polygons;
    }
    prepared.envelopes.resize(static_cast<std::size_t>(n));
    const long long points = pointWork(islands);
    if (mode == LOCK_OVERLAPPING && distance > 0.0)
    {
        prepared.reach.resize(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static) if (worthParallel(kHeavyPointWork * points))
        for (int i = 0; i < n; ++i)
        {
            if (cancel.stopped())
            {
                continue;
            }
            try
            {
                prepared.reach[i] = std::make_unique<IslandReachT>(islands[i].m_Polygons, distance);
                BoxT envelope = prepared.reach[i]->envelope();
                envelope.inflate(distance * 0.5);
                prepared.envelopes[i] = envelope;
            }
            catch (...)
            {
                errors.capture();
            }
        }
        if (cancel.stopped(false))
        {
            throw OpCancelledExceptionT();
        }
        errors.rethrowFirst();
        return prepared;
    }

    if (mode == LOCK_EQUAL)
    {
        prepared.areas.resize(static_cast<std::size_t>(n));
    }
#pragma omp parallel for schedule(static) if (worthParallel(points))
    for (int i = 0; i < n; ++i)
    {
        try
        {
            prepared.envelopes[i] = shapes[i]->calcEnvelope();
            if (mode == LOCK_EQUAL)
            {
                prepared.areas[i] = shapes[i]->calcArea();
            }
        }
        catch (...)
        {
            errors.capture();
        }
    }
    errors.rethrowFirst();
    return prepared;
}

// Pairs linked by their shapes. A sweep over the envelopes sorted by min x hands each island only
// the islands whose envelopes can still meet (mode 1) or match (mode 2) its own.
std::vector<LinkT> findShapeLinks(const std::vector<PolygonArrayT*>& shapes, const LockShapesT& prepared, int mode,
                                  double distance, CancelStrideT& cancel)
{
    const std::vector<BoxT>& env = prepared.envelopes;
    std::vector<int> order;
    order.reserve(shapes.size());
    for (int i = 0; i < static_cast<int>(shapes.size()); ++i)
    {
        // A NaN envelope meets and matches nothing, and would break the sort.
        if (!hasNaN(env[i]))
        {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return env[a].m_MinX < env[b].m_MinX || (env[a].m_MinX == env[b].m_MinX && a < b);
    });

    std::vector<LinkT> links;
    LoopErrorsT errors;
    const int m = static_cast<int>(order.size());
    const long long work = pointWork(shapes);
#pragma omp parallel for schedule(static) if (worthParallel(work))
    for (int a = 0; a < m; ++a)
    {
        if (cancel.stopped())
        {
            continue;
        }
        try
        {
            const int i = order[a];
            const BoxT& ei = env[i];
            std::size_t tally = 0;
            // Twice the box tolerance: the exact test below decides at the tolerance's edge.
            const double limit = mode == LOCK_OVERLAPPING ? ei.m_MaxX : ei.m_MinX + 2.0 * kEqualBoxTolerance;
            for (int b = a + 1; b < m && env[order[b]].m_MinX <= limit; ++b)
            {
                const int j = order[b];
                const BoxT& ej = env[j];
                bool linked = false;
                if (mode == LOCK_OVERLAPPING)
                {
                    const bool apart = ej.m_MinY > ei.m_MaxY || ei.m_MinY > ej.m_MaxY;
                    if (!apart)
                    {
                        linked = prepared.reach.empty()
                                     ? shapes[i]->overlaps(*shapes[j])
                                     : IslandReachT::withinDistance(*prepared.reach[i], *prepared.reach[j], distance,
                                                                    cancel, tally);
                    }
                }
                else
                {
                    linked = boxNearlyEqual(ei, ej) &&
                             std::abs(prepared.areas[i] - prepared.areas[j]) <= kEqualAreaTolerance;
                }
                if (linked)
                {
#pragma omp critical(nelcoreLockLinks)
                    links.emplace_back(std::min(i, j), std::max(i, j));
                }
            }
        }
        catch (...)
        {
            errors.capture();
        }
    }
    if (cancel.stopped(false))
    {
        throw OpCancelledExceptionT();
    }
    errors.rethrowFirst();
    return links;
}

} // namespace

void IslandSetT::lockOverlapping(const CancelFlagT* pCancelled)
{
    const NelParams& params = *m_pParams;
    const int n = m_MovableCount;
    if (n < 0 || static_cast<std::size_t>(n) > m_Islands.size())
    {
        throw std::logic_error("Movable island count outside the island list");
    }
    const int mode = params.m_LockOverlappingMode;

    std::vector<LinkT> links;
    if (mode == LOCK_OVERLAPPING || mode == LOCK_EQUAL)
    {
        CancelStrideT cancel(pCancelled, kReachCancelStride);
        const double distance = static_cast<double>(params.m_LockDistance);
        std::vector<PolygonArrayT*> shapes;
        const LockShapesT prepared = prepareShapes(m_Islands, n, mode, distance, shapes, cancel);
        links = findShapeLinks(shapes, prepared, mode, distance, cancel);
    }
    std::vector<int> lockGroups(static_cast<std::size_t>(n), 0);
    if (params.m_UseFaceLockGroup)
    {
        for (int i = 0; i < n; ++i)
        {
            lockGroups[i] = m_Islands[i].m_Metadata.m_LockGroupId;
        }
    }
    LockMergeT merge(n, links, lockGroups);
    merge.run(m_Islands);

    auto lockMap = std::make_unique<IslandLockMapT>();
    lockMap->m_SourceMovableCount = n;
    lockMap->m_CompositeOf.assign(m_Islands.size(), -1);
    std::vector<IslandT> locked;
    for (int i = 0; i < n; ++i)
    {
        if (merge.isLive(i))
        {
            lockMap->m_CompositeOf[i] = static_cast<int>(locked.size());
            locked.push_back(std::move(m_Islands[i]));
        }
    }
    // Survivors come first in ascending order, so every member finds its composite.
    for (int i = 0; i < n; ++i)
    {
        const int composite = lockMap->m_CompositeOf[merge.survivorOf(i)];
        lockMap->m_CompositeOf[i] = composite;
        lockMap->m_Members[composite].insert(i);
    }
    const int compositeCount = static_cast<int>(locked.size());
    for (int c = 0; c < compositeCount; ++c)
    {
        locked[c].m_Polygons.invalidateCaches();
        locked[c].m_Metadata.m_IslandIndex = c;
    }
    if (params.m_PackToOthers)
    {
        for (std::size_t k = static_cast<std::size_t>(n); k < m_Islands.size(); ++k)
        {
            lockMap->m_CompositeOf[k] = static_cast<int>(locked.size());
            locked.push_back(std::move(m_Islands[k]));
        }
    }

    m_Islands = std::move(locked);
    m_MovableCount = compositeCount;
    m_pLockMap = std::move(lockMap);
}

} // namespace nelcore
