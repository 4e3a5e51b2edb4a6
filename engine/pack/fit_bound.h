// Bounds that prove a pack cannot fit, cheap enough to ask before any island is rasterised. A
// refusal must be certain: each bound errs towards letting a pack run.
#pragma once

#include <cstddef>

namespace nelcore
{

class NelParams;
class PackIslandT;
class PolygonArrayT;
struct PackRequestT;

// The smallest width of the polygons' convex hull over every direction: whatever turn the shape
// takes, its extent along either axis is at least this. 0 for a hull of fewer than three corners.
double smallestHullWidth(const PolygonArrayT& polygons);

// How far the box the task packer places into reaches past the task's box on each side: half the
// pixel margin less the pixel padding when both are set (below 0 the box shrinks), else 0.
double workingBoxInflation(const NelParams& params);

// The growth of that box alone: a pixel padding below half the pixel margin lets islands reach
// past the task's box.
double largestWorkingGrowth(const NelParams& params);

// True when an island, turned any way, is wider or taller than the working box at a fixed scale:
// under the box limit its search could only report that nothing fits, after rasterising every
// turn. Only where a search ends that way for such an island: a fixed scale outside packing mode 2.
bool fitsNoTurn(const NelParams& params, const PackIslandT& island, const PackRequestT& request);

// True when `count` islands cannot keep `gap` between each two of them inside a width x height
// box: the discs of half the gap around one point of each would not fit in the box grown by that
// half. Counts only the gaps, so it holds at any scale of the islands.
bool gapsOverfill(std::size_t count, double gap, double width, double height);

} // namespace nelcore
