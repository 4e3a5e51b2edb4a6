// Outlines of many corners are grown piece by piece; the grown outline must still keep every
// point of the outline exactly the distance inside it, and reach no farther than a mitre does.
#include "engine/geometry/offset.h"
#include "engine/geometry/offset_pieces.h"
#include "tests/engine/core/esc_at_read.h"
#include "tests/engine/geometry/shapes.h"

#include <nelcore/exceptions.h>

#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace nelcore;
using namespace nelcore::test;

namespace
{

namespace bg = boost::geometry;
using LinesT = bg::model::multi_linestring<bg::model::linestring<PointT>>;

constexpr double kPi = 3.141592653589793;

// Spikes of alternating radii 1 and 0.5 about the origin.
PolygonT star(int corners)
{
    std::vector<PointT> points;
    for (int k = 0; k < corners; ++k)
    {
        const double radius = k % 2 == 0 ? 1.0 : 0.5;
        points.emplace_back(radius * std::cos(2.0 * kPi * k / corners), radius * std::sin(2.0 * kPi * k / corners));
    }
    return closedPolygon(points);
}

// A bar 0.1 high with teeth up to 1, each tooth half the period wide.
PolygonT comb(int teeth)
{
    const double w = 1.0 / teeth;
    std::vector<PointT> points{{0.0, 0.0}, {1.0, 0.0}};
    for (int j = teeth - 1; j >= 0; --j)
    {
        const double x = j * w;
        for (const PointT& p : {PointT(x + w, 0.1), PointT(x + 0.75 * w, 0.1), PointT(x + 0.75 * w, 1.0),
                                PointT(x + 0.25 * w, 1.0)})
        {
            points.push_back(p);
        }
    }
    return closedPolygon(points);
}

// A unit square whose top runs as `teeth` teeth of the given depth, as the outline of faces fanned
// a hair apart about one corner notches at every face.
PolygonT sawtooth(int teeth, double depth)
{
    std::vector<PointT> points{{0.0, 0.0}, {1.0, 0.0}};
    for (int j = teeth; j > 0; --j)
    {
        points.emplace_back(static_cast<double>(j) / teeth, 1.0);
        points.emplace_back((j - 0.5) / teeth, 1.0 - depth);
    }
    points.emplace_back(0.0, 1.0);
    return closedPolygon(points);
}

// The square (x0, y0)-(x1, y1) with `perSide` corners on every side, counter-clockwise.
std::vector<PointT> finelyCutSquare(double x0, double y0, double x1, double y1, int perSide)
{
    std::vector<PointT> points;
    const PointT corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int side = 0; side < 4; ++side)
    {
        for (int k = 0; k < perSide; ++k)
        {
            const double t = static_cast<double>(k) / perSide;
            points.emplace_back(corners[side].x() + t * (corners[side + 1].x() - corners[side].x()),
                                corners[side].y() + t * (corners[side + 1].y() - corners[side].y()));
        }
    }
    return points;
}

PolygonT squareWithHole(double hole0, double hole1)
{
    PolygonT polygon = closedPolygon(finelyCutSquare(0.0, 0.0, 1.0, 1.0, 400));
    std::vector<PointT> hole = finelyCutSquare(hole0, hole0, hole1, hole1, 200);
    polygon.inners().emplace_back(hole.begin(), hole.end());
    polygon.inners().back().push_back(hole.front());
    bg::correct(polygon);
    return polygon;
}

// Grows the polygon by 0.005 with Esc pressed at the counted read `pressAt` (0: never); returns
// the reads and whether the growth was cancelled.
int growWithEscAt(const PolygonT& polygon, int pressAt, bool& cancelled)
{
    nelcore::testing::EscAtReadT esc{pressAt};
    CancelFlagT flag;
    flag.setPollHook(nelcore::testing::EscAtReadT::onRead, &esc);
    PolygonArrayT grown;
    cancelled = false;
    try
    {
        shape({polygon}).offset(grown, 0.005, &flag);
    }
    catch (const OpCancelledExceptionT&)
    {
        cancelled = true;
    }
    return esc.reads;
}

LinesT boundaryOf(const PolygonT& polygon)
{
    LinesT lines;
    lines.emplace_back(polygon.outer().begin(), polygon.outer().end());
    for (const RingT& inner : polygon.inners())
    {
        lines.emplace_back(inner.begin(), inner.end());
    }
    return lines;
}

} // namespace

