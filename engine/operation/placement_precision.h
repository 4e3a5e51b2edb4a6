// Whether single-precision placements keep the shapes of the islands they move. A placement record
// holds floats and the caller keeps the moved UVs as floats: an island that a layout leaves a few
// float steps across comes back collapsed or bent, however exact the layout was. A UV map of tiny
// extent packed with a margin in its own UV units is such a layout: the margins fill the box and
// every island becomes a speck in it.
#pragma once

#include <nelcore/array.h>
#include <nelcore/records.h>
#include <nelcore/uv_data.h>

#include <algorithm>
#include <set>
#include <vector>

namespace nelcore
{

// The share of its extent by which an island's points may move before its shape counts as lost,
// unless its own float UVs held it no better.
constexpr double kLargestPlacementError = 1e-3;
// How many roundings of its own UVs' size a placement may add to an island's points: a small
// island far from the origin has lost its finer shape in the caller's floats already.
constexpr double kInputRoundings = 16.0;

// How the placed island of the largest extent fares: that extent once placed (in the box's
// units); how much the rounding of the float record and of float UVs may move its points, and how
// much the rounding of its own UVs moved them, each as a share of its extent.
struct PlacementPrecisionT
{
    double m_PlacedExtent = 0.0;
    double m_RelativeError = 0.0;
    double m_InputError = 0.0;

    bool shapeLost() const { return m_RelativeError > std::max(kLargestPlacementError, kInputRoundings * m_InputError); }
};

// Measures the island of the largest placed extent among the records, its points taken from the
// faces of islandFaces[record's island] in the engine's frame (u times the aspect ratio). Islands
// whose points have no extent keep no shape to lose and are left out; records naming islands or
// faces outside the data are skipped. Nothing placed: both 0.
PlacementPrecisionT largestIslandPrecision(const UvDataT& uv, float aspectRatio,
                                           const std::vector<std::set<int>>& islandFaces,
                                           const ArrayT<NelIslandPackSolutionT>& records);

} // namespace nelcore
