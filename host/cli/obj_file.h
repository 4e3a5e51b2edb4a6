// An OBJ file as the user wrote it: every line kept byte for byte (its line ending LF, CRLF or a
// lone CR, as older exporters write), with the positions, texture coordinates, faces, materials
// and objects read from it, so that it can be written back with only the texture coordinates of
// changed faces replaced.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nelhost
{

// True for a number in plain decimal notation ("-1", "0.25", "3e-2"); strtod would also take
// hexadecimal, infinity and NaN, which no OBJ writer or user means.
bool isDecimal(std::string_view text);

// Malformed input, with the file and line it was found at ("path:line: what").
class ObjErrorT : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using ObjUvT = std::array<float, 2>;

struct ObjFaceT
{
    std::size_t line = 0;   // 1-based line number of its `f` line
    std::vector<int> verts; // 0-based position indices, one per corner
    std::vector<int> uvs;   // 0-based texture coordinate indices, one per corner; empty: no UVs
    int material = 0;       // the order in which its `usemtl` name first appeared; 0 before any
};

// Faces that become one scene object: those after an `o` line (in a file without `o` lines,
// after a `g` line); faces before the first such line form an object named after the file.
struct ObjObjectT
{
    std::string name;
    std::vector<std::size_t> faces; // indices into ObjFileT::faces(), in file order
};

// The most bytes an OBJ file may hold: a larger one (a stream or device that never ends, a file far
// larger than any mesh to pack) is refused rather than read until the memory runs out.
constexpr std::size_t objFileLimit = std::size_t{1} << 30;

class ObjFileT
{
public:
    // Reads the file at `path`; throws ObjErrorT for malformed input (a number that is not one or
    // not finite, also among the optional fields of `v`, `vt` and `vn` lines; a position, texture
    // coordinate or normal index that names nothing: 0, -0, past the count or past what an int
    // holds, quoted as written; a face whose corners disagree on having UVs) and
    // std::runtime_error, naming the path and the reason, when the file cannot be read, holds more
    // than objFileLimit bytes or does not fit in the memory.
    static ObjFileT read(const std::string& path);
    // Parses `text` as the content of a file named `path` (used in messages).
    static ObjFileT parse(std::string text, const std::string& path);

    const std::vector<std::array<float, 3>>& positions() const { return m_Positions; }
    const std::vector<ObjUvT>& uvs() const { return m_Uvs; }
    const std::vector<ObjFaceT>& faces() const { return m_Faces; }
    const std::vector<ObjObjectT>& objects() const { return m_Objects; }

    // Gives face `face` (with UVs) the UVs `corners`, one per corner, for the text written back.
    void setFaceUvs(std::size_t face, const std::vector<ObjUvT>& corners);

    // The file's text: byte for byte what was read, except that texture coordinates changed by
    // setFaceUvs are written anew (in place where every corner sharing one agrees, else as new
    // `vt` lines after the last one) and the faces using new ones name them.
    std::string text() const;

private:
    struct LineT
    {
        std::size_t begin; // offset of the line in m_Text
        std::size_t end;   // offset after its content, before the line ending
        std::size_t next;  // offset after the line ending
    };

    // Line `l` without its line ending.
    std::string_view lineText(std::size_t l) const
    {
        return std::string_view(m_Text).substr(m_Lines[l].begin, m_Lines[l].end - m_Lines[l].begin);
    }

    std::string m_Path;
    std::string m_Text;
    std::vector<LineT> m_Lines;
    std::vector<std::array<float, 3>> m_Positions;
    std::vector<ObjUvT> m_Uvs;
    std::vector<std::size_t> m_UvLines; // 0-based line of each texture coordinate
    std::vector<ObjFaceT> m_Faces;
    std::vector<ObjObjectT> m_Objects;
    std::map<std::size_t, std::vector<ObjUvT>> m_NewUvs; // by face
};

} // namespace nelhost
