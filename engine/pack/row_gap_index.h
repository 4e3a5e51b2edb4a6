// What a row probe can know about an obstacle raster without walking it: per row, its gaps in
// order (the space before the first run included) with the widest gap up to each, and the end of
// its last run. A variant run of length len can only lie in a gap at least len wide, so the first
// such gap bounds from the left where the run, and with it the whole variant, may go; a binary
// search over the running widest finds that gap.
#pragma once

#include "engine/pack/scanlines.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace nelcore
{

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
    double startBound(const ScanlinesContainerT& variant, std::size_t row) const;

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

private:
    struct RowT
    {
        std::vector<float> m_GapStarts;
        std::vector<float> m_WidestSoFar;  // over gaps 0 .. i
        float m_End = 0.0f;
    };
    // The smallest shift of a run at runStart of length length on this row.
    static float runBound(const RowT& row, float runStart, float length);

    std::vector<RowT> m_Rows;
    std::size_t m_DirtyFirst = 0;
    std::size_t m_DirtyEnd = std::numeric_limits<std::size_t>::max();
};

} // namespace nelcore
