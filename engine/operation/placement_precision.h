// Whether single-precision placements keep the shapes of the islands they move. The caller keeps
// the moved UVs as floats: an island that a layout leaves a few float steps across, or a small
// island placed beside a large one, comes back bent however exact the layout was. A UV map of
// tiny extent packed with a margin in its own UV units is such a layout: the margins fill the box
// and every island becomes a speck in it.
#pragma once

#include <nelcore/array.h>
#include <nelcore/records.h>
#include <nelcore/uv_data.h>

#include <algorithm>
#include <set>
#include <vector>

namespace nelcore
{

// The share of its extent by which the caller's float UVs may move an island's points from where
// the layout puts them before its shape counts as lost, unless its own float UVs held it no better.
constexpr double kLargestPlacementError = 1e-3;
// How many roundings of its own UVs' size the caller's floats may add to an island's points: a
// small island far from the origin had lost its finer shape in the caller's floats already, and
// its placed points round alike.
constexpr double kInputRoundings = 4.0;

// How the island that the caller's floats hold worst fares: its index and extent once placed (in
// the box's units); how far its points, placed as the caller places them and rounded to float
// UVs, lie from where the layout puts them, and how much the rounding of its own UVs moved them,
// each as a share of its extent. Rounding that bends, shrinks or collapses an island all moves
// its points.
struct PlacementPrecisionT
{
    int m_Island = -1;
    double m_PlacedExtent = 0.0;
    double m_RelativeError = 0.0;
    double m_InputError = 0.0;

    bool shapeLost() const { return m_RelativeError > allowedError(); }
    // The error as a share of what the island may lose: above 1 its shape is lost.
    double excess() const { return m_RelativeError / allowedError(); }
    double allowedError() const { return std::max(kLargestPlacementError, kInputRoundings * m_InputError); }
};

// Places the points of every record's island (the faces of islandFaces[record's island], in the
// engine's frame: u times the aspect ratio) as the caller does and measures each against the
// layout; returns the island whose error exceeds what it may lose by the largest factor, or when
// none does, the one of the largest placed extent. Islands no wider than the rounding of their own
// UVs (points, lines) keep no shape to lose and are left out; records naming islands or faces
// outside the data are skipped. Nothing measured: index -1 and all 0.
PlacementPrecisionT worstIslandPrecision(const UvDataT& uv, float aspectRatio,
                                         const std::vector<std::set<int>>& islandFaces,
                                         const ArrayT<NelIslandPackSolutionT>& records);

} // namespace nelcore
