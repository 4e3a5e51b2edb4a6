// The command-line host end to end: the built module over OBJ files, checked on the files it
// writes (byte for byte where nothing was to change) and on what it tells.
#include "nelhost_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <thread>

namespace
{

using namespace nelhost::test;
using nelhost::ObjFileT;

// An n-gon at `centre` in UV space (radius 0.2) over positions on a circle: `first` is the number
// of the first position and texture coordinate it adds.
std::string ngon(int n, double centre, int first)
{
    std::string text;
    std::string face = "f";
    for (int i = 0; i < n; ++i)
    {
        const double a = 2.0 * M_PI * i / n;
        text += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
        text += "vt " + std::to_string(centre + 0.2 * std::cos(a)) + " " +
                std::to_string(centre + 0.2 * std::sin(a)) + "\n";
        face += " " + std::to_string(first + i) + "/" + std::to_string(first + i);
    }
    return text + face + "\n";
}

TEST_F(NelhostTest, PacksTheSampleMesh)
{
    ASSERT_EQ(run("--obj " + EXAMPLES + "/cylinder.obj" + PRESET + " --command pack"), 0)
        << m_Output << m_Errors;
    EXPECT_NE(m_Output.find("Result: Done"), std::string::npos) << m_Output;
    const auto faces = uvFaces(out("cylinder.obj"));
    ASSERT_EQ(faces.size(), 10u);
    expectPacked(faces);
    expectOnlyUvsDiffer(readText(EXAMPLES + "/cylinder.obj"), readText(out("cylinder.obj")));
}

// README's first example as a user copies it onto a new machine, where its output folder does not
// exist yet: only the program's paths (the build under test) and that folder's place are put in.
TEST_F(NelhostTest, TheReadmeExampleRunsAsWritten)
{
    const std::filesystem::path project = std::filesystem::path(EXAMPLES).parent_path();
    const std::string readme = readText((project / "README.md").string());
    const std::size_t call = readme.find("\n    build/release/host/cli/nelhost");
    ASSERT_NE(call, std::string::npos) << "README runs nelhost in no example";
    const std::size_t start = readme.rfind("\n\n", call) + 2;
    std::string example = readme.substr(start, readme.find("\n\n", call) - start);
    const std::string outDir = path("new/out");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"build/release/host/cli/nelhost", NELHOST}, {"build/release/plugin/nelmora.dlm", NEL_MODULE}, {"/tmp/out", outDir}})
    {
        ASSERT_NE(example.find(from), std::string::npos) << from << " is not in README's example:\n" << example;
        for (std::size_t at = example.find(from); at != std::string::npos; at = example.find(from, at + to.size()))
        {
            example.replace(at, from.size(), to);
        }
    }
    const std::string script = write("example.sh", example + "\n");
    const std::string command = "cd '" + project.string() + "' && timeout 300 env -u DISPLAY sh -e " + script + " >" +
                                path("stdout.txt") + " 2>" + path("stderr.txt") + " </dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
        << example << "\n" << readText(path("stdout.txt")) << readText(path("stderr.txt"));
    for (const auto& [name, faces] : {std::pair<std::string, std::size_t>{"cylinder.obj", 10}, {"box.obj", 6}})
    {
        ASSERT_TRUE(std::filesystem::exists(outDir + "/" + name)) << name;
        EXPECT_EQ(uvFaces(outDir + "/" + name).size(), faces) << name;
    }
}

TEST_F(NelhostTest, PacksTwoFilesTogether)
{
    ASSERT_EQ(run("--obj " + EXAMPLES + "/cylinder.obj --obj " + EXAMPLES + "/box.obj" + PRESET +
                  " --command pack"),
              0)
        << m_Output;
    std::vector<PolygonT> faces = uvFaces(out("cylinder.obj"));
    const std::vector<PolygonT> box = uvFaces(out("box.obj"));
    ASSERT_EQ(box.size(), 6u);
    faces.insert(faces.end(), box.begin(), box.end());
    expectPacked(faces);
}

// Files whose every byte must come back: what 3D content tools write beside positions, UVs and
// faces, and faces of any corner count.
struct RoundTripCaseT
{
    const char* name;
    std::string text;
};

