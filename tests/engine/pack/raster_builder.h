// Rasters with chosen runs for fit-search tests, and random ones: each row holds intervals given
// in absolute x from the raster's left edge at 0.
#pragma once

#include "engine/pack/scanlines.h"
#include "tests/engine/geometry/shapes.h"

#include <random>
#include <utility>
#include <vector>

namespace nelcore::test
{

using RowIntervalsT = std::vector<std::pair<double, double>>;

// A raster of step whose row k holds rows[k]'s intervals (empty rows stay empty).
inline ScanlinesContainerT rasterOfRows(const std::vector<RowIntervalsT>& rows, float step)
{
    ScanlinesContainerT raster(step);
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        for (const auto& [a, b] : rows[k])
        {
            // The rasteriser pads runs on the right; the piece stops short by that much.
            PolygonArrayT piece = shape({rect(a, 0.0, b - kScanlineRunPadding, 0.5 * step)});
            raster.addAt(ScanlinesContainerT(piece, step), a, static_cast<double>(k) * step);
        }
    }
    return raster;
}

// Up to maxRuns disjoint random intervals inside [0, width], at least minGap apart.
inline RowIntervalsT randomRow(std::mt19937& rng, double width, int maxRuns, double minGap = 0.01)
{
    std::uniform_int_distribution<int> count(0, maxRuns);
    std::uniform_real_distribution<double> at(0.0, width);
    std::vector<double> cuts;
    const int n = count(rng);
    for (int i = 0; i < 2 * n; ++i)
    {
        cuts.push_back(at(rng));
    }
    std::sort(cuts.begin(), cuts.end());
    RowIntervalsT row;
    for (std::size_t i = 0; i + 1 < cuts.size(); i += 2)
    {
        if (cuts[i + 1] - cuts[i] > minGap && (row.empty() || cuts[i] - row.back().second > minGap))
        {
            row.emplace_back(cuts[i], cuts[i + 1]);
        }
    }
    return row;
}

// A random obstacle raster of `rows` rows, each randomRow(rng, width, maxRuns, minGap).
inline ScanlinesContainerT randomRows(std::mt19937& rng, int rows, double width, int maxRuns, float step,
                                      double minGap = 0.01)
{
    std::vector<RowIntervalsT> lines;
    for (int k = 0; k < rows; ++k)
    {
        lines.push_back(randomRow(rng, width, maxRuns, minGap));
    }
    return rasterOfRows(lines, step);
}

// A random raster of `rows` rows whose box is exactly width wide and (rows - 0.5) steps tall:
// its first row starts at 0 and its last row ends at width.
inline ScanlinesContainerT randomShape(std::mt19937& rng, std::size_t rows, double width, float step)
{
    std::vector<RowIntervalsT> lines(rows);
    std::uniform_real_distribution<double> part(0.1 * width, 0.5 * width);
    for (std::size_t k = 0; k < rows; ++k)
    {
        lines[k] = randomRow(rng, width, 2);
    }
    lines.front().clear();
    lines.front().emplace_back(0.0, part(rng));
    if (rows > 1)
    {
        lines.back().clear();
    }
    lines.back().emplace_back(width - part(rng), width);
    if (rows == 1)
    {
        lines.front() = {{0.0, width}};
    }
    return rasterOfRows(lines, step);
}

} // namespace nelcore::test
