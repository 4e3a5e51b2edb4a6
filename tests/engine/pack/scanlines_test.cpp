#include "engine/core/constants.h"
#include "engine/pack/scanlines.h"
#include "tests/engine/geometry/shapes.h"
#include "tests/engine/pack/raster_builder.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

using IntervalsT = std::vector<std::pair<double, double>>;

// The absolute runs of a row, summed in SumT: in double where they lie, in float as the fit search
// reads them (offset first, then length, gap, ...).
template <class SumT = double>
IntervalsT absoluteRuns(const ScanlineRefT& row, double shift = 0.0)
{
    IntervalsT runs;
    SumT x = static_cast<SumT>(shift);
    for (std::size_t i = 0; i + 1 < row.size(); i += 2)
    {
        x += row[i];
        const SumT end = x + row[i + 1];
        runs.emplace_back(x, end);
        x = end;
    }
    return runs;
}

std::vector<float> runsOf(const ScanlineRefT& row) { return std::vector<float>(row.m_pRuns, row.m_pRuns + row.size()); }

// A clockwise star-shaped ring around (cx, cy): radii between rMin and rMax at increasing angles.
RingT starRing(std::mt19937& rng, double cx, double cy, double rMin, double rMax, int points, bool clockwise)
{
    std::uniform_real_distribution<double> radius(rMin, rMax);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    RingT ring;
    for (int k = 0; k < points; ++k)
    {
        const double a = (k + 0.5 + jitter(rng)) * 2.0 * kPi / points;
        const double r = radius(rng);
        ring.push_back(PointT(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    if (clockwise)
    {
        std::reverse(ring.begin(), ring.end());
    }
    ring.push_back(ring.front());
    return ring;
}

// What each row must hold, found independently of the rasteriser: the x-extents of the pieces
// Boost.Geometry cuts out of the shape with the row's band, each reaching the run padding further
// right, merged where they come within 1e-5.
IntervalsT expectedBandRuns(const PolygonArrayT& shape, double bottom, double top)
{
    namespace bg = boost::geometry;
    const bg::model::box<PointT> band(PointT(-10.0, bottom), PointT(10.0, top));
    IntervalsT extents;
    for (const PolygonT& polygon : shape.polygons())
    {
        std::vector<PolygonT> pieces;
        bg::intersection(polygon, band, pieces);
        for (const PolygonT& piece : pieces)
        {
            bg::model::box<PointT> box;
            bg::envelope(piece, box);
            extents.emplace_back(box.min_corner().x(), box.max_corner().x() + kScanlineRunPadding);
        }
    }
    std::sort(extents.begin(), extents.end());
    IntervalsT merged;
    for (const auto& run : extents)
    {
        if (!merged.empty() && run.first - merged.back().second <= 1e-5)
        {
            merged.back().second = std::max(merged.back().second, run.second);
        }
        else
        {
            merged.push_back(run);
        }
    }
    return merged;
}

// Every row holds exactly the x-extent of the shape over its whole band.
void expectRowsCoverTheirBands(PolygonArrayT& shape, float step)
{
    const ScanlinesContainerT raster(shape, step);
    const BoxT box = shape.getEnvelope();
    ASSERT_EQ(raster.rowCount(), static_cast<std::size_t>(std::ceil(box.height() / step)));
    for (std::size_t r = 0; r < raster.rowCount(); ++r)
    {
        const double bottom = box.m_MinY + static_cast<double>(r) * step;
        const IntervalsT expected = expectedBandRuns(shape, bottom, bottom + step);
        const IntervalsT actual = absoluteRuns(raster.row(r), box.m_MinX);
        ASSERT_EQ(actual.size(), expected.size()) << "row " << r;
        for (std::size_t k = 0; k < expected.size(); ++k)
        {
            EXPECT_NEAR(actual[k].first, expected[k].first, 1e-6) << "row " << r << " run " << k;
            EXPECT_NEAR(actual[k].second, expected[k].second, 1e-6) << "row " << r << " run " << k;
            EXPECT_LE(actual[k].first, expected[k].first + 1e-7) << "row " << r << " run " << k;
            EXPECT_GE(actual[k].second, expected[k].second - 1e-7) << "row " << r << " run " << k;
        }
    }
}

} // namespace

TEST(Scanlines, RowsOfRandomPolygonsWithHolesCoverTheirWholeBands)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 40; ++round)
    {
        PolygonT polygon;
        polygon.outer() = starRing(rng, 0.5, 0.5, 0.25, 0.45, 12, true);
        polygon.inners().push_back(starRing(rng, 0.5, 0.5, 0.05, 0.2, 7, false));
        PolygonArrayT star = shape({polygon});
        expectRowsCoverTheirBands(star, 0.02f);
    }
}

