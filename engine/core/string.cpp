/*
 * Implements a string kept as a character array that holds the text plus its terminating null, or
 * nothing at all after a null text. Construction and assignment from a C string copy the
 * terminator along, size subtracts it again, and c_str, begin and end read the array directly.
 */
#include <nelcore/string.h>

#include <cstring>
#include <utility>

namespace nelcore
{

StringT::StringT() = default;

StringT::StringT(const char* text)
{
    if (text == nullptr)
    {
        return;
    }
    // The stored count includes the terminator: "abc" stores 4 chars, and size() later reports 3.
    const std::size_t stored = std::strlen(text) + 1;
    m_Chars.reserve(stored);
    m_Chars.resize(stored);
    std::memcpy(m_Chars.data(), text, stored);
}

StringT::StringT(const StringT& other) = default;

StringT::StringT(StringT&& other) noexcept : m_Chars(std::move(other.m_Chars)) {}

StringT::~StringT() = default;

StringT& StringT::operator=(const char* text)
{
    if (text == nullptr)
    {
        // A null text empties the array rather than storing a lone terminator.
        m_Chars = ArrayT<char>();
        return *this;
    }
    const std::size_t stored = std::strlen(text) + 1;
    if (stored > m_Chars.capacity())
    {
        // Growing replaces the block, which text may point into: build the new string first.
        StringT replacement(text);
        m_Chars = std::move(replacement.m_Chars);
        return *this;
    }
    m_Chars.resize(stored);
    // text may overlap the stored characters.
    std::memmove(m_Chars.data(), text, stored);
    return *this;
}

StringT& StringT::operator=(const StringT& other)
{
    m_Chars = ArrayT<char>(other.m_Chars);
    return *this;
}

StringT& StringT::operator=(StringT&& other) noexcept
{
    m_Chars = std::move(other.m_Chars);
    return *this;
}

const char* StringT::c_str() const
{
    return m_Chars.data();
}

const char* StringT::begin() const
{
    return m_Chars.data();
}

const char* StringT::end() const
{
    return begin() + size();
}

std::size_t StringT::size() const
{
    // An empty array, as after a null text, gives 0 here instead of wrapping below zero.
    return m_Chars.size() == 0 ? 0 : m_Chars.size() - 1;
}

} // namespace nelcore
