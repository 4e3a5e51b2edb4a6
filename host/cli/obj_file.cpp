/*
 * Loads an OBJ file into memory and parses it into positions, texture coordinates, faces and
 * objects, checking every number and index and naming the file and line of the first fault. read
 * takes the file's bytes up to objFileLimit and hands them to parse. parse splits the text into
 * lines, keeping their endings, and reads each line through a LineParserT. Positive indices that
 * point further down the file are checked only after the last line has been read. setFaceUvs
 * records new per-corner UVs in m_NewUvs, which text() later writes back.
 */
#include "obj_file.h"

#include "obj_tokens.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace nelhost
{

using objtext::cornerOf;
using objtext::CornerT;
using objtext::isSpace;
using objtext::sameUv;
using objtext::tokensOf;
using objtext::TokenT;

// An optional sign comes first, then digits with an optional fraction, then an optional exponent,
// and the whole text must be used; ".5" and "5." pass, while "", ".", "1e" and "1.0x" fail.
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
    // Digits are counted across the integer and fraction parts together, so a sign or a point with
    // no digit around it is refused here.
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
        // An exponent mark needs at least one digit, so "1e" and "1e+" are refused.
        if (i == exponentStart)
        {
            return false;
        }
    }
    return i == text.size();
}

namespace
{

// A field of a line in a message, as written: a long one (a line of megabytes is one field when it
// holds no space) by its start, cut where a character begins, and its length in bytes.
std::string asWritten(std::string_view text, bool quoted)
{
    constexpr std::size_t shown = 80;
    if (text.size() <= shown)
    {
        return quoted ? "\"" + std::string(text) + "\"" : std::string(text);
    }
    // text[80] exists because the text is longer than 80 bytes; stepping back over continuation
    // bytes (10xxxxxx) leaves cut on a lead byte, so the prefix ends just before a character
    // starts.
    std::size_t cut = shown;
    // A UTF-8 character is at most four bytes: its first one is at most three back.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
    {
        --cut;
    }
    // A long field is always quoted, whatever `quoted` says; a 100-byte ASCII field becomes its
    // first 80 bytes followed by "...\" (the first 80 of its 100 bytes)".
    return "\"" + std::string(text.substr(0, cut)) + "...\" (the first " + std::to_string(cut) + " of its " +
           std::to_string(text.size()) + " bytes)";
}

class LineParserT
{
public:
    // The parser keeps a reference to `path`, so the string passed in must outlive the parser.
    LineParserT(const std::string& path, std::size_t line) : m_Path(path), m_Line(line) {}

    [[noreturn]] void fail(const std::string& what) const
    {
        throw ObjErrorT(m_Path + ":" + std::to_string(m_Line) + ": " + what);
    }

    float number(std::string_view text) const
    {
        // The decimal check comes before strtod, so strtod never sees hexadecimal, "inf" or "nan"
        // forms.
        if (!isDecimal(text))
        {
            fail(asWritten(text, true) + " is not a number");
        }
        const double value = std::strtod(std::string(text).c_str(), nullptr);
        // A double that overflows becomes infinity, and a finite one above FLT_MAX would overflow
        // the float cast; "1e39" is refused, while "1e-50" passes and becomes zero or a subnormal.
        if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
        {
            fail(asWritten(text, false) + " is out of range");
        }
        return static_cast<float>(value);
    }

    // Checks the fields from `first` on, which the file may carry beyond those read (a position's
    // weight or colour, a third texture coordinate, a normal's coordinates), for numbers.
    void numbers(const std::vector<TokenT>& tokens, std::size_t first) const
    {
        for (std::size_t t = first; t < tokens.size(); ++t)
        {
            number(tokens[t].text);
        }
    }