TEST(Scanlines, RasterOfSeveralOverlappingPolygonsIsTheirUnion)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round)
    {
        PolygonT a;
        a.outer() = starRing(rng, 0.4, 0.5, 0.15, 0.3, 9, true);
        a.inners().push_back(starRing(rng, 0.4, 0.5, 0.03, 0.1, 5, false));
        PolygonT b;
        b.outer() = starRing(rng, 0.7, 0.55, 0.1, 0.3, 8, true);
        PolygonArrayT pair = shape({a, b});
        expectRowsCoverTheirBands(pair, 0.015f);
    }
}

TEST(Scanlines, UnitSquareRowsAndSquareWithHole)
{
    constexpr float padded = 1.0f + static_cast<float>(kScanlineRunPadding);
    PolygonArrayT square = shape({rect(0, 0, 1, 1)});
    const ScanlinesContainerT raster(square, 0.25f);
    ASSERT_EQ(raster.rowCount(), 4u);  // the top edge lies on the last band's top: no fifth row
    for (std::size_t r = 0; r < 4; ++r)
    {
        ASSERT_EQ(raster.row(r).size(), 2u);
        EXPECT_EQ(raster.row(r)[0], 0.0f);
        EXPECT_FLOAT_EQ(raster.row(r)[1], padded);
        EXPECT_FLOAT_EQ(raster.row(r).m_Span, padded);
    }
    EXPECT_FLOAT_EQ(raster.width(), 1.0f);
    EXPECT_FLOAT_EQ(raster.height(), 1.0f);
    EXPECT_EQ(raster.firstNonEmptyRow(), 0u);
    EXPECT_EQ(raster.longestRun(0), 2u);

    // The hole's bottom and top edges lie on band boundaries, and a boundary belongs to the band
    // below it: row 1 is free across the hole, row 2 holds the hole's top edge.
    PolygonArrayT framed = shape({rectWithHole(0, 0, 1, 1, 0.25, 0.25, 0.75, 0.75)});
    const ScanlinesContainerT holed(framed, 0.25f);
    ASSERT_EQ(holed.rowCount(), 4u);
    const std::vector<float> through = runsOf(holed.row(1));
    ASSERT_EQ(through.size(), 4u);
    EXPECT_NEAR(through[0], 0.0f, 1e-6);
    EXPECT_NEAR(through[1], 0.25f + kScanlineRunPadding, 1e-6);
    EXPECT_NEAR(through[2], 0.5f - kScanlineRunPadding, 1e-6);
    EXPECT_NEAR(through[3], 0.25f + kScanlineRunPadding, 1e-6);
    EXPECT_EQ(runsOf(holed.row(0)).size(), 2u);
    EXPECT_EQ(runsOf(holed.row(2)).size(), 2u);
    EXPECT_EQ(holed.longestRun(0), 4u);
    EXPECT_EQ(holed.longestRun(0, 0), 2u);
    // The area the rows take counts their runs, not the offsets and gaps between them.
    EXPECT_NEAR(raster.coveredArea(), padded, 1e-6);
    EXPECT_NEAR(holed.coveredArea(), 0.25 * (3.0 * padded + 2.0 * (0.25 + kScanlineRunPadding)), 1e-6);

    // Shifted off the grid, the hole is free only over the one band that lies wholly inside it.
    PolygonArrayT offGrid = shape({rectWithHole(0, 0, 1, 1, 0.3, 0.3, 0.7, 0.7)});
    const ScanlinesContainerT shifted(offGrid, 0.25f);
    EXPECT_EQ(runsOf(shifted.row(1)).size(), 2u);
    EXPECT_EQ(runsOf(shifted.row(2)).size(), 2u);
    const ScanlinesContainerT fine(offGrid, 0.1f);
    for (std::size_t r = 0; r < fine.rowCount(); ++r)
    {
        EXPECT_EQ(fine.row(r).size(), r >= 3 && r <= 5 ? 4u : 2u) << "row " << r;
    }
}

namespace
{

// A one-polygon shape from the corners of its outline, in either orientation.
PolygonArrayT outline(std::initializer_list<PointT> corners)
{
    PolygonT polygon;
    polygon.outer().assign(corners.begin(), corners.end());
    polygon.outer().push_back(polygon.outer().front());
    boost::geometry::correct(polygon);
    return shape({polygon});
}

} // namespace

