#include "obj_file.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace nelhost
{

namespace
{

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A token of a line with its place in the line.
struct TokenT
{
    std::string_view text;
    std::size_t offset; // from the start of the line
};

std::vector<TokenT> tokensOf(std::string_view line)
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

} // namespace

bool isDecimal(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
    {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        {
            ++i;
        }
        const std::size_t exponentStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        {
            ++i;
        }
        if (i == exponentStart)
        {
            return false;
        }
    }
    return i == text.size();
}

namespace
{

// The shortest text that reads back as `value`.
std::string formatFloat(float value)
{
    char text[32];
    for (int digits = 6; digits <= 9; ++digits)
    {
        std::snprintf(text, sizeof(text), "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
        {
            break;
        }
    }
    return text;
}

bool sameUv(const ObjUvT& a, const ObjUvT& b)
{
    return a[0] == b[0] && a[1] == b[1];
}

class LineParserT
{
public:
    LineParserT(const std::string& path, std::size_t line) : m_Path(path), m_Line(line) {}

    [[noreturn]] void fail(const std::string& what) const
    {
        throw ObjErrorT(m_Path + ":" + std::to_string(m_Line) + ": " + what);
    }

    float number(std::string_view text) const
    {
        if (!isDecimal(text))
        {
            fail("\"" + std::string(text) + "\" is not a number");
        }
        const double value = std::strtod(std::string(text).c_str(), nullptr);
        if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
        {
            fail(std::string(text) + " is out of range");
        }
        return static_cast<float>(value);
    }

    // A 0-based index from an OBJ index (1-based, or negative counting back from `count`).
    int index(std::string_view text, std::size_t count, const char* what) const
    {
        std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
        long long value = 0;
        if (i == text.size())
        {
            fail(std::string("a corner without a ") + what + " index");
        }
        for (; i < text.size(); ++i)
        {
            if (text[i] < '0' || text[i] > '9' || value > 1000000000)
            {
                fail("\"" + std::string(text) + "\" is not a " + what + " index");
            }
            value = value * 10 + (text[i] - '0');
        }
        if (text[0] == '-')
        {
            value = static_cast<long long>(count) - value;
            if (value < 0)
            {
                fail(std::string(what) + " index " + std::string(text) + " names no " + what);
            }
            return static_cast<int>(value);
        }
        if (value == 0)
        {
            fail(std::string(what) + " index 0 names no " + what);
        }
        return static_cast<int>(value - 1);
    }

private:
    const std::string& m_Path;
    std::size_t m_Line;
};

std::string stemOf(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
    {
        name.resize(dot);
    }
    return name.empty() ? "object" : name;
}

std::string restOfLine(std::string_view line, const std::vector<TokenT>& tokens)
{
    if (tokens.size() < 2)
    {
        return {};
    }
    std::string_view rest = line.substr(tokens[1].offset);
    while (!rest.empty() && isSpace(rest.back()))
    {
        rest.remove_suffix(1);
    }
    return std::string(rest);
}

// The texture coordinate part of each corner token of an `f` line replaced by the 1-based
// indices `uvs`; everything else of the line stays as written.
std::string faceLineWithUvs(std::string_view line, const std::vector<int>& uvs)
{
    const std::vector<TokenT> tokens = tokensOf(line);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t c = 0; c + 1 < tokens.size() && c < uvs.size(); ++c)
    {
        const TokenT& token = tokens[c + 1];
        const std::size_t slash = token.text.find('/');
        const std::size_t uvStart = token.offset + slash + 1;
        const std::size_t secondSlash = token.text.find('/', slash + 1);
        const std::size_t uvEnd = secondSlash == std::string_view::npos ? token.offset + token.text.size()
                                                                        : token.offset + secondSlash;
        out.append(line.substr(copied, uvStart - copied));
        out += std::to_string(uvs[c] + 1);
        copied = uvEnd;
    }
    out.append(line.substr(copied));
    return out;
}

// A `vt` line with u and v replaced; a missing v is added after u.
std::string uvLineWith(std::string_view line, const ObjUvT& uv)
{
    const std::vector<TokenT> tokens = tokensOf(line);
    std::string out(line.substr(0, tokens[1].offset));
    out += formatFloat(uv[0]);
    if (tokens.size() < 3)
    {
        out += " " + formatFloat(uv[1]);
        out.append(line.substr(tokens[1].offset + tokens[1].text.size()));
        return out;
    }
    out.append(line.substr(tokens[1].offset + tokens[1].text.size(),
                           tokens[2].offset - tokens[1].offset - tokens[1].text.size()));
    out += formatFloat(uv[1]);
    out.append(line.substr(tokens[2].offset + tokens[2].text.size()));
    return out;
}

} // namespace

ObjFileT ObjFileT::read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        throw std::runtime_error("cannot read " + path);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        throw std::runtime_error("cannot read " + path);
    }
    return parse(std::move(text), path);
}

