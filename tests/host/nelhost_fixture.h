// The command-line host as a user runs it: a temporary folder with the files of a test, nelhost
// with the built module over them, and checks of the files it writes.
#pragma once

#include "host/cli/obj_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nelhost::test
{

using nelhost::ObjFileT;
using PointT = std::array<double, 2>;
using PolygonT = std::vector<PointT>;

inline const std::string EXAMPLES = NEL_EXAMPLES;
inline const std::string PRESET = " --preset " + EXAMPLES + "/demo.nlmps";
// Real meshes from the assimp test models, when they are installed.
inline const std::string ASSIMP_OBJ = "/usr/share/assimp/models/OBJ/";

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mapped faces of a quad each, all mapped onto one square: overlapping islands.
inline std::string overlappingQuads(const std::vector<std::string>& objects)
{
    std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.2 0.2\nvt 0.6 0.2\nvt 0.6 0.6\nvt 0.2 0.6\n";
    for (const std::string& object : objects)
    {
        text += (object.empty() ? "" : "o " + object + "\n") + "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";
    }
    return text;
}

// Replaces a child process with the program and arguments of `words`; exits 127 when it cannot.
[[noreturn]] inline void execute(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words)
    {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Starts the program and arguments of `words` in a child process with standard input and output
// on /dev/null and no display; returns the child's process id.
inline pid_t startQuietly(const std::vector<std::string>& words)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int nothing = ::open("/dev/null", O_RDWR);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        {
            ::dup2(nothing, fd);
        }
        ::unsetenv("DISPLAY");
        execute(words);
    }
    return child;
}

// A comment of `lines` lines of 100 bytes: an OBJ file that it makes long takes a while to write.
inline std::string longComment(int lines)
{
    const std::string line = "#" + std::string(98, 'x') + "\n";
    std::string comment;
    comment.reserve(line.size() * static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i)
    {
        comment += line;
    }
    return comment;
}

// The files made in a folder from the moment the watch begins.
class FolderWatchT
{
public:
    explicit FolderWatchT(const std::string& folder) : m_Watch(::inotify_init1(IN_CLOEXEC))
    {
        EXPECT_GE(::inotify_add_watch(m_Watch, folder.c_str(), IN_CREATE), 0) << folder;
    }
    ~FolderWatchT() { ::close(m_Watch); }
    FolderWatchT(const FolderWatchT&) = delete;
    FolderWatchT& operator=(const FolderWatchT&) = delete;