TEST(Scanlines, ThinPartsBetweenSampleHeightsStillFillTheirRows)
{
    // A spike 0.0002 thick inside band 1 of step 0.005, reaching 0.3 further right than the rest.
    PolygonArrayT comb = outline({PointT(0, 0), PointT(0, 0.02), PointT(0.1, 0.02), PointT(0.1, 0.0061),
                                  PointT(0.4, 0.0061), PointT(0.4, 0.0059), PointT(0.1, 0.0059), PointT(0.1, 0.0)});
    const ScanlinesContainerT raster(comb, 0.005f);
    ASSERT_EQ(raster.rowCount(), 4u);
    const IntervalsT row1 = absoluteRuns(raster.row(1));
    ASSERT_EQ(row1.size(), 1u);
    EXPECT_NEAR(row1[0].second, 0.4 + kScanlineRunPadding, 1e-6);
    for (std::size_t r : {0, 2, 3})
    {
        EXPECT_NEAR(absoluteRuns(raster.row(r)).back().second, 0.1 + kScanlineRunPadding, 1e-6) << "row " << r;
    }

    // A needle whose tip pokes 0.0001 into band 2.
    PolygonArrayT pointed = outline({PointT(0, 0), PointT(0.2, 0.0101), PointT(0.2, 0.0099), PointT(0.3, 0)});
    const ScanlinesContainerT tip(pointed, 0.005f);
    ASSERT_EQ(tip.rowCount(), 3u);
    const IntervalsT top = absoluteRuns(tip.row(2));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_NEAR(top[0].first, 0.2 * 0.01 / 0.0101, 1e-6);
    EXPECT_NEAR(top[0].second, 0.2 + kScanlineRunPadding, 1e-6);
}

TEST(Scanlines, RowsStartAtAGivenBase)
{
    PolygonArrayT piece = shape({rect(0.1, 0.013, 0.3, 0.021)});
    const ScanlinesContainerT raster(piece, 0.01f, 0.01);
    EXPECT_DOUBLE_EQ(raster.box().m_MinY, 0.01);
    EXPECT_DOUBLE_EQ(raster.box().m_MinX, 0.1);
    EXPECT_NEAR(raster.height(), 0.011f, 1e-7);
    ASSERT_EQ(raster.rowCount(), 2u);  // bands [0.01, 0.02] and (0.02, 0.03]
    EXPECT_NEAR(raster.row(1)[1], 0.2 + kScanlineRunPadding, 1e-6);
    // A base above the shape's bottom is taken no higher than the bottom.
    const ScanlinesContainerT above(piece, 0.01f, 0.02);
    EXPECT_DOUBLE_EQ(above.box().m_MinY, 0.013);
    EXPECT_EQ(above.rowCount(), 1u);
}

TEST(Scanlines, WidthAndHeightAreNeverShortOfTheShape)
{
    // Nearest-float widths fall short for about half the sizes; the box an island is packed into is
    // sized from them, so a short width lets the island stick out of it.
    int checked = 0;
    for (int i = 1; i <= 200; ++i)
    {
        const double x0 = 0.001 * i;
        const double y0 = 0.0007 * i;
        PolygonArrayT piece = shape({rect(x0, y0, x0 + 0.1 + 1e-4 * i, y0 + 0.3 + 3e-4 * i)});
        const ScanlinesContainerT raster(piece, 0.01f);
        EXPECT_GE(static_cast<double>(raster.width()), raster.box().width()) << i;
        EXPECT_GE(static_cast<double>(raster.height()), raster.box().height()) << i;
        checked += static_cast<float>(raster.box().width()) < raster.box().width() ? 1 : 0;
    }
    EXPECT_GT(checked, 0); // the table holds widths that round down
}

TEST(Scanlines, GapsBelowToleranceVanish)
{
    PolygonArrayT pair = shape({rect(0, 0, 0.5, 1), rect(0.500001, 0, 1, 1)});
    const ScanlinesContainerT raster(pair, 0.25f);
    for (std::size_t r = 0; r < raster.rowCount(); ++r)
    {
        ASSERT_EQ(raster.row(r).size(), 2u);
        EXPECT_NEAR(raster.row(r)[1], 1.0 + kScanlineRunPadding, 1e-6);
    }
}

