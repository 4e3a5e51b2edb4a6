// Conversion of texts between UTF-8 (the engine's and the plug-in's own texts) and the host's
// wide text (wchar_t: UTF-16 code units where wchar_t has 16 bits, code points where it has 32).
#pragma once

#include <string>

// Malformed UTF-8 sequences become U+FFFD; never throws beyond allocation failure.
std::wstring utf8ToUtf16(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const std::wstring& text);
