// The engine interface's character string: an ArrayT<char> holding the characters and the
// terminating NUL.
#pragma once

#include <nelcore/array.h>
#include <nelcore/export.h>

namespace nelcore
{

class NELCORE_API StringT
{
public:
    // Stores nothing: c_str() is null and size() is 0.
    StringT();
    // Stores the characters of text and its NUL.
    StringT(const char* text);
    StringT(const StringT& other);
    StringT(StringT&& other) noexcept;
    ~StringT();

    // Reuses the block when the stored length stays the same. text may point into this
    // string's own storage.
    StringT& operator=(const char* text);
    StringT& operator=(const StringT& other);
    StringT& operator=(StringT&& other) noexcept;

    // The first character, or null for a string that stores nothing.
    const char* c_str() const;
    const char* begin() const;
    // begin() + size(): the address of the terminating NUL.
    const char* end() const;
    // Number of characters, the NUL excluded.
    std::size_t size() const;

private:
    ArrayT<char> m_Chars;
};

} // namespace nelcore
