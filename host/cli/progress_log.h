// The status line written into a file or pipe, where lines cannot be rewritten in place.
#pragma once

#include <string>

namespace nelhost
{

// Which status line texts a log (a file or pipe, where lines cannot be rewritten) keeps: the
// first of each phase, then one per further tenth of the phase's progress, and the first again
// whenever the phase's progress starts over.
class ProgressLogT
{
public:
    bool keep(const std::wstring& text);

private:
    std::wstring m_Phase;
    int m_Tenth = -1;
};

} // namespace nelhost
