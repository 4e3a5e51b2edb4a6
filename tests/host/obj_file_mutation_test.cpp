// The command-line host's OBJ reader and writer over seeded mutations of plausible files: whatever
// the reader takes, the writer gives back with only `vt` lines and texture coordinate indices
// changed, and reading that again gives the mesh as it was with the new UVs.
#include "host/cli/obj_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using nelhost::ObjErrorT;
using nelhost::ObjFileT;
using nelhost::ObjUvT;

constexpr unsigned firstSeed = 20240611;
constexpr int caseCount = 5000;

class MutatorT
{
public:
    explicit MutatorT(unsigned seed) : m_Random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_Random); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T> const T& pick(const std::vector<T>& items) { return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))]; }

    float uv()
    {
        if (chance(5))
        {
            return pick(std::vector<float>{-0.0f, 1e-40f, 3e38f, -1.0f / 3.0f, 16777217.0f});
        }
        return std::uniform_real_distribution<float>(-2.0f, 2.0f)(m_Random);
    }

    // A file as exporters write them: positions, texture coordinates, normals, objects, groups,
    // materials and faces with absolute and relative indices, in one of the line-ending styles.
    std::string file()
    {
        const int positions = 1 + below(8);
        const int uvs = 1 + below(8);
        const std::string ending = pick(std::vector<std::string>{"\n", "\r\n", "\r", "mixed"});
        std::vector<std::string> lines;
        if (chance(20))
        {
            lines.push_back("# exported");
        }
        for (int i = 0; i < positions; ++i)
        {
            lines.push_back("v " + std::to_string(below(9)) + " " + std::to_string(below(9)) + " 0.5");
        }
        for (int i = 0; i < uvs; ++i)
        {
            const std::string u = std::to_string(below(100) / 100.0);
            lines.push_back(pick(std::vector<std::string>{"vt " + u + " 0.25", "vt\t" + u + "  0.5 0", "vt " + u}));
        }
        lines.push_back("vn 0 0 1");
        const int faces = 1 + below(6);
        for (int f = 0; f < faces; ++f)
        {
            if (chance(30))
            {
                lines.push_back(pick(std::vector<std::string>{"o part", "g side", "usemtl paint", "s 1", "", "  "}));
            }
            const bool mapped = !chance(15);
            const bool normals = chance(30);
            const int corners = 1 + below(6);
            std::string face = "f";
            for (int c = 0; c < corners; ++c)
            {
                face += pick(std::vector<std::string>{" ", "\t", "  "});
                face += index(positions);
                if (mapped)
                {
                    face += "/" + index(uvs);
                }
                if (normals)
                {
                    face += (mapped ? "/" : "//") + std::string(chance(50) ? "1" : "-1");
                }
            }
            lines.push_back(face + (chance(10) ? " " : ""));
        }
        if (chance(15))
        {
            lines.push_back("vt 0.125 0.875"); // named by positive indices from above it
        }
        std::string text = chance(5) ? "\xEF\xBB\xBF" : "";
        for (std::size_t l = 0; l < lines.size(); ++l)
        {
            text += lines[l];
            if (l + 1 < lines.size() || !chance(10))
            {
                text += ending == "mixed" ? pick(std::vector<std::string>{"\n", "\r\n", "\r"}) : ending;
            }
        }
        return text;
    }

    // One small damage of the kind hands and tools do to a file.
    void mutate(std::string& text)
    {
        if (text.empty())
        {
            return;
        }
        const std::size_t at = static_cast<std::size_t>(below(static_cast<int>(text.size())));
        switch (below(6))
        {
        case 0:
            text.erase(at, 1);
            break;
        case 1:
            text.insert(at, 1, pick(std::vector<char>{' ', '\t', '\r', '\n', '/', '#', '-', '0', '9', 'v', 't', 'f', '\\'}));
            break;
        case 2:
            text.insert(at, pick(std::vector<std::string>{"-0", "0", "4294967297", "2147483648", "-2147483649",
                                                          "99999999999999999999", "inf", "1e39", "0x1"}));
            break;
        case 3:
        {
            // A whole line again, elsewhere.
            const std::size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(begin, end - begin) + "\n";
            text.insert(static_cast<std::size_t>(below(static_cast<int>(text.size()))), line);
            break;
        }
        case 4:
            text.replace(at, 1, pick(std::vector<std::string>{"\r", "\r\n", "\n\r"}));
            break;
        default:
            text.insert(at, pick(std::vector<std::string>{"\nvt 0.5 0.5\n", "\nf 1/1 1/-1 1/1\n", "\no other\n", "\nf\n"}));
            break;
        }
    }

