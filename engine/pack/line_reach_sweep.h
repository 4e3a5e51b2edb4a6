// Which lines of a variant can meet an obstacle run while the variant slides right along one row.
// A line can only collide where its extent overlaps the extent of the obstacle lines on its row:
// each line reaches the obstacles over one interval of x. A variant that crosses a long thin
// shape meets it with a few lines at a time, so a probe that fits only those lines at a position
// learns whether it collides there, and by how much it must move, without fitting the others.
#pragma once

#include "engine/pack/scanlines.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nelcore
{

class LineReachSweepT
{
public:
    // Where a line can overlap an obstacle run: from < x < to, rounding included.
    struct ReachT
    {
        double m_From;
        double m_To;
        std::uint32_t m_Line;
    };

    // Starts a sweep of the variant with its line 0 on row `row` of the obstacles. The reach of a
    // line covers every x at which the fit, summing floats as it does, can find the line's runs
    // overlapping an obstacle run. Keeps the capacity of its lists: once they have grown to the
    // longest variant, a sweep allocates nothing.
    void start(const ScanlinesContainerT& variant, std::size_t row, const ScanlinesContainerT* const* obstacles,
               std::size_t obstacleCount);

    // The lines whose reach holds x, in no particular order; x must not decrease from one call to
    // the next of a sweep. Valid until the next call.
    const std::vector<ReachT>& reachesAt(double x);

private:
    std::vector<ReachT> m_Reaches;  // by m_From
    std::size_t m_Next = 0;         // the first reach not yet taken into m_Active
    std::vector<ReachT> m_Active;
};

} // namespace nelcore
