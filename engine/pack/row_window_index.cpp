#include "engine/pack/row_window_index.h"

#include "engine/pack/row_gap_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nelcore
{

namespace
{

// Far beyond the float sums' last bits and the 1e-5 touch tolerance at either end of a core.
constexpr double kSlack = 1e-4;
constexpr double kRelativeSlack = 1e-6;

// The intersection of two interval lists (start, end, ...) into out.
void intersect(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out)
{
    out.clear();
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size())
    {
        const float start = std::max(a[i], b[j]);
        const float end = std::min(a[i + 1], b[j + 1]);
        if (start < end)
        {
            out.push_back(start);
            out.push_back(end);
        }
        if (a[i + 1] < b[j + 1])
        {
            i += 2;
        }
        else
        {
            j += 2;
        }
    }
}

// A variant line's runs as absolute intervals, summed as the row gap index sums them.
void lineIntervals(const ScanlineRefT& line, std::vector<float>& out)
{
    out.clear();
    float start = line.firstOffset();
    for (std::size_t i = 1; i < line.size(); i += 2)
    {
        out.push_back(start);
        out.push_back(start + line[i]);
        start += line[i] + (i + 1 < line.size() ? line[i + 1] : 0.0f);
    }
}

} // namespace

std::size_t RowWindowIndexT::levelsFor(std::size_t lines)
{
    std::size_t levels = 0;
    while (levels < kLevels && (std::size_t{2} << levels) <= lines)
    {
        ++levels;
    }
    return levels;
}

RowWindowIndexT::VariantCoresT RowWindowIndexT::variantCores(const ScanlinesContainerT& variant)
{
    VariantCoresT cores;
    cores.m_pVariant = &variant;
    const std::size_t lines = variant.rowCount();
    cores.m_Levels = levelsFor(lines);
    // What lines k .. k + 2^level - 1 all cover, for every k: the lines themselves, then each
    // level from two windows of the level below.
    thread_local std::vector<std::vector<float>> below;
    thread_local std::vector<std::vector<float>> above;
    below.resize(std::max(below.size(), lines));
    above.resize(std::max(above.size(), lines));
    for (std::size_t k = 0; k < lines; ++k)
    {
        lineIntervals(variant.row(k), below[k]);
    }
    for (std::size_t l = 0; l <= cores.m_Levels; ++l)
    {
        const std::size_t height = std::size_t{1} << l;
        if (l > 0)
        {
            for (std::size_t k = 0; k + height <= lines; ++k)
            {
                intersect(below[k], below[k + height / 2], above[k]);
            }
            below.swap(above);
        }
        CoreT& best = cores.m_Cores[l];
        for (std::size_t k = 0; k + height <= lines; ++k)
        {
            const std::vector<float>& common = below[k];
            for (std::size_t i = 0; i < common.size(); i += 2)
            {
                if (common[i + 1] - common[i] > best.m_Width)
                {
                    best = CoreT{k, common[i], common[i + 1] - common[i]};
                }
            }
        }
        // No window of this height has lines that all cover some interval (a slanted thin shape),
        // nor has any taller one: there is no core to bound by. A core of no width would claim a
        // point that must lie in free space, and rule out fits whose lines pass beside filled
        // space at no common place.
        if (l > 0 && !(best.m_Width > 0.0f))
        {
            cores.m_Levels = l - 1;
            break;
        }
    }
    return cores;
}

void RowWindowIndexT::requireLevels(std::size_t levels)
{
    levels = std::min(levels, kLevels);
    if (levels > m_Built)
    {
        m_Built = levels;
        m_Stale = true;
    }
}

void RowWindowIndexT::fillRow(WindowT& window, const ScanlineRefT& line, const RowRunsT* pRowRuns)
{
    window.m_Intervals.clear();
    if (pRowRuns)
    {
        for (std::size_t run = 0; run < pRowRuns->runCount(); ++run)
        {
            const float start = pRowRuns->start(run);
            window.m_Intervals.push_back(start);
            window.m_Intervals.push_back(start + line[2 * run + 1]);
        }
    }
    fillRecords(window);
}

double RowWindowIndexT::slackFor(const CoreT& core, double end)
{
    return kSlack + kRelativeSlack * (std::fabs(end) + std::fabs(static_cast<double>(core.m_Start)) +
                                      static_cast<double>(core.m_Width));
}

void RowWindowIndexT::fillBlock(std::size_t level, std::size_t block)
{
    const std::vector<WindowT>& windows = m_Levels[level];
    BlockT& summary = m_Blocks[level][block];
    // A window's bound as steps: its records, then its end with infinite width; a window without
    // runs, or beyond the rows, leaves room anywhere. The block's steps are the least of its
    // windows', merged in one window at a time: steps of growing width and start both.
    constexpr float kUnbounded = std::numeric_limits<float>::infinity();
    std::vector<RecordGapT>& steps = summary.m_Steps;
    std::vector<RecordGapT>& merged = m_Scratch;
    steps.assign(1, RecordGapT{kUnbounded, kUnbounded});
    summary.m_Reach = 0.0f;
    for (std::size_t q = block * kBlock; q < (block + 1) * kBlock; ++q)
    {
        if (q >= windows.size() || windows[q].m_Records.empty())
        {
            steps.assign(1, RecordGapT{kUnbounded, 0.0f});
            break;
        }
        const WindowT& window = windows[q];
        summary.m_Reach = std::max(summary.m_Reach, window.m_End);
        const std::vector<RecordGapT>& records = window.m_Records;
        auto windowStep = [&](std::size_t i) {
            return i < records.size() ? records[i] : RecordGapT{kUnbounded, window.m_End};
        };
        merged.clear();
        std::size_t i = 0;
        std::size_t j = 0;
        while (i <= records.size() && j < steps.size())
        {
            const RecordGapT a = windowStep(i);
            const RecordGapT& b = steps[j];
            const float width = std::min(a.m_Width, b.m_Width);
            const float start = std::min(a.m_Start, b.m_Start);
            if (!merged.empty() && merged.back().m_Start == start)
            {
                merged.back().m_Width = width;
            }
            else
            {
                merged.push_back(RecordGapT{width, start});
            }
            i += a.m_Width == width ? 1 : 0;
            j += b.m_Width == width ? 1 : 0;
        }
        steps.swap(merged);
    }
}