TEST(OffsetInPieces, ManyCornersKeepTheDistanceEverywhereAndReachNoFartherThanAMitre)
{
    struct CaseT
    {
        std::string name;
        PolygonT polygon;
        double distance;
        std::size_t holes;
    };
    const CaseT cases[] = {
        // Spikes and teeth far closer together than the distance: every valley fills.
        {"star", star(4000), 0.005, 0},
        {"comb", comb(700), 0.005, 0},
        // Notches a tenth of the distance deep, filled on the way.
        {"sawtooth", sawtooth(1100, 0.0005), 0.005, 0},
        // A hole wider than twice the distance shrinks by it; a narrower one fills.
        {"wide hole", squareWithHole(0.3, 0.7), 0.05, 1},
        {"narrow hole", squareWithHole(0.46, 0.54), 0.05, 0},
    };
    for (const CaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        PolygonArrayT grown;
        shape({c.polygon}).offset(grown, c.distance);
        ASSERT_EQ(grown.polygons().size(), 1u);
        const PolygonT& outline = grown.polygons()[0];
        EXPECT_EQ(outline.inners().size(), c.holes);
        EXPECT_TRUE(bg::is_valid(outline));
        const LinesT grownBoundary = boundaryOf(outline);
        // Every corner and every edge's middle lies inside, the whole distance from the edge.
        const LinesT ownBoundary = boundaryOf(c.polygon);
        for (const auto& line : ownBoundary)
        {
            for (std::size_t i = 0; i + 1 < line.size(); ++i)
            {
                const PointT middle((line[i].x() + line[i + 1].x()) / 2, (line[i].y() + line[i + 1].y()) / 2);
                for (const PointT& p : {line[i], middle})
                {
                    ASSERT_TRUE(bg::within(p, outline)) << p.x() << " " << p.y();
                    ASSERT_GE(bg::distance(p, grownBoundary), c.distance * (1.0 - 1e-5)) << p.x() << " " << p.y();
                }
            }
        }
        // No grown corner lies farther from the shape than a mitre of twice the distance.
        for (const auto& line : grownBoundary)
        {
            for (const PointT& p : line)
            {
                ASSERT_LE(bg::distance(p, c.polygon), 2.0 * c.distance * (1.0 + 1e-5)) << p.x() << " " << p.y();
            }
        }
    }
}

TEST(OffsetInPieces, EscDuringTheGrowthEndsAtTheNextRead)
{
    // The growth of a spiky outline is the longest step of packing it: Esc, pressed at a counted
    // read of the cancel flag, must end it at that read rather than after the whole outline.
    for (const PolygonT& polygon : {star(8000), comb(2000)})
    {
        bool cancelled = false;
        const int reads = growWithEscAt(polygon, 0, cancelled);
        ASSERT_FALSE(cancelled);
        ASSERT_GT(reads, 100) << "the flag is read between the pieces' unions";
        for (int pressAt : {1, reads / 2, reads})
        {
            SCOPED_TRACE(pressAt);
            EXPECT_EQ(growWithEscAt(polygon, pressAt, cancelled), pressAt);
            EXPECT_TRUE(cancelled);
        }
    }
    // A small outline grows in one call, with nothing to stop between.
    CancelFlagT pressed;
    pressed.cancel();
    PolygonArrayT grown;
    EXPECT_NO_THROW(shape({star(40)}).offset(grown, 0.005, &pressed));
}

TEST(OffsetInPieces, EscReachesEveryChunkSweptAndEveryJoin)
{
    // The flag is read once after each chunk of edges is swept and united, and once after each
    // join of their tree: a press at any read, in either phase, ends the growth at that read.
    const int chunks = 66;
    const PolygonT polygon = star(chunks * static_cast<int>(kEdgesPerChunk));
    bool cancelled = false;
    const int reads = growWithEscAt(polygon, 0, cancelled);
    ASSERT_FALSE(cancelled);
    ASSERT_EQ(reads, chunks + (chunks - 1)) << "one read per chunk swept and per join";
    for (int pressAt = 1; pressAt <= reads; ++pressAt)
    {
        SCOPED_TRACE(pressAt);
        EXPECT_EQ(growWithEscAt(polygon, pressAt, cancelled), pressAt);
        EXPECT_TRUE(cancelled);
    }
}