std::vector<RoundTripCaseT> roundTripCases()
{
    const std::string quad =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.1 0.1\nvt 0.4 0.1\nvt 0.4 0.3\nvt 0.1 0.3\n";
    std::string crlf = "# exported\nmtllib scene.mtl\no panel\n" + quad +
                       "vn 0 0 1\nusemtl paint\ns 1\n"
                       "f 1/1/1 2/2/1 3/3/1 4/4/1\ng back\ns off\nf 4//1 3//1 2//1 1//1\n";
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
    {
        crlf.insert(at, "\r");
    }
    return {
        {"normals.obj", "# exported\nmtllib scene.mtl\no panel\n" + quad +
                            "vn 0 0 1\nusemtl paint\ns 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\ng back\ns off\n"
                            "f 4//1 3//1 2//1 1//1\nl 1 2\n"},
        {"crlf.obj", crlf},
        {"small-faces.obj", quad + "f 1/1 2/2 3/3 4/4\nf 1/1\nf 1/1 3/3\n"},
        {"corners.obj", ngon(255, 0.25, 1) + ngon(256, 0.75, 256) + ngon(1000, 0.5, 512) + "f 1/1 2/2 3/3\n"},
        {"mixed.obj", quad + "f 1/1 2/2 3/3\nf 1 3 4\nf 1/1 3/3 4/4\nf -4 -3 -2\n"},
    };
}

TEST_F(NelhostTest, WithoutACommandEveryFileComesBackByteForByte)
{
    std::vector<std::string> files;
    for (const RoundTripCaseT& c : roundTripCases())
    {
        files.push_back(write(c.name, c.text));
    }
    for (const char* real :
         {"spider.obj", "WusonOBJ.obj", "regr01.obj", "box_without_lineending.obj", "cube_usemtl.obj"})
    {
        if (std::filesystem::exists(ASSIMP_OBJ + real))
        {
            files.push_back(ASSIMP_OBJ + real);
        }
    }
    std::string args;
    for (const std::string& file : files)
    {
        args += " --obj " + file;
    }
    ASSERT_EQ(run(args), 0) << m_Output << m_Errors;
    for (const std::string& file : files)
    {
        const std::string name = std::filesystem::path(file).filename().string();
        EXPECT_TRUE(readText(file) == readText(out(name))) << name << " changed";
    }
    EXPECT_NE(m_Errors.find("small-faces.obj, object small-faces: line 10: a face of 1 corner is no polygon"),
              std::string::npos)
        << m_Errors;
    EXPECT_NE(m_Errors.find("line 11: a face of 2 corners"), std::string::npos) << m_Errors;
}

TEST_F(NelhostTest, APackChangesOnlyTheUvsOfThePackedFaces)
{
    std::vector<RoundTripCaseT> cases = roundTripCases();
    if (std::filesystem::exists(ASSIMP_OBJ + "spider.obj"))
    {
        cases.push_back({"spider.obj", readText(ASSIMP_OBJ + "spider.obj")});
    }
    for (const RoundTripCaseT& c : cases)
    {
        SCOPED_TRACE(c.name);
        write(c.name, c.text);
        ASSERT_EQ(run("--obj " + path(c.name) + PRESET + " --command pack"), 0) << m_Output << m_Errors;
        const std::string written = readText(out(c.name));
        EXPECT_NE(written, c.text) << "the pack moved the islands";
        expectOnlyUvsDiffer(c.text, written);
        const ObjFileT before = ObjFileT::parse(c.text, c.name);
        const ObjFileT after = ObjFileT::parse(written, c.name);
        ASSERT_EQ(before.faces().size(), after.faces().size());
        for (std::size_t f = 0; f < before.faces().size(); ++f)
        {
            EXPECT_EQ(before.faces()[f].verts, after.faces()[f].verts);
            EXPECT_EQ(before.faces()[f].uvs.size(), after.faces()[f].uvs.size())
                << "mapped faces stay mapped";
        }
    }
    expectPacked(uvFaces(out("corners.obj")));
    // The faces of mixed.obj with UVs: one island of two triangles, inside the square.
    const auto mixed = uvFaces(out("mixed.obj"));
    ASSERT_EQ(mixed.size(), 2u);
    expectPacked(mixed);
}