    // A 0-based index from an OBJ index (1-based, or negative counting back from `count`). An
    // index that no int can hold, 0 and -0 name nothing in any file; a positive one is checked
    // against the whole file once it is read.
    int index(std::string_view text, std::size_t count, const char* what) const
    {
        // Examples: "3" gives 2 for any count; "-1" with count 5 gives 4; "-6" with count 5 fails.
        // A positive index is not compared with `count` here.
        const bool relative = !text.empty() && text[0] == '-';
        const std::string_view digits = text.substr(relative ? 1 : 0);
        if (digits.empty())
        {
            fail(std::string("a corner without a ") + what + " index");
        }
        long long value = 0;
        for (char digit : digits)
        {
            if (digit < '0' || digit > '9')
            {
                fail(asWritten(text, true) + " is not a " + what + " index");
            }
            // Accumulation stops once the value passes INT_MAX. It never goes beyond INT_MAX*10+9,
            // which fits in a long long and still fails the range test below.
            if (value <= INT_MAX)
            {
                value = value * 10 + (digit - '0');
            }
        }
        if (value == 0 || value > INT_MAX || (relative && static_cast<std::size_t>(value) > count))
        {
            fail(std::string(what) + " index " + asWritten(text, false) + " names no " + what);
        }
        return relative ? static_cast<int>(count - static_cast<std::size_t>(value)) : static_cast<int>(value - 1);
    }

private:
    const std::string& m_Path;
    std::size_t m_Line;
};

// With no '/', npos+1 wraps to 0 and the whole path is used. A leading dot is kept, so
// "dir/mesh.obj" gives "mesh", ".obj" stays ".obj", and "dir/" gives "object".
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

// A line's content; the first line without its byte order mark.
std::string_view withoutByteOrderMark(std::string_view line, std::size_t l)
{
    return l == 0 && line.substr(0, 3) == "\xEF\xBB\xBF" ? line.substr(3) : line;
}

// The text from the second token to the end of the line, with inner spacing kept and trailing
// space dropped: "o  My Part  " gives "My Part". A bare keyword gives "".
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

} // namespace

