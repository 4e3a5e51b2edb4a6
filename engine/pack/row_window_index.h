// Free space that whole windows of obstacle rows share: for windows of 2, 4, 8 and 16 rows, per
// window start row, the gaps of the union of the window's runs that are wider than every gap
// before them, and the end of the union's last run. Where a variant's lines k0 .. k0 + h - 1 all
// cover one interval, that interval can only lie in a gap free on all h rows under them. In a
// filled area every single row may have room here and there for every single line, while no
// place has room for the whole variant; the free space of a window says so for the whole row at
// one look, where a probe would slide through it hole by hole. Blocks of 32 windows (single rows
// too) keep the least such bound over the block for every core width, so that a look rules out a
// whole block of rows at once.
#pragma once

#include "engine/pack/scanlines.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace nelcore
{

class RowRunsT;

class RowWindowIndexT
{
public:
    // Window heights 2, 4, 8 and 16: 2 to the power of level.
    static constexpr std::size_t kLevels = 4;

    // The interval that lines m_Line .. m_Line + 2^level - 1 of a variant all cover: the widest one
    // (at level 0 the variant's longest run).
    struct CoreT
    {
        std::size_t m_Line = 0;
        float m_Start = 0.0f;
        float m_Width = 0.0f;
    };
    // The cores of a variant, one per window height it is tall enough for: levels 0 ..
    // m_Levels.
    struct VariantCoresT
    {
        const ScanlinesContainerT* m_pVariant = nullptr;
        std::size_t m_Levels = 0;
        CoreT m_Cores[kLevels + 1];
    };
    static VariantCoresT variantCores(const ScanlinesContainerT& variant);
    // How many window heights a variant of that many lines can use.
    static std::size_t levelsFor(std::size_t lines);

    // Keeps windows of every height up to 2^levels from now on (never fewer than before).
    void requireLevels(std::size_t levels);
    // Brings the windows over rows [first, end) that changed up to date with the rows (rows beyond
    // the obstacle's last row are empty); rowRuns(r) gives row r's run positions or null when empty.
    template <class RowRunsOfT>
    void refresh(const ScanlinesContainerT& obstacles, std::size_t first, std::size_t end, RowRunsOfT rowRuns);

    // The smallest x at which the variant, its line 0 on row `row`, may fit by its cores alone
    // (0 when they rule out nothing). Stays clear of the float sums' last bits and the touch
    // tolerance by a wide margin.
    double bound(const VariantCoresT& cores, std::size_t row) const;
    // The same for fits at x or right of it: no fit at x or beyond lies left of the result.
    double boundFrom(const VariantCoresT& cores, std::size_t row, double x) const;
    // Whether hopeless(bound) holds for the bound of one of the cores (at x or right of it), the
    // tallest window first: the caller needs no more than that.
    template <class HopelessT>
    bool rulesOut(const VariantCoresT& cores, std::size_t row, double x, HopelessT hopeless) const
    {
        for (std::size_t l = std::min(cores.m_Levels, m_Built); l >= 1; --l)
        {
            if (hopeless(levelBound(l, cores.m_Cores[l], row, x)))
            {
                return true;
            }
        }
        return false;
    }
    // The end of the rows from `row` on that one look at a block of windows rules out: rows whose
    // cores' bound is hopeless (hopeless(x) for the lowest of them, which must hold for every
    // higher row and every larger x too); `row` itself when the look rules out none.
    template <class HopelessT>
    std::size_t hopelessRowsEnd(const VariantCoresT& cores, std::size_t row, HopelessT hopeless) const;

private:
    struct RecordGapT
    {
        float m_Width;
        float m_Start;
    };
    struct WindowT
    {
        std::vector<float> m_Intervals;     // start, end, start, end, ... absolute, disjoint, ascending
        std::vector<RecordGapT> m_Records;  // gaps wider than every gap before them
        float m_End = 0.0f;
    };

    // Per block of kBlock windows, the least bound any window of the block gives a core as wide as
    // m_Width or narrower: steps of growing width and growing start; the last one, of infinite
    // width, holds the least end of a window's last run.
    struct BlockT
    {
        std::vector<RecordGapT> m_Steps;
        float m_Reach = 0.0f;  // the largest end of a window's last run
    };
    static constexpr std::size_t kBlock = 32;

    // Where a core of that width may start by the windows of one block.
    static double blockStart(const BlockT& block, double width);
    static double slackFor(const CoreT& core, double end);
    // The bound of one core by its window on row; at x or right of it when x > 0.
    double levelBound(std::size_t level, const CoreT& core, std::size_t row, double x) const;
    void fillBlock(std::size_t level, std::size_t block);
    void fillRow(WindowT& window, const ScanlineRefT& line, const RowRunsT* pRowRuns);
    static void unite(const WindowT& a, const WindowT* pB, WindowT& out);
    static void fillRecords(WindowT& window);

    // m_Levels[0] holds the rows themselves; m_Levels[l] the windows of 2^l rows.
    std::vector<WindowT> m_Levels[kLevels + 1];
    std::vector<BlockT> m_Blocks[kLevels + 1];
    std::vector<RecordGapT> m_Scratch;
    std::size_t m_Built = 0;  // levels kept beyond the rows
    bool m_Stale = true;      // every window needs building
};

template <class RowRunsOfT>
void RowWindowIndexT::refresh(const ScanlinesContainerT& obstacles, std::size_t first, std::size_t end,
                              RowRunsOfT rowRuns)
{
    if (m_Built == 0)
    {
        return;
    }
    if (m_Stale)
    {
        first = 0;
        end = std::numeric_limits<std::size_t>::max();
        m_Stale = false;
    }
    const std::size_t rows = obstacles.rowCount();
    for (std::size_t l = 0; l <= m_Built; ++l)
    {
        m_Levels[l].resize(rows);
    }
    end = std::min(end, rows);
    for (std::size_t r = first; r < end; ++r)
    {
        fillRow(m_Levels[0][r], obstacles.row(r), rowRuns(r));
    }
    for (std::size_t l = 0; l <= m_Built; ++l)
    {
        const std::size_t height = std::size_t{1} << l;
        const std::size_t half = height / 2;
        // Window q of this level covers rows q .. q + height - 1.
        const std::size_t from = first >= height - 1 ? first - (height - 1) : 0;
        if (l > 0)
        {
            for (std::size_t q = from; q < end; ++q)
            {
                const WindowT* pUpper = q + half < rows ? &m_Levels[l - 1][q + half] : nullptr;
                unite(m_Levels[l - 1][q], pUpper, m_Levels[l][q]);
            }
        }
        m_Blocks[l].resize((rows + kBlock - 1) / kBlock);
        for (std::size_t b = from / kBlock; b * kBlock < end; ++b)
        {
            fillBlock(l, b);
        }
    }
}

template <class HopelessT>
std::size_t RowWindowIndexT::hopelessRowsEnd(const VariantCoresT& cores, std::size_t row, HopelessT hopeless) const
{
    std::size_t result = row;
    for (std::size_t l = std::min(cores.m_Levels, m_Built) + 1; l-- > 0;)
    {
        const CoreT& core = cores.m_Cores[l];
        const std::size_t q = row + core.m_Line;
        const std::size_t block = q / kBlock;
        const std::size_t blockEnd = (block + 1) * kBlock - core.m_Line;
        if (block >= m_Blocks[l].size() || blockEnd <= result)
        {
            continue;
        }
        const BlockT& summary = m_Blocks[l][block];
        const double slack = slackFor(core, summary.m_Reach);
        const double start = blockStart(summary, static_cast<double>(core.m_Width) - slack);
        if (hopeless(start - static_cast<double>(core.m_Start) - slack))
        {
            result = blockEnd;
        }
    }
    return result;
}

} // namespace nelcore
