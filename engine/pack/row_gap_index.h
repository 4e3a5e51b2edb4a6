// What a row probe can know about an obstacle raster without walking it: per row, its gaps in
// order (the space before the first run included) that are wider than every gap before them, and
// the end of its last run. A variant run of length len can only lie in a gap at least len wide, so
// the first such gap bounds from the left where the run, and with it the whole variant, may go.
#pragma once

#include "engine/pack/row_window_index.h"
#include "engine/pack/scanlines.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace nelcore
{

// Where the runs of one obstacle row lie, so that a walk along the row can jump over filled space
// instead of passing its runs one by one: the start of every run, summed in the order the fit's
// walk sums it (a jump lands on the very floats the walk reaches), and the widest gap before a
// run per block of runs and per group of blocks.
class RowRunsT
{
public:
    // Fills from the row's run list (values of an empty row are cleared); keeps its capacity.
    void assign(const ScanlineRefT& line);

    std::size_t runCount() const { return m_Starts.size(); }
    float start(std::size_t run) const { return m_Starts[run]; }
    // The first run at or after `from` whose gap before it (the offset for run 0) in the row's run
    // list `runs` is at least width; runCount() when there is none.
    std::size_t firstGapAtLeast(const float* runs, std::size_t from, double width) const;

private:
    static constexpr std::size_t kBlock = 16;

    std::vector<float> m_Starts;
    std::vector<float> m_BlockGaps;  // per kBlock runs
    std::vector<float> m_GroupGaps;  // per kBlock blocks
};

class RowGapIndexT
{
public:
    // Rows [first, end) of the obstacle raster changed (end may lie beyond its last row).
    void markDirty(std::size_t first, std::size_t end);
    // Every row changed.
    void markAllDirty();
    // Brings the changed rows up to date with obstacles (and fits the index to its row count).
    void refresh(const ScanlinesContainerT& obstacles);

    // The smallest x at which the variant, its line 0 on row `row`, can fit without a collision
    // (0 when nothing rules out any x). Float sums of run lists differ in their last bits from the
    // fit's own walk, so the bound stays a little clear of the gaps it finds.
    double startBound(const ScanlinesContainerT& variant, std::size_t row) const
    {
        return startBound(variant, row, 0.0, [](double) { return false; });
    }
    // The same, from a bound already known (from), and ending early, with a bound that may be
    // lower than startBound's, as soon as enough(bound) holds: the caller needs no more then.
    template <class EnoughT>
    double startBound(const ScanlinesContainerT& variant, std::size_t row, double from, EnoughT enough) const;

    // The longest run of a variant: the run a quick look at a row bounds the variant with.
    struct LongestRunT
    {
        const ScanlinesContainerT* m_pVariant = nullptr;
        std::size_t m_Line = 0;
        float m_Start = 0.0f;
        float m_Length = 0.0f;
    };
    static LongestRunT longestRun(const ScanlinesContainerT& variant);
    // A cheap first look at startBound: the variant's longest run alone. Never above startBound.
    double quickBound(const LongestRunT& longest, std::size_t row) const;

    // Keeps the free space of row windows for variants of up to that many lines from now on.
    void requireWindows(std::size_t lines) { m_Windows.requireLevels(RowWindowIndexT::levelsFor(lines)); }
    // A bound like startBound's from the variant's cores and the row windows under them; weaker
    // in a row with a wide gap, far stronger where rows hold small gaps that do not line up. Not
    // the start of a probe: the first fit lies at or right of it, but a probe from there may
    // stop a float's last bit apart from one that starts at startBound.
    double windowBound(const RowWindowIndexT::VariantCoresT& cores, std::size_t row) const
    {
        return m_Windows.bound(cores, row);
    }
    // The same for fits at x or right of it (RowWindowIndexT::boundFrom).
    double windowBoundFrom(const RowWindowIndexT::VariantCoresT& cores, std::size_t row, double x) const
    {
        return m_Windows.boundFrom(cores, row, x);
    }
    // Whether a window bound at x or right of it is hopeless (RowWindowIndexT::rulesOut).
    template <class HopelessT>
    bool windowsRuleOut(const RowWindowIndexT::VariantCoresT& cores, std::size_t row, double x, HopelessT hopeless) const
    {
        return m_Windows.rulesOut(cores, row, x, hopeless);
    }
    // The end of the rows from `row` on that a look at whole blocks of row windows rules out
    // (RowWindowIndexT::hopelessRowsEnd).
    template <class HopelessT>
    std::size_t hopelessRowsEnd(const RowWindowIndexT::VariantCoresT& cores, std::size_t row, HopelessT hopeless) const
    {
        return m_Windows.hopelessRowsEnd(cores, row, hopeless);
    }

    // The run positions of a row as of the last refresh; null beyond the rows or for an empty row.
    const RowRunsT* rowRuns(std::size_t row) const
    {
        return row < m_Rows.size() && m_Rows[row].m_Runs.runCount() != 0 ? &m_Rows[row].m_Runs : nullptr;
    }

private:
    // A gap wider than every gap before it. The first gap at least len wide is always one of
    // these, and a row holds few of them: a short forward scan finds it.
    struct RecordGapT
    {
        float m_Width;
        float m_Start;
    };
    struct RowT
    {
        std::vector<RecordGapT> m_Records;  // widths strictly growing; empty for an empty row
        float m_End = 0.0f;
        RowRunsT m_Runs;
    };
    // The smallest shift of a run at runStart of length length on this row.
    static float runBound(const RowT& row, float runStart, float length);

    static constexpr float kSlack = 2e-5f;

    std::vector<RowT> m_Rows;
    RowWindowIndexT m_Windows;
    std::size_t m_DirtyFirst = 0;
    std::size_t m_DirtyEnd = std::numeric_limits<std::size_t>::max();
};

template <class EnoughT>
double RowGapIndexT::startBound(const ScanlinesContainerT& variant, std::size_t row, double from, EnoughT enough) const
{
    float start = static_cast<float>(from);
    const std::size_t lines = variant.rowCount();
    for (std::size_t k = 0; k < lines && row + k < m_Rows.size(); ++k)
    {
        const RowT& obstacle = m_Rows[row + k];
        if (obstacle.m_Records.empty())
        {
            continue;
        }
        const ScanlineRefT line = variant.row(k);
        float runStart = line.firstOffset();
        for (std::size_t i = 1; i < line.size(); i += 2)
        {
            const float bound = runBound(obstacle, runStart, line[i]);
            if (bound > start)
            {
                start = bound;
                if (enough(static_cast<double>(start)))
                {
                    return start;
                }
            }
            runStart += line[i] + (i + 1 < line.size() ? line[i + 1] : 0.0f);
        }
    }
    return start;
}

} // namespace nelcore