private:
    // An index into `count` elements: 1-based, or counting back from the end.
    std::string index(int count)
    {
        const int i = 1 + below(count);
        return chance(25) ? std::to_string(i - count - 1) : std::to_string(i);
    }

    std::mt19937 m_Random;
};

// The lines of a text with their endings (LF, CRLF or a lone CR).
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size())
    {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(begin));
            break;
        }
        end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
        lines.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

std::string_view keywordOf(std::string_view line)
{
    if (line.substr(0, 3) == "\xEF\xBB\xBF")
    {
        line.remove_prefix(3);
    }
    const std::size_t start = line.find_first_not_of(" \t\v\f");
    if (start == std::string_view::npos)
    {
        return {};
    }
    const std::size_t end = line.find_first_of(" \t\v\f\r\n", start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// A face line without the texture coordinate part of each corner.
std::string withoutUvIndices(const std::string& line)
{
    std::string out;
    int slashes = 0;
    for (char c : line)
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            slashes = 0;
        }
        else if (c == '/')
        {
            ++slashes;
        }
        else if (slashes == 1)
        {
            continue;
        }
        out += c;
    }
    return out;
}

// Checks that `written` is `original` but for `vt` lines and the texture coordinate indices of
// face lines; returns a description of the first difference, empty when there is none.
std::string otherDifference(const std::string& original, const std::string& written)
{
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (const std::string& line : linesOf(original))
    {
        if (keywordOf(line) != "vt")
        {
            a.push_back(line);
        }
    }
    for (const std::string& line : linesOf(written))
    {
        if (keywordOf(line) != "vt")
        {
            b.push_back(line);
        }
    }
    if (a.size() != b.size())
    {
        return "the lines other than texture coordinates number " + std::to_string(a.size()) + ", then " +
               std::to_string(b.size());
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] != b[i] && (keywordOf(a[i]) != "f" || withoutUvIndices(a[i]) != withoutUvIndices(b[i])))
        {
            return "line \"" + a[i] + "\" became \"" + b[i] + "\"";
        }
    }
    return {};
}

std::string_view endingOf(std::string_view line)
{
    const std::size_t end = line.find_first_of("\r\n");
    return end == std::string_view::npos ? std::string_view() : line.substr(end);
}

// Checks the line endings of the `vt` lines added after the last one read: each ends as that line
// did; when the file ended on it without a line ending, the added lines take one the file uses
// and the file again ends without one. Returns a description of the first wrong ending, empty
// when there is none.
std::string addedLineEndingDifference(const std::string& original, const std::string& written)
{
    const std::vector<std::string> before = linesOf(original);
    std::size_t uvLines = 0;
    std::string_view lastUvEnding;
    std::vector<std::string_view> endingsUsed;
    for (const std::string& line : before)
    {
        if (keywordOf(line) == "vt")
        {
            ++uvLines;
            lastUvEnding = endingOf(line);
        }
        if (!endingOf(line).empty())
        {
            endingsUsed.push_back(endingOf(line));
        }
    }
    if (endingsUsed.empty())
    {
        endingsUsed.push_back("\n");
    }
    const std::vector<std::string> after = linesOf(written);
    std::size_t seen = 0;
    for (std::size_t l = 0; l < after.size(); ++l)
    {
        if (keywordOf(after[l]) != "vt" || ++seen <= uvLines)
        {
            continue;
        }
        const std::string_view ending = endingOf(after[l]);
        const bool lastOfFile = l + 1 == after.size();
        const bool right = !lastUvEnding.empty()   ? ending == lastUvEnding
                           : lastOfFile            ? ending.empty()
                                                   : std::find(endingsUsed.begin(), endingsUsed.end(), ending) !=
                                                         endingsUsed.end();
        if (!right)
        {
            return "the added line \"" + after[l] + "\" ends otherwise than the last texture coordinate line read";
        }
    }
    return {};
}

