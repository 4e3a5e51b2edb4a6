#include "engine/pack/line_reach_sweep.h"

#include <algorithm>
#include <cmath>

namespace nelcore
{

namespace
{

// The first start and the last end of a run list, summed in the order a fit's walk sums them;
// false for an empty list.
bool runExtent(const ScanlineRefT& line, float& first, float& last)
{
    if (line.m_Count < 2)
    {
        return false;
    }
    first = line.m_pRuns[0];
    float start = first;
    float end = start;
    for (std::size_t j = 1; j < line.m_Count; j += 2)
    {
        end = start + line.m_pRuns[j];
        if (j + 1 < line.m_Count)
        {
            start = end + line.m_pRuns[j + 1];
        }
    }
    last = end;
    return true;
}

// A float sum strays from the exact sum of its terms by at most half a unit of its magnitude per
// addition; four times that keeps the reach wide of every rounding the fit can meet.
constexpr double kRoundingPerAddition = 4.0 * 0.5 * 1.1920929e-7;

} // namespace

void LineReachSweepT::start(const ScanlinesContainerT& variant, std::size_t row,
                            const ScanlinesContainerT* const* obstacles, std::size_t obstacleCount)
{
    m_Reaches.clear();
    m_Active.clear();
    m_Next = 0;
    const std::size_t lines = variant.rowCount();
    for (std::size_t k = 0; k < lines; ++k)
    {
        const ScanlineRefT line = variant.row(k);
        float lineFirst = 0.0f;
        float lineLast = 0.0f;
        if (!runExtent(line, lineFirst, lineLast))
        {
            continue;
        }
        bool any = false;
        double from = 0.0;
        double to = 0.0;
        std::size_t additions = line.m_Count + 2;
        for (std::size_t i = 0; i < obstacleCount; ++i)
        {
            const ScanlinesContainerT& obstacle = *obstacles[i];
            if (row + k >= obstacle.rowCount())
            {
                continue;
            }
            const ScanlineRefT obstacleLine = obstacle.row(row + k);
            float first = 0.0f;
            float last = 0.0f;
            if (!runExtent(obstacleLine, first, last))
            {
                continue;
            }
            additions += obstacleLine.m_Count;
            // The line overlaps this obstacle line only while its first run starts left of the
            // obstacle's last end and its last run ends right of the obstacle's first start.
            const double lineFrom = static_cast<double>(first) - static_cast<double>(lineLast);
            const double lineTo = static_cast<double>(last) - static_cast<double>(lineFirst);
            from = any ? std::min(from, lineFrom) : lineFrom;
            to = any ? std::max(to, lineTo) : lineTo;
            any = true;
        }
        if (!any)
        {
            continue;
        }
        // x lies in the reach or close to it, so the magnitudes summed are bounded by these.
        const double magnitude = 1.0 + std::fabs(from) + std::fabs(to) + std::fabs(static_cast<double>(lineFirst)) +
                                 std::fabs(static_cast<double>(lineLast));
        const double slack = static_cast<double>(additions) * magnitude * kRoundingPerAddition;
        m_Reaches.push_back(ReachT{from - slack, to + slack, static_cast<std::uint32_t>(k)});
    }
    std::sort(m_Reaches.begin(), m_Reaches.end(),
              [](const ReachT& a, const ReachT& b) { return a.m_From < b.m_From; });
}

const std::vector<LineReachSweepT::ReachT>& LineReachSweepT::reachesAt(double x)
{
    while (m_Next < m_Reaches.size() && m_Reaches[m_Next].m_From <= x)
    {
        if (m_Reaches[m_Next].m_To >= x)
        {
            m_Active.push_back(m_Reaches[m_Next]);
        }
        ++m_Next;
    }
    m_Active.erase(std::remove_if(m_Active.begin(), m_Active.end(), [x](const ReachT& r) { return r.m_To < x; }),
                   m_Active.end());
    return m_Active;
}

} // namespace nelcore