ObjFileT ObjFileT::parse(std::string text, const std::string& path)
{
    ObjFileT file;
    file.m_Path = path;
    file.m_Text = std::move(text);
    const std::string& all = file.m_Text;
    for (std::size_t begin = 0; begin < all.size();)
    {
        const std::size_t newline = all.find('\n', begin);
        const std::size_t next = newline == std::string::npos ? all.size() : newline + 1;
        std::size_t end = newline == std::string::npos ? all.size() : newline;
        if (newline != std::string::npos && end > begin && all[end - 1] == '\r')
        {
            --end;
        }
        file.m_Lines.push_back({begin, end, next});
        begin = next;
    }

    // Faces before the first `o` (or `g`) line and after each one, by kind of line.
    struct StartT
    {
        std::size_t firstFace;
        std::string name;
        bool object; // an `o` line, else a `g` line
    };
    std::vector<StartT> starts;
    bool hasObjectLines = false;
    std::unordered_map<std::string, int> materials;
    int material = 0;
    struct PendingIndexT
    {
        std::size_t face;
        std::size_t line;
    };
    for (std::size_t l = 0; l < file.m_Lines.size(); ++l)
    {
        std::string_view line(all.data() + file.m_Lines[l].begin,
                              file.m_Lines[l].end - file.m_Lines[l].begin);
        if (l == 0 && line.substr(0, 3) == "\xEF\xBB\xBF")
        {
            line.remove_prefix(3);
        }
        const std::vector<TokenT> tokens = tokensOf(line);
        if (tokens.empty() || tokens[0].text[0] == '#')
        {
            continue;
        }
        const LineParserT parser(path, l + 1);
        if (line.back() == '\\')
        {
            parser.fail("line continuations are not supported");
        }
        const std::string_view keyword = tokens[0].text;
        if (keyword == "v")
        {
            if (tokens.size() < 4)
            {
                parser.fail("a position needs three coordinates");
            }
            file.m_Positions.push_back({parser.number(tokens[1].text), parser.number(tokens[2].text),
                                        parser.number(tokens[3].text)});
        }
        else if (keyword == "vt")
        {
            if (tokens.size() < 2)
            {
                parser.fail("a texture coordinate needs a value");
            }
            file.m_Uvs.push_back(
                {parser.number(tokens[1].text), tokens.size() > 2 ? parser.number(tokens[2].text) : 0.0f});
            file.m_UvLines.push_back(l);
        }
        else if (keyword == "f")
        {
            ObjFaceT face;
            face.line = l + 1;
            face.material = material;
            for (std::size_t c = 1; c < tokens.size(); ++c)
            {
                const std::string_view corner = tokens[c].text;
                const std::size_t slash = corner.find('/');
                face.verts.push_back(
                    parser.index(corner.substr(0, slash), file.m_Positions.size(), "position"));
                std::string_view uv;
                if (slash != std::string_view::npos)
                {
                    uv = corner.substr(slash + 1, corner.find('/', slash + 1) - slash - 1);
                }
                if (!uv.empty())
                {
                    face.uvs.push_back(parser.index(uv, file.m_Uvs.size(), "texture coordinate"));
                }
                if (face.uvs.size() != (uv.empty() ? 0 : c))
                {
                    parser.fail("the corners of a face disagree on having texture coordinates");
                }
            }
            file.m_Faces.push_back(std::move(face));
        }
        else if (keyword == "o" || keyword == "g")
        {
            hasObjectLines = hasObjectLines || keyword == "o";
            starts.push_back({file.m_Faces.size(), restOfLine(line, tokens), keyword == "o"});
        }
        else if (keyword == "usemtl")
        {
            material =
                materials.emplace(restOfLine(line, tokens), static_cast<int>(materials.size())).first->second;
        }
    }
    // Positive indices may name data defined further down; check them against the whole file.
    for (const ObjFaceT& face : file.m_Faces)
    {
        const LineParserT parser(path, face.line);
        for (int v : face.verts)
        {
            if (static_cast<std::size_t>(v) >= file.m_Positions.size())
            {
                parser.fail("position index " + std::to_string(v + 1) + " names no position (the file has " +
                            std::to_string(file.m_Positions.size()) + ")");
            }
        }
        for (int t : face.uvs)
        {
            if (static_cast<std::size_t>(t) >= file.m_Uvs.size())
            {
                parser.fail("texture coordinate index " + std::to_string(t + 1) +
                            " names no texture coordinate (the file has " +
                            std::to_string(file.m_Uvs.size()) + ")");
            }
        }
    }

    std::vector<StartT> objectStarts{{0, stemOf(path), true}};
    for (StartT& start : starts)
    {
        if (start.object == hasObjectLines)
        {
            objectStarts.push_back(std::move(start));
        }
    }
    for (std::size_t s = 0; s < objectStarts.size(); ++s)
    {
        const std::size_t last =
            s + 1 < objectStarts.size() ? objectStarts[s + 1].firstFace : file.m_Faces.size();
        ObjObjectT object;
        object.name = objectStarts[s].name.empty() ? stemOf(path) : objectStarts[s].name;
        for (std::size_t f = objectStarts[s].firstFace; f < last; ++f)
        {
            object.faces.push_back(f);
        }
        if (!object.faces.empty())
        {
            file.m_Objects.push_back(std::move(object));
        }
    }
    return file;
}

