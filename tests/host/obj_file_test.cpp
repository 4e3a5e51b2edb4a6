// The command-line host's OBJ file: read as written, written back byte for byte, with only the
// texture coordinates of changed faces replaced.
#include "host/cli/obj_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace
{

using nelhost::ObjErrorT;
using nelhost::ObjFileT;
using nelhost::ObjUvT;

// An `f` line with `corners` corners over positions 1.. and texture coordinates 1.. .
std::string polygon(int corners, bool uvs = true)
{
    // Builds one face line, such as "f 1/1 2/2 3/3\n" for polygon(3), or "f 1 2 3\n" when uvs is
    // false. The caller must supply at least `corners` positions and texture coordinates for the
    // indices to name anything.
    std::string line = "f";
    for (int c = 1; c <= corners; ++c)
    {
        line += " " + std::to_string(c) + (uvs ? "/" + std::to_string(c) : "");
    }
    return line + "\n";
}

// Positions and texture coordinates on a circle, `count` of each.
std::string circle(int count)
{
    // The positions run along the x axis at 0, 1, 2 and so on. Every texture coordinate has v 0.5,
    // and u cycles from 0.0 to 0.9, so "0." plus one digit is always a valid number. For example,
    // circle(2) is "v 0 0 0\nv 1 0 0\nvt 0.0 0.5\nvt 0.1 0.5\n".
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        text += "v " + std::to_string(i) + " 0 0\n";
    }
    for (int i = 0; i < count; ++i)
    {
        text += "vt 0." + std::to_string(i % 10) + " 0.5\n";
    }
    return text;
}

// Fifteen lines, each ended by CRLF: a comment, a material library, an object, four positions, one
// normal, four texture coordinates, a material, smoothing and the one face. The face's corners use
// texture coordinates 1 to 4 in order.
const std::string quadWithNormals =
    "# a quad\r\nmtllib quad.mtl\r\no quad\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\n"
    "v 0 1 0\r\nvn 0 0 1\r\nvt 0.1 0.1\r\nvt 0.4 0.1\r\nvt 0.4 0.3\r\nvt 0.1 0.3\r\n"
    "usemtl red\r\ns 1\r\nf 1/1/1 2/2/1 3/3/1 4/4/1\r\n";

