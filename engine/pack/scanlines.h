// The raster form of a shape: a column of rows one scan step apart, each row holding the x-runs
// where the shape lies anywhere in the row's band, one step tall. Rotation variants, static
// islands and the area already filled by placed islands are all compared and searched in this
// form; since every row covers its band, two shapes whose rows are apart are apart too.
//
// A run list is delta-coded floats of even length: [offset, length, gap, length, ...]. The offset
// is measured from the container's left edge (its box's min x); the absolute start of a run is the
// sum of every value before its length. The span is the distance from the left edge to the end
// of the row's last run.
//
// The rows of a container share one contiguous float pool, so the fit search and the device
// matrices read every run list in place and rasterising allocates nothing per row.
#pragma once

#include "engine/geometry/polygon_array.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace nelcore
{

// A shape far too large for the scan step: its raster would take more rows than the engine holds.
// Nothing is wrong with the island; the precision is too fine for its size.
class RasterTooLargeErrorT : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How much further right than its shape every rasterised run reaches: the fit search takes runs
// that overlap by up to this much as touching, which the padding of both runs of a pair absorbs.
constexpr double kScanlineRunPadding = 1e-5;

// The float that, added to from in float, reaches at least to (up) or at most to (!up): how a
// run list is written so that the sums its readers make (offset, then length, gap, length, ...)
// cover what it holds.
float deltaReaching(float from, double to, bool up);

// A read-only view of one run list, valid until its container changes.
struct ScanlineRefT
{
    const float* m_pRuns = nullptr;
    std::size_t m_Count = 0;
    float m_Span = 0.0f;

    bool empty() const { return m_Count == 0; }
    std::size_t size() const { return m_Count; }
    float operator[](std::size_t i) const { return m_pRuns[i]; }
    // The offset of the first run; 0 for an empty row.
    float firstOffset() const { return m_Count == 0 ? 0.0f : m_pRuns[0]; }
};

// One row held on its own: the working form while rows are united.
class ScanlineT
{
public:
    ScanlineT() = default;
    ScanlineT(std::vector<float> runs, float span) : m_Runs(std::move(runs)), m_Span(span) {}

    const std::vector<float>& runs() const { return m_Runs; }
    float span() const { return m_Span; }
    ScanlineRefT ref() const { return ScanlineRefT{m_Runs.data(), m_Runs.size(), m_Span}; }
    float firstOffset() const { return ref().firstOffset(); }
    void clear()
    {
        m_Runs.clear();
        m_Span = 0.0f;
    }

    // Fills this row from a sorted crossing list whose first value is the reference x (the
    // container's left edge): odd-index differences become run lengths, the others the offset and
    // gaps; a difference of at most 1e-5 vanishes and its neighbours merge; a crossing left
    // without a partner at the right end is dropped. Reuses this row's capacity.
    void assignFromCrossings(const std::vector<double>& crossings);

    // Unites the other row's runs, shifted right by shift, into this row. Overlapping runs and runs
    // closer than 1e-5 merge; the span becomes the larger of both (the other's shifted). scratch is
    // working memory that keeps its capacity between calls.
    void unite(const ScanlineRefT& other, float shift, std::vector<float>& scratch);
    // The same with working memory of its own.
    void unite(const ScanlineRefT& other, float shift);

    // Appends to out the x shifts of other that make one of its run starts meet one of this row's
    // run starts, or a run end meet a run end, when non-negative; out is then sorted ascending
    // (duplicates kept). Nothing happens when either row is empty.
    void alignmentOffsets(const ScanlineRefT& other, std::vector<float>& out) const;

private:
    std::vector<float> m_Runs;
    float m_Span = 0.0f;
};

// The alignment offsets of other against line, as ScanlineT::alignmentOffsets gives them.
void alignmentOffsets(const ScanlineRefT& line, const ScanlineRefT& other, std::vector<float>& out);

// Writes the union of run list a and run list b shifted by shift to out, which must hold at least
// a.size() + b.size() floats, and returns the number of values written. Either list may be empty.
std::size_t uniteRuns(const ScanlineRefT& a, const ScanlineRefT& b, float shift, float* out);

class ScanlinesContainerT
{
public:
    // The index firstNonEmptyRow gives when every row is empty, and the "last row" of longestRun.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // An empty container with the given step: no rows, box all zero, width and height 0.
    explicit ScanlinesContainerT(float step);

    // Rasterises the polygons into rows that cover them: row r holds every x where the shape has
    // a point in the band [box min y + r * step, box min y + (r + 1) * step], holes free only where
    // they are free over the whole band, each run padded by 1e-5 on its right end (the fit
    // search's touching tolerance) and runs closer than 1e-5 merged. Every shape takes at least
    // one row, a line or a point too (its runs are the padding alone). Fills the envelope cache of
    // polygons on the way. Throws InvalidIslandsErrorT for a shape with no polygon or a coordinate
    // that is not finite, and RasterTooLargeErrorT for one far too large for the step (over 1e8
    // rows).
    ScanlinesContainerT(PolygonArrayT& polygons, float step);
    // The same with the rows starting at rowBase (taken no higher than the shape's bottom), which
    // becomes the box's min y: puts a shape on a row grid of its own.
    ScanlinesContainerT(PolygonArrayT& polygons, float step, double rowBase);

    // Removes every row; box, width and height become 0; the step stays.
    void clear();
    // True when it holds no row: nothing was rasterised or added. A point has width and height 0
    // but a row, and is not empty.
    bool isEmpty() const { return m_Rows.empty(); }

    std::size_t rowCount() const { return m_Rows.size(); }
    // Row i; i must be below rowCount().
    ScanlineRefT row(std::size_t i) const
    {
        const RowT& r = m_Rows[i];
        return ScanlineRefT{m_Runs.data() + r.m_Begin, r.m_Count, r.m_Span};
    }

    // The first row whose run list is not empty; npos when there is none.
    std::size_t firstNonEmptyRow() const;
    // The largest number of values in one run list over rows first .. last inclusive (last npos:
    // up to the last row); 0 when the range holds no row.
    std::size_t longestRun(std::size_t first, std::size_t last = npos) const;
    // The area the rows take: the length of their runs times the step.
    double coveredArea() const;

    // Unites the other container, its bottom-left corner placed at (x, y) in UV units, into this
    // one: other's row k goes into row round(y / step) + k (empty rows are appended as needed),
    // shifted by x. Throws std::runtime_error "Scan width doesn't match" for another step,
    // "Scanlines add: location.y cannot be less than 0" for a negative row (or a NaN y),
    // "Scanlines add: location.x cannot be less than 0" for x below -1e-5, and std::length_error
    // for a row beyond the int range. Changes nothing when it throws.
    void addAt(const ScanlinesContainerT& other, double x, double y);

    // The mismatch ratio of two rasters: rows are compared by index, a pair matching when the
    // overlap of their extents [first offset, span] exceeds f = 1 - 0.4 * min(t, 1) times their
    // joint extent; the ratio is (larger row count - matches) / matches, +infinity without a match.
    // A ratio that cannot come out below `below` is given up early: the result is then some value
    // no smaller than `below`, and exact otherwise.
    double similarityRatio(const ScanlinesContainerT& other, float t,
                           double below = std::numeric_limits<double>::infinity()) const;
    // True when t > similarityRatio(other, t); stops comparing rows once the ratio cannot fall below t.
    bool isSimilar(const ScanlinesContainerT& other, float t) const;

    const BoxT& box() const { return m_Box; }
    float step() const { return m_Step; }
    float width() const { return m_Width; }
    float height() const { return m_Height; }

private:
    struct RowT
    {
        std::uint32_t m_Begin;  // first value in the pool
        std::uint32_t m_Count;
        float m_Span;
    };

    // Fills the rows of a fresh container, the first band starting at rowBase.
    void rasterise(const PolygonArrayT& polygons, const BoxT& envelope, double rowBase);
    // Rewrites the pool without the run lists that unions replaced.
    void compact();

    std::vector<RowT> m_Rows;
    std::vector<float> m_Runs;  // every row's run list, back to back
    std::size_t m_Garbage = 0;  // pool values no row refers to any more
    BoxT m_Box{0.0, 0.0, 0.0, 0.0};
    float m_Step;
    float m_Width = 0.0f;
    float m_Height = 0.0f;
};

} // namespace nelcore
