// Locking islands together: finding the linked pairs and merging each connected group into one
// composite island.
#include "engine/island_set.h"

#include "engine/loop_errors.h"
#include "engine/nel_params.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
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

// Disjoint sets whose representative is always the lowest island of the set.
class LowestRootSetsT
{
public:
    explicit LowestRootSetsT(int n) : m_Parent(static_cast<std::size_t>(n)) { std::iota(m_Parent.begin(), m_Parent.end(), 0); }

    int find(int i)
    {
        while (m_Parent[i] != i)
        {
            m_Parent[i] = m_Parent[m_Parent[i]];
            i = m_Parent[i];
        }
        return i;
    }

    void unite(int a, int b)
    {
        const int ra = find(a);
        const int rb = find(b);
        if (ra < rb)
        {
            m_Parent[rb] = ra;
        }
        else if (rb < ra)
        {
            m_Parent[ra] = rb;
        }
    }

private:
    std::vector<int> m_Parent;
};

bool hasNaN(const BoxT& box)
{
    return std::isnan(box.m_MinX) || std::isnan(box.m_MinY) || std::isnan(box.m_MaxX) || std::isnan(box.m_MaxY);
}

// The shapes islands are compared by: their own polygons, or copies grown by half the lock
// distance, with the envelopes (and in mode 2 the areas) computed once up front.
struct LockShapesT
{
    std::vector<PolygonArrayT> grown;
    std::vector<BoxT> envelopes;
    std::vector<double> areas;
};

LockShapesT prepareShapes(std::vector<IslandT>& islands, int n, int mode, double growBy,
                          std::vector<PolygonArrayT*>& shapes)
{
    LockShapesT prepared;
    LoopErrorsT errors;
    shapes.resize(static_cast<std::size_t>(n));
    if (mode == LOCK_OVERLAPPING && growBy > 0.0)
    {
        prepared.grown.resize(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; ++i)
        {
            try
            {
                islands[i].m_Polygons.offsetRound(prepared.grown[i], growBy);
            }
            catch (...)
            {
                errors.capture();
            }
        }
        errors.rethrowFirst();
        for (int i = 0; i < n; ++i)
        {
            shapes[i] = &prepared.grown[i];
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            shapes[i] = &islands[i].m_Polygons;
        }
    }

    prepared.envelopes.resize(static_cast<std::size_t>(n));
    if (mode == LOCK_EQUAL)
    {
        prepared.areas.resize(static_cast<std::size_t>(n));
    }
#pragma omp parallel for schedule(static)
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
std::vector<LinkT> findShapeLinks(const std::vector<PolygonArrayT*>& shapes, const LockShapesT& prepared, int mode)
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
#pragma omp parallel for schedule(static)
    for (int a = 0; a < m; ++a)
    {
        try
        {
            const int i = order[a];
            const BoxT& ei = env[i];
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
                    linked = !apart && shapes[i]->overlaps(*shapes[j]);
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
    errors.rethrowFirst();
    return links;
}

// Islands of one lock group are linked to the group's first island; only the groups matter.
void addLockGroupLinks(const std::vector<IslandT>& islands, int n, std::vector<LinkT>& links)
{
    std::map<int, int> firstOfGroup;
    for (int i = 0; i < n; ++i)
    {
        const int group = islands[i].m_Metadata.m_LockGroupId;
        if (group <= 0)
        {
            continue;
        }
        const auto [first, inserted] = firstOfGroup.emplace(group, i);
        if (!inserted)
        {
            links.emplace_back(first->second, i);
        }
    }
}

} // namespace

void IslandSetT::lockOverlapping()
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
        std::vector<PolygonArrayT*> shapes;
        const LockShapesT prepared =
            prepareShapes(m_Islands, n, mode, static_cast<double>(params.m_LockDistance) * 0.5, shapes);
        links = findShapeLinks(shapes, prepared, mode);
    }
    if (params.m_UseFaceLockGroup)
    {
        addLockGroupLinks(m_Islands, n, links);
    }

    LowestRootSetsT groups(n);
    for (const LinkT& link : links)
    {
        groups.unite(link.first, link.second);
    }

    auto lockMap = std::make_unique<IslandLockMapT>();
    lockMap->m_SourceMovableCount = n;
    lockMap->m_CompositeOf.assign(m_Islands.size(), -1);
    std::vector<IslandT> locked;
    // A group's lowest island comes first in ascending order, so its composite exists before any
    // other member needs it.
    for (int i = 0; i < n; ++i)
    {
        const int root = groups.find(i);
        int composite = 0;
        if (root == i)
        {
            composite = static_cast<int>(locked.size());
            locked.push_back(std::move(m_Islands[i]));
        }
        else
        {
            composite = lockMap->m_CompositeOf[root];
            locked[composite].absorb(std::move(m_Islands[i]));
        }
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
