// The pairs of polygons that may be in contact, found from where their outlines actually meet
// rather than from their envelopes: long thin polygons turned off the axes, or arms curling round
// one point, have envelopes that meet nearly all others though each touches only a few. A sweep
// over all edges in (x, y) order keeps the edges that a sweep line crosses in their order along
// it; two polygons can only be in contact where
// - their corners (or a corner of one and an edge of the other) meet at a point and the angles
//   they fill there overlap or share a side: found at every corner the sweep reaches;
// - an edge of one crosses an edge of the other: such edges are neighbours in the sweep's order
//   before they cross. The sweep's order holds only while no two edges cross, so a polygon with a
//   crossing edge leaves the sweep, and its pairs are left to its envelope;
// - one lies inside the other without their outlines meeting: its envelope lies inside the
//   other's.
// Every pair in contact is among the pairs returned, or involves a polygon that left the sweep.
#pragma once

#include "engine/core/cancel_flag.h"
#include "engine/geometry/polygon.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace nelcore
{

struct SweptContactsT
{
    // Pairs (i, j), i != j, that may be in contact; a pair may come more than once.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Per polygon: an edge of it crosses another edge; its pairs were not all looked for.
    std::vector<char> left;
};

// Sweeps the polygons marked in `swept`. Throws OpCancelledExceptionT when `cancel` is set on the
// way.
SweptContactsT sweepContacts(const std::vector<PolygonT>& polygons, const std::vector<char>& swept,
                             const CancelFlagT* cancel);

} // namespace nelcore