double RowWindowIndexT::blockStart(const BlockT& block, double width)
{
    // Steps grow in width: the first at least as wide as the core.
    const auto step = std::lower_bound(block.m_Steps.begin(), block.m_Steps.end(), width,
                                       [](const RecordGapT& gap, double w) { return static_cast<double>(gap.m_Width) < w; });
    return step == block.m_Steps.end() ? 0.0 : static_cast<double>(step->m_Start);
}

void RowWindowIndexT::unite(const WindowT& a, const WindowT* pB, WindowT& out)
{
    std::vector<float>& merged = out.m_Intervals;
    merged.clear();
    const std::vector<float> none;
    const std::vector<float>& x = a.m_Intervals;
    const std::vector<float>& y = pB ? pB->m_Intervals : none;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.size() || j < y.size())
    {
        const bool fromX = j >= y.size() || (i < x.size() && x[i] <= y[j]);
        const float start = fromX ? x[i] : y[j];
        const float end = fromX ? x[i + 1] : y[j + 1];
        (fromX ? i : j) += 2;
        if (!merged.empty() && start <= merged.back())
        {
            merged.back() = std::max(merged.back(), end);
        }
        else
        {
            merged.push_back(start);
            merged.push_back(end);
        }
    }
    fillRecords(out);
}

void RowWindowIndexT::fillRecords(WindowT& window)
{
    window.m_Records.clear();
    const std::vector<float>& v = window.m_Intervals;
    if (v.empty())
    {
        window.m_End = 0.0f;
        return;
    }
    window.m_Records.push_back(RecordGapT{v[0], 0.0f});
    for (std::size_t i = 2; i < v.size(); i += 2)
    {
        const float gap = v[i] - v[i - 1];
        if (gap > window.m_Records.back().m_Width)
        {
            window.m_Records.push_back(RecordGapT{gap, v[i - 1]});
        }
    }
    window.m_End = v.back();
}

double RowWindowIndexT::levelBound(std::size_t level, const CoreT& core, std::size_t row, double x) const
{
    const std::vector<WindowT>& windows = m_Levels[level];
    const std::size_t q = row + core.m_Line;
    if (q >= windows.size() || windows[q].m_Intervals.empty())
    {
        return 0.0;
    }
    const WindowT& window = windows[q];
    const double slack = slackFor(core, window.m_End);
    const double needed = static_cast<double>(core.m_Width) - slack;
    double gapStart = window.m_End;
    if (x <= 0.0)
    {
        for (const RecordGapT& gap : window.m_Records)
        {
            if (static_cast<double>(gap.m_Width) >= needed)
            {
                gapStart = gap.m_Start;
                break;
            }
        }
        return gapStart - static_cast<double>(core.m_Start) - slack;
    }
    // The core of a fit at x or beyond ends at reach or beyond: only gaps that end there count.
    // Gap i lies before interval i, gap n after the last one. Past a number of gaps looked at one
    // by one, the bound rests on where the last of them starts.
    constexpr std::size_t kGapsLookedAt = 64;
    const std::vector<float>& v = window.m_Intervals;
    const std::size_t n = v.size() / 2;
    const double reach = x + static_cast<double>(core.m_Start) + needed;
    std::size_t low = 0;
    std::size_t high = n;
    while (low < high)
    {
        const std::size_t middle = low + (high - low) / 2;
        if (static_cast<double>(v[2 * middle]) < reach)
        {
            low = middle + 1;
        }
        else
        {
            high = middle;
        }
    }
    for (std::size_t i = low; i < n; ++i)
    {
        const double start = i == 0 ? 0.0 : static_cast<double>(v[2 * i - 1]);
        if (static_cast<double>(v[2 * i]) - start >= needed || i - low == kGapsLookedAt)
        {
            gapStart = start;
            break;
        }
    }
    return gapStart - static_cast<double>(core.m_Start) - slack;
}

double RowWindowIndexT::bound(const VariantCoresT& cores, std::size_t row) const
{
    return boundFrom(cores, row, 0.0);
}

double RowWindowIndexT::boundFrom(const VariantCoresT& cores, std::size_t row, double x) const
{
    double result = std::max(x, 0.0);
    for (std::size_t l = 1; l <= std::min(cores.m_Levels, m_Built); ++l)
    {
        result = std::max(result, levelBound(l, cores.m_Cores[l], row, x));
    }
    return result;
}

} // namespace nelcore