ObjUvT uvOf(const ObjFileT& file, std::size_t face, std::size_t corner)
{
    return file.uvs()[static_cast<std::size_t>(file.faces()[face].uvs[corner])];
}

TEST(ObjFileMutation, WhatIsReadIsWrittenBackWithOnlyItsUvsChanged)
{
    int accepted = 0;
    int rewritten = 0;
    for (int i = 0; i < caseCount; ++i)
    {
        const unsigned seed = firstSeed + static_cast<unsigned>(i);
        MutatorT mutator(seed);
        std::string text = mutator.file();
        for (int m = mutator.below(4); m > 0; --m)
        {
            mutator.mutate(text);
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text);
        ObjFileT file;
        try
        {
            file = ObjFileT::parse(text, "m.obj");
        }
        catch (const ObjErrorT& e)
        {
            ASSERT_EQ(std::string(e.what()).rfind("m.obj:", 0), 0u) << e.what();
            continue;
        }
        ++accepted;
        const ObjFileT before = file;
        std::vector<std::vector<ObjUvT>> expected(file.faces().size());
        for (std::size_t f = 0; f < file.faces().size(); ++f)
        {
            for (std::size_t c = 0; c < file.faces()[f].uvs.size(); ++c)
            {
                expected[f].push_back(uvOf(file, f, c));
            }
            if (!expected[f].empty() && mutator.chance(50))
            {
                for (ObjUvT& uv : expected[f])
                {
                    // Some corners keep their value, so that shared coordinates both move and stay.
                    uv = mutator.chance(80) ? ObjUvT{mutator.uv(), mutator.uv()} : uv;
                }
                file.setFaceUvs(f, expected[f]);
            }
        }
        const std::string written = file.text();
        rewritten += written != text ? 1 : 0;
        ASSERT_EQ(otherDifference(text, written), "") << written;
        ASSERT_EQ(addedLineEndingDifference(text, written), "") << written;
        ObjFileT again;
        ASSERT_NO_THROW(again = ObjFileT::parse(written, "m.obj")) << written;
        ASSERT_EQ(again.positions(), before.positions());
        ASSERT_EQ(again.faces().size(), before.faces().size());
        for (std::size_t f = 0; f < again.faces().size(); ++f)
        {
            ASSERT_EQ(again.faces()[f].verts, before.faces()[f].verts) << "face " << f;
            ASSERT_EQ(again.faces()[f].material, before.faces()[f].material) << "face " << f;
            ASSERT_EQ(again.faces()[f].uvs.size(), expected[f].size()) << "face " << f;
            for (std::size_t c = 0; c < expected[f].size(); ++c)
            {
                ASSERT_EQ(uvOf(again, f, c), expected[f][c]) << "face " << f << ", corner " << c << "\n" << written;
            }
        }
        ASSERT_EQ(again.objects().size(), before.objects().size());
        for (std::size_t o = 0; o < again.objects().size(); ++o)
        {
            EXPECT_EQ(again.objects()[o].name, before.objects()[o].name);
            EXPECT_EQ(again.objects()[o].faces, before.objects()[o].faces);
        }
    }
    // The mutations leave enough files readable, and enough of those change, to mean something.
    EXPECT_GT(accepted, caseCount / 3);
    EXPECT_GT(rewritten, caseCount / 4);
}

} // namespace