TEST(Scanlines, FlatShapesTakeOneRow)
{
    PolygonArrayT thin = shape({rect(0.1, 0.2, 0.6, 0.200005)});
    const ScanlinesContainerT raster(thin, 0.002f);
    ASSERT_EQ(raster.rowCount(), 1u);
    ASSERT_EQ(raster.row(0).size(), 2u);
    EXPECT_EQ(raster.row(0)[0], 0.0f);
    EXPECT_NEAR(raster.row(0)[1], 0.5 + kScanlineRunPadding, 1e-6);
    EXPECT_NEAR(raster.row(0).m_Span, 0.5 + kScanlineRunPadding, 1e-6);

    PolygonArrayT flat = shape({rect(0.1, 0.2, 0.6, 0.2)});
    EXPECT_EQ(ScanlinesContainerT(flat, 0.002f).rowCount(), 1u);

    PolygonArrayT endless = shape({rect(0, 0, 1, std::numeric_limits<double>::infinity())});
    EXPECT_THROW(ScanlinesContainerT(endless, 0.002f), InvalidIslandsErrorT);
    PolygonArrayT nothing;
    EXPECT_THROW(ScanlinesContainerT(nothing, 0.002f), InvalidIslandsErrorT);
}

TEST(Scanlines, LinesOfNoWidthHoldEveryBandTheyCrossAtAnyMargin)
{
    // A face whose corners repeat a UV vertex is a line: as it is, as the sliver the outline
    // building gives it (half-width 1e-4 of its chord), turned upright for the similarity rasters
    // at margin 0, or grown by a pixel margin at a searched scale.
    const float step = 0.002f;
    struct Line
    {
        const char* name;
        PointT from, to;
        double sliver;  // half-width of the sliver around it; 0: the line itself
    } lines[] = {
        {"upright line", {0.3, 0.1}, {0.3, 0.5}, 0.0},
        {"slanted line", {0.1, 0.1}, {0.4, 0.5}, 0.0},
        {"upright sliver", {0.3, 0.1}, {0.3, 0.12}, 1e-4 * 0.02},
        {"nearly upright line", {0.3, 0.1}, {0.3 + 3e-9, 0.5}, 0.0},
    };
    for (const Line& line : lines)
    {
        for (double margin : {0.0, 1e-7, 2e-7, 1e-6, 4e-6})
        {
            SCOPED_TRACE(std::string(line.name) + ", margin " + std::to_string(margin));
            PolygonT polygon;
            const double w = line.sliver;
            polygon.outer() = {line.from, PointT(line.to.x() - w, line.to.y()), line.to,
                               PointT(line.to.x() + w, line.to.y()), PointT(line.from.x() + w, line.from.y()), line.from};
            boost::geometry::correct(polygon);
            PolygonArrayT grown;
            shape({polygon}).offset(grown, 0.5 * margin);
            const ScanlinesContainerT raster(grown, step);
            const BoxT& box = raster.box();
            const double slack = w + margin + 1e-7;  // how much wider than the line a run may be
            EXPECT_LE(static_cast<double>(raster.width()), std::abs(line.to.x() - line.from.x()) + 2.0 * slack);
            const double height = line.to.y() - line.from.y();
            ASSERT_GE(raster.rowCount(), static_cast<std::size_t>(std::ceil(height / step - 1e-6)));
            for (std::size_t r = 0; r < raster.rowCount(); ++r)
            {
                // The line's x-extent in the band, which the row must hold and not pass by more
                // than the sliver, the margin and the padding.
                const double bottom = std::max(box.m_MinY + static_cast<double>(r) * step, line.from.y());
                const double top = std::min(box.m_MinY + static_cast<double>(r + 1) * step, line.to.y());
                if (bottom > top)
                {
                    continue;
                }
                auto xAt = [&](double y) {
                    return line.from.x() + (line.to.x() - line.from.x()) * (y - line.from.y()) / height;
                };
                const double lo = std::min(xAt(bottom), xAt(top));
                const double hi = std::max(xAt(bottom), xAt(top));
                const IntervalsT runs = absoluteRuns(raster.row(r), box.m_MinX);
                ASSERT_EQ(runs.size(), 1u) << "row " << r;
                EXPECT_LE(runs[0].first, lo + 1e-7) << "row " << r;
                EXPECT_GE(runs[0].first, lo - slack) << "row " << r;
                EXPECT_GE(runs[0].second, hi + kScanlineRunPadding - 1e-7) << "row " << r;
                EXPECT_LE(runs[0].second, hi + kScanlineRunPadding + slack) << "row " << r;
            }
        }
    }
}

