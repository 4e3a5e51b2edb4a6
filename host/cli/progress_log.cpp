#include "progress_log.h"

#include <cwctype>

namespace nelhost
{

bool ProgressLogT::keep(const std::wstring& text)
{
    // The phase is what the text says before its first number; the progress its first percentage.
    const std::size_t digit = text.find_first_of(L"0123456789");
    std::wstring phase = text.substr(0, digit);
    int tenth = -1;
    const std::size_t percent = text.find(L'%');
    if (percent != std::wstring::npos)
    {
        std::size_t start = percent;
        while (start > 0 && std::iswdigit(text[start - 1]))
        {
            --start;
        }
        if (start < percent)
        {
            tenth = std::stoi(text.substr(start, percent - start)) / 10;
        }
    }
    if (phase != m_Phase)
    {
        m_Phase = std::move(phase);
        m_Tenth = tenth;
        return true;
    }
    // A phase whose progress starts again (each pass of the pixel-margin adjustment packs the
    // whole set anew) is work the log must show, not a repeat.
    if (tenth != m_Tenth)
    {
        m_Tenth = tenth;
        return true;
    }
    return false;
}

} // namespace nelhost
