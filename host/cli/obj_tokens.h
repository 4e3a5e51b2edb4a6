// The line tokens of an OBJ file, shared by its reading and its writing back.
#pragma once

#include "obj_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace nelhost
{
namespace objtext
{

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A token of a line with its place in the line.
struct TokenT
{
    std::string_view text;
    std::size_t offset; // from the start of the line
};

inline std::vector<TokenT> tokensOf(std::string_view line)
{
    std::vector<TokenT> tokens;
    std::size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && isSpace(line[i]))
        {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
        {
            ++i;
        }
        if (i > start)
        {
            tokens.push_back({line.substr(start, i - start), start});
        }
    }
    return tokens;
}

// The position, texture coordinate and normal index of a face corner token ("v", "v/t", "v//n",
// "v/t/n"), as parts of the token.
struct CornerT
{
    std::string_view position;
    std::string_view uv;     // empty: none
    bool hasNormal = false;  // a second slash: a normal index follows
    std::string_view normal; // everything after the second slash
};

inline CornerT cornerOf(std::string_view corner)
{
    const std::size_t slash = corner.find('/');
    if (slash == std::string_view::npos)
    {
        return {corner, {}, false, {}};
    }
    const std::size_t second = corner.find('/', slash + 1);
    if (second == std::string_view::npos)
    {
        return {corner.substr(0, slash), corner.substr(slash + 1), false, {}};
    }
    return {corner.substr(0, slash), corner.substr(slash + 1, second - slash - 1), true, corner.substr(second + 1)};
}

inline bool sameUv(const ObjUvT& a, const ObjUvT& b)
{
    return a[0] == b[0] && a[1] == b[1];
}

} // namespace objtext
} // namespace nelhost
