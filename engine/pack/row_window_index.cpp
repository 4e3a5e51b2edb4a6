#include "engine/pack/row_window_index.h"

#include "engine/pack/row_gap_index.h"

#include <cmath>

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
    if (cores.m_Levels == 0)
    {
        return cores;
    }
    thread_local std::vector<float> common;
    thread_local std::vector<float> line;
    thread_local std::vector<float> scratch;
    for (std::size_t l = 1; l <= cores.m_Levels; ++l)
    {
        const std::size_t height = std::size_t{1} << l;
        CoreT& best = cores.m_Cores[l - 1];
        for (std::size_t k0 = 0; k0 + height <= lines; ++k0)
        {
            lineIntervals(variant.row(k0), common);
            for (std::size_t k = k0 + 1; k < k0 + height && !common.empty(); ++k)
            {
                lineIntervals(variant.row(k), line);
                intersect(common, line, scratch);
                common.swap(scratch);
            }
            for (std::size_t i = 0; i < common.size(); i += 2)
            {
                if (common[i + 1] - common[i] > best.m_Width)
                {
                    best = CoreT{k0, common[i], common[i + 1] - common[i]};
                }
            }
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
    if (!pRowRuns)
    {
        return;
    }
    for (std::size_t run = 0; run < pRowRuns->runCount(); ++run)
    {
        const float start = pRowRuns->start(run);
        window.m_Intervals.push_back(start);
        window.m_Intervals.push_back(start + line[2 * run + 1]);
    }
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

double RowWindowIndexT::bound(const VariantCoresT& cores, std::size_t row) const
{
    double result = 0.0;
    for (std::size_t l = 1; l <= std::min(cores.m_Levels, m_Built); ++l)
    {
        const CoreT& core = cores.m_Cores[l - 1];
        const std::vector<WindowT>& windows = m_Levels[l];
        const std::size_t q = row + core.m_Line;
        if (q >= windows.size() || windows[q].m_Records.empty())
        {
            continue;
        }
        const WindowT& window = windows[q];
        const double slack = kSlack + kRelativeSlack * (std::fabs(window.m_End) + std::fabs(core.m_Start) + core.m_Width);
        const double needed = static_cast<double>(core.m_Width) - slack;
        double gapStart = window.m_End;
        for (const RecordGapT& gap : window.m_Records)
        {
            if (static_cast<double>(gap.m_Width) >= needed)
            {
                gapStart = gap.m_Start;
                break;
            }
        }
        result = std::max(result, gapStart - static_cast<double>(core.m_Start) - slack);
    }
    return result;
}

} // namespace nelcore