    // The name of the first file made whose name ends in `ending`, or "" when none comes within two
    // minutes.
    std::string firstMade(const std::string& ending = "") const
    {
        pollfd events{m_Watch, POLLIN, 0};
        alignas(inotify_event) char buffer[4096];
        while (::poll(&events, 1, 120000) > 0)
        {
            const ssize_t length = ::read(m_Watch, buffer, sizeof(buffer));
            for (ssize_t at = 0; at < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? event->name : "";
                if (name.size() >= ending.size() &&
                    name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                {
                    return name;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return "";
    }

private:
    int m_Watch;
};

class NelhostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nelhost-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
        std::filesystem::create_directory(m_Folder / "out");
        m_OutDir = out("");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    std::string path(const std::string& name) const { return (m_Folder / name).string(); }
    // A file nelhost wrote.
    std::string out(const std::string& name) const { return (m_Folder / "out" / name).string(); }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    // The demo preset with each text `from` replaced by `to`, written as `name`.
    std::string presetWith(const std::string& name,
                           const std::vector<std::pair<std::string, std::string>>& changes) const
    {
        std::string text = readText(EXAMPLES + "/demo.nlmps");
        for (const auto& [from, to] : changes)
        {
            const std::size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            text.replace(std::min(at, text.size()), from.size(), to);
        }
        return write(name, text);
    }

    // Every entry of the output folder by its path there: a file's bytes, "<folder>" for a folder.
    std::map<std::string, std::string> outFolder() const
    {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Folder / "out"))
        {
            const std::string name = std::filesystem::relative(entry.path(), m_Folder / "out").string();
            entries[name] = entry.is_directory() ? "<folder>" : readText(entry.path().string());
        }
        return entries;
    }

    // outFolder() with a file longer than 64 bytes told by its length, so that a message stays short.
    std::map<std::string, std::string> outFolderInBrief() const
    {
        std::map<std::string, std::string> entries = outFolder();
        for (auto& [name, bytes] : entries)
        {
            if (bytes.size() > 64)
            {
                bytes = "<" + std::to_string(bytes.size()) + " bytes>";
            }
        }
        return entries;
    }

    // Runs nelhost with `args` after the module, standard input not a terminal; returns its exit
    // status, its stdout in m_Output and its stderr in m_Errors. Without `display` it runs without
    // one, so that no preview window can open.
    int run(const std::string& args, bool display = false)
    {
        // The timeout only guards against a run that never ends.
        const std::string command = std::string(display ? "timeout 300 " : "timeout 300 env -u DISPLAY ") +
                                    m_Runner + m_Program + " " + args + " --out-dir '" + m_OutDir +
                                    "' >" + path("stdout.txt") + " 2>" + path("stderr.txt") + " </dev/null";
        const int status = std::system(command.c_str());
        m_Output = readText(path("stdout.txt"));
        m_Errors = readText(path("stderr.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The UV polygon of every face with UVs of an OBJ file.
    static std::vector<PolygonT> uvFaces(const std::string& file)
    {
        const ObjFileT obj = ObjFileT::read(file);
        std::vector<PolygonT> faces;
        for (const nelhost::ObjFaceT& face : obj.faces())
        {
            if (face.uvs.empty())
            {
                continue;
            }
            PolygonT polygon;
            for (int t : face.uvs)
            {
                const auto& uv = obj.uvs()[static_cast<std::size_t>(t)];
                polygon.push_back({uv[0], uv[1]});
            }
            faces.push_back(polygon);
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

    // Checks that `written` is `original` with only `vt` lines and the texture coordinate
    // indices of `f` lines changed; returns the number of `f` lines that changed.
    static int expectOnlyUvsDiffer(const std::string& original, const std::string& written)
    {
        auto linesOf = [](const std::string& text) {
            std::vector<std::string> lines;
            std::size_t begin = 0;
            while (begin < text.size())
            {
                const std::size_t end = std::min(text.find('\n', begin), text.size());
                const std::string line = text.substr(begin, end + 1 - begin);
                if (line.rfind("vt ", 0) != 0)
                {
                    lines.push_back(line);
                }
                begin = end + 1;
            }
            return lines;
        };
        // A face line without the texture coordinate part of each corner.
        auto withoutUvs = [](const std::string& line) {
            std::string out;
            bool inUv = false;
            int slashes = 0;
            for (char c : line)
            {
                if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                {
                    slashes = 0;
                    inUv = false;
                }
                else if (c == '/')
                {
                    inUv = ++slashes == 1;
                    out += c;
                    continue;
                }
                if (!inUv)
                {
                    out += c;
                }
            }
            return out;
        };
        const std::vector<std::string> a = linesOf(original);
        const std::vector<std::string> b = linesOf(written);
        EXPECT_EQ(a.size(), b.size()) << "lines other than texture coordinates";
        int changedFaces = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        {
            if (a[i] == b[i])
            {
                continue;
            }
            EXPECT_EQ(a[i].rfind("f ", 0), 0u) << "only face lines change: " << a[i] << " became " << b[i];
            EXPECT_EQ(withoutUvs(a[i]), withoutUvs(b[i])) << "only texture coordinate indices change";
            ++changedFaces;
        }
        return changedFaces;
    }

    std::filesystem::path m_Folder;
    // What run() gives --out-dir, and the command that it runs nelhost with (e.g. as another user).
    std::string m_OutDir;
    std::string m_Runner;
    // nelhost and the module it runs.
    std::string m_Program = std::string(NELHOST) + " " + NEL_MODULE;
    std::string m_Output;
    std::string m_Errors;
};

} // namespace nelhost::test