TEST(ObjFile, TextWithoutChangesIsTheFileAsRead)
{
    struct CaseT
    {
        const char* what;
        std::string text;
    };
    // The cases cover what the parser reads past without using, such as normals, vertex colours
    // and weights, a third texture coordinate, faces of one or two corners, and polygons of 255,
    // 256 and 1000 corners.
    const CaseT cases[] = {
        {"normals, groups, materials, comments, smoothing, CRLF", quadWithNormals + "g rest\r\nl 1 2\r\n"},
        {"no line ending at the end", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3"},
        {"byte order mark, tabs, blank lines", "\xEF\xBB\xBFv\t0 0 0\n\nv 1 0 0\nv 0 1 0\n  f  1 2   3 \n"},
        {"faces of one and two corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1\nf 1 2\nf 1 2 3\n"},
        {"colours, a weight, a third texture coordinate, normals named before and after their line",
         "v 0 0 0 1 0.5 0.5 0.5\nv 1 0 0 1\nv 0 1 0\nvt 0 0 0\nvn 0 0 1\nf 1//1 2//-1 3//2\nvn 0 0 -1\n"},
        {"255, 256 and 1000 corners", circle(1000) + polygon(255) + polygon(256) + polygon(1000)},
        {"mapped and unmapped faces, relative indices",
         circle(4) + "vn 0 0 1\nf 1/1 2/2 3/3\nf 2//1 3//1 4//1\nf -3/-3 -2/-2 -1/-1\n"},
    };
    // Each case is parsed and must come back as exactly the same string. Whitespace, a byte order
    // mark, line endings, the statements it does not act on and relative indices all survive when
    // nothing changes.
    for (const CaseT& c : cases)
    {
        // The second argument is the name that error messages begin with, as in "bad.obj:7: ..."
        // in the tests below.
        const ObjFileT file = ObjFileT::parse(c.text, "case.obj");
        EXPECT_EQ(file.text(), c.text) << c.what;
    }
}

TEST(ObjFile, FacesKeepEveryCorner)
{
    const ObjFileT file = ObjFileT::parse(circle(1000) + polygon(256) + polygon(1000) + polygon(300) +
                                              "f 1/1 2/2 3/3\nf 4 5 6\nf 7/7 8/8\n",
                                          "big.obj");
    ASSERT_EQ(file.faces().size(), 6u);
    EXPECT_EQ(file.faces()[0].verts.size(), 256u);
    EXPECT_EQ(file.faces()[1].verts.size(), 1000u);
    EXPECT_EQ(file.faces()[1].uvs.size(), 1000u);
    // Indices are stored from zero: the file's index 1000 reads back as 999, and "1 2 3" reads
    // back as {0, 1, 2}.
    EXPECT_EQ(file.faces()[1].verts[999], 999);
    EXPECT_EQ(file.faces()[3].verts, (std::vector<int>{0, 1, 2}))
        << "a triangle after a polygon keeps its own corners";
    // A face written without texture coordinates has an empty uvs list.
    EXPECT_TRUE(file.faces()[4].uvs.empty());
    EXPECT_EQ(file.faces()[5].verts.size(), 2u);
    // Line numbers count from 1, so the last face is the 2006th line.
    EXPECT_EQ(file.faces()[5].line, 2006u);
}

TEST(ObjFile, ObjectsComeFromObjectLinesElseFromGroups)
{
    const std::string mesh = circle(3);
    // The text has four object lines but yields three objects: the face before "o a", the two
    // faces under "o a" despite their two groups, and the face after the bare "o". "o empty" has
    // no face and yields no object.
    const ObjFileT objects = ObjFileT::parse(
        mesh + "f 1 2 3\no a\ng part\nf 1 2 3\ng other\nf 1 2 3\no\nf 1 2 3\no empty\n", "dir/f.x.obj");
    ASSERT_EQ(objects.objects().size(), 3u);
    // Faces outside any named object go to an object named after the file. "dir/f.x.obj" gives
    // "f.x": the folder and only the last extension are dropped.
    EXPECT_EQ(objects.objects()[0].name, "f.x") << "faces before the first object";
    EXPECT_EQ(objects.objects()[1].name, "a");
    // objects()[i].faces holds indices into faces(), here the second and third faces.
    EXPECT_EQ(objects.objects()[1].faces, (std::vector<std::size_t>{1, 2}))
        << "groups do not split an object";
    EXPECT_EQ(objects.objects()[2].name, "f.x") << "an object line without a name";

    // With no "o" lines, the groups take their place. A group's name is kept whole, with its space
    // and non-ASCII bytes, and a change of material inside a group does not start a new object.
    const ObjFileT groups = ObjFileT::parse(
        mesh + "g bøx one\nusemtl m1\nf 1 2 3\nusemtl m2\nf 1 2 3\ng b\nusemtl m1\nf 1 2 3\n", "g.obj");
    ASSERT_EQ(groups.objects().size(), 2u);
    EXPECT_EQ(groups.objects()[0].name, "bøx one");
    EXPECT_EQ(groups.objects()[1].faces, (std::vector<std::size_t>{2}));
    // Materials get ids in order of first use: m1 is 0, m2 is 1, and m1 under group b is 0 again.
    EXPECT_EQ(groups.faces()[1].material, 1);
    EXPECT_EQ(groups.faces()[2].material, 0) << "a material keeps the id of its first use";
}

TEST(ObjFile, MalformedInputIsRefusedWithItsLine)
{
    struct CaseT
    {
        std::string text;
        std::string message;
    };
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    // Relative indices count back from the face. With three coordinates, -3 names the first, so -4
    // names none. Index 0, minus zero and numbers past an int are refused, quoted as written, as
    // with "0004". Positive indices past the end also give the count, as in "(the file has 3)".
    const CaseT cases[] = {
        {tri + "f 1/1 2/2 3/7\n",
         "bad.obj:7: texture coordinate index 7 names no texture coordinate (the file has 3)"},
        {tri + "f 1/1 2/2 3/-4\n", "bad.obj:7: texture coordinate index -4 names no texture coordinate"},
        {tri + "f 1/1 2/2 9/3\n", "bad.obj:7: position index 9 names no position (the file has 3)"},
        {tri + "f 0 1 2\n", "bad.obj:7: position index 0 names no position"},
        {tri + "f 1/1 2 3/3\n", "bad.obj:7: the corners of a face disagree on having texture coordinates"},
        {tri + "f 1/x 2/2 3/3\n", "bad.obj:7: \"x\" is not a texture coordinate index"},
        {"v 0 0 0\nvt 0x10 0\n", "bad.obj:2: \"0x10\" is not a number"},
        {"v 0 0 0\nvt inf 0\n", "bad.obj:2: \"inf\" is not a number"},
        {"v 0 0 0\nvt 1e39 0\n", "bad.obj:2: 1e39 is out of range"},
        {"v 0 0\n", "bad.obj:1: a position needs three coordinates"},
        {tri + "f 1 2 \\\n 3\n", "bad.obj:7: line continuations are not supported"},
        // Indices past what an int holds, and minus zero, name nothing; the message quotes them as
        // written.
        {tri + "f 4294967297/4294967297 4294967298/4294967298 4294967299/4294967299\n",
         "bad.obj:7: position index 4294967297 names no position"},
        {tri + "f 1/1 2/2 3/3000000000\n", "bad.obj:7: texture coordinate index 3000000000 names no texture coordinate"},
        {tri + "f 1 2 2147483648\n", "bad.obj:7: position index 2147483648 names no position"},
        {tri + "f 1 2 99999999999999999999\n", "bad.obj:7: position index 99999999999999999999 names no position"},
        {tri + "f 1/1 2/2 3/-2147483649\n", "bad.obj:7: texture coordinate index -2147483649 names no texture coordinate"},
        {tri + "f -0 1 2\n", "bad.obj:7: position index -0 names no position"},
        {tri + "f 1/-0 2/2 3/3\nvt 0 0\n", "bad.obj:7: texture coordinate index -0 names no texture coordinate"},
        {tri + "f 1 2 0004\n", "bad.obj:7: position index 0004 names no position (the file has 3)"},
        {tri + "f 2147483647 1 2\n", "bad.obj:7: position index 2147483647 names no position (the file has 3)"},
        // Normal indices are held to the same rules, and every field of a vertex line is a number.
        {tri + "vn 0 0 1\nf 1/1/0 2/2/1 3/3/1\n", "bad.obj:8: normal index 0 names no normal"},
        {tri + "vn 0 0 1\nf 1/1/1 2/2/x 3/3/1\n", "bad.obj:8: \"x\" is not a normal index"},
        {tri + "vn 0 0 1\nf 1/1/1 2/2/1 3/3/99999999999999999999\n",
         "bad.obj:8: normal index 99999999999999999999 names no normal"},
        {tri + "vn 0 0 1\nf 1/1/99 2/2/1 3/3/1\n", "bad.obj:8: normal index 99 names no normal (the file has 1)"},
        {tri + "vn 0 0 1\nf 1//-2 2//1 3//1\n", "bad.obj:8: normal index -2 names no normal"},
        {tri + "vn 0 0 1\nf 1/1/ 2/2/1 3/3/1\n", "bad.obj:8: a corner without a normal index"},
        {"v 0 1 0 abc\n", "bad.obj:1: \"abc\" is not a number"},
        {"v 0 0 0\nvt 0 0 zz\n", "bad.obj:2: \"zz\" is not a number"},
        {"vn 0 0 nan\n", "bad.obj:1: \"nan\" is not a number"},
        {"vn 0 1\n", "bad.obj:1: a normal needs three coordinates"},
    };
    for (const CaseT& c : cases)
    {
        try
        {
            ObjFileT::parse(c.text, "bad.obj");
            // Reached only when parse returns instead of throwing ObjErrorT.
            ADD_FAILURE() << "accepted: " << c.text;
        }
        catch (const ObjErrorT& e)
        {
            // Only the start of the message is compared, so text after it, such as a count a case
            // leaves out, does not fail the case.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
        }
    }
}

TEST(ObjFile, ALongFieldIsQuotedByItsStartAndItsLength)
{
    struct CaseT
    {
        std::string text;
        std::string message; // the whole of it
    };
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    // 1 << 20 is 1048576, the length the messages report.
    const std::size_t length = 1 << 20;
    const std::string nines(length, '9');
    const std::string eighty(80, '9');
    // Two-byte characters after one byte: the 80th byte is the first half of one, which is left out.
    std::string accents = "x";
    // "x" followed by two-byte pairs until the string reaches 1 << 20 bytes: 1 + 2 × 524288 =
    // 1048577 bytes. Each pair starts at an odd position, so position 79, the 80th byte, opens a
    // pair and the quote stops at 79 bytes.
    while (accents.size() < length)
    {
        accents += "\xC3\xA9";
    }
    // A field over 80 bytes is quoted by its first 80 bytes, then "...", then its full length. An
    // 81-byte field already takes that form, as the last case shows.
    const CaseT cases[] = {
        {tri + "f 1/1 2/2 3/" + nines + "\n", "bad.obj:7: texture coordinate index \"" + eighty +
                                                 "...\" (the first 80 of its 1048576 bytes) names no texture coordinate"},
        {tri + "f 1/1 2/2 " + nines + "/3\n",
         "bad.obj:7: position index \"" + eighty + "...\" (the first 80 of its 1048576 bytes) names no position"},
        {"v 0 0 " + nines + "\n", "bad.obj:1: \"" + eighty + "...\" (the first 80 of its 1048576 bytes) is out of range"},
        {"v 0 0 " + accents + "\n",
         "bad.obj:1: \"" + accents.substr(0, 79) + "...\" (the first 79 of its " + std::to_string(accents.size()) +
             " bytes) is not a number"},
        {tri + "f 1/1 2/2 3/" + accents + "\n",
         "bad.obj:7: \"" + accents.substr(0, 79) + "...\" (the first 79 of its " + std::to_string(accents.size()) +
             " bytes) is not a texture coordinate index"},
        // 80 bytes are quoted whole; one more is not.
        {"v 0 0 " + eighty + "9\n", "bad.obj:1: \"" + eighty + "...\" (the first 80 of its 81 bytes) is out of range"},
    };
    for (const CaseT& c : cases)
    {
        try
        {
            ObjFileT::parse(c.text, "bad.obj");
            // Only the first 100 bytes are printed, since these texts run past a megabyte.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 100);
        }
        catch (const ObjErrorT& e)
        {
            // The whole message is compared here, not just its start as in the malformed-input
            // test.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ObjFile, AFileThatCannotBeReadIsNamedWithTheReason)
{
    const std::string folder = ::testing::TempDir();
    // Past the limit, told by its size before a byte of it is read (sparse: it takes no room).
    std::string tooLarge = folder + "too-large-XXXXXX";
    // mkstemp replaces XXXXXX in the string's own buffer, creates a unique empty file and returns
    // its descriptor, which is closed at once. The data() call needs a non-const string.
    const int made = ::mkstemp(tooLarge.data());
    ASSERT_GE(made, 0);
    ::close(made);
    // One byte past objFileLimit is enough for the file to be refused.
    std::filesystem::resize_file(tooLarge, nelhost::objFileLimit + 1);
    for (const auto& [path, reason] :
         {std::pair<std::string, std::string>{"/nonexistent/x.obj", "No such file or directory"},
          {folder, "Is a directory"},
          {tooLarge, "it holds more than 1 GiB, the most nelhost reads of an OBJ file"}})
    {
        try
        {
            ObjFileT::read(path);
            ADD_FAILURE() << "read " << path;
        }
        catch (const std::runtime_error& e)
        {
            // Each reason follows "cannot read PATH: ". The first two reasons are the system's
            // error texts; the third is nelhost's own.
            EXPECT_EQ(std::string(e.what()), "cannot read " + path + ": " + reason);
        }
    }
    std::filesystem::remove(tooLarge);
}

TEST(ObjFile, ALoneCarriageReturnEndsALineAndIsWrittenBackAsItWas)
{
    // As older exporters write: CR alone, here beside CRLF and LF lines.
    const std::string text = "# old\rv 0 0 0\rv 1 0 0\rv 0 1 0\rvt 0 0\rvt 1 0\r\nvt 0 1\r"
                             "f 1/1 2/2 3/3\rf 1/3 2/3 3/3\n";
    ObjFileT file = ObjFileT::parse(text, "cr.obj");
    ASSERT_EQ(file.positions().size(), 3u);
    ASSERT_EQ(file.uvs().size(), 3u);
    ASSERT_EQ(file.faces().size(), 2u);
    // CR, CRLF and LF each end one line, so the first face is the eighth line even though CR and
    // CRLF are mixed before it.
    EXPECT_EQ(file.faces()[0].line, 8u);
    EXPECT_EQ(file.text(), text);
    // The first face's third coordinate is shared with the second face, which stays: it gets a
    // new line, ended as the last `vt` line is.
    file.setFaceUvs(0, {{0.5f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.75f}});
    // Coordinates 1 and 2 are used by the first face alone, so they are rewritten in their own
    // lines. The new fourth line goes right after the seventh, ended by a lone CR like that line.
    // The first face's third corner becomes 3/4, while the second face keeps 1/3 2/3 3/3.
    EXPECT_EQ(file.text(), "# old\rv 0 0 0\rv 1 0 0\rv 0 1 0\rvt 0.5 0.5\rvt 0.75 0.5\r\nvt 0 1\r"
                           "vt 0.5 0.75\rf 1/1 2/2 3/4\rf 1/3 2/3 3/3\n");
}

TEST(ObjFile, ChangedUvsReplaceTheirLinesInPlace)
{
    ObjFileT file = ObjFileT::parse(quadWithNormals, "quad.obj");
    // Three of the four corners change, so three vt lines change in place. The fourth corner,
    // (0.1, 0.3), equals what was read.
    file.setFaceUvs(0, {{0.5f, 0.5f}, {0.75f, 0.5f}, {0.75f, 0.25f}, {0.1f, 0.3f}});
    std::string expected = quadWithNormals;
    // 10 is the length of each old text, "vt 0.1 0.1" and the two after it, up to the CR. New
    // values are written as "0.75", not "0.750000".
    expected.replace(expected.find("vt 0.1 0.1"), 10, "vt 0.5 0.5");
    expected.replace(expected.find("vt 0.4 0.1"), 10, "vt 0.75 0.5");
    expected.replace(expected.find("vt 0.4 0.3"), 10, "vt 0.75 0.25");
    EXPECT_EQ(file.text(), expected) << "the fourth corner did not move";

    // Values that round to the ones read change nothing.
    ObjFileT same = ObjFileT::parse(quadWithNormals, "quad.obj");
    // 0.1f is not exactly 0.1, but it rounds to the text that was read, so the file stays the same
    // byte for byte.
    same.setFaceUvs(0, {{0.1f, 0.1f}, {0.4f, 0.1f}, {0.4f, 0.3f}, {0.1f, 0.3f}});
    EXPECT_EQ(same.text(), quadWithNormals);
}

TEST(ObjFile, ASharedCoordinateThatMovesApartGetsANewLine)
{
    // The first triangle's coordinates 2 and 3 are shared with faces that stay; its coordinate 1
    // is its own. The third face counts back from its own place, which new lines after the last
    // `vt` would change.
    const std::string text = "vn 0 0 1\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 0 0\r\nvt 1 0\r\nvt 0 1\r\n"
                             "f 1/1 2/2 3/3\r\nf 1/2/1 2/2/1 3/2/1\r\nf 1/-2 2/-2 3/-1\r\n";
    ObjFileT file = ObjFileT::parse(text, "shared.obj");
    file.setFaceUvs(0, {{0.5f, 0.5f}, {0.625f, 0.5f}, {0.5f, 0.625f}});
    const std::string expected = "vn 0 0 1\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 0.5 0.5\r\nvt 1 0\r\nvt 0 1\r\n"
                                 "vt 0.625 0.5\r\nvt 0.5 0.625\r\n"
                                 "f 1/1 2/4 3/5\r\nf 1/2/1 2/2/1 3/2/1\r\nf 1/2 2/2 3/3\r\n";
    EXPECT_EQ(file.text(), expected);
}

} // namespace
