// Growing an outline of many corners piece by piece. One call of Clipper's offsetter on a ring
// with many thin features (spikes, teeth, valleys narrower than the growth) sweeps a raw outline
// that crosses itself nearly everywhere, and the single union that resolves it grows with the
// square of the corners. Here every edge is swept into a band and every convex corner gets its
// join, both as the offsetter makes them; the pieces are united a few neighbours at a time and the
// unions joined as a balanced tree, so each union only resolves crossings near it and the whole
// stays close to n log n. The cancel flag is read after every union: once per chunk of edges swept,
// and once per join of the tree.
#pragma once

#include "engine/core/cancel_flag.h"

#include <clipper.hpp>

#include <cstddef>

namespace nelcore
{

// Edges whose pieces are united in one call: few enough that their bands cross each other only a
// few times each, however thin the features they sweep.
constexpr std::size_t kEdgesPerChunk = 32;

// Grows closed integer paths by delta (> 0, in integer units): outer paths of Clipper's
// orientation true, holes of orientation false, as ringToClipperPath gives them. The result holds
// the outer paths (orientation true) and holes (orientation false) of the grown region: every
// point within delta of the paths' region, with miter joins (squared beyond twice delta) at convex
// corners as the offsetter makes them, and a square cap on every tip that turns back on itself.
// Throws OpCancelledExceptionT when `cancel` is set on the way.
void offsetPathsInPieces(const ClipperLib::Paths& paths, double delta, ClipperLib::Paths& result,
                         const CancelFlagT* cancel);

} // namespace nelcore
