// The status line into a file or pipe: one line per phase and per tenth of its progress.
#include "host/cli/progress_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(ProgressLog, KeepsTheFirstLineOfEachPhaseAndOnePerTenth)
{
    std::vector<std::wstring> texts = {L"[NELMORA STATUS]: Initialization (press ESC to cancel)",
                                       L"[NELMORA STATUS]: Topology analysis: 000% (press ESC to cancel)"};
    // A long pack reports often; the log keeps the first report and one per further tenth.
    for (int percent = 0; percent <= 100; ++percent)
    {
        for (int repeat = 0; repeat < 20; ++repeat)
        {
            wchar_t text[80];
            std::swprintf(text, 80, L"[NELMORA STATUS]: Pack progress: %03d%% (press ESC to cancel)",
                          percent);
            texts.emplace_back(text);
        }
    }
    texts.emplace_back(L"[NELMORA STATUS]: Overlap check in progress (press ESC to cancel)");
    texts.emplace_back(L"[NELMORA STATUS]: Overlap check in progress (press ESC to cancel)");
    texts.emplace_back(L"[NELMORA STATUS]: Operation done");

    nelhost::ProgressLogT log;
    std::vector<std::wstring> kept;
    for (const std::wstring& text : texts)
    {
        if (log.keep(text))
        {
            kept.push_back(text);
        }
    }
    ASSERT_EQ(kept.size(), 2u + 11u + 2u);
    EXPECT_EQ(kept[1], texts[1]);
    EXPECT_EQ(kept[2], L"[NELMORA STATUS]: Pack progress: 000% (press ESC to cancel)");
    EXPECT_EQ(kept[3], L"[NELMORA STATUS]: Pack progress: 010% (press ESC to cancel)");
    EXPECT_EQ(kept[12], L"[NELMORA STATUS]: Pack progress: 100% (press ESC to cancel)");
    EXPECT_EQ(kept.back(), L"[NELMORA STATUS]: Operation done");
}

TEST(ProgressLog, KeepsAPhaseWhoseProgressStartsAgain)
{
    // Each pass of the pixel-margin adjustment packs the whole set again from 0 %.
    nelhost::ProgressLogT log;
    int kept = 0;
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int percent = 0; percent <= 93; percent += 3)
        {
            wchar_t text[80];
            std::swprintf(text, 80, L"[NELMORA STATUS]: Pixel margin adjustment: %03d%%", percent);
            kept += log.keep(text) ? 1 : 0;
        }
    }
    // 0 % to 90 % in each pass: ten tenths, the first counted again when the pass starts over.
    EXPECT_EQ(kept, 3 * 10);
}

} // namespace