TEST_F(NelhostTest, AMapTooSmallToPackIsLeftAsItWasAndTheSummarySaysWhy)
{
    // Five triangles whose whole UV map spans 3.4e-11: float UVs cannot hold their shapes once
    // packed into the box with the preset's margin.
    std::string text = "o tiny\n";
    std::string uvs;
    std::string faces;
    for (int t = 0; t < 5; ++t)
    {
        text += "v " + std::to_string(t) + " 0 0\nv " + std::to_string(t + 1) + " 0 0\nv " + std::to_string(t) + " 1 0\n";
        const std::string x = std::to_string(6 * t);
        uvs += "vt " + x + "e-12 0\nvt " + std::to_string(6 * t + 10) + "e-12 2e-12\nvt " + std::to_string(6 * t + 3) +
               "e-12 11e-12\n";
        const std::string a = std::to_string(3 * t + 1), b = std::to_string(3 * t + 2), c = std::to_string(3 * t + 3);
        faces += "f " + a + "/" + a + " " + b + "/" + b + " " + c + "/" + c + "\n";
    }
    text += uvs + faces;
    const std::string file = write("tiny.obj", text);
    ASSERT_EQ(run("--obj " + file + PRESET + " --command pack"), 3) << m_Output << m_Errors;
    EXPECT_NE(m_Output.find("Name: tiny\nResult: Error\nThe UV islands are too small to be packed with this margin and "
                            "precision: "),
              std::string::npos)
        << m_Output;
    EXPECT_NE(m_Output.find(" Scale the UV map up or lower the margin.\n"), std::string::npos) << m_Output;
    EXPECT_NE(m_Output.find("1 object(s) not done"), std::string::npos) << m_Output;
    EXPECT_EQ(readText(out("tiny.obj")), text) << "the UVs stay where they were";
}

TEST_F(NelhostTest, ObjectsOfOneFileAreObjectsOfTheScene)
{
    const std::string file = write("two.obj", overlappingQuads({"left", "right"}));
    for (const char* mode : {"0", "1"})
    {
        SCOPED_TRACE(mode);
        ASSERT_EQ(run("--obj " + file + PRESET + " --set 1020=" + mode + " --command pack"), 0)
            << m_Output << m_Errors;
        EXPECT_NE(m_Output.find("Object count: 2"), std::string::npos) << m_Output;
        EXPECT_NE(m_Output.find("Name: left\nResult: Done"), std::string::npos) << m_Output;
        EXPECT_NE(m_Output.find("Name: right\nResult: Done"), std::string::npos) << m_Output;
        EXPECT_NE(m_Output.find(std::string("processed ") + (mode[0] == '0' ? "together" : "separately")),
                  std::string::npos);
        const auto faces = uvFaces(out("two.obj"));
        ASSERT_EQ(faces.size(), 2u);
        if (mode[0] == '0')
        {
            expectPacked(faces); // packed together: side by side
        }
        else
        {
            EXPECT_TRUE(overlap(faces[0], faces[1])) << "packed separately: each fills the square on its own";
        }
    }
    // Without `o` lines, groups are the objects.
    write("groups.obj",
          "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\ng a\nf 1/1 2/2 3/3\ng b\nf 1/1 2/2 3/3\n");
    ASSERT_EQ(run("--obj " + path("groups.obj") + PRESET + " --command pack"), 0) << m_Output;
    EXPECT_NE(m_Output.find("Object count: 2"), std::string::npos) << m_Output;
}

