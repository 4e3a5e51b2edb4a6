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

// Walks one run list as its readers see it: each run's start and end are float sums from the
// first offset. A list placed at `base` is taken at base plus those sums, added in double: that
// is where the shape it was rasterised from lies, whatever the float sums from base would give.
struct RunCursorT
{
    const float* m_pValues;
    std::size_t m_Count;
    std::size_t m_Next;  // index of the next run's length
    float m_Start;       // start of the next run, as a float sum from the first offset
    double m_Base;

    RunCursorT(const ScanlineRefT& row, double base)
        : m_pValues(row.m_pRuns), m_Count(row.m_Count), m_Next(1), m_Start(row.empty() ? 0.0f : row[0]), m_Base(base)
    {
    }
    bool done() const { return m_Next >= m_Count; }
    float length() const { return m_pValues[m_Next]; }
    float end() const { return m_Start + m_pValues[m_Next]; }
    double startAt() const { return m_Base + static_cast<double>(m_Start); }
    double endAt() const { return m_Base + static_cast<double>(end()); }
    // Moves past the current run.
    void advance()
    {
        const float runEnd = end();
        m_Next += 2;
        if (m_Next < m_Count)
        {
            m_Start = runEnd + m_pValues[m_Next - 1];
        }
    }
};

// Writes runs so that the float sums of the list's readers cover each one: an offset or gap
// rounded down, a length rounded up, each from the position a reader has reached. Every value is
// taken from where the runs lie, never from the position the writer expects: a list rewritten at
// every union would otherwise carry its rounding on to all the runs behind, and a row united a
// thousand times drifts by hundreds of float steps from the shapes it covers.
struct RunWriterT
{
    float* m_pOut;
    std::size_t m_Written = 0;
    float m_Position = 0.0f;

    void write(double start, double end)
    {
        // Only the first offset may lie left of 0: a shape placed a hair left of the box.
        const float reached = deltaReaching(m_Position, start, false);
        const float gap = m_Written == 0 ? reached : std::max(0.0f, reached);
        m_pOut[m_Written++] = gap;
        m_Position += gap;
        const float length = deltaReaching(m_Position, end, true);
        m_pOut[m_Written++] = length;
        m_Position += length;
    }
};

} // namespace

float deltaReaching(float from, double to, bool up)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The float nearest to `to` on the wanted side: a sum lands on floats, and near `to` they lie
    // further apart than the steps of a small delta, so the delta is found from that float.
    float target = static_cast<float>(to);
    if (up ? static_cast<double>(target) < to : static_cast<double>(target) > to)
    {
        target = std::nextafter(target, up ? kInf : -kInf);
    }
    float d = target - from;
    while (up ? static_cast<double>(from + d) < to : static_cast<double>(from + d) > to)
    {
        d = std::nextafter(d, up ? kInf : -kInf);
    }
    return d;
}

std::size_t uniteRuns(const ScanlineRefT& a, const ScanlineRefT& b, float shift, float* out)
{
    if (b.empty())
    {
        std::copy(a.m_pRuns, a.m_pRuns + a.m_Count, out);
        return a.m_Count;
    }
    RunCursorT mine(a, 0.0);
    RunCursorT theirs(b, static_cast<double>(shift));
    RunWriterT writer{out};
    // The runs of this list that end farther than the tolerance before the other list starts go
    // over unchanged: their readers' sums stay what they were.
    const double otherStart = theirs.startAt();
    while (!mine.done() && static_cast<double>(mine.end()) + kTolerance <= otherStart)
    {
        out[writer.m_Written++] = a[mine.m_Next - 1];
        out[writer.m_Written++] = a[mine.m_Next];
        writer.m_Position = mine.end();
        mine.advance();
    }
    bool open = false;
    double openStart = 0.0, openEnd = 0.0;
    // Whether the open run ends where a run of this list ends, and that end as its readers sum it.
    bool endsAsMine = false;
    float mineEnd = 0.0f;
    while (!mine.done() || !theirs.done())
    {
        const bool takeTheirs = mine.done() || (!theirs.done() && theirs.startAt() <= mine.startAt());
        RunCursorT& taken = takeTheirs ? theirs : mine;
        // A run that starts closer than the tolerance to the open run's end joins it.
        const double start = taken.startAt();
        const double end = taken.endAt();
        if (open && start - openEnd < kTolerance)
        {
            if (end > openEnd)
            {
                openEnd = end;
                endsAsMine = !takeTheirs;
                if (endsAsMine)
                {
                    mineEnd = mine.end();
                }
            }
            taken.advance();
            continue;
        }
        if (open)
        {
            writer.write(openStart, openEnd);
            // With the other list used up, the rest of this list follows its last written run as
            // it followed it before: its values go over unchanged once the written run ends where
            // its readers summed it.
            if (theirs.done() && endsAsMine && writer.m_Position == mineEnd)
            {
                std::copy(a.m_pRuns + (mine.m_Next - 1), a.m_pRuns + a.m_Count, out + writer.m_Written);
                return writer.m_Written + (a.m_Count - (mine.m_Next - 1));
            }
        }
        open = true;
        openStart = start;
        openEnd = end;
        endsAsMine = !takeTheirs;
        if (endsAsMine)
        {
            mineEnd = mine.end();
        }
        taken.advance();
    }
    if (open)
    {
        writer.write(openStart, openEnd);
    }
    return writer.m_Written;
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
    for (RunCursorT a(line, 0.0); !a.done(); a.advance())
    {
        for (RunCursorT b(other, 0.0); !b.done(); b.advance())
        {
            const float starts = a.m_Start - b.m_Start;
            if (starts >= 0.0f)
            {
                out.push_back(starts);
            }
            const float ends = a.end() - b.end();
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