TEST(Scanlines, APointTakesOneRowAndIsNotEmpty)
{
    PolygonT polygon;
    polygon.outer() = {PointT(0.25, 0.5), PointT(0.25, 0.5), PointT(0.25, 0.5), PointT(0.25, 0.5)};
    PolygonArrayT point = shape({polygon});
    const ScanlinesContainerT raster(point, 0.01f);
    EXPECT_EQ(raster.width(), 0.0f);
    EXPECT_EQ(raster.height(), 0.0f);
    ASSERT_EQ(raster.rowCount(), 1u);
    ASSERT_EQ(raster.row(0).size(), 2u);
    EXPECT_EQ(raster.row(0)[0], 0.0f);
    EXPECT_NEAR(raster.row(0)[1], kScanlineRunPadding, 1e-9);
    EXPECT_FALSE(raster.isEmpty());

    // Placed into a target, the point keeps the target from being taken as empty.
    ScanlinesContainerT target(0.01f);
    target.addAt(raster, 0.0, 0.0);
    EXPECT_FALSE(target.isEmpty());
    target.clear();
    EXPECT_TRUE(target.isEmpty());
}

namespace
{

// The union of absolute intervals: runs closer than 1e-5 merge.
IntervalsT bruteForceUnion(IntervalsT all)
{
    std::sort(all.begin(), all.end());
    IntervalsT merged;
    for (const auto& run : all)
    {
        if (!merged.empty() && run.first - merged.back().second < 1e-5)
        {
            merged.back().second = std::max(merged.back().second, run.second);
        }
        else
        {
            merged.push_back(run);
        }
    }
    return merged;
}

ScanlineT rowFrom(const IntervalsT& runs)
{
    std::vector<float> values;
    double end = 0.0;
    for (const auto& [s, e] : runs)
    {
        values.push_back(static_cast<float>(s - end));
        values.push_back(static_cast<float>(e - s));
        end = e;
    }
    return ScanlineT(values, runs.empty() ? 0.0f : static_cast<float>(runs.back().second));
}

// Disjoint random runs on a grid of 1/8, starting at 0.25 or later.
IntervalsT randomRuns(std::mt19937& rng)
{
    std::uniform_int_distribution<int> count(0, 5);
    std::uniform_int_distribution<int> units(1, 6);
    IntervalsT runs;
    double x = 0.25;
    for (int k = count(rng); k > 0; --k)
    {
        x += units(rng) * 0.125;
        const double e = x + units(rng) * 0.125;
        runs.emplace_back(x, e);
        x = e;
    }
    return runs;
}

} // namespace

TEST(Scanlines, UniteMatchesBruteForceUnion)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> shifts(0, 8);
    std::vector<float> scratch;
    for (int round = 0; round < 2000; ++round)
    {
        const IntervalsT a = randomRuns(rng);
        IntervalsT b = randomRuns(rng);
        const double shift = shifts(rng) * 0.125;
        // Make some of b's runs touch a's within 1e-5, or lie inside one of them.
        for (auto& run : b)
        {
            if (a.empty())
            {
                break;
            }
            const auto& target = a[static_cast<std::size_t>(pick(rng)) % a.size()];
            const int kind = pick(rng);
            if (kind == 0)
            {
                const double length = run.second - run.first;
                run.first = target.second + 4e-6 - shift;
                run.second = run.first + length;
            }
            else if (kind == 1)
            {
                run = {target.first - shift, target.second - shift};
            }
        }
        b.erase(std::remove_if(b.begin(), b.end(), [&](const auto& run) { return run.first + shift < 0.25; }),
                b.end());
        std::sort(b.begin(), b.end());
        b.erase(std::unique(b.begin(), b.end()), b.end());
        if (!bruteForceUnion(b).empty() && bruteForceUnion(b).size() != b.size())
        {
            continue;  // b's own runs must be disjoint to be a row
        }

        ScanlineT row = rowFrom(a);
        const ScanlineT other = rowFrom(b);
        row.unite(other.ref(), static_cast<float>(shift), scratch);

        IntervalsT all = a;
        for (const auto& run : b)
        {
            all.emplace_back(run.first + shift, run.second + shift);
        }
        const IntervalsT expected = bruteForceUnion(all);
        const IntervalsT actual = absoluteRuns(row.ref());
        ASSERT_EQ(actual.size(), expected.size()) << "round " << round;
        for (std::size_t k = 0; k < expected.size(); ++k)
        {
            EXPECT_NEAR(actual[k].first, expected[k].first, 1e-4);
            EXPECT_NEAR(actual[k].second, expected[k].second, 1e-4);
        }
        if (!b.empty())
        {
            EXPECT_FLOAT_EQ(row.span(), std::max(a.empty() ? 0.0f : rowFrom(a).span(),
                                                 other.span() + static_cast<float>(shift)));
        }
    }
}