void ObjFileT::setFaceUvs(std::size_t face, const std::vector<ObjUvT>& corners)
{
    const std::vector<int>& uvs = m_Faces.at(face).uvs;
    if (corners.size() != uvs.size())
    {
        throw std::logic_error("a face's new UVs must match its corners");
    }
    bool changed = false;
    for (std::size_t c = 0; c < corners.size(); ++c)
    {
        changed = changed || !sameUv(corners[c], m_Uvs[static_cast<std::size_t>(uvs[c])]);
    }
    if (changed)
    {
        m_NewUvs[face] = corners;
    }
    else
    {
        m_NewUvs.erase(face);
    }
}

std::string ObjFileT::text() const
{
    if (m_NewUvs.empty())
    {
        return m_Text;
    }
    // A texture coordinate that an unchanged face still uses keeps its line; otherwise its line
    // takes the first new value given to it.
    const std::size_t uvCount = m_Uvs.size();
    std::vector<char> keep(uvCount, 0);
    for (std::size_t f = 0; f < m_Faces.size(); ++f)
    {
        if (m_NewUvs.count(f) == 0)
        {
            for (int t : m_Faces[f].uvs)
            {
                keep[static_cast<std::size_t>(t)] = 1;
            }
        }
    }
    std::vector<ObjUvT> lineValue(m_Uvs);
    std::vector<char> taken(keep);
    for (const auto& [f, corners] : m_NewUvs)
    {
        const std::vector<int>& uvs = m_Faces[f].uvs;
        for (std::size_t c = 0; c < uvs.size(); ++c)
        {
            const auto t = static_cast<std::size_t>(uvs[c]);
            if (!taken[t])
            {
                taken[t] = 1;
                lineValue[t] = corners[c];
            }
        }
    }
    // Corners whose new value differs from their line's get new lines, shared by the corners that
    // shared a line and moved alike.
    std::vector<ObjUvT> added;
    std::map<std::pair<std::size_t, std::pair<float, float>>, int> addedIndex;
    std::map<std::size_t, std::vector<int>> faceUvs; // by 0-based line of the face
    for (const auto& [f, corners] : m_NewUvs)
    {
        std::vector<int> uvs = m_Faces[f].uvs;
        bool renamed = false;
        for (std::size_t c = 0; c < uvs.size(); ++c)
        {
            const auto t = static_cast<std::size_t>(uvs[c]);
            if (sameUv(corners[c], lineValue[t]))
            {
                continue;
            }
            const auto key = std::make_pair(t, std::make_pair(corners[c][0], corners[c][1]));
            auto found = addedIndex.find(key);
            if (found == addedIndex.end())
            {
                found = addedIndex.emplace(key, static_cast<int>(uvCount + added.size())).first;
                added.push_back(corners[c]);
            }
            uvs[c] = found->second;
            renamed = true;
        }
        if (renamed)
        {
            faceUvs[m_Faces[f].line - 1] = std::move(uvs);
        }
    }
    // New lines follow the last `vt` line, so no index of the file moves; faces after them that
    // count back from their own place are written with absolute indices instead.
    const std::size_t lastUvLine = m_UvLines.back();
    if (!added.empty())
    {
        for (const ObjFaceT& face : m_Faces)
        {
            if (face.line - 1 > lastUvLine && faceUvs.count(face.line - 1) == 0)
            {
                const LineT& line = m_Lines[face.line - 1];
                const std::string_view content(m_Text.data() + line.begin, line.end - line.begin);
                if (content.find("/-") != std::string_view::npos)
                {
                    faceUvs[face.line - 1] = face.uvs;
                }
            }
        }
    }

    std::vector<char> uvLineChanged(m_Lines.size(), 0);
    for (std::size_t t = 0; t < uvCount; ++t)
    {
        if (!sameUv(lineValue[t], m_Uvs[t]))
        {
            uvLineChanged[m_UvLines[t]] = 1;
        }
    }
    std::vector<std::size_t> lineOfUv(m_Lines.size(), uvCount);
    for (std::size_t t = 0; t < uvCount; ++t)
    {
        lineOfUv[m_UvLines[t]] = t;
    }

    std::string out;
    out.reserve(m_Text.size() + added.size() * 24);
    for (std::size_t l = 0; l < m_Lines.size(); ++l)
    {
        const LineT& line = m_Lines[l];
        const std::string_view content(m_Text.data() + line.begin, line.end - line.begin);
        std::string_view ending(m_Text.data() + line.end, line.next - line.end);
        const auto face = faceUvs.find(l);
        if (face != faceUvs.end())
        {
            out += faceLineWithUvs(content, face->second);
        }
        else if (uvLineChanged[l])
        {
            out += uvLineWith(content, lineValue[lineOfUv[l]]);
        }
        else
        {
            out.append(content);
        }
        if (l == lastUvLine && !added.empty())
        {
            std::string newline(ending);
            if (newline.empty())
            {
                newline = m_Lines.size() > 1
                              ? std::string(m_Text.data() + m_Lines[0].end, m_Lines[0].next - m_Lines[0].end)
                              : "\n";
            }
            out += newline;
            for (const ObjUvT& uv : added)
            {
                out += "vt " + formatFloat(uv[0]) + " " + formatFloat(uv[1]) + newline;
            }
            if (ending.empty())
            {
                // The file ended on the last `vt` line without a line ending; so it ends again.
                out.resize(out.size() - newline.size());
            }
            continue;
        }
        out.append(ending);
    }
    return out;
}

} // namespace nelhost
