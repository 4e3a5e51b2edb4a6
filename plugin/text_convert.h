// Conversion between the host's wide text and UTF-8. Runtime error texts are UTF-8 and shown in
// wide message boxes; wide paths from the host's dialogs are opened through narrow UTF-8 paths.
#pragma once

#include <string>
#include <string_view>

namespace nelmora
{

// Encodes wide text as UTF-8. wchar_t holds UTF-16 where it is 16 bits wide and UTF-32 where it is
// 32 bits wide; unpaired surrogates and values beyond U+10FFFF become U+FFFD. Never throws but
// std::bad_alloc.
std::string toUtf8(std::wstring_view text);

// Decodes UTF-8 into wide text (UTF-16 or UTF-32 by the width of wchar_t). Each malformed,
// overlong or truncated sequence becomes one U+FFFD. Never throws but std::bad_alloc.
std::wstring fromUtf8(std::string_view text);

} // namespace nelmora
