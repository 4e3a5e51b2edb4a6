// Free space that whole windows of obstacle rows share: for windows of 2, 4, 8 and 16 rows, per
// window start row, the gaps of the union of the window's runs that are wider than every gap
// before them, and the end of the union's last run. Where a variant's lines k0 .. k0 + h - 1 all
// cover one interval, that interval can only lie in a gap free on all h rows under them. In a
// filled area every single row may have room here and there for every single line, while no
// place has room for the whole variant; the free space of a window says so for the whole row at
// one look, where a probe would slide through it hole by hole.
#pragma once

#include "engine/pack/scanlines.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace nelcore
{

class RowRunsT;

class RowWindowIndexT
{
public:
    // Window heights 2, 4, 8 and 16: 2 to the power of level.
    static constexpr std::size_t kLevels = 4;

    // The interval that lines m_Line .. m_Line + 2^level - 1 of a variant all cover: the widest one.
    struct CoreT
    {
        std::size_t m_Line = 0;
        float m_Start = 0.0f;
        float m_Width = 0.0f;
    };
    // The cores of a variant, one per window height it is tall enough for (m_Levels of them).
    struct VariantCoresT
    {
        const ScanlinesContainerT* m_pVariant = nullptr;
        std::size_t m_Levels = 0;
        CoreT m_Cores[kLevels];
    };
    static VariantCoresT variantCores(const ScanlinesContainerT& variant);
    // How many window heights a variant of that many lines can use.
    static std::size_t levelsFor(std::size_t lines);

    // Keeps windows of every height up to 2^levels from now on (never fewer than before).
    void requireLevels(std::size_t levels);
    // Brings the windows over rows [first, end) that changed up to date with the rows (rows beyond
    // the obstacle's last row are empty); rowRuns(r) gives row r's run positions or null when empty.
    template <class RowRunsOfT>
    void refresh(const ScanlinesContainerT& obstacles, std::size_t first, std::size_t end, RowRunsOfT rowRuns);

    // The smallest x at which the variant, its line 0 on row `row`, may fit by its cores alone
    // (0 when they rule out nothing). Stays clear of the float sums' last bits and the touch
    // tolerance by a wide margin.
    double bound(const VariantCoresT& cores, std::size_t row) const;

private:
    struct RecordGapT
    {
        float m_Width;
        float m_Start;
    };
    struct WindowT
    {
        std::vector<float> m_Intervals;     // start, end, start, end, ... absolute, disjoint, ascending
        std::vector<RecordGapT> m_Records;  // gaps wider than every gap before them
        float m_End = 0.0f;
    };

    void fillRow(WindowT& window, const ScanlineRefT& line, const RowRunsT* pRowRuns);
    static void unite(const WindowT& a, const WindowT* pB, WindowT& out);
    static void fillRecords(WindowT& window);

    // m_Levels[0] holds the rows themselves; m_Levels[l] the windows of 2^l rows.
    std::vector<WindowT> m_Levels[kLevels + 1];
    std::size_t m_Built = 0;  // levels kept beyond the rows
    bool m_Stale = true;      // every window needs building
};

template <class RowRunsOfT>
void RowWindowIndexT::refresh(const ScanlinesContainerT& obstacles, std::size_t first, std::size_t end,
                              RowRunsOfT rowRuns)
{
    if (m_Built == 0)
    {
        return;
    }
    if (m_Stale)
    {
        first = 0;
        end = std::numeric_limits<std::size_t>::max();
        m_Stale = false;
    }
    const std::size_t rows = obstacles.rowCount();
    for (std::size_t l = 0; l <= m_Built; ++l)
    {
        m_Levels[l].resize(rows);
    }
    end = std::min(end, rows);
    for (std::size_t r = first; r < end; ++r)
    {
        fillRow(m_Levels[0][r], obstacles.row(r), rowRuns(r));
    }
    for (std::size_t l = 1; l <= m_Built; ++l)
    {
        const std::size_t height = std::size_t{1} << l;
        const std::size_t half = height / 2;
        // Window q of this level covers rows q .. q + height - 1.
        const std::size_t from = first >= height - 1 ? first - (height - 1) : 0;
        for (std::size_t q = from; q < end; ++q)
        {
            const WindowT* pUpper = q + half < rows ? &m_Levels[l - 1][q + half] : nullptr;
            unite(m_Levels[l - 1][q], pUpper, m_Levels[l][q]);
        }
    }
}

} // namespace nelcore