TEST(Scanlines, UnionKeepsEveryBitOfARunThatReachesPastTheWrittenEnd)
{
    // A run that ends less than the touching tolerance past the runs already written still
    // reaches past them: the union must cover its end, or a shape under it goes uncovered by that
    // much, and the fit search's tolerance then lets a neighbour overlap it.
    struct CaseT
    {
        const char* name;
        IntervalsT other;
        double end;
    };
    for (const CaseT& c : {CaseT{"inside, reaching past", {{0.4, 0.500008}}, 0.500008},
                           CaseT{"touching, short", {{0.500004, 0.500007}}, 0.500007},
                           CaseT{"inside", {{0.4, 0.4999}}, 0.5}})
    {
        ScanlineT row = rowFrom({{0.25, 0.5}});
        row.unite(rowFrom(c.other).ref(), 0.0f);
        const IntervalsT runs = absoluteRuns(row.ref());
        ASSERT_EQ(runs.size(), 1u) << c.name;
        EXPECT_NEAR(runs[0].first, 0.25, 1e-7) << c.name;
        EXPECT_GE(runs[0].second, c.end - 1e-7) << c.name;
        EXPECT_LE(runs[0].second, c.end + 1e-7) << c.name;
    }
}

TEST(Scanlines, AddAtPlacesRowsAndGrowsTheTarget)
{
    PolygonArrayT piece = shape({rect(0, 0, 0.2, 0.3)});
    const ScanlinesContainerT other(piece, 0.1f);
    ScanlinesContainerT target(0.1f);
    EXPECT_TRUE(target.isEmpty());
    target.addAt(other, 0.3, 0.5);
    ASSERT_EQ(target.rowCount(), 5 + other.rowCount());
    for (std::size_t r = 0; r < 5; ++r)
    {
        EXPECT_TRUE(target.row(r).empty());
    }
    EXPECT_NEAR(target.row(5)[0], 0.3f, 1e-6);
    EXPECT_NEAR(target.row(5)[1], 0.2 + kScanlineRunPadding, 1e-6);
    EXPECT_NEAR(target.row(5).m_Span, 0.5 + kScanlineRunPadding, 1e-6);
    EXPECT_NEAR(target.width(), 0.5f, 1e-6);
    EXPECT_NEAR(target.height(), 0.8f, 1e-6);
    EXPECT_EQ(target.firstNonEmptyRow(), 5u);

    // A second piece beside the first on the same rows, touching it: one run per row.
    target.addAt(other, 0.5, 0.5);
    EXPECT_EQ(runsOf(target.row(5)).size(), 2u);
    EXPECT_NEAR(target.row(5)[1], 0.4 + kScanlineRunPadding, 1e-6);
    // Slightly left of 0 is taken as given.
    target.addAt(other, -5e-6, 0.0);
    EXPECT_NEAR(target.row(0)[0], -5e-6f, 1e-9);
}

TEST(Scanlines, FailingAddAtLeavesTheTargetUnchanged)
{
    PolygonArrayT piece = shape({rect(0, 0, 0.2, 0.3)});
    const ScanlinesContainerT other(piece, 0.1f);
    ScanlinesContainerT target(0.1f);
    target.addAt(other, 0.1, 0.2);

    const auto snapshot = [](const ScanlinesContainerT& c) {
        std::vector<std::vector<float>> rows;
        for (std::size_t r = 0; r < c.rowCount(); ++r)
        {
            rows.push_back(runsOf(c.row(r)));
            rows.back().push_back(c.row(r).m_Span);
        }
        rows.push_back({c.width(), c.height()});
        return rows;
    };
    const auto before = snapshot(target);

    struct Case
    {
        double x, y;
        float step;
        const char* text;
    };
    const Case cases[] = {
        {-2e-5, 0.0, 0.1f, "Scanlines add: location.x cannot be less than 0"},
        {-0.001, 0.3, 0.1f, "Scanlines add: location.x cannot be less than 0"},
        {0.0, -0.1, 0.1f, "Scanlines add: location.y cannot be less than 0"},
        {0.0, std::nan(""), 0.1f, "Scanlines add: location.y cannot be less than 0"},
        {0.0, 0.0, 0.05f, "Scan width doesn't match"},
    };
    for (const Case& c : cases)
    {
        const ScanlinesContainerT source = c.step == 0.1f ? other : ScanlinesContainerT(piece, c.step);
        try
        {
            target.addAt(source, c.x, c.y);
            ADD_FAILURE() << "no failure for " << c.text;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), c.text);
        }
        EXPECT_EQ(snapshot(target), before) << c.text;
    }
    EXPECT_THROW(target.addAt(other, 0.0, 1e12), std::length_error);
    EXPECT_EQ(snapshot(target), before);
}

