/*
 * Summarises obstacle scanlines per row so that fitting a variant can skip runs and rows quickly.
 * A scanline alternates gap and run lengths: the gap before run 0, run 0, the gap before run 1,
 * and so on. RowRunsT keeps each run's start and the maximum gaps per block and per group for
 * firstGapAtLeast. RowGapIndexT adds each row's record gaps and end, rebuilt only over the rows
 * marked dirty.
 */
#include "engine/pack/row_gap_index.h"

#include <algorithm>

namespace nelcore
{

void RowRunsT::assign(const ScanlineRefT& line)
{
    m_Starts.clear();
    m_BlockGaps.clear();
    m_GroupGaps.clear();
    const std::size_t runs = line.size() / 2;
    float start = line.firstOffset();
    for (std::size_t i = 0; i < runs; ++i)
    {
        if (i != 0)
        {
            start = (start + line[2 * i - 1]) + line[2 * i];
        }
        m_Starts.push_back(start);
        const float gap = line[2 * i];
        // Gaps are folded into one maximum per kBlock runs: with kBlock 4 and gaps 1, 5, 2, 3, 7,
        // the block maxima are 5 and 7.
        if (i % kBlock == 0)
        {
            m_BlockGaps.push_back(gap);
        }
        else
        {
            m_BlockGaps.back() = std::max(m_BlockGaps.back(), gap);
        }
    }
    for (std::size_t b = 0; b < m_BlockGaps.size(); ++b)
    {
        if (b % kBlock == 0)
        {
            m_GroupGaps.push_back(m_BlockGaps[b]);
        }
        else
        {
            m_GroupGaps.back() = std::max(m_GroupGaps.back(), m_BlockGaps[b]);
        }
    }
}

// runs must be the scanline assign was given. The result is the first run i at or after from whose
// preceding gap runs[2i] is at least width, or the run count when there is none.
std::size_t RowRunsT::firstGapAtLeast(const float* runs, std::size_t from, double width) const
{
    const std::size_t n = m_Starts.size();
    std::size_t i = from;
    // The rest of from's block, then whole blocks (whole groups where a group starts), then
    // the block that holds one.
    for (; i < n && i % kBlock != 0; ++i)
    {
        if (static_cast<double>(runs[2 * i]) >= width)
        {
            return i;
        }
    }
    if (i >= n)
    {
        return n;
    }
    std::size_t b = i / kBlock;
    const std::size_t blocks = m_BlockGaps.size();
    while (b < blocks)
    {
        // A whole group is skipped only when b is its first block; entered in the middle of a
        // group, blocks are tested one by one up to the next group boundary.
        if (b % kBlock == 0 && static_cast<double>(m_GroupGaps[b / kBlock]) < width)
        {
            b += kBlock;
            continue;
        }
        if (static_cast<double>(m_BlockGaps[b]) >= width)
        {
            break;
        }
        ++b;
    }
    if (b >= blocks)
    {
        return n;
    }
    for (i = b * kBlock; i < n; ++i)
    {
        if (static_cast<double>(runs[2 * i]) >= width)
        {
            return i;
        }
    }
    return n;
}

void RowGapIndexT::markDirty(std::size_t first, std::size_t end)
{
    m_DirtyFirst = std::min(m_DirtyFirst, first);
    m_DirtyEnd = std::max(m_DirtyEnd, end);
}

void RowGapIndexT::markAllDirty()
{
    m_DirtyFirst = 0;
    m_DirtyEnd = std::numeric_limits<std::size_t>::max();
}

void RowGapIndexT::refresh(const ScanlinesContainerT& obstacles)
{
    const std::size_t rows = obstacles.rowCount();
    m_Rows.resize(rows);
    for (std::size_t r = m_DirtyFirst; r < std::min(m_DirtyEnd, rows); ++r)
    {
        const ScanlineRefT line = obstacles.row(r);
        RowT& row = m_Rows[r];
        row.m_Records.clear();
        row.m_End = 0.0f;
        row.m_Runs.assign(line);
        if (line.empty())
        {
            continue;
        }
        // Positions are summed in the order the fit's walk sums them.
        row.m_Records.push_back(RecordGapT{line[0], 0.0f});
        float end = line[0] + line[1];
        for (std::size_t i = 2; i + 1 < line.size(); i += 2)
        {
            // A gap is recorded only when it is wider than every recorded gap, so the leftmost gap
            // at least as wide as any width is always a record; gaps 2, 8, 5, 12 give records 2, 8
            // and 12.
            if (line[i] > row.m_Records.back().m_Width)
            {
                row.m_Records.push_back(RecordGapT{line[i], end});
            }
            end = end + line[i] + line[i + 1];
        }
        row.m_End = end;
    }
    m_Windows.refresh(obstacles, m_DirtyFirst, m_DirtyEnd, [this](std::size_t r) { return rowRuns(r); });
    // The empty range, with first at the maximum and end at 0, lets the next markDirty's min and
    // max take its bounds as given.
    m_DirtyFirst = std::numeric_limits<std::size_t>::max();
    m_DirtyEnd = 0;
}

float RowGapIndexT::runBound(const RowT& row, float runStart, float length)
{
    // The first record at least length - kSlack wide is the leftmost such gap; failing that, the
    // free space after m_End is used. With runStart 3, length 10, and records 2 at 0 and 12 at 20,
    // a kSlack under 8 picks 20 and gives 17 - kSlack.
    const float needed = length - kSlack;
    float gapStart = row.m_End;
    for (const RecordGapT& gap : row.m_Records)
    {
        if (!(gap.m_Width < needed))
        {
            gapStart = gap.m_Start;
            break;
        }
    }
    return gapStart - runStart - kSlack;
}

RowGapIndexT::LongestRunT RowGapIndexT::longestRun(const ScanlinesContainerT& variant)
{
    LongestRunT longest{&variant, 0, 0.0f, 0.0f};
    for (std::size_t k = 0; k < variant.rowCount(); ++k)
    {
        const ScanlineRefT line = variant.row(k);
        float runStart = line.firstOffset();
        for (std::size_t i = 1; i < line.size(); i += 2)
        {
            if (line[i] > longest.m_Length)
            {
                longest.m_Line = k;
                longest.m_Start = runStart;
                longest.m_Length = line[i];
            }
            runStart += line[i] + (i + 1 < line.size() ? line[i + 1] : 0.0f);
        }
    }
    return longest;
}

double RowGapIndexT::quickBound(const LongestRunT& longest, std::size_t row) const
{
    // Zero when the variant has no run, when its longest-run row lies past the last obstacle row,
    // or when that obstacle row is empty; a negative bound is also raised to zero.
    if (longest.m_Length <= 0.0f || row + longest.m_Line >= m_Rows.size())
    {
        return 0.0;
    }
    const RowT& obstacle = m_Rows[row + longest.m_Line];
    if (obstacle.m_Records.empty())
    {
        return 0.0;
    }
    return std::max(0.0f, runBound(obstacle, longest.m_Start, longest.m_Length));
}

} // namespace nelcore
