#include "engine/pack/scanlines.h"

#include <nelcore/exceptions.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace nelcore
{

namespace
{

// Pieces of a row closer than this vanish.
constexpr double kTolerance = 1e-5;
constexpr float kToleranceF = 1e-5f;

// Walks one run list as absolute runs.
struct RunCursorT
{
    const float* m_pValues;
    std::size_t m_Count;
    std::size_t m_Next;  // index of the next run's length
    float m_Start;       // absolute start of the next run

    RunCursorT(const ScanlineRefT& row, float shift)
        : m_pValues(row.m_pRuns), m_Count(row.m_Count), m_Next(1), m_Start(row.empty() ? 0.0f : row[0] + shift)
    {
    }
    bool done() const { return m_Next >= m_Count; }
    float length() const { return m_pValues[m_Next]; }
    // Moves past the current run.
    void advance()
    {
        const float end = m_Start + m_pValues[m_Next];
        m_Next += 2;
        if (m_Next < m_Count)
        {
            m_Start = end + m_pValues[m_Next - 1];
        }
    }
};

} // namespace

std::size_t uniteRuns(const ScanlineRefT& a, const ScanlineRefT& b, float shift, float* out)
{
    if (b.empty())
    {
        std::copy(a.m_pRuns, a.m_pRuns + a.m_Count, out);
        return a.m_Count;
    }
    if (a.empty())
    {
        std::copy(b.m_pRuns, b.m_pRuns + b.m_Count, out);
        out[0] += shift;
        return b.m_Count;
    }
    RunCursorT mine(a, 0.0f);
    RunCursorT theirs(b, shift);
    std::size_t written = 0;
    float runningEnd = 0.0f;
    while (!mine.done() || !theirs.done())
    {
        const bool otherDoneBefore = mine.done() || theirs.done();
        RunCursorT& taken = (mine.done() || (!theirs.done() && theirs.m_Start <= mine.m_Start)) ? theirs : mine;
        const float start = taken.m_Start;
        const float length = taken.length();
        const float gap = start - runningEnd;
        bool wrote = false;
        if (gap < kToleranceF)
        {
            // However little a run reaches past the written end, the union covers it: a shape
            // under that end would go uncovered, and the fit search's touching tolerance would
            // let a neighbour in by as much again.
            const float extension = gap + length;
            if (extension > 0.0f)
            {
                if (written == 0)
                {
                    out[0] = 0.0f;
                    out[1] = 0.0f;
                    written = 2;
                }
                out[written - 1] += extension;
                runningEnd += extension;
                wrote = true;
            }
        }
        else
        {
            out[written++] = gap;
            out[written++] = length;
            runningEnd += gap + length;
            wrote = true;
        }
        const std::size_t restBegin = taken.m_Next + 1;
        taken.advance();
        if (otherDoneBefore && wrote)
        {
            // The rest of the taken list keeps its gaps: they are measured from the end just written.
            for (std::size_t i = restBegin; i < taken.m_Count; ++i)
            {
                out[written++] = taken.m_pValues[i];
            }
            break;
        }
    }
    return written;
}

void ScanlineT::assignFromCrossings(const std::vector<double>& c)
{
    m_Runs.clear();
    const std::size_t m = c.size();
    if (m < 2)
    {
        m_Span = 0.0f;
        return;
    }
    m_Span = static_cast<float>(c[m - 1] - c[0]);
    if (std::abs(m_Span) <= kToleranceF)
    {
        return;
    }
    m_Runs.push_back(0.0f);
    for (std::size_t i = 0; i + 1 < m; ++i)
    {
        const float d = static_cast<float>(c[i + 1] - c[i]);
        if (std::abs(d) <= kToleranceF)
        {
            continue;
        }
        if ((i % 2) != ((m_Runs.size() - 1) % 2))
        {
            m_Runs.push_back(0.0f);
        }
        m_Runs.back() += d;
    }
    if (m_Runs.size() % 2 != 0)
    {
        m_Runs.pop_back();
    }
}

void ScanlineT::unite(const ScanlineRefT& other, float shift, std::vector<float>& scratch)
{
    if (other.empty())
    {
        return;
    }
    const float span = m_Runs.empty() ? other.m_Span + shift : std::max(m_Span, other.m_Span + shift);
    scratch.resize(m_Runs.size() + other.size());
    scratch.resize(uniteRuns(ref(), other, shift, scratch.data()));
    m_Runs.swap(scratch);
    m_Span = span;
}

void ScanlineT::unite(const ScanlineRefT& other, float shift)
{
    std::vector<float> scratch;
    unite(other, shift, scratch);
}

void ScanlineT::alignmentOffsets(const ScanlineRefT& other, std::vector<float>& out) const
{
    nelcore::alignmentOffsets(ref(), other, out);
}

void alignmentOffsets(const ScanlineRefT& line, const ScanlineRefT& other, std::vector<float>& out)
{
    if (line.empty() || other.empty())
    {
        return;
    }
    out.reserve(std::max<std::size_t>(out.size(), 10));
    for (RunCursorT a(line, 0.0f); !a.done(); a.advance())
    {
        for (RunCursorT b(other, 0.0f); !b.done(); b.advance())
        {
            const float starts = a.m_Start - b.m_Start;
            if (starts >= 0.0f)
            {
                out.push_back(starts);
            }
            const float ends = (a.m_Start + a.length()) - (b.m_Start + b.length());
            if (ends >= 0.0f)
            {
                out.push_back(ends);
            }
        }
    }
    std::sort(out.begin(), out.end());
}

ScanlinesContainerT::ScanlinesContainerT(float step) : m_Step(step) {}

void ScanlinesContainerT::clear()
{
    m_Rows.clear();
    m_Runs.clear();
    m_Garbage = 0;
    m_Box = BoxT{0.0, 0.0, 0.0, 0.0};
    m_Width = 0.0f;
    m_Height = 0.0f;
}

std::size_t ScanlinesContainerT::firstNonEmptyRow() const
{
    for (std::size_t i = 0; i < m_Rows.size(); ++i)
    {
        if (m_Rows[i].m_Count != 0)
        {
            return i;
        }
    }
    return npos;
}

std::size_t ScanlinesContainerT::longestRun(std::size_t first, std::size_t last) const
{
    if (m_Rows.empty())
    {
        return 0;
    }
    last = std::min(last, m_Rows.size() - 1);
    std::size_t longest = 0;
    for (std::size_t i = first; i <= last; ++i)
    {
        longest = std::max<std::size_t>(longest, m_Rows[i].m_Count);
    }
    return longest;
}

double ScanlinesContainerT::coveredArea() const
{
    double length = 0.0;
    for (const RowT& row : m_Rows)
    {
        // Offset, run, gap, run, ...: the runs are the odd places.
        for (std::uint32_t i = 1; i < row.m_Count; i += 2)
        {
            length += static_cast<double>(m_Runs[row.m_Begin + i]);
        }
    }
    return length * static_cast<double>(m_Step);
}

namespace
{

template <class T>
void reserveGrowing(std::vector<T>& values, std::size_t needed)
{
    if (needed > values.capacity())
    {
        values.reserve(std::max(needed, 2 * values.capacity()));
    }
}

} // namespace

void ScanlinesContainerT::compact()
{
    std::vector<float> pool;
    pool.reserve(m_Runs.size() - m_Garbage);
    for (RowT& row : m_Rows)
    {
        const auto begin = static_cast<std::uint32_t>(pool.size());
        pool.insert(pool.end(), m_Runs.begin() + row.m_Begin, m_Runs.begin() + row.m_Begin + row.m_Count);
        row.m_Begin = begin;
    }
    m_Runs.swap(pool);
    m_Garbage = 0;
}

void ScanlinesContainerT::addAt(const ScanlinesContainerT& other, double x, double y)
{
    if (m_Step != other.m_Step)
    {
        throw std::runtime_error("Scan width doesn't match");
    }
    const double rowD = std::round(y / static_cast<double>(m_Step));
    if (!(rowD >= 0.0))
    {
        throw std::runtime_error("Scanlines add: location.y cannot be less than 0");
    }
    if (x < 0.0 && std::abs(x) > kTolerance)
    {
        throw std::runtime_error("Scanlines add: location.x cannot be less than 0");
    }
    if (!(rowD + static_cast<double>(other.m_Rows.size()) <= static_cast<double>(INT_MAX)))
    {
        throw std::length_error("Scanlines add: location.y is too far");
    }
    if (&other == this)
    {
        const ScanlinesContainerT copy(other);
        addAt(copy, x, y);
        return;
    }
    if (m_Garbage > 4096 && m_Garbage * 2 > m_Runs.size())
    {
        compact();
    }

    const auto firstRow = static_cast<std::size_t>(rowD);
    const std::size_t otherRows = other.m_Rows.size();
    const std::size_t needRows = std::max(m_Rows.size(), firstRow + otherRows);
    std::size_t growth = 0;
    for (std::size_t k = 0; k < otherRows; ++k)
    {
        growth += other.m_Rows[k].m_Count;
        if (firstRow + k < m_Rows.size())
        {
            growth += m_Rows[firstRow + k].m_Count;
        }
    }
    if (m_Runs.size() + growth > std::numeric_limits<std::uint32_t>::max())
    {
        throw std::length_error("Scanlines: too many runs");
    }
    // Everything that can fail happens before the first change: only the reserves allocate. They
    // grow the capacity at least twofold: a reserve of just what one union needs would move the
    // whole pool on every island placed.
    reserveGrowing(m_Rows, needRows);
    reserveGrowing(m_Runs, m_Runs.size() + growth);

    const float shift = static_cast<float>(x);
    const RowT emptyRow{static_cast<std::uint32_t>(m_Runs.size()), 0, 0.0f};
    while (m_Rows.size() < needRows)
    {
        m_Rows.push_back(emptyRow);
    }
    for (std::size_t k = 0; k < otherRows; ++k)
    {
        const ScanlineRefT incoming = other.row(k);
        if (incoming.empty())
        {
            continue;
        }
        RowT& target = m_Rows[firstRow + k];
        const ScanlineRefT current = row(firstRow + k);
        const auto begin = static_cast<std::uint32_t>(m_Runs.size());
        // Within the reserved capacity: current stays readable while the union is written behind it.
        m_Runs.resize(begin + current.size() + incoming.size());
        const std::size_t written = uniteRuns(current, incoming, shift, m_Runs.data() + begin);
        m_Runs.resize(begin + written);
        m_Garbage += current.size();
        target.m_Span = current.empty() ? incoming.m_Span + shift : std::max(current.m_Span, incoming.m_Span + shift);
        target.m_Begin = begin;
        target.m_Count = static_cast<std::uint32_t>(written);
    }
    m_Width = std::max(m_Width, shift + other.m_Width);
    m_Height = std::max(m_Height, static_cast<float>(y + static_cast<double>(other.m_Height)));
}

namespace
{

// Whether two rows match for the similarity ratio: the overlap of their extents [first offset,
// span] is more than f times their joint extent.
bool extentsMatch(const ScanlineRefT& a, const ScanlineRefT& b, double f)
{
    const double aStart = a.firstOffset();
    const double bStart = b.firstOffset();
    const double overlap = std::max(0.0, std::min<double>(a.m_Span, b.m_Span) - std::max(aStart, bStart));
    const double joint = std::max<double>(a.m_Span, b.m_Span) - std::min(aStart, bStart);
    return overlap > f * joint;
}

// The ratio for `matched` matching rows out of `larger`.
double ratioOf(std::size_t larger, std::size_t matched)
{
    return matched == 0 ? std::numeric_limits<double>::infinity()
                        : static_cast<double>(larger - matched) / static_cast<double>(matched);
}

} // namespace

double ScanlinesContainerT::similarityRatio(const ScanlinesContainerT& other, float t, double below) const
{
    const double f = 1.0 - 0.4 * std::min(static_cast<double>(t), 1.0);
    const std::size_t n = std::min(m_Rows.size(), other.m_Rows.size());
    const std::size_t larger = std::max(m_Rows.size(), other.m_Rows.size());
    std::size_t matched = 0;
    for (std::size_t j = 0; j < n; ++j)
    {
        if (extentsMatch(row(j), other.row(j), f))
        {
            ++matched;
        }
        else
        {
            // Even if every row left matched, the ratio would not fall below `below`.
            const double best = ratioOf(larger, matched + (n - j - 1));
            if (!(best < below))
            {
                return best;
            }
        }
    }
    return ratioOf(larger, matched);
}

bool ScanlinesContainerT::isSimilar(const ScanlinesContainerT& other, float t) const
{
    // Every turn of an island is compared with every turn kept before it, and most of those
    // differ: the ratio is given up as soon as it cannot come out below t.
    return t > similarityRatio(other, t, static_cast<double>(t));
}

} // namespace nelcore
