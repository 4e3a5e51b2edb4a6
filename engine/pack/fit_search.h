// The scanline fit: whether a rotation variant's raster, placed at a location, collides with
// obstacle rasters; if it does, how far it must move right at least before it can fit; if not,
// how snugly it sits. Row probes slide a variant along a row with these answers.
//
// Obstacle rasters have their left edge at x = 0 and their row 0 at y = 0. A variant raster at
// (x, y) covers obstacle row round(y / step) + k with its line k, shifted right by x. Inside a
// line fit everything is float. This is the innermost loop of the packer: everything lives on
// the stack and the run lists are read in place.
#pragma once

#include "engine/pack/row_gap_index.h"
#include "engine/pack/scanlines.h"
#include "engine/core/constants.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace nelcore
{

namespace fit
{

constexpr float kInf = std::numeric_limits<float>::infinity();

inline bool nearZero(float v) { return std::fabs(v) <= kEps; }

// What an obstacle is looked at for (per obstacle of a family member).
enum RoleT : unsigned
{
    ROLE_NONE = 0,
    // The left gap of the variant line's first run counts towards the tally's left gap.
    ROLE_GAP = 1,
    // Right clearance and jump distance go to the tally's minima (where to slide next).
    ROLE_SLIDE = 2,
    // A line whose left or right clearance is within 1e-5 of 0 makes the tally touching.
    ROLE_TOUCH = 4,
    // Left and right clearance take part in the comparison of obstacle 0 with obstacle 1.
    ROLE_SIDE = 8,
};

} // namespace fit

// What the fit of one raster (or line) found against one obstacle; merged over obstacles.
struct ScanlineFitTallyT
{
    float m_Skip = 0.0f;                        // merge: maximum
    float m_LeftGap = 0.0f;                     // merge: sum
    float m_RightClearanceMin = fit::kInf;     // merge: minimum
    float m_JumpMin = fit::kInf;               // merge: minimum
    float m_ClearanceSum = 0.0f;                // merge: sum
    std::int32_t m_NeighbourCount = 0;          // merge: sum
    bool m_Touching = false;                    // merge: or

    void merge(const ScanlineFitTallyT& other)
    {
        m_Skip = std::max(m_Skip, other.m_Skip);
        m_LeftGap += other.m_LeftGap;
        m_RightClearanceMin = std::min(m_RightClearanceMin, other.m_RightClearanceMin);
        m_JumpMin = std::min(m_JumpMin, other.m_JumpMin);
        m_ClearanceSum += other.m_ClearanceSum;
        m_NeighbourCount += other.m_NeighbourCount;
        m_Touching = m_Touching || other.m_Touching;
    }
};

// The obstacle rasters of one fit, one tally per obstacle, and the obstacle row of the line
// being fitted.
template <std::size_t N>
struct ScanlineFitContextT
{
    const ScanlinesContainerT* m_pObstacles[N];
    ScanlineFitTallyT m_Tallies[N];
    std::size_t m_Row = 0;
    // Per obstacle, an index kept up to date with it, or null: walks that resume (fitAt with
    // resume cursors, firstCollision) then jump over filled space.
    const RowGapIndexT* m_pIndices[N] = {};

    // The obstacle line of obstacle i at the current row; empty beyond its last row.
    ScanlineRefT line(std::size_t i) const
    {
        const ScanlinesContainerT& obstacle = *m_pObstacles[i];
        return m_Row < obstacle.rowCount() ? obstacle.row(m_Row) : ScanlineRefT{};
    }
    // The run positions of obstacle i at the current row, when it has an index.
    const RowRunsT* rowRuns(std::size_t i) const { return m_pIndices[i] ? m_pIndices[i]->rowRuns(m_Row) : nullptr; }
};

// The walk along one obstacle line while one variant line is fitted: which obstacle runs have
// been passed, and the clearances found so far.
struct ScanlineFitCursorT
{
    // Starts before the first run of the obstacle line (an empty view for none). With the line's
    // run positions (which must describe this very run list) the walk can jump.
    void start(const ScanlineRefT& obstacle, const RowRunsT* pRowRuns = nullptr)
    {
        m_pRowRuns = pRowRuns && 2 * pRowRuns->runCount() == obstacle.m_Count ? pRowRuns : nullptr;
        m_pRuns = obstacle.m_pRuns;
        m_Count = obstacle.m_Count;
        m_NextStart = obstacle.firstOffset();
        m_HasNext = obstacle.m_Count != 0;
        m_Element = 0;
        m_CurrentStart = m_CurrentEnd = m_CurrentLength = 0.0f;
        m_LeftClearance = m_RightClearance = m_JumpDistance = fit::kInf;
    }

    // Makes the next obstacle run the current one.
    void consume()
    {
        m_CurrentStart = m_NextStart;
        m_CurrentLength = m_pRuns[m_Element + 1];
        m_CurrentEnd = m_CurrentStart + m_CurrentLength;
        m_Element += 2;
        m_HasNext = m_Element < m_Count;
        if (m_HasNext)
        {
            m_NextStart = m_CurrentEnd + m_pRuns[m_Element];
        }
    }
    bool consumedAny() const { return m_Element != 0; }
    // Takes over where other's walk stands; the clearances start afresh.
    void resumeWalk(const ScanlineFitCursorT& other)
    {
        m_pRowRuns = other.m_pRowRuns;
        m_pRuns = other.m_pRuns;
        m_Count = other.m_Count;
        m_NextStart = other.m_NextStart;
        m_HasNext = other.m_HasNext;
        m_Element = other.m_Element;
        m_CurrentStart = other.m_CurrentStart;
        m_CurrentEnd = other.m_CurrentEnd;
        m_CurrentLength = other.m_CurrentLength;
        m_LeftClearance = m_RightClearance = m_JumpDistance = fit::kInf;
    }
    float nextLength() const { return m_pRuns[m_Element + 1]; }

    // The state consume() leaves after passing runs 0 .. run - 1 (run >= 1), from the run
    // positions; only with them.
    void seekRun(std::size_t run)
    {
        const std::size_t last = run - 1;
        m_CurrentStart = m_pRowRuns->start(last);
        m_CurrentLength = m_pRuns[2 * last + 1];
        m_CurrentEnd = m_CurrentStart + m_CurrentLength;
        m_Element = 2 * run;
        m_HasNext = m_Element < m_Count;
        m_NextStart = m_HasNext ? m_pRowRuns->start(run) : m_CurrentStart;
    }
    // Passes at once, with the run positions, the runs ending more than 2e-5 left of s: a walk
    // fitting a run that starts at s passes them without a collision (they end left of s by more
    // than the touch tolerance, and start left of the run's end by more than it). Ends only grow
    // along a row, so they are searched by doubling the distance, then halving it.
    void passLeftOf(float s)
    {
        if (!m_pRowRuns || !m_HasNext)
        {
            return;
        }
        const double limit = static_cast<double>(s) - 2e-5;
        const std::size_t n = m_Count / 2;
        auto endsLeft = [&](std::size_t run) {
            return static_cast<double>(m_pRowRuns->start(run) + m_pRuns[2 * run + 1]) < limit;
        };
        std::size_t passed = m_Element / 2;  // the first run not yet passed
        if (!endsLeft(passed))
        {
            return;
        }
        // Runs before `passed` + 1 end left; find the first one at or after that which does not.
        std::size_t low = passed + 1;
        std::size_t distance = 1;
        std::size_t high = low;
        while (high < n && endsLeft(high))
        {
            low = high + 1;
            high = low + distance;
            distance *= 2;
        }
        high = std::min(high, n);
        while (low < high)
        {
            const std::size_t middle = low + (high - low) / 2;
            if (endsLeft(middle))
            {
                low = middle + 1;
            }
            else
            {
                high = middle;
            }
        }
        seekRun(low);
    }

    const RowRunsT* m_pRowRuns = nullptr;
    const float* m_pRuns = nullptr;
    std::size_t m_Count = 0;
    float m_NextStart = 0.0f;
    bool m_HasNext = false;
    std::size_t m_Element = 0;  // the element after the current run: the gap that follows it
    float m_CurrentStart = 0.0f;
    float m_CurrentEnd = 0.0f;
    float m_CurrentLength = 0.0f;
    float m_LeftClearance = fit::kInf;
    float m_RightClearance = fit::kInf;
    float m_JumpDistance = fit::kInf;
};

// Where the obstacle walks of a raster fit may start next time. A probe moves right along one
// row only, and every obstacle run that lay wholly left of a line's first run stays so: the next
// fit starts each line's walk after those runs instead of at the line's start. Kept by the
// caller, per thread; grows to the longest raster and then allocates nothing. A line's walks
// start when the line is first fitted after a restart: a probe that stops early pays only for the
// lines it looked at.
struct ScanlineFitResumeT
{
    // Forgets the walks; call before fitting on another row or against other obstacles.
    void restart()
    {
        if (++m_Generation == 0)
        {
            std::fill(m_Stamps.begin(), m_Stamps.end(), 0u);
            m_Generation = 1;
        }
    }

    std::vector<ScanlineFitCursorT> m_Cursors;  // obstacle i of line k at k * obstacles + i
    std::vector<std::uint32_t> m_Stamps;        // per line: the generation its walks started in
    std::uint32_t m_Generation = 1;
};

// Members of the line-fit family: the number of obstacles, each obstacle's roles, and whether a
// collision ends the fit.
// Plain fit (every packing mode but groups together): left gap against what is placed.
struct PlainFitT
{
    static constexpr std::size_t kObstacles = 1;
    static constexpr unsigned kRoles[1] = {fit::ROLE_GAP};
    static constexpr bool kCollide = true;
};
// Boundary rows of a cluster: the others and the earlier-clusters raster, both for sliding.
struct BoundaryFitT
{
    static constexpr std::size_t kObstacles = 2;
    static constexpr unsigned kRoles[2] = {fit::ROLE_SLIDE, fit::ROLE_SLIDE};
    static constexpr bool kCollide = true;
};
// Groups together: the others raster for side comparison, the cluster for sliding and touching,
// the earlier clusters as plain obstacles.
struct GroupFitT
{
    static constexpr std::size_t kObstacles = 3;
    static constexpr unsigned kRoles[3] = {fit::ROLE_SIDE, fit::ROLE_SLIDE | fit::ROLE_TOUCH, fit::ROLE_NONE};
    static constexpr bool kCollide = true;
};
// The transposed comparison of groups together: no collision test, sides only.
struct SideMeasureT
{
    static constexpr std::size_t kObstacles = 2;
    static constexpr unsigned kRoles[2] = {fit::ROLE_SIDE, fit::ROLE_SIDE};
    static constexpr bool kCollide = false;
};
// Vertical adjacency of a bottom or top line against one given line.
struct TouchTestT
{
    static constexpr std::size_t kObstacles = 1;
    static constexpr unsigned kRoles[1] = {fit::ROLE_TOUCH};
    static constexpr bool kCollide = true;
};

namespace fit
{

// After a collision of the variant run (s, length) with the cursor's current run: passes every
// following obstacle run whose gap before it is too narrow for the variant run, and returns how
// far the variant run must move right to start where the last of them ends.
inline float skipChain(ScanlineFitCursorT& c, float s, float length)
{
    // A gap narrower than length by more than 2e-5 is too narrow beyond the touch tolerance: the
    // run positions pass every such gap at once, and only wider ones are looked at one by one.
    const double wideEnough = static_cast<double>(length) - 2e-5;
    while (c.m_HasNext)
    {
        if (c.m_pRowRuns)
        {
            const std::size_t next = c.m_Element / 2;
            const std::size_t wide = c.m_pRowRuns->firstGapAtLeast(c.m_pRuns, next, wideEnough);
            if (wide != next)
            {
                c.seekRun(wide);
                if (!c.m_HasNext)
                {
                    break;
                }
            }
        }
        const float gap = c.m_pRuns[c.m_Element];
        if (!(gap < length) || nearZero(gap - length))
        {
            break;
        }
        c.consume();
    }
    return c.m_CurrentEnd - s;
}

// Fits one variant line at offset x against one obstacle line per obstacle (an empty view for
// none). Returns false at the first collision, after raising that obstacle's tally skip;
// otherwise records what the roles ask for in the tallies and returns true. With pResume (one
// cursor per obstacle, on these obstacle lines) the walks start where pResume stands, and
// pResume keeps the walks' state after the obstacle runs wholly left of the line's first run;
// x must not be smaller than at the fit that left it.
template <class M>
bool fitLineOn(const ScanlineRefT& line, const ScanlineRefT* obstacles, ScanlineFitTallyT* tallies, float x,
               ScanlineFitCursorT* pResume = nullptr)
{
    constexpr std::size_t K = M::kObstacles;
    ScanlineFitCursorT cursors[K];
    for (std::size_t i = 0; i < K; ++i)
    {
        if (pResume)
        {
            cursors[i].resumeWalk(pResume[i]);
        }
        else
        {
            cursors[i].start(obstacles[i]);
        }
    }

    const std::size_t n = line.m_Count;
    if (n != 0)
    {
        const float* runs = line.m_pRuns;
        float s = x + runs[0];
        for (std::size_t j = 1; j < n; j += 2)
        {
            const float length = runs[j];
            const float e = s + length;
            for (std::size_t i = 0; i < K; ++i)
            {
                ScanlineFitCursorT& c = cursors[i];
                const unsigned roles = M::kRoles[i];
                c.passLeftOf(s);
                while (c.m_HasNext && c.m_NextStart < e && !nearZero(c.m_NextStart - e))
                {
                    if constexpr (M::kCollide)
                    {
                        const float end = c.m_NextStart + c.nextLength();
                        if (end > s && !nearZero(end - s))
                        {
                            if (pResume && j == 1)
                            {
                                pResume[i].resumeWalk(c);
                            }
                            c.consume();
                            tallies[i].m_Skip = std::max(tallies[i].m_Skip, skipChain(c, s, length));
                            return false;
                        }
                    }
                    c.consume();
                }
                if (pResume && j == 1)
                {
                    pResume[i].resumeWalk(c);
                }
                if ((roles & (ROLE_TOUCH | ROLE_SIDE)) && c.consumedAny())
                {
                    c.m_LeftClearance = std::min(c.m_LeftClearance, s - c.m_CurrentEnd);
                }
                if ((roles & (ROLE_SLIDE | ROLE_TOUCH | ROLE_SIDE)) && c.m_HasNext)
                {
                    c.m_RightClearance = std::min(c.m_RightClearance, c.m_NextStart - e);
                }
                if ((roles & ROLE_SLIDE) && c.m_HasNext)
                {
                    c.m_JumpDistance = std::min(c.m_JumpDistance, c.m_NextStart + c.nextLength() - s);
                }
                if ((roles & ROLE_GAP) && j == 1)
                {
                    tallies[i].m_LeftGap += c.consumedAny() ? s - c.m_CurrentEnd : s;
                }
            }
            if (j + 1 < n)
            {
                s = e + runs[j + 1];
            }
        }
    }

    for (std::size_t i = 0; i < K; ++i)
    {
        ScanlineFitCursorT& c = cursors[i];
        const unsigned roles = M::kRoles[i];
        c.m_LeftClearance = std::max(c.m_LeftClearance, 0.0f);
        c.m_RightClearance = std::max(c.m_RightClearance, 0.0f);
        if (roles & ROLE_SLIDE)
        {
            tallies[i].m_RightClearanceMin = std::min(tallies[i].m_RightClearanceMin, c.m_RightClearance);
            tallies[i].m_JumpMin = std::min(tallies[i].m_JumpMin, c.m_JumpDistance);
        }
        if ((roles & ROLE_TOUCH) && (nearZero(c.m_LeftClearance) || nearZero(c.m_RightClearance)))
        {
            tallies[i].m_Touching = true;
        }
    }
    if constexpr (K >= 2)
    {
        if (M::kRoles[0] & ROLE_SIDE)
        {
            const ScanlineFitCursorT& a = cursors[0];
            const ScanlineFitCursorT& b = cursors[1];
            ScanlineFitTallyT& t = tallies[1];
            if (a.m_LeftClearance <= b.m_LeftClearance)
                ++t.m_NeighbourCount;
            else
                t.m_ClearanceSum += b.m_LeftClearance;
            if (a.m_RightClearance <= b.m_RightClearance)
                ++t.m_NeighbourCount;
            else
                t.m_ClearanceSum += b.m_RightClearance;
        }
    }
    return true;
}

// The side comparison needs obstacle 0 and obstacle 1 to track both clearances.
static_assert(GroupFitT::kRoles[1] & ROLE_TOUCH, "the cluster's clearances take part in the side comparison");

// The row a location's y falls on: y / step rounded half away from zero. Throws
// std::runtime_error "Scanlines add: location.y cannot be less than 0" for a negative row (or a
// y that is not a number) and "Scanlines add: location.x cannot be less than 0" for x below
// -1e-5.
std::size_t locationRow(double x, double y, float step);

// y of a row: the float product of the row and the step, as every device computes it.
inline double rowY(std::size_t row, float step) { return static_cast<double>(static_cast<float>(row) * step); }

// The resume cursors of line k of a probe, context.m_Row being that line's row; started at the
// obstacle lines' beginnings the first time after a restart.
template <std::size_t K>
ScanlineFitCursorT* lineCursors(ScanlineFitResumeT& resume, ScanlineFitContextT<K>& context, std::size_t k,
                                std::size_t lines)
{
    if (resume.m_Stamps.size() < lines)
    {
        resume.m_Cursors.resize(lines * K);
        resume.m_Stamps.resize(lines, 0u);
    }
    ScanlineFitCursorT* pCursors = resume.m_Cursors.data() + k * K;
    if (resume.m_Stamps[k] != resume.m_Generation)
    {
        for (std::size_t i = 0; i < K; ++i)
        {
            pCursors[i].start(context.line(i), context.rowRuns(i));
        }
        resume.m_Stamps[k] = resume.m_Generation;
    }
    return pCursors;
}

} // namespace fit

// Fits one variant line at offset x against the context's obstacle lines of its current row.
template <class M>
bool fitLine(const ScanlineRefT& line, ScanlineFitContextT<M::kObstacles>& context, float x,
             ScanlineFitCursorT* pResume = nullptr)
{
    ScanlineRefT obstacles[M::kObstacles];
    for (std::size_t i = 0; i < M::kObstacles; ++i)
    {
        obstacles[i] = context.line(i);
    }
    return fit::fitLineOn<M>(line, obstacles, context.m_Tallies, x, pResume);
}

// The quick half of a probe step: fits the variant's lines at (x, y) one by one, starting at line
// `first` and wrapping round, up to the first collision. On a collision it returns true, with the
// move that line needs in skip and that line in first, to be tried first at the next position:
// the line that collided is the likeliest to collide again, so most steps fit one line instead of
// all. Any move a single line needs is one the whole variant needs, so a probe that moves by it
// reaches the same first fit. False when no line collides; the tallies are then not complete (a
// full fitAt gives them). Uses and advances the probe's resume cursors as fitAt does.
template <class M>
bool firstCollision(const ScanlinesContainerT& variant, ScanlineFitContextT<M::kObstacles>& context, double x,
                    double y, ScanlineFitResumeT& resume, std::size_t& first, float& skip)
{
    const std::size_t row0 = fit::locationRow(x, y, variant.step());
    const std::size_t lines = variant.rowCount();
    const float xf = static_cast<float>(x);
    if (first >= lines)
    {
        first = 0;
    }
    std::size_t k = first;
    for (std::size_t n = 0; n < lines; ++n)
    {
        context.m_Row = row0 + k;
        for (ScanlineFitTallyT& tally : context.m_Tallies)
        {
            tally = ScanlineFitTallyT{};
        }
        if (!fitLine<M>(variant.row(k), context, xf, fit::lineCursors(resume, context, k, lines)))
        {
            skip = 0.0f;
            for (const ScanlineFitTallyT& tally : context.m_Tallies)
            {
                skip = std::max(skip, tally.m_Skip);
            }
            first = k;
            return true;
        }
        k = k + 1 == lines ? 0 : k + 1;
    }
    return false;
}

// Fits every line of the variant raster placed at (x, y); true when none collides. Every line is
// fitted even after a collision, so the skip is the largest over all lines. The tallies start
// afresh and end merged into the context's first tally; the plain fit turns its left gap and
// clearance sum into areas (times the step). With pResume, successive fits of one probe (the
// same variant, row and obstacles, x never decreasing) skip the obstacle runs earlier fits have
// passed; the results are the same. Throws what fit::locationRow throws.
template <class M>
bool fitAt(const ScanlinesContainerT& variant, ScanlineFitContextT<M::kObstacles>& context, double x, double y,
           ScanlineFitResumeT* pResume = nullptr)
{
    const std::size_t row0 = fit::locationRow(x, y, variant.step());
    for (ScanlineFitTallyT& tally : context.m_Tallies)
    {
        tally = ScanlineFitTallyT{};
    }
    const float xf = static_cast<float>(x);
    bool fits = true;
    const std::size_t lines = variant.rowCount();
    for (std::size_t k = 0; k < lines; ++k)
    {
        context.m_Row = row0 + k;
        ScanlineFitCursorT* pCursors = pResume ? fit::lineCursors(*pResume, context, k, lines) : nullptr;
        fits = fitLine<M>(variant.row(k), context, xf, pCursors) && fits;
    }
    for (std::size_t i = 1; i < M::kObstacles; ++i)
    {
        context.m_Tallies[0].merge(context.m_Tallies[i]);
    }
    if constexpr (std::is_same_v<M, PlainFitT>)
    {
        context.m_Tallies[0].m_LeftGap *= variant.step();
        context.m_Tallies[0].m_ClearanceSum *= variant.step();
    }
    return fits;
}

// The touch test of one variant line at x against one obstacle line: false on a collision;
// tally.m_Touching tells whether the lines touch within 1e-5. The double x is narrowed to float.
inline bool touchTest(const ScanlineRefT& line, const ScanlineRefT& obstacle, double x, ScanlineFitTallyT& tally)
{
    return fit::fitLineOn<TouchTestT>(line, &obstacle, &tally, static_cast<float>(x));
}
// The float twin of the touch test.
inline bool touchTest(const ScanlineRefT& line, const ScanlineRefT& obstacle, float x, ScanlineFitTallyT& tally)
{
    return fit::fitLineOn<TouchTestT>(line, &obstacle, &tally, x);
}

} // namespace nelcore
