/*
 * Converts between wide strings and UTF-8 one code point at a time, replacing anything invalid
 * with U+FFFD. When wchar_t is 16 bits, toUtf8 joins surrogate pairs into one code point before
 * encoding. fromUtf8 decodes one sequence at a time, and appendWide splits code points above
 * U+FFFF back into a surrogate pair.
 */
#include "plugin/text_convert.h"

#include <cstdint>

namespace nelmora
{

namespace
{

constexpr char32_t replacementCharacter = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c)
{
    // This guard ensures that no surrogate and no sequence longer than four bytes is ever emitted.
    if (c > 0x10FFFF || isSurrogate(c))
    {
        c = replacementCharacter;
    }
    if (c < 0x80)
    {
        out.push_back(static_cast<char>(c));
    }
    else if (c < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else
    {
        // U+1F600 gives F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendWide(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2)
    {
        if (c >= 0x10000)
        {
            // U+1F600 becomes 0xF600 here, then D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    // With 32-bit wchar_t, every code point goes in unchanged.
    out.push_back(static_cast<wchar_t>(c));
}

// Decodes the sequence that starts at text[i] and advances i past it. A malformed sequence
// consumes only its lead byte, so decoding resynchronises at the next byte.
char32_t decodeUtf8(std::string_view text, std::size_t& i)
{
    const auto lead = static_cast<std::uint8_t>(text[i++]);
    if (lead < 0x80)
    {
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        length = 1, c = lead & 0x1F, minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 2, c = lead & 0x0F, minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 3, c = lead & 0x07, minimum = 0x10000;
    }
    else
    {
        // Continuation bytes and leads from 0xF8 up cannot start a sequence.
        return replacementCharacter;
    }
    // On this and every later failure, `i` stays just past the lead byte.
    if (text.size() - i < static_cast<std::size_t>(length))
    {
        return replacementCharacter;
    }
    for (int k = 0; k < length; ++k)
    {
        const auto next = static_cast<std::uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80)
        {
            return replacementCharacter;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // `minimum` rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < minimum || c > 0x10FFFF || isSurrogate(c))
    {
        return replacementCharacter;
    }
    i += length;
    return c;
}

} // namespace

std::string toUtf8(std::wstring_view text)
{
    std::string out;
    // Each wide unit needs at least one byte, so this is only a lower bound.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2)
        {
            // Keeps the unit within 16 bits whatever the sign of wchar_t.
            c &= 0xFFFF;
            // A high surrogate at the end, or one not followed by a low surrogate, goes on alone
            // and becomes U+FFFD in appendUtf8.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

std::wstring fromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        appendWide(out, decodeUtf8(text, i));
    }
    return out;
}

} // namespace nelmora