TEST(Scanlines, ManyAdditionsKeepEveryRowIntact)
{
    // Enough unions that the run pool is compacted on the way.
    PolygonArrayT piece = shape({rect(0, 0, 0.01, 0.05)});
    const ScanlinesContainerT other(piece, 0.01f);
    ScanlinesContainerT target(0.01f);
    for (int k = 0; k < 3000; ++k)
    {
        target.addAt(other, 0.02 * (k % 100), 0.01 * (k / 100));
    }
    for (std::size_t r = 0; r < target.rowCount(); ++r)
    {
        EXPECT_EQ(target.row(r).size(), 200u) << r;
    }
}

TEST(Scanlines, SimilarityRatio)
{
    PolygonArrayT a = shape({rect(0, 0, 1, 1)});
    PolygonArrayT b = shape({rect(5, 5, 6, 6)});
    PolygonArrayT taller = shape({rect(0, 0, 1, 1.5)});
    PolygonArrayT right = shape({rect(0, 0, 0.1, 1), rect(0.9, 0, 1, 1)});
    const ScanlinesContainerT ra(a, 0.1f);
    const ScanlinesContainerT rb(b, 0.1f);
    const ScanlinesContainerT rTaller(taller, 0.1f);
    const ScanlinesContainerT empty(0.1f);

    EXPECT_EQ(ra.similarityRatio(rb, 0.5f), 0.0);
    EXPECT_TRUE(ra.isSimilar(rb, 1e-6f));
    EXPECT_FALSE(ra.isSimilar(rb, 0.0f));
    // Ten rows match, five are extra.
    EXPECT_DOUBLE_EQ(ra.similarityRatio(rTaller, 0.5f), 0.5);
    EXPECT_TRUE(ra.isSimilar(rTaller, 0.6f));
    EXPECT_FALSE(ra.isSimilar(rTaller, 0.5f));
    EXPECT_EQ(ra.similarityRatio(empty, 1.0f), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(ra.isSimilar(empty, 1e9f));
    // Extents compare, not runs: a frame of two bars has the square's extent.
    const ScanlinesContainerT rRight(right, 0.1f);
    EXPECT_EQ(ra.similarityRatio(rRight, 0.1f), 0.0);
    EXPECT_EQ(empty.firstNonEmptyRow(), ScanlinesContainerT::npos);
}

// isSimilar and a bounded ratio stop early; they must still say exactly what the full ratio
// says, most of all near the threshold: rasters that share a base and differ in a chosen number of rows and in height.
TEST(Scanlines, SimilarityStopsEarlyWithTheFullRatiosAnswer)
{
    std::mt19937 rng(7);
    const int rows = 20;
    std::vector<RowIntervalsT> base;
    for (int k = 0; k < rows; ++k)
    {
        base.push_back(randomRow(rng, 1.0, 3));
    }
    const ScanlinesContainerT reference = rasterOfRows(base, 0.1f);
    int similar = 0;
    int different = 0;
    for (int changed = 0; changed <= rows; changed += 2)
    {
        for (int extra : {-5, 0, 3})
        {
            std::vector<RowIntervalsT> lines = base;
            std::vector<int> order(rows);
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), rng);
            for (int i = 0; i < changed; ++i)
            {
                lines[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = RowIntervalsT{{3.0, 4.0}};
            }
            lines.resize(static_cast<std::size_t>(rows + extra), RowIntervalsT{{0.0, 1.0}});
            const ScanlinesContainerT other = rasterOfRows(lines, 0.1f);
            for (float t : {0.0f, 0.05f, 0.1f, 0.25f, 0.5f, 1.0f, 3.0f})
            {
                const double ratio = reference.similarityRatio(other, t);
                const bool expected = t > ratio;
                // A bound gives the exact ratio below it and gives up at or above it.
                for (double below : {0.0, 0.1, 0.3, 1.0, 10.0})
                {
                    const double bounded = reference.similarityRatio(other, t, below);
                    if (ratio < below)
                    {
                        EXPECT_EQ(bounded, ratio) << changed << " " << extra << " " << t << " " << below;
                    }
                    else
                    {
                        EXPECT_GE(bounded, below) << changed << " " << extra << " " << t << " " << below;
                    }
                }
                EXPECT_EQ(reference.isSimilar(other, t), expected) << changed << " " << extra << " " << t;
                EXPECT_EQ(other.isSimilar(reference, t), expected) << changed << " " << extra << " " << t;
                (expected ? similar : different) += 1;
            }
        }
    }
    // The table reaches both answers.
    EXPECT_GT(similar, 20);
    EXPECT_GT(different, 20);
}

