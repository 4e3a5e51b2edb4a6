// The measuring passes the operation bodies run over islands: the total island area, overlapping
// islands (among islands, and packed islands against the static islands they were packed around),
// the islands of a solution in their placed position, and the bounding boxes of preview windows.
#pragma once

#include "engine/pack/pack_island.h"
#include "engine/pack/pack_solution.h"

#include <vector>

namespace nelcore
{

class IslandSetT;
class TopologyAnalysisT;

// The summed area of every island of the set (movable and static), each merged and cached by
// PolygonArrayT::calcArea. Passes on the first failure of an island after the parallel loop.
double islandAreaSum(IslandSetT& set);

// Sets bits[i] for every island i that overlaps at least one other of the islands. Envelopes are
// computed (and cached) first; pairs whose envelopes are strictly apart are not tested further.
// Throws std::runtime_error "Not enough capacity of the output array" when bits holds fewer
// entries than there are islands, and passes on the first failure of a polygon test.
void findOverlaps(const std::vector<PolygonArrayT*>& islands, std::vector<bool>& bits);

// As findOverlaps over the packed islands, and also sets both bits of every packed island that
// overlaps a static island (the static island s at bit packed.size() + s). Throws "Not enough
// capacity of the output array" when bits holds fewer than packed.size() + statics.size().
void findPackedStaticOverlaps(const std::vector<PolygonArrayT*>& packed, std::vector<StaticIslandT>& statics,
                              std::vector<bool>& bits);

// Resizes out to the number of island entries and stores, at the island index of every placement
// of the solution, that island's polygons moved by the placement. Entries without a placement stay
// empty. Throws std::out_of_range for a placement whose island index names no entry.
void placedIslands(const PackSolutionT& solution, const std::vector<PackIslandT>& entries,
                   std::vector<PolygonArrayT>& out);

// How far, relative to the box's coordinates, an envelope may cross the box's sides and still lie
// inside: rounding of the placement transform, not a visible distance.
constexpr double kPlacementRoundingSlack = 1e-12;

// True when the envelope lies inside the box with a positive extent on both axes (false for NaN).
bool isInsideBox(const BoxT& envelope, const BoxT& box);

// The bounds of the topology's UV points; (max, max, -max, -max) of double when there are none.
BoxT uvPointBounds(const TopologyAnalysisT& topology);
// The bounds of every outer-ring point of every island of the set; the same empty box for none.
BoxT outerRingBounds(const IslandSetT& set);

} // namespace nelcore
