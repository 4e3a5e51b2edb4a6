#include "engine/pack/fit_search.h"

#include "engine/core/atomic_lower.h"
#include "engine/devices/device_cpu.h"
#include "engine/params/nel_params.h"
#include "engine/pack/task_packer.h"
#include "engine/pack/task_packer_host.h"
#include "engine/pack/line_reach_sweep.h"

#include <cfloat>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace nelcore
{

namespace fit
{

std::size_t locationRow(double x, double y, float step)
{
    const double row = std::round(y / static_cast<double>(step));
    if (!(row >= 0.0))
    {
        throw std::runtime_error("Scanlines add: location.y cannot be less than 0");
    }
    if (x < 0.0 && !(std::fabs(x) <= 1e-5))
    {
        throw std::runtime_error("Scanlines add: location.x cannot be less than 0");
    }
    return static_cast<std::size_t>(row);
}

} // namespace fit

namespace
{

// Collisions of a groups-together probe on one row before it fits only the lines that can reach
// an obstacle: a probe that fits soon pays nothing for the sweep's setup.
constexpr std::size_t kCollisionsBeforeSweep = 1;

// Probe steps between two looks at the row windows ahead of a probe.
constexpr std::size_t kStepsBetweenWindowLooks = 2;

// Where a probe moves next after a position that fitted: up to the next cluster run, else past
// it; +infinity when neither exists.
float slideMove(float rightClearanceMin, float jumpMin)
{
    if (std::isfinite(rightClearanceMin) && !fit::nearZero(rightClearanceMin))
    {
        return rightClearanceMin;
    }
    return std::isfinite(jumpMin) ? jumpMin : fit::kInf;
}

} // namespace

namespace
{

// The left gap of a fit can fall below 0 by the touch tolerance on each line; this stays well
// clear of that.
constexpr double kGapCostSlack = 1e-3;

double cheapestSoFar(const RowSearchBestT& best)
{
    double bestCost = best.m_Cost;
    if (best.m_pSharedCost)
    {
        bestCost = std::min(bestCost, best.m_pSharedCost->load(std::memory_order_relaxed));
    }
    return bestCost;
}

} // namespace

bool DeviceCpuT::beyondBoxLimit(const ScanlinesContainerT& raster, double x, double y, double bestCost) const
{
    return m_Params.m_LimitToBox && bestCost <= DBL_MAX &&
           (raster.width() + x > m_TaskPacker.m_TargetWidth || raster.height() + y > m_TaskPacker.m_TargetHeight);
}

bool DeviceCpuT::rowsCannotImprove(const ScanlinesContainerT& raster, std::size_t row, const RowSearchBestT& best) const
{
    return rowsCannotBeat(raster, row, cheapestSoFar(best));
}

bool DeviceCpuT::rowsCannotBeat(const ScanlinesContainerT& raster, std::size_t row, double bestCost) const
{
    const double y = fit::rowY(row, m_Step);
    const double floor = y * 100.0 - kGapCostSlack;
    if (floor >= bestCost || beyondBoxLimit(raster, 0.0, y, bestCost))
    {
        return true;
    }
    // What the variant's top reaching above the penalty box costs at any x: it only grows with
    // the row.
    const double above = m_TaskPacker.overflowPenalty(raster, -std::numeric_limits<double>::infinity(), y);
    return above > 0.0 && floor + above >= bestCost;
}

bool DeviceCpuT::cannotImprove(const ScanlinesContainerT& raster, double xBound, double y,
                               const RowSearchBestT& best) const
{
    const double bestCost = cheapestSoFar(best);
    const double floor = y * 100.0 - kGapCostSlack;
    // The row's height alone costs more: nothing on it is cheaper, whatever its penalty. Beyond
    // the box limit every place costs DBL_MAX, which a place already found costs at most.
    if (floor >= bestCost || beyondBoxLimit(raster, xBound, y, bestCost))
    {
        return true;
    }
    const double penalty = m_TaskPacker.overflowPenalty(raster, xBound, y);
    return penalty > 0.0 && floor + penalty >= bestCost;
}

bool DeviceCpuT::fitGroupAt(const ScanlinesContainerT& variant, double x, double y, ScanlineFitTallyT& tally) const
{
    ScanlineFitContextT<3> context{{&m_Others, &m_Cluster, &m_EarlierClusters}, {}, 0};
    const bool fits = fitAt<GroupFitT>(variant, context, x, y);
    tally = context.m_Tallies[0];
    if (!fits || tally.m_Touching)
    {
        return fits;
    }
    const std::size_t lines = variant.rowCount();
    if (lines == 0)
    {
        return fits;
    }
    const std::size_t row0 = fit::locationRow(x, y, variant.step());
    ScanlineFitTallyT touch;
    if (row0 > 0 && row0 - 1 < m_Cluster.rowCount())
    {
        if (!touchTest(variant.row(0), m_Cluster.row(row0 - 1), x, touch) || touch.m_Touching)
        {
            tally.m_Touching = true;
        }
    }
    if (!tally.m_Touching && row0 + lines < m_Cluster.rowCount())
    {
        touch = ScanlineFitTallyT{};
        if (!touchTest(variant.row(lines - 1), m_Cluster.row(row0 + lines), x, touch) || touch.m_Touching)
        {
            tally.m_Touching = true;
        }
    }
    return fits;
}

ScanlineFitTallyT DeviceCpuT::sideMeasure(const IslandVariantT& variant, double x, double y) const
{
    if (!variant.m_pTransposed)
    {
        throw std::logic_error("A variant packed with groups together has no transposed raster");
    }
    ScanlineFitContextT<2> context{{&m_TransposedOthers, &m_TransposedCluster}, {}, 0};
    fitAt<SideMeasureT>(*variant.m_pTransposed, context, y, x);
    return context.m_Tallies[0];
}

std::int64_t DeviceCpuT::weightedNeighbours(std::int32_t count) const
{
    if (m_TaskPacker.host().m_HeuristicOptions.m_RandomGroupWeight)
    {
        return static_cast<std::int64_t>(static_cast<double>(count) * m_TaskPacker.m_GroupWeight);
    }
    return count;
}

void DeviceCpuT::offerPlacement(RowSearchBestT& best, double cost, double penalty, double x, double y) const
{
    if (penalty == 0.0)
    {
        ++best.m_ZeroPenaltyHits;
    }
    if (cost < best.m_Cost)
    {
        best.m_Cost = cost;
        best.m_Penalty = penalty;
        best.m_X = x;
        best.m_Y = y;
        if (best.m_pSharedCost && best.m_Shares)
        {
            lowerAtomic(*best.m_pSharedCost, cost);
        }
    }
}

void DeviceCpuT::groupCost(const ScanlinesContainerT& variant, double x, double y, std::int64_t n, float clearanceSum,
                           double& cost, double& penalty) const
{
    const double width = variant.width();
    const double height = variant.height();
    if (m_Params.m_LimitToBox && (width + x > m_TaskPacker.m_TargetWidth || height + y > m_TaskPacker.m_TargetHeight))
    {
        cost = penalty = DBL_MAX;
        return;
    }
    const double step = m_Step;
    const double neighbours = static_cast<double>(n) * step;
    penalty = m_TaskPacker.overflowPenalty(variant, x, y);
    cost = static_cast<double>(m_Params.m_CompactnessWeight1) * neighbours * neighbours +
           static_cast<double>(m_Params.m_CompactnessWeight2) * step * static_cast<double>(clearanceSum) +
           100.0 * (x + y + width + height) + penalty;
}

void DeviceCpuT::startVariant(const IslandVariantT& variant, RowSearchBestT& best) const
{
    const ScanlinesContainerT& raster = variant.m_Raster;
    best.m_Longest = RowGapIndexT::longestRun(raster);
    best.m_HopelessFrom = best.m_HopelessEnd = 0;
    const std::less<const IslandVariantT*> before;
    if (m_pCoresOf && !before(&variant, m_pCoresOf) && before(&variant, m_pCoresOf + m_VariantCores.size()) &&
        m_VariantCores[static_cast<std::size_t>(&variant - m_pCoresOf)].m_pVariant == &raster)
    {
        best.m_Cores = m_VariantCores[static_cast<std::size_t>(&variant - m_pCoresOf)];
    }
    else
    {
        best.m_Cores = RowWindowIndexT::variantCores(raster);
    }
}

void DeviceCpuT::findLocation(const IslandVariantT& variant, std::size_t row, RowSearchBestT& best) const
{
    if (groupsTogether())
    {
        findGroupLocation(variant, row, best);
        return;
    }
    const ScanlinesContainerT& raster = variant.m_Raster;
    const double y = fit::rowY(row, m_Step);
    ScanlineFitContextT<1> context{{&m_Others}, {}, 0, {&m_RowGaps}};
    thread_local ScanlineFitResumeT resume;
    resume.restart();
    if (best.m_Longest.m_pVariant != &raster)
    {
        startVariant(variant, best);
    }
    if (row >= best.m_HopelessFrom && row < best.m_HopelessEnd)
    {
        return;
    }
    auto hopeless = [&](double xBound) { return cannotImprove(raster, xBound, y, best); };
    // What rules out this row by a block of row windows rules out the rows above it up to the
    // block's end too: the cheapest cost only falls, and the cost of a row only grows with its
    // height.
    const std::size_t hopelessEnd = m_RowGaps.hopelessRowsEnd(best.m_Cores, row, hopeless);
    if (hopelessEnd > row)
    {
        best.m_HopelessFrom = row;
        best.m_HopelessEnd = hopelessEnd;
        return;
    }
    // The window bounds only rule rows out; probes start where they always did, so that they
    // stop where they always did.
    const double quick = m_RowGaps.quickBound(best.m_Longest, row);
    if (hopeless(quick) || m_RowGaps.windowsRuleOut(best.m_Cores, row, 0.0, hopeless))
    {
        return;
    }
    double x = m_RowGaps.startBound(raster, row, quick, hopeless);
    std::size_t firstLine = 0;
    std::size_t steps = 0;
    for (;;)
    {
        // The probe only moves right, and the penalty only grows with x.
        if (hopeless(x))
        {
            return;
        }
        // A probe that slides on through gaps that do not line up: now and then, whether the row
        // windows leave room for it ahead.
        if (++steps % kStepsBetweenWindowLooks == 0 && m_RowGaps.windowsRuleOut(best.m_Cores, row, x, hopeless))
        {
            return;
        }
        float skip = 0.0f;
        if (firstCollision<PlainFitT>(raster, context, x, y, resume, firstLine, skip))
        {
            x += skip;
        }
        else if (fitAt<PlainFitT>(raster, context, x, y, &resume))
        {
            break;
        }
        else
        {
            x += context.m_Tallies[0].m_Skip;
        }
    }

    const double width = raster.width();
    const double height = raster.height();
    double cost;
    double penalty;
    if (m_Params.m_LimitToBox && (width + x > m_TaskPacker.m_TargetWidth || height + y > m_TaskPacker.m_TargetHeight))
    {
        cost = penalty = DBL_MAX;
    }
    else
    {
        penalty = m_TaskPacker.overflowPenalty(raster, x, y);
        // A raster of one flat row has height 0; it still stands one step tall.
        const double gapHeight = height > 0.0 ? height : static_cast<double>(m_Step);
        cost = static_cast<double>(context.m_Tallies[0].m_LeftGap) * 10.0 / gapHeight + y * 100.0 + penalty;
    }
    offerPlacement(best, cost, penalty, x, y);
}

std::int64_t DeviceCpuT::fewestNeighbours(const IslandVariantT& variant, std::size_t row) const
{
    const std::size_t lines = variant.m_Raster.rowCount();
    if (m_ClusterLinesBelow.empty())
    {
        const std::size_t columns = variant.m_pTransposed ? variant.m_pTransposed->rowCount() : 0;
        return 2 * static_cast<std::int64_t>(lines) + weightedNeighbours(static_cast<std::int32_t>(2 * columns));
    }
    const std::size_t last = m_ClusterLinesBelow.size() - 1;
    const std::size_t facing = m_ClusterLinesBelow[std::min(row + lines, last)] - m_ClusterLinesBelow[std::min(row, last)];
    return 2 * static_cast<std::int64_t>(lines - facing);
}

namespace
{

// How the lines of a raster stand for the neighbour count: a line without runs counts both sides
// whatever it faces; a line of one run facing one run of the cluster has the cluster on one side
// at most, so it counts at least one.
struct LineRunClassesT
{
    std::int64_t m_Empty = 0;
    std::int64_t m_Single = 0;
    std::int64_t m_Multiple = 0;
};

LineRunClassesT lineRunClasses(const ScanlinesContainerT& raster)
{
    LineRunClassesT classes;
    for (std::size_t k = 0; k < raster.rowCount(); ++k)
    {
        const std::size_t values = raster.row(k).m_Count;
        (values == 0 ? classes.m_Empty : values == 2 ? classes.m_Single : classes.m_Multiple) += 1;
    }
    return classes;
}

// The fewest sides the variant's columns count when they face some window of the cluster's
// columns: a side counts unless the cluster lies on it (nearer than the others), so a column
// facing an empty column or none counts two, one run facing one run at least one, and a column
// facing a column of several runs, or a column of several runs facing one that is not empty, may
// count none. Columns of several runs take the cluster's one-run columns first: there a one-run
// column would count one. Any window places its columns no better than this.
std::int64_t fewestColumnSides(const LineRunClassesT& variant, const LineRunClassesT& cluster)
{
    const std::int64_t multipleOnSingle = std::min(variant.m_Multiple, cluster.m_Single);
    const std::int64_t multipleOnMultiple = std::min(variant.m_Multiple - multipleOnSingle, cluster.m_Multiple);
    const std::int64_t multipleFacingNothing = variant.m_Multiple - multipleOnSingle - multipleOnMultiple;
    const std::int64_t singleOnMultiple = std::min(variant.m_Single, cluster.m_Multiple - multipleOnMultiple);
    const std::int64_t singleOnSingle =
        std::min(variant.m_Single - singleOnMultiple, cluster.m_Single - multipleOnSingle);
    const std::int64_t singleFacingNothing = variant.m_Single - singleOnMultiple - singleOnSingle;
    return 2 * variant.m_Empty + 2 * multipleFacingNothing + singleOnSingle + 2 * singleFacingNothing;
}

} // namespace

std::int64_t DeviceCpuT::fewestColumnNeighbours(const IslandVariantT& variant) const
{
    if (!variant.m_pTransposed || m_Cluster.isEmpty())
    {
        return 0;
    }
    return weightedNeighbours(static_cast<std::int32_t>(
        fewestColumnSides(lineRunClasses(*variant.m_pTransposed), lineRunClasses(m_TransposedCluster))));
}

std::int64_t DeviceCpuT::fewestLineNeighbours(const IslandVariantT& variant, std::size_t row) const
{
    const ScanlinesContainerT& raster = variant.m_Raster;
    std::int64_t lineSides = 0;
    for (std::size_t k = 0; k < raster.rowCount(); ++k)
    {
        const std::size_t values = raster.row(k).m_Count;
        const std::size_t clusterValues = row + k < m_Cluster.rowCount() ? m_Cluster.row(row + k).m_Count : 0;
        lineSides += values == 0 || clusterValues == 0 ? 2 : values == 2 && clusterValues == 2 ? 1 : 0;
    }
    return lineSides;
}

bool DeviceCpuT::groupCannotImprove(const ScanlinesContainerT& raster, double xBound, double y, std::int64_t neighbours,
                                    float clearanceSum, const RowSearchBestT& best) const
{
    double bestCost = best.m_Cost;
    if (best.m_pSharedCost)
    {
        bestCost = std::min(bestCost, best.m_pSharedCost->load(std::memory_order_relaxed));
    }
    if (!(bestCost < fit::kInf))
    {
        return false;
    }
    double cost;
    double penalty;
    groupCost(raster, xBound, y, neighbours, clearanceSum, cost, penalty);
    return cost >= bestCost;
}

bool DeviceCpuT::reachingLinesCollide(const ScanlinesContainerT& variant, LineReachSweepT& reach, double x, double y,
                                      float& skip) const
{
    ScanlineFitContextT<3> context{{&m_Others, &m_Cluster, &m_EarlierClusters}, {}, 0};
    const std::size_t row0 = fit::locationRow(x, y, variant.step());
    const float xf = static_cast<float>(x);
    bool collides = false;
    skip = 0.0f;
    for (const LineReachSweepT::ReachT& line : reach.reachesAt(x))
    {
        context.m_Row = row0 + line.m_Line;
        for (ScanlineFitTallyT& tally : context.m_Tallies)
        {
            tally = ScanlineFitTallyT{};
        }
        if (!fitLine<GroupFitT>(variant.row(line.m_Line), context, xf))
        {
            collides = true;
            for (const ScanlineFitTallyT& tally : context.m_Tallies)
            {
                skip = std::max(skip, tally.m_Skip);
            }
        }
    }
    return collides;
}

void DeviceCpuT::findGroupLocation(const IslandVariantT& variant, std::size_t row, RowSearchBestT& best) const
{
    const ScanlinesContainerT& raster = variant.m_Raster;
    const double y = fit::rowY(row, m_Step);
    const bool clusterEmpty = m_Cluster.isEmpty();
    std::int64_t neighbours = fewestNeighbours(variant, row);
    std::int64_t columnNeighbours = 0;
    if (clusterEmpty)
    {
        // The first fit lies at or right of where the others raster's gaps let the variant go;
        // rows beside a finished group are ruled out without a fit.
        if (best.m_Longest.m_pVariant != &raster)
        {
            best.m_Longest = RowGapIndexT::longestRun(raster);
        }
        auto hopeless = [&](double xBound) { return groupCannotImprove(raster, xBound, y, neighbours, 0.0f, best); };
        const double quick = m_RowGaps.quickBound(best.m_Longest, row);
        if (hopeless(quick) || hopeless(m_RowGaps.startBound(raster, row, quick, hopeless)))
        {
            return;
        }
    }
    else
    {
        // The finer count of the lines and columns facing the cluster takes a pass over them:
        // only for a row the coarse one leaves open.
        if (groupCannotImprove(raster, 0.0, y, neighbours, 0.0f, best))
        {
            return;
        }
        columnNeighbours = fewestColumnNeighbours(variant);
        neighbours = fewestLineNeighbours(variant, row) + columnNeighbours;
    }
    // A probe that crosses a long thin shape of the cluster collides at most of its positions and
    // moves by one short run each time; the lines that cannot reach an obstacle run there neither
    // collide nor change the move. Past a few collisions on the row, only the lines that can are
    // fitted at a position, and all of them only where none of those collides.
    thread_local LineReachSweepT reach;
    std::size_t collisions = 0;
    bool swept = false;
    double x = 0.0;
    for (;;)
    {
        // The probe only moves right.
        if (groupCannotImprove(raster, x, y, neighbours, 0.0f, best))
        {
            return;
        }
        if (!swept && collisions == kCollisionsBeforeSweep)
        {
            const ScanlinesContainerT* obstacles[] = {&m_Others, &m_Cluster, &m_EarlierClusters};
            reach.start(raster, fit::locationRow(x, y, raster.step()), obstacles, std::size(obstacles));
            swept = true;
        }
        float reachSkip = 0.0f;
        if (swept && reachingLinesCollide(raster, reach, x, y, reachSkip) && !fit::nearZero(reachSkip))
        {
            // The same move a fit of every line makes: the largest skip of the lines that collide.
            if (!(reachSkip > 0.0f) || std::isinf(reachSkip))
            {
                return;
            }
            x += reachSkip;
            continue;
        }
        ScanlineFitTallyT a;
        const bool fits = fitGroupAt(raster, x, y, a);
        collisions += fits ? 0 : 1;
        float skip = a.m_Skip;
        float rightClearance = a.m_RightClearanceMin;
        float jump = a.m_JumpMin;
        // The side measure only adds neighbours and clearances to the cost (it moves nothing): a
        // candidate whose cost without it cannot beat the best needs no side measure.
        if (fits && (clusterEmpty || a.m_Touching) &&
            !groupCannotImprove(raster, x, y, a.m_NeighbourCount + columnNeighbours, a.m_ClearanceSum, best))
        {
            const ScanlineFitTallyT b = sideMeasure(variant, x, y);
            double cost;
            double penalty;
            groupCost(raster, x, y, a.m_NeighbourCount + weightedNeighbours(b.m_NeighbourCount),
                      a.m_ClearanceSum + b.m_ClearanceSum, cost, penalty);
            offerPlacement(best, cost, penalty, x, y);
            skip = std::max(a.m_Skip, b.m_Skip);
            rightClearance = std::min(a.m_RightClearanceMin, b.m_RightClearanceMin);
            jump = std::min(a.m_JumpMin, b.m_JumpMin);
        }
        const float move = fit::nearZero(skip) ? slideMove(rightClearance, jump) : skip;
        // A move that makes no progress would probe the same place forever.
        if (!(move > 0.0f) || std::isinf(move))
        {
            return;
        }
        x += move;
    }
}

void DeviceCpuT::probeBoundaryRow(const IslandVariantT& variant, std::size_t row, RowSearchBestT& best,
                                  const ScanlineRefT& clusterLine, const ScanlineRefT& variantLine) const
{
    // One list per thread, kept between calls, so that probing allocates nothing once warm.
    thread_local std::vector<float> offsets;
    offsets.clear();
    alignmentOffsets(clusterLine, variantLine, offsets);

    const ScanlinesContainerT& raster = variant.m_Raster;
    const double y = fit::rowY(row, m_Step);
    const std::int64_t boundaryNeighbours = 2 * static_cast<std::int64_t>(raster.rowCount());
    std::size_t nextOffset = 0;
    double x = 0.0;
    for (;;)
    {
        ScanlineFitContextT<2> context{{&m_Others, &m_EarlierClusters}, {}, 0};
        const bool fits = fitAt<BoundaryFitT>(raster, context, x, y);
        const ScanlineFitTallyT& a = context.m_Tallies[0];
        float move = a.m_Skip;
        float rightClearance = a.m_RightClearanceMin;
        float jump = a.m_JumpMin;
        if (fits)
        {
            ScanlineFitTallyT touch;
            if (!touchTest(variantLine, clusterLine, static_cast<float>(x), touch) || touch.m_Touching)
            {
                const ScanlineFitTallyT b = sideMeasure(variant, x, y);
                double cost;
                double penalty;
                groupCost(raster, x, y, a.m_NeighbourCount + weightedNeighbours(b.m_NeighbourCount) + boundaryNeighbours,
                          a.m_ClearanceSum + b.m_ClearanceSum, cost, penalty);
                offerPlacement(best, cost, penalty, x, y);
                move = std::max(a.m_Skip, b.m_Skip);
                rightClearance = std::min(a.m_RightClearanceMin, b.m_RightClearanceMin);
                jump = std::min(a.m_JumpMin, b.m_JumpMin);
            }
        }
        if (fit::nearZero(move))
        {
            while (nextOffset < offsets.size() && static_cast<double>(offsets[nextOffset]) <= x)
            {
                ++nextOffset;
            }
            move = nextOffset < offsets.size() ? static_cast<float>(offsets[nextOffset] - x) : fit::kInf;
            if (std::isfinite(rightClearance) && !fit::nearZero(rightClearance))
            {
                move = std::min(rightClearance, move);
            }
            else if (std::isfinite(jump))
            {
                move = std::min(jump, move);
            }
        }
        if (!(move > 0.0f) || std::isinf(move))
        {
            return;
        }
        x += move;
    }
}

} // namespace nelcore