TEST_F(NelhostTest, ExitStatusTellsWhatHappened)
{
    const std::string clean = write("clean.obj", overlappingQuads({""}));
    const std::string overlapping = write("overlapping.obj", overlappingQuads({"a", "b"}));
    const std::string noUvs = write("no-uvs.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string demo = readText(EXAMPLES + "/demo.nlmps");
    struct CaseT
    {
        std::string args;
        int status;
        std::string told;                               // in stdout or stderr
        std::vector<std::string> outputFolderHolds = {}; // put there before the run: the input, else a folder
        bool commandsRanFirst = false; // a pack refused once the commands before it ran
        std::string neverTold = {};    // in neither stdout nor stderr
    };
    const std::string endless =
        presetWith("endless.nlmps", {{"\"heuristicEnable\":false", "\"heuristicEnable\":true"}});
    const CaseT cases[] = {
        {"--obj " + clean + PRESET + " --command pack", 0, "every command ran and every object is done"},
        {"--obj " + overlapping + PRESET + " --command display-original", 3, "    Overlapping: 2/2"},
        {"--obj " + noUvs + PRESET + " --command pack", 3, "Result: Not run (no UVs)"},
        {"--obj " + clean + PRESET + " --command display-packed", 3, "Result: Not run (no packed UVs)"},
        // Without Always Show Summary no box tells it, but the object is not done all the same.
        {"--obj " + noUvs + PRESET + " --set 1110=0 --command pack", 3, "0 error box(es), 1 object(s) not done"},
        // Groups Together without the heuristic search: the warning declined, nothing ran.
        {"--obj " + clean + " --obj " + overlapping + " --preset " +
             presetWith("groups.nlmps", {{"\"packingMode\":0", "\"packingMode\":2"}}) + " --command pack --answer no",
         3, "0 error box(es), 3 object(s) not done"},
        // A command declined at its question, or refused by the modifier, did not run.
        {"--obj " + clean + PRESET + " --command align --command discard-aligned --answer ok --answer no", 3,
         "discard-aligned did not run"},
        {"--obj " + clean + PRESET + " --command reset --answer no", 3, "1 command(s) not run"},
        {"--obj " + clean + PRESET + " --command copy-from-previous", 3, "copy-from-previous did not run"},
        {"--obj " + clean + " --obj " +
             write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/2\n") + " --command pack",
         1, "bad.obj:5: texture coordinate index 2 names no texture coordinate"},
        {"--obj " + write("huge.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt inf 0\nvt 0 1\nf 1/1 2/2 3/3\n"),
         1, "huge.obj:5: \"inf\" is not a number"},
        {"--obj " + write("far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                     "f 4294967297/4294967297 4294967298/4294967298 4294967299/4294967299\n"),
         1, "far.obj:7: position index 4294967297 names no position"},
        // Normal indices and the optional fields of a vertex line, as strictly as UV indices.
        {"--obj " + write("normal.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                                        "f 1/1/1 2/2/1 3/3/99\n"),
         1, "normal.obj:8: normal index 99 names no normal (the file has 1)"},
        {"--obj " + write("field.obj", "v 0 1 0 abc\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"), 1,
         "field.obj:1: \"abc\" is not a number"},
        {"--obj " + path("missing.obj"), 1, "cannot read " + path("missing.obj") + ": No such file"},
        {"--obj " + path("out"), 1, "cannot read " + path("out") + ": Is a directory"},
        {"--obj " + write("lines.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n"), 1, "no object has a polygon to work on"},
        {"--obj " + clean + " --preset " + path("missing.nlmps") + " --command pack", 1, "Could not read the preset"},
        {"--obj " + clean + " --preset '' --command pack", 1, "--preset names no file"},
        {"--obj " + clean + " --preset " + write("cut.nlmps", demo.substr(0, demo.size() / 2)) + " --command pack",
         1, "Invalid preset format"},
        // One output cannot be written: no other is either.
        {"--obj " + clean + " --obj " + overlapping + PRESET + " --command pack", 1, "cannot write", {"overlapping.obj/"}},
        {"--obj " + clean + " --command fly", 2, "unknown command fly"},
        {"--obj " + clean + " --set 12010=0x10", 2, "--set takes CONTROL=VALUE, not 12010=0x10: \"0x10\" is not a number"},
        {"--obj " + clean + " --set margin", 2, "--set takes CONTROL=VALUE"},
        // A control that refuses its value says why.
        {"--obj " + clean + " --set 99999=1 --command pack", 1,
         "control 99999 cannot be set to 1: the modifier's rollups have no control 99999"},
        {"--obj " + clean + PRESET + " --set 5020=5", 1,
         "control 5020 cannot be set to 5: it is disabled (Heuristic rollup); it is enabled while 5010 (Enable "
         "Heuristic) is 1"},
        {"--obj " + clean + " --set 12010=65", 1, "cannot be set to 65: it takes a whole number from 0 to 64, and 65 is out of range"},
        {"--obj " + clean + " --set 3010=1.5", 1, "1.5 is not whole"},
        // A number is named as typed, also one that no double holds; one that a control would hold as
        // 0 though it is not is refused.
        {"--obj " + clean + " --set 3050=1e400", 1, "it takes a number from 0 to 1, and 1e400 is out of range"},
        {"--obj " + clean + " --set 3050=1e-400", 2, "not 3050=1e-400: 1e-400 is not 0, yet closer to 0 than"},
        {"--obj " + clean + " --set 3050=-2.5e-39", 2, "-2.5e-39 is not 0"},
        {"--obj " + clean + " --set 4020=4", 1,
         "the box takes a row number from 0 to 3 (0 Single Tile, 1 Tiles, 2 Groups Together, 3 Groups To Tiles)"},
        // A button that runs a command (which would skip the command's checks and judgement) or sets
        // no option is not clicked through --set.
        {"--obj " + noUvs + PRESET + " --set 1110=0 --set 1090=1", 2, "use --command pack"},
        {"--obj " + clean + PRESET + " --set 1070=1 --answer no", 2, "use --command discard-packed"},
        {"--obj " + clean + " --set 1130=1", 2, "use --preset FILE"},
        {"--obj " + clean + " --set 5980=1", 2, "it opens a help page"},
        // A button that sets an option is clicked by 1 alone: 0 does not click it.
        {"--obj " + clean + PRESET + " --set 3090=1 --set 3131=0", 2,
         "--set 3131=0: a button takes the value 1 alone, which clicks it (--set 3131=1)"},
        {"--obj " + clean + " --set 7050=2", 2, "--set 7050=2: a button takes the value 1 alone"},
        // Two inputs of one name: neither takes the other's place nor another name.
        {"--obj " + write("other/clean.obj", overlappingQuads({"o"})) + " --obj " + out("clean.obj"), 2,
         "would both be written as", {"clean.obj"}},
        // A search that only Esc ends, with nobody at a terminal to press it. Each pack is judged by
        // the options it runs with: after a reset, the defaults; after a declined reset, the preset's.
        {"--obj " + clean + " --preset " + endless + " --command align --command pack", 2, "heuristicSearchTime"},
        {"--obj " + clean + " --preset " + endless + " --command reset --answer yes --command pack", 0,
         "every command ran"},
        {"--obj " + clean + " --preset " + endless + " --command reset --answer no --command pack", 2,
         "the commands before that pack ran, and nothing is written", {}, true},
        // An answer that is no button of its box is never shown as given: the box takes its default
        // button, and the job stops before the next command.
        {"--obj " + clean + PRESET + " --command reset --answer ok --command pack", 2,
         "--answer ok (answer 1) is no button of the box \"Nelmora - Warning\", which has Yes and No; the box took "
         "its default button, Yes",
         {}, true, "--- pack ---"},
        // Answers that no box took are named, and change nothing else.
        {"--obj " + clean + PRESET + " --command pack --answer ok --answer no --answer yes", 0,
         "nelhost: 2 --answer(s) went unused, no box came for them: answer 2 (no), answer 3 (yes)"},
        {"--obj " + clean + PRESET + " --answer cancel", 0,
         "nelhost: 1 --answer(s) went unused, no box came for them: answer 1 (cancel)"},
        {"--obj " + clean + PRESET + " --command align --answer no --command pack", 2,
         "=== answered OK (default button: --answer no is no button of this box, which has only OK) ===", {}, true,
         "--- pack ---"},
    };
    for (const CaseT& c : cases)
    {
        std::filesystem::remove_all(out(""));
        std::filesystem::create_directory(out(""));
        for (const std::string& name : c.outputFolderHolds)
        {
            if (name.back() == '/')
            {
                std::filesystem::create_directory(out(name));
            }
            else
            {
                std::filesystem::copy_file(clean, out(name));
            }
        }
        const std::map<std::string, std::string> before = outFolder();
        EXPECT_EQ(run(c.args), c.status) << c.args << "\n" << m_Output << m_Errors;
        EXPECT_NE((m_Output + m_Errors).find(c.told), std::string::npos) << c.args << "\n"
                                                                         << m_Output << m_Errors;
        if (c.status == 1 || c.status == 2)
        {
            EXPECT_EQ(outFolder(), before) << "nothing is written: " << c.args;
        }
        if ((c.status == 1 || c.status == 2) && !c.commandsRanFirst)
        {
            EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran: " << c.args;
        }
        if (!c.neverTold.empty())
        {
            EXPECT_EQ((m_Output + m_Errors).find(c.neverTold), std::string::npos) << c.args << "\n"
                                                                                  << m_Output << m_Errors;
        }
    }
}

TEST_F(NelhostTest, AnEndlessInputIsRefusedNamingIt)
{
    const std::string pipe = path("endless.obj");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    int status = -1;
    std::thread job([&] {
        status = run("--obj " + pipe + PRESET + " --command pack");
        // Should nelhost never have opened the pipe, the writer below stops waiting for it.
        ::close(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    });
    // OBJ comments for as long as nelhost reads them, and no further than a little past its limit, so
    // that a nelhost without one ends all the same.
    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    const std::string comments = longComment(10000);
    const std::size_t most = nelhost::objFileLimit + (4 << 20);
    std::size_t sent = 0;
    bool closed = false;
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    while (fd >= 0 && !closed && sent <= most)
    {
        const ssize_t count = ::write(fd, comments.data(), comments.size());
        closed = count <= 0;
        sent += closed ? 0 : static_cast<std::size_t>(count);
    }
    ::close(fd);
    job.join();
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_TRUE(closed) << "nelhost went on reading past " << sent << " bytes";
    EXPECT_EQ(status, 1) << m_Output << m_Errors;
    EXPECT_NE(m_Errors.find("cannot read " + pipe + ": it holds more than 1 GiB, the most nelhost reads of an OBJ file"),
              std::string::npos)
        << m_Errors;
    EXPECT_EQ(m_Output.find("--- "), std::string::npos) << "no command ran:\n" << m_Output;
}

TEST_F(NelhostTest, TheMistakesOfANewUserAreExplained)
{
    const std::string object = write("a.obj", overlappingQuads({""}));
    const std::string module = NEL_MODULE;
    struct CaseT
    {
        std::string args; // all of them, the module's path included where given
        int status;
        std::string told;
        bool onStdout;
    };
    const CaseT cases[] = {
        {"--obj " + object + " --command pack", 2, "the first argument is the plug-in module", false},
        {object + " --command pack", 2, "not the OBJ file " + object + "; give OBJ files with --obj", false},
        {module + " " + object, 2, "unexpected argument " + object + " (an OBJ file goes with --obj FILE)", false},
        {module + " --obj " + object + " --save-scene " + path("scene.bin"), 2,
         "--save-scene and --load-scene go with the module alone", false},
        {module + " --help", 0, "usage: nelhost", true},
        {module + " --help", 0, "--set CONTROL=VALUE: CONTROL is the id of a control of the modifier's rollups", true},
        {module + " --help", 0, "the shell shows 128 + its number", true},
        // An option's value is never taken for --help: the usage would end the job in success with
        // nothing done.
        {module + " --obj -h --command pack", 2,
         "--obj needs a value, not the option -h (a file or folder of that name goes as ./-h)", false},
        {module + " --obj " + object + " --preset -h --command pack", 2, "--preset needs a value, not the option -h",
         false},
        {module + " --obj " + object + " --command pack --out-dir --help", 2,
         "--out-dir needs a value, not the option --help", false},
        {module + " --obj " + object + " --answer --help", 2, "--answer needs a value, not the option --help", false},
        {module + " --obj " + object, 0, "nothing was written: without --out-dir the results stay in memory", true},
    };
    for (const CaseT& c : cases)
    {
        const std::string command = std::string("timeout 300 env -u DISPLAY ") + NELHOST + " " + c.args + " >" +
                                    path("stdout.txt") + " 2>" + path("stderr.txt") + " </dev/null";
        const int status = std::system(command.c_str());
        const std::string output = readText(path("stdout.txt"));
        const std::string errors = readText(path("stderr.txt"));
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.args << "\n" << output << errors;
        EXPECT_NE((c.onStdout ? output : errors).find(c.told), std::string::npos) << c.args << "\n" << output << errors;
        EXPECT_TRUE((c.onStdout ? errors : output).empty()) << c.args << "\n" << output << errors;
    }
    EXPECT_FALSE(std::filesystem::exists(path("scene.bin")));
}

TEST_F(NelhostTest, AlignsASimilarIslandOfAnotherObject)
{
    // Object b's quad is object a's turned by a quarter and moved elsewhere.
    write("a.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.1 0.1\nvt 0.4 0.1\nvt 0.4 0.3\nvt 0.1 0.3\nf "
                   "1/1 2/2 3/3 4/4\n");
    write("b.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.8 0.5\nvt 0.8 0.8\nvt 0.6 0.8\nvt 0.6 0.5\nf "
                   "1/1 2/2 3/3 4/4\n");
    const std::string objects = "--obj " + path("a.obj") + " --obj " + path("b.obj");
    ASSERT_EQ(run(objects + PRESET + " --command align"), 0) << m_Output;
    EXPECT_NE(m_Output.find("Result: Done"), std::string::npos);
    const auto a = uvFaces(out("a.obj"));
    const auto b = uvFaces(out("b.obj"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a[0].size(), b[0].size());
    for (const PointT& p : b[0])
    {
        EXPECT_TRUE(std::any_of(a[0].begin(), a[0].end(),
                                [&](const PointT& q)
                                { return std::abs(p[0] - q[0]) < 1e-4 && std::abs(p[1] - q[1]) < 1e-4; }))
            << "corner (" << p[0] << ", " << p[1] << ") lies on a corner of the reference island";
    }
    EXPECT_EQ(readText(out("a.obj")), readText(path("a.obj"))) << "the reference island stays";

    // Discarding the aligned UVs brings the original ones back.
    ASSERT_EQ(run(objects + " --command align --command discard-aligned --answer ok --answer yes"), 0)
        << m_Output;
    EXPECT_NE(m_Output.find("Aligned UVs discarded"), std::string::npos);
    EXPECT_EQ(readText(out("b.obj")), readText(path("b.obj")));
}

TEST_F(NelhostTest, SetsRollupControlsBeforeTheCommands)
{
    const std::string object = "--obj " + write("a.obj", overlappingQuads({""}));
    // Always Show Summary off: a clean run shows no summary.
    ASSERT_EQ(run(object + " --set 1110=0 --command align"), 0) << m_Output;
    EXPECT_EQ(m_Output.find("Result: Done"), std::string::npos) << m_Output;
    ASSERT_EQ(run(object + " --set 1110=1 --command align"), 0) << m_Output;
    EXPECT_NE(m_Output.find("Result: Done"), std::string::npos) << m_Output;
    EXPECT_EQ(run(object + " --set 1110=2"), 1) << "a check box takes 0 or 1";

    // Every kind of control takes only what it holds: a row it has, a number in its range (whole
    // for an int control), also typed into the edit field of a slider. Bounds themselves fit, a
    // float control's once rounded to a float (the lock distance's maximum is 0.1f).
    const std::pair<std::string, int> values[] = {
        {"2010=1e10", 1}, {"2010=-1", 1}, {"2010=0", 0},                      // list box
        {"1020=2", 1}, {"1020=1.5", 1},                                       // combo box
        {"3070=99999", 1}, {"3070=5", 1}, {"3070=500.5", 1}, {"3070=10000", 0}, // int slider
        {"3080=99999", 1}, {"3080=500", 0},                                   // its edit field
        {"3010=100", 1},                                                      // int spinner
        {"3050=2", 1}, {"3050=-0.1", 1}, {"7060=100.05", 1}, {"7060=-100", 0}, // float spinners
        {"4120=1.5", 1}, {"13010=1 --set 13020=0.11", 1}, {"13010=1 --set 13020=0.1", 0}, // float slider, a field
    };
    for (const auto& [value, status] : values)
    {
        EXPECT_EQ(run(object + " --set " + value), status) << value << "\n" << m_Errors;
        if (status == 1)
        {
            EXPECT_NE(m_Errors.find("cannot be set to"), std::string::npos) << value << "\n" << m_Errors;
        }
    }
}

TEST_F(NelhostTest, TheNextCommandSeesTheMapChannelSetBeforeIt)
{
    const std::string object = "--obj " + write("a.obj", overlappingQuads({"a", "b"})) + PRESET;
    // The file's UVs are channel 1: on channel 2 the objects have none, and the run says so.
    EXPECT_EQ(run(object + " --set 3010=2 --answer yes --command pack"), 3) << m_Output;
    EXPECT_NE(m_Output.find("Name: a\nResult: Not run (no UVs)"), std::string::npos) << m_Output;
    // Away and back: the objects are evaluated again, and the pack packs.
    ASSERT_EQ(run(object + " --set 3010=2 --set 3010=1 --answer yes --answer yes --command pack"), 0)
        << m_Output;
    EXPECT_NE(m_Output.find("Name: b\nResult: Done"), std::string::npos) << m_Output;
    expectPacked(uvFaces(out("a.obj")));
}

TEST_F(NelhostTest, Utf8NamesRoundTrip)
{
    const std::string file = write("bøx.obj", "o bøx\n" + overlappingQuads({""}) + "o prés\nf 1/1 2/2 3/3\n");
    std::filesystem::copy_file(EXAMPLES + "/demo.nlmps", path("prés.nlmps"));
    ASSERT_EQ(run("--obj " + file + " --preset " + path("prés.nlmps") + " --command pack"), 0)
        << m_Output << m_Errors;
    EXPECT_NE(m_Output.find("Name: bøx\nResult: Done"), std::string::npos) << m_Output;
    EXPECT_NE(m_Output.find("Name: prés\nResult: Done"), std::string::npos) << m_Output;
    EXPECT_NE(m_Output.find("PER-OBJECT SUMMARY"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(out("bøx.obj")));
    expectOnlyUvsDiffer(readText(file), readText(out("bøx.obj")));
}

TEST_F(NelhostTest, APreviewThatCannotOpenIsToldAndProgressToAFileIsShort)
{
    // Render Result on, no display.
    std::string many;
    for (int i = 0; i < 20; ++i)
    {
        const int v = 4 * i + 1;
        many += "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf " + std::to_string(v) +
                "/" + std::to_string(v) + " " + std::to_string(v + 1) + "/" + std::to_string(v + 1) + " " +
                std::to_string(v + 2) + "/" + std::to_string(v + 2) + " " + std::to_string(v + 3) + "/" +
                std::to_string(v + 3) + "\n";
    }
    ASSERT_EQ(run("--obj " + write("many.obj", many) + PRESET + " --set 1100=1 --command pack"), 0)
        << m_Output;
    EXPECT_NE(m_Output.find("nelhost: a preview window could not open: "), std::string::npos) << m_Output;
    EXPECT_NE(m_Output.find("1 preview window(s) could not open"), std::string::npos) << m_Output;
    EXPECT_LT(m_Output.find("could not open"), m_Output.find("Operation Summary"))
        << "told before the summary";
    const auto lines = std::count(m_Errors.begin(), m_Errors.end(), '\n');
    EXPECT_LE(lines, 40) << m_Errors;
    EXPECT_NE(m_Errors.find("Operation done"), std::string::npos) << m_Errors;
}

TEST_F(NelhostTest, PreviewsCloseThemselvesWhenNobodyIsThere)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "labelled gl: run under a display (xvfb-run -a)";
    const std::string object = "--obj " + write("a.obj", overlappingQuads({"a", "b"})) + PRESET;
    // Standard input is no terminal: each window closes once drawn, and the run goes on.
    ASSERT_EQ(run(object + " --set 1100=1 --command display-original --command pack --command display-packed",
                  true),
              3)
        << m_Output << m_Errors;
    EXPECT_EQ(m_Output.find("could not open"), std::string::npos) << m_Output;
    EXPECT_NE(m_Output.find("--- display-packed ---"), std::string::npos);
    expectPacked(uvFaces(out("a.obj")));
}

} // namespace
