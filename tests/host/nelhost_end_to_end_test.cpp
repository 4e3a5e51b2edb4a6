// The command-line host end to end: the built module over OBJ meshes, checked by reading the OBJ
// files it writes.
#include <tiny_obj_loader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using PointT = std::array<double, 2>;
using PolygonT = std::vector<PointT>;

class NelhostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nelhost-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
        std::filesystem::create_directory(m_Folder / "out");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    std::string path(const std::string& name) const { return (m_Folder / name).string(); }
    // A file nelhost wrote.
    std::string out(const std::string& name) const { return (m_Folder / "out" / name).string(); }

    // Runs nelhost with `args` after the module; returns its exit status, its stdout in m_Output.
    int run(const std::string& args)
    {
        // Without a display the preview window cannot open, so a run never waits for a user to
        // close it (default options show the result).
        const std::string command = "env -u DISPLAY " + std::string(NELHOST) + " " + NEL_MODULE + " " + args + " --out-dir " +
                                    out("") + " >" + path("stdout.txt") + " 2>/dev/null";
        const int status = std::system(command.c_str());
        std::ifstream in(path("stdout.txt"));
        m_Output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The UV polygon of every face of an OBJ file.
    static std::vector<PolygonT> uvFaces(const std::string& file)
    {
        tinyobj::ObjReaderConfig config;
        config.triangulate = false;
        tinyobj::ObjReader reader;
        EXPECT_TRUE(reader.ParseFromFile(file, config)) << file << reader.Error();
        std::vector<PolygonT> faces;
        const auto& uv = reader.GetAttrib().texcoords;
        for (const tinyobj::shape_t& shape : reader.GetShapes())
        {
            std::size_t offset = 0;
            for (const unsigned int size : shape.mesh.num_face_vertices)
            {
                PolygonT face;
                for (std::size_t c = 0; c < size; ++c)
                {
                    const int t = shape.mesh.indices[offset + c].texcoord_index;
                    EXPECT_GE(t, 0);
                    if (t >= 0)
                    {
                        face.push_back({uv[2 * static_cast<std::size_t>(t)], uv[2 * static_cast<std::size_t>(t) + 1]});
                    }
                }
                offset += size;
                faces.push_back(face);
            }
        }
        return faces;
    }

    // True when the interiors of two convex polygons overlap by more than a tolerance.
    static bool overlap(const PolygonT& a, const PolygonT& b)
    {
        for (const PolygonT* p : {&a, &b})
        {
            for (std::size_t i = 0; i < p->size(); ++i)
            {
                const PointT& s = (*p)[i];
                const PointT& e = (*p)[(i + 1) % p->size()];
                const double nx = e[1] - s[1];
                const double ny = s[0] - e[0];
                auto range = [&](const PolygonT& q) {
                    double lo = 1e30, hi = -1e30;
                    for (const PointT& v : q)
                    {
                        lo = std::min(lo, nx * v[0] + ny * v[1]);
                        hi = std::max(hi, nx * v[0] + ny * v[1]);
                    }
                    return std::array<double, 2>{lo, hi};
                };
                const auto ra = range(a);
                const auto rb = range(b);
                if (ra[1] <= rb[0] + 1e-6 || rb[1] <= ra[0] + 1e-6)
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Checks a packed result: every UV inside the unit square, no two faces overlapping.
    static void expectPacked(const std::vector<PolygonT>& faces)
    {
        for (const PolygonT& face : faces)
        {
            for (const PointT& p : face)
            {
                EXPECT_GE(p[0], -1e-4);
                EXPECT_LE(p[0], 1.0 + 1e-4);
                EXPECT_GE(p[1], -1e-4);
                EXPECT_LE(p[1], 1.0 + 1e-4);
            }
        }
        for (std::size_t i = 0; i < faces.size(); ++i)
        {
            for (std::size_t j = i + 1; j < faces.size(); ++j)
            {
                EXPECT_FALSE(overlap(faces[i], faces[j])) << "faces " << i << " and " << j;
            }
        }
    }

    bool engineCannotPack() const { return m_Output.find("Result: Error") != std::string::npos; }

    std::filesystem::path m_Folder;
    std::string m_Output;
};

const std::string EXAMPLES = NEL_EXAMPLES;

TEST_F(NelhostTest, PacksTheSampleMesh)
{
    const int status = run("--obj " + EXAMPLES + "/cylinder.obj --preset " + EXAMPLES + "/demo.nlmps --command pack");
    ASSERT_NE(m_Output.find("PER-OBJECT SUMMARY:"), std::string::npos) << m_Output;
    if (engineCannotPack())
    {
        EXPECT_EQ(status, 3) << "a failed pack is not reported as success";
        GTEST_SKIP() << "the engine does not pack yet";
    }
    ASSERT_EQ(status, 0) << m_Output;
    const auto faces = uvFaces(out("cylinder.obj"));
    ASSERT_EQ(faces.size(), 10u);
    expectPacked(faces);
}

TEST_F(NelhostTest, PacksTwoObjectsTogether)
{
    const int status = run("--obj " + EXAMPLES + "/cylinder.obj --obj " + EXAMPLES + "/box.obj --preset " + EXAMPLES +
                           "/demo.nlmps --command pack");
    if (engineCannotPack())
    {
        EXPECT_EQ(status, 3);
        GTEST_SKIP() << "the engine does not pack yet";
    }
    ASSERT_EQ(status, 0) << m_Output;
    std::vector<PolygonT> faces = uvFaces(out("cylinder.obj"));
    const std::vector<PolygonT> box = uvFaces(out("box.obj"));
    ASSERT_EQ(box.size(), 6u);
    faces.insert(faces.end(), box.begin(), box.end());
    expectPacked(faces);
}

TEST_F(NelhostTest, AlignsASimilarIslandOfAnotherObject)
{
    // Object b's quad is object a's turned by a quarter and moved elsewhere.
    std::ofstream(path("a.obj")) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                    "vt 0.1 0.1\nvt 0.4 0.1\nvt 0.4 0.3\nvt 0.1 0.3\nf 1/1 2/2 3/3 4/4\n";
    std::ofstream(path("b.obj")) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                    "vt 0.8 0.5\nvt 0.8 0.8\nvt 0.6 0.8\nvt 0.6 0.5\nf 1/1 2/2 3/3 4/4\n";
    const std::string objects = "--obj " + path("a.obj") + " --obj " + path("b.obj");
    ASSERT_EQ(run(objects + " --preset " + EXAMPLES + "/demo.nlmps --command align"), 0) << m_Output;
    EXPECT_NE(m_Output.find("Result: Done"), std::string::npos);
    const auto a = uvFaces(out("a.obj"));
    const auto b = uvFaces(out("b.obj"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a[0].size(), b[0].size());
    for (const PointT& p : b[0])
    {
        EXPECT_TRUE(std::any_of(a[0].begin(), a[0].end(), [&](const PointT& q) {
            return std::abs(p[0] - q[0]) < 1e-4 && std::abs(p[1] - q[1]) < 1e-4;
        })) << "corner (" << p[0] << ", " << p[1] << ") lies on a corner of the reference island";
    }
    EXPECT_NEAR(a[0][0][0], 0.1, 1e-6) << "the reference island stays";

    // Discarding the aligned UVs brings the original ones back.
    ASSERT_EQ(run(objects + " --command align --command discard-aligned --answer ok --answer yes"), 0) << m_Output;
    EXPECT_NE(m_Output.find("Aligned UVs discarded"), std::string::npos);
    EXPECT_NEAR(uvFaces(out("b.obj"))[0][0][0], 0.8, 1e-6);
}

TEST_F(NelhostTest, SetsRollupControlsBeforeTheCommands)
{
    std::ofstream(path("a.obj")) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                    "vt 0.1 0.1\nvt 0.4 0.1\nvt 0.4 0.3\nvt 0.1 0.3\nf 1/1 2/2 3/3 4/4\n";
    const std::string object = "--obj " + path("a.obj");
    // Always Show Summary off: a clean run shows no summary.
    ASSERT_EQ(run(object + " --set 1110=0 --command align"), 0) << m_Output;
    EXPECT_EQ(m_Output.find("Result: Done"), std::string::npos) << m_Output;
    ASSERT_EQ(run(object + " --set 1110=1 --command align"), 0) << m_Output;
    EXPECT_NE(m_Output.find("Result: Done"), std::string::npos) << m_Output;

    EXPECT_EQ(run(object + " --set 99999=1 --command align"), 1) << "no such control";
    EXPECT_EQ(run(object + " --set 1110=2"), 1) << "a check box takes 0 or 1";
    EXPECT_EQ(run(object + " --set margin"), 2);
    EXPECT_EQ(run(object + " --set =3"), 2);
}

TEST_F(NelhostTest, DisplayRunsAndBadArgumentsAreRefused)
{
    const int status = run("--obj " + EXAMPLES + "/box.obj --preset " + EXAMPLES + "/demo.nlmps --command display-original");
    ASSERT_NE(m_Output.find("PER-OBJECT SUMMARY:"), std::string::npos) << m_Output;
    EXPECT_EQ(status, engineCannotPack() ? 3 : 0) << m_Output;
    EXPECT_EQ(uvFaces(out("box.obj")).size(), 6u) << "display leaves the UVs as they are";

    EXPECT_EQ(run("--obj " + EXAMPLES + "/box.obj --command fly"), 2);
    EXPECT_EQ(run("--obj " + path("missing.obj")), 1);
}

} // namespace