TEST(Scanlines, AlignmentOffsets)
{
    const ScanlineT cluster(std::vector<float>{1.0f, 2.0f, 1.0f, 1.0f}, 5.0f);  // runs [1,3] and [4,5]
    const ScanlineT variant(std::vector<float>{0.0f, 1.0f}, 1.0f);             // run [0,1]
    std::vector<float> out;
    cluster.alignmentOffsets(variant.ref(), out);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f, 4.0f, 4.0f}));
    out.clear();
    cluster.alignmentOffsets(ScanlineT().ref(), out);
    EXPECT_TRUE(out.empty());
}

// Placing piece after piece moves the run pool now and then, not on every union: the pool grows
// by doubling, so a target of many islands is filled in time linear in its runs.
TEST(Scanlines, UnionsMoveTheRunPoolRarely)
{
    PolygonArrayT square = shape({rect(0.0, 0.0, 0.01, 0.01)});
    const ScanlinesContainerT piece(square, 0.005f);
    ScanlinesContainerT target(0.005f);
    target.addAt(piece, 0.0, 0.0);
    int moves = 0;
    const float* pPool = target.row(0).m_pRuns;
    for (int i = 1; i < 3000; ++i)
    {
        // Each piece on rows of its own: row 0 keeps the first piece, its runs move only with the
        // pool.
        target.addAt(piece, 0.0, 0.02 * i);
        moves += target.row(0).m_pRuns != pPool ? 1 : 0;
        pPool = target.row(0).m_pRuns;
    }
    EXPECT_EQ(target.row(4 * 2999).size(), 2u);
    EXPECT_LT(moves, 40);
}

TEST(Scanlines, ARowUnitedHundredsOfTimesStillCoversEveryShapeWithItsPadding)
{
    // Pieces a few units from the left edge, where floats lie 5e-7 apart, placed in random order
    // into one row: every union rewrites the runs before the new piece and the values after it
    // follow on from them. Each piece must stay covered from its left end to its right end plus
    // the padding, exactly as the fit search sums the row, or neighbours placed later come closer
    // than the margin; a margin packed scaled down from large UV units is a few thousandths.
    constexpr float kStep = 0.002f;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> width(0.001, 0.004);
    struct PieceT
    {
        double x, width;
    };
    std::vector<PieceT> pieces;
    for (double x = 4.1; x < 7.9; x += 0.0065)
    {
        pieces.push_back({x + 1e-4 * std::sin(17.0 * x), width(rng)});
    }
    std::shuffle(pieces.begin(), pieces.end(), rng);
    ScanlinesContainerT row(kStep);
    for (const PieceT& piece : pieces)
    {
        PolygonArrayT shape = nelcore::test::shape({rect(0.0, 0.0, piece.width, 0.5 * kStep)});
        // Placed where the fit search puts pieces: at a float x.
        row.addAt(ScanlinesContainerT(shape, kStep), static_cast<float>(piece.x), 0.0);
    }
    const IntervalsT runs = absoluteRuns<float>(row.row(0));
    double worst = 0.0;
    for (const PieceT& piece : pieces)
    {
        const double from = static_cast<float>(piece.x);
        const double to = from + piece.width + kScanlineRunPadding;
        const auto covering = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.second > from; });
        ASSERT_NE(covering, runs.end());
        worst = std::max({worst, covering->first - from, to - covering->second});
    }
    EXPECT_LE(worst, 0.0) << "a piece sticks out of the row's runs by " << worst;
}