ObjFileT ObjFileT::read(const std::string& path)
{
    const auto cannotRead = [&path](const std::string& why) {
        return std::runtime_error("cannot read " + path + ": " + why);
    };
    const std::string tooLarge =
        "it holds more than " + std::to_string(objFileLimit >> 30) + " GiB, the most nelhost reads of an OBJ file";
    // O_CLOEXEC keeps the descriptor from passing to child processes; every path from here closes
    // it before returning or throwing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        throw cannotRead(std::strerror(errno));
    }
    std::string text;
    std::string why;
    try
    {
        struct stat status = {};
        // errno is read straight after fstat, before anything else can change it. Directories are
        // refused here, because reading one would fail with a less clear error.
        why = ::fstat(fd, &status) != 0 ? std::strerror(errno) : S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "";
        if (why.empty() && S_ISREG(status.st_mode))
        {
            // A regular file over the limit is refused before any byte is read; a smaller one
            // reserves its full size so that appending does not reallocate.
            if (static_cast<std::size_t>(status.st_size) > objFileLimit)
            {
                why = tooLarge;
            }
            else
            {
                text.reserve(static_cast<std::size_t>(status.st_size));
            }
        }
        // Whatever the file is, it is read only as far as the limit: a pipe or a device may not end.
        char buffer[1 << 16];
        while (why.empty())
        {
            const ssize_t count = ::read(fd, buffer, sizeof(buffer));
            // The limit is checked before appending, so text never grows beyond objFileLimit
            // bytes.
            if (count > 0 && text.size() + static_cast<std::size_t>(count) > objFileLimit)
            {
                why = tooLarge;
            }
            else if (count > 0)
            {
                text.append(buffer, static_cast<std::size_t>(count));
            }
            else if (count == 0)
            {
                break;
            }
            else if (errno != EINTR)
            {
                // EINTR leaves why empty, so the read is simply retried.
                why = std::strerror(errno);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        why = std::strerror(ENOMEM);
    }
    ::close(fd);
    if (!why.empty())
    {
        throw cannotRead(why);
    }
    // Memory running out while parsing is reported the same way as while reading, naming the path.
    try
    {
        return parse(std::move(text), path);
    }
    catch (const std::bad_alloc&)
    {
        throw cannotRead(std::strerror(ENOMEM));
    }
}

ObjFileT ObjFileT::parse(std::string text, const std::string& path)
{
    ObjFileT file;
    file.m_Path = path;
    file.m_Text = std::move(text);
    // LineT holds offsets, not pointers, into m_Text, so they stay valid when the file is moved
    // out on return.
    const std::string& all = file.m_Text;
    // Lines end at LF, CRLF or a lone CR (older exporters), each kept as it was for writing back.
    for (std::size_t begin = 0; begin < all.size();)
    {
        // For "a\r\nb\rc", the lines are {0,1,3}, {3,4,5} and {5,6,6}. A final line ending does
        // not create an empty last line, because the loop stops when begin reaches the size.
        const std::size_t end = std::min(all.find_first_of("\r\n", begin), all.size());
        std::size_t next = end == all.size() ? end : end + 1;
        if (end < all.size() && all[end] == '\r' && next < all.size() && all[next] == '\n')
        {
            ++next;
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
    std::size_t normalCount = 0;
    // Faces that name a normal further down than what was read before them, with the highest such
    // normal index; only these need a check once the whole file is read (normals are not kept).
    std::vector<std::pair<std::size_t, int>> normalsAhead;
    std::unordered_map<std::string, int> materials;
    int material = 0;
    for (std::size_t l = 0; l < file.m_Lines.size(); ++l)
    {
        const std::string_view line = withoutByteOrderMark(file.lineText(l), l);
        const std::vector<TokenT> tokens = tokensOf(line);
        // A line holding only whitespace, or a comment line, is skipped before the continuation
        // check.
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
            // Only the first three coordinates are kept; any further fields are checked as numbers
            // and then dropped.
            file.m_Positions.push_back({parser.number(tokens[1].text), parser.number(tokens[2].text),
                                        parser.number(tokens[3].text)});
            parser.numbers(tokens, 4);
        }
        else if (keyword == "vt")
        {
            if (tokens.size() < 2)
            {
                parser.fail("a texture coordinate needs a value");
            }
            // A missing v reads as 0. m_UvLines records the line of each entry so that text() can
            // rewrite it in place.
            file.m_Uvs.push_back(
                {parser.number(tokens[1].text), tokens.size() > 2 ? parser.number(tokens[2].text) : 0.0f});
            parser.numbers(tokens, 3);
            file.m_UvLines.push_back(l);
        }
        else if (keyword == "vn")
        {
            if (tokens.size() < 4)
            {
                parser.fail("a normal needs three coordinates");
            }
            // Normals are only counted; every field after the keyword is still checked as a
            // number.
            parser.numbers(tokens, 1);
            ++normalCount;
        }
        else if (keyword == "f")
        {
            ObjFaceT face;
            face.line = l + 1;
            face.material = material;
            int highestNormal = -1;
            for (std::size_t c = 1; c < tokens.size(); ++c)
            {
                const CornerT corner = cornerOf(tokens[c].text);
                // Relative indices resolve against what has been read so far; a positive one may
                // still point past the end until the final check below.
                face.verts.push_back(parser.index(corner.position, file.m_Positions.size(), "position"));
                if (!corner.uv.empty())
                {
                    face.uvs.push_back(parser.index(corner.uv, file.m_Uvs.size(), "texture coordinate"));
                }
                // c is the 1-based corner number. After a corner with a UV the count must equal c,
                // and after one without it must be 0. "f 1/1 2 3" fails at corner 2, and so does
                // "f 1 2/2".
                if (face.uvs.size() != (corner.uv.empty() ? 0 : c))
                {
                    parser.fail("the corners of a face disagree on having texture coordinates");
                }
                if (corner.hasNormal)
                {
                    highestNormal = std::max(highestNormal, parser.index(corner.normal, normalCount, "normal"));
                }
            }
            // A relative normal always resolves below normalCount, so only positive indices
            // pointing further down are recorded here.
            if (highestNormal >= 0 && static_cast<std::size_t>(highestNormal) >= normalCount)
            {
                normalsAhead.emplace_back(file.m_Faces.size(), highestNormal);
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
            // emplace keeps a name's existing number, so a repeated usemtl name maps back to the
            // number it got when it first appeared.
            material =
                materials.emplace(restOfLine(line, tokens), static_cast<int>(materials.size())).first->second;
        }
    }
    // Positive indices may name data defined further down; check them against the whole file.
    const std::size_t positions = file.m_Positions.size();
    const std::size_t uvs = file.m_Uvs.size();
    const auto beyond = [](int index, std::size_t count) { return static_cast<std::size_t>(index) >= count; };
    // normalsAhead was filled in face order, so a single iterator advances alongside f.
    auto ahead = normalsAhead.begin();
    for (std::size_t f = 0; f < file.m_Faces.size(); ++f)
    {
        const ObjFaceT& face = file.m_Faces[f];
        bool normalNamesNothing = false;
        if (ahead != normalsAhead.end() && ahead->first == f)
        {
            normalNamesNothing = beyond(ahead->second, normalCount);
            ++ahead;
        }
        const bool positionOrUvNamesNothing =
            std::any_of(face.verts.begin(), face.verts.end(), [&](int v) { return beyond(v, positions); }) ||
            std::any_of(face.uvs.begin(), face.uvs.end(), [&](int t) { return beyond(t, uvs); });
        if (!normalNamesNothing && !positionOrUvNamesNothing)
        {
            continue;
        }
        // The first corner at fault, quoted as written.
        const LineParserT parser(path, face.line);
        const auto fail = [&parser](const std::string& what, std::string_view written, std::size_t count) {
            parser.fail(what + " index " + asWritten(written, false) + " names no " + what + " (the file has " +
                        std::to_string(count) + ")");
        };
        // The line is split into tokens again so that the faulty corner can be quoted exactly as
        // written. Token c+1 matches corner c because each corner token added exactly one entry to
        // verts.
        const std::vector<TokenT> tokens = tokensOf(withoutByteOrderMark(file.lineText(face.line - 1), face.line - 1));
        for (std::size_t c = 0; c < face.verts.size(); ++c)
        {
            const CornerT corner = cornerOf(tokens[c + 1].text);
            if (beyond(face.verts[c], positions))
            {
                fail("position", corner.position, positions);
            }
            if (!face.uvs.empty() && beyond(face.uvs[c], uvs))
            {
                fail("texture coordinate", corner.uv, uvs);
            }
            // Read again, an index cannot fail now: a relative one named a normal above its line.
            if (normalNamesNothing && corner.hasNormal &&
                beyond(parser.index(corner.normal, normalCount, "normal"), normalCount))
            {
                fail("normal", corner.normal, normalCount);
            }
        }
    }

    // A start at face 0 named after the file always comes first. If any `o` line exists, only `o`
    // starts are used and `g` lines are ignored; otherwise every `g` line starts an object.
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
        // Objects without faces are dropped; for example, the file-named object disappears when an
        // `o` line comes before the first face.
        if (!object.faces.empty())
        {
            file.m_Objects.push_back(std::move(object));
        }
    }
    return file;
}

void ObjFileT::setFaceUvs(std::size_t face, const std::vector<ObjUvT>& corners)
{
    // at() throws std::out_of_range for a face number past the end. A face without UVs has an
    // empty list, so any non-empty `corners` fails the size check.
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
    // The entry is kept only while some corner differs from the UV it reads now; setting the
    // original values again erases it, and text() then writes that face as it was read.
    if (changed)
    {
        m_NewUvs[face] = corners;
    }
    else
    {
        m_NewUvs.erase(face);
    }
}

} // namespace nelhost
