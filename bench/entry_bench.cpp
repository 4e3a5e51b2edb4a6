// Packs UV meshes through the engine's public entry (opcode 1, as the plug-in does) and prints one
// line per case: case, islands, options, wall time of the whole operation and of its first
// result, and quality: placed island area / box area, and the final island scale.
//
// Cases: "square-cut" cuts the unit square into N rectangles, scattered and turned, so the best
// layout fills the box (density 1 minus the margins); "random-concave" makes N star-shaped concave
// islands, "spiky-stars" N stars of long thin spikes, "concave-with-holes" N concave rings and
// "rotated-slivers" N thin rectangles at any angle (bench/uv_cases.h); "log-normal-stars" N stars
// of 5 to 11 points with log-normal sizes scaled to a total area (--area, 16 by default);
// "single-triangles" N one-triangle islands; "small-quads" N equal squares. OBJ files named on the
// command line are packed as they are.
//
// Usage: entry_bench [--case NAME] [--islands N] [--threads T] [--precision P] [--rotation-step R]
//                    [--heuristic-time S] [--margin M] [--pixel-margin PX] [--texture-size T]
//                    [--pixel-margin-method 0|1]
//                    [--area A] [--seed S] [--layout FILE] [--grid] [FILE.obj ...]
//        entry_bench --case NAME --islands N --write-set FILE
//        entry_bench --measure FILE
// --heuristic-time 0 packs once (no heuristic search); S > 0 searches for S seconds. --threads 0
// takes every core. --grid runs the representative grid of bench/README.md instead of one setting.
// --layout writes the packed layout (bench/layout_measure.h) and adds its coverage of the unit
// square and smallest gap between islands to the line; --write-set writes the generated set in
// that form instead of packing it, and --measure measures a layout file of another packer.
#include "layout_measure.h"
#include "star_island.h"
#include "uv_cases.h"
#include "tests/engine/operation/uv_mesh_fixture.h"
#include "tests/tools/obj_uv_mesh.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>
#include <nelcore/uv_data.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace nelcore;

namespace
{

using ClockT = std::chrono::steady_clock;

struct SettingsT
{
    int threads = 0;
    int precision = 500;
    int rotationStep = 90;
    int heuristicTime = 0;
    float margin = 0.002f;
    unsigned seed = 1;
    float pixelMargin = 0.0f;  // above 0: pixel-margin runs at textureSize
    int textureSize = 1024;
    int pixelMarginMethod = 0; // 0 adjustment within a time limit, 1 iterative
    std::string layoutPath;    // where to write the packed layout; measured when given
};

using MeshT = bench::CaseMeshT;

// What the operation reported, gathered on the engine's message thread.
struct ResultT
{
    std::mutex mutex;
    ClockT::time_point start;
    std::optional<double> firstResultSeconds;
    // The area of the placed islands in the box (overlapping parts of an island counted once), as
    // the pack run reports it for its best result.
    double placedArea = 0.0;
    std::size_t islands = 0;
    std::vector<std::vector<int>> islandFaces;
    std::uint64_t packSteps = 0;  // over every packer thread
    std::uint64_t packMilliseconds = 0;
    std::vector<NelIslandPackSolutionT> solution;
    std::vector<int> flags;

    static void handle(void* data, NelMessageT* message)
    {
        auto* self = static_cast<ResultT*>(data);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (auto* islands = dynamic_cast<NelIslandsMessageT*>(message))
            {
                self->islands = islands->m_Islands.size();
                self->islandFaces.clear();
                for (const ArrayT<int>& faces : islands->m_Islands)
                {
                    self->islandFaces.emplace_back(faces.begin(), faces.end());
                }
            }
            else if (auto* area = dynamic_cast<NelAreaMessageT*>(message))
            {
                if (!self->firstResultSeconds)
                {
                    self->firstResultSeconds = std::chrono::duration<double>(ClockT::now() - self->start).count();
                }
                self->placedArea = area->m_Area;
            }
            else if (auto* benchmark = dynamic_cast<NelBenchmarkMessageT*>(message))
            {
                self->packSteps += benchmark->m_TotalPackCount;
                self->packMilliseconds += benchmark->m_TotalTime;
            }
            else if (auto* solution = dynamic_cast<NelPackSolutionMessageT*>(message))
            {
                self->solution.assign(solution->m_IslandSolutions.begin(), solution->m_IslandSolutions.end());
            }
            else if (auto* flags = dynamic_cast<NelIslandFlagsMessageT*>(message))
            {
                self->flags.assign(flags->m_IslandFlags.begin(), flags->m_IslandFlags.end());
            }
        }
        NelMessageT::destroy(message);
    }
};

// Smallest gaps beyond this are not looked for: 20 pixels at 1024.
constexpr double kGapCap = 20.0 / 1024.0;

// The islands' faces as the solution places them: scaled, turned about the pivot, moved, divided
// and moved again.
bench::LayoutT packedLayout(const UvDataT& uv, const std::vector<std::vector<int>>& islandFaces,
                            const std::vector<NelIslandPackSolutionT>& solution)
{
    bench::LayoutT layout;
    for (const NelIslandPackSolutionT& s : solution)
    {
        if (s.m_IslandIndex < 0 || static_cast<std::size_t>(s.m_IslandIndex) >= islandFaces.size())
        {
            continue;
        }
        const double c = std::cos(s.m_Angle);
        const double n = std::sin(s.m_Angle);
        std::vector<RingT>& faces = layout.islands.emplace_back();
        for (int f : islandFaces[static_cast<std::size_t>(s.m_IslandIndex)])
        {
            const UvFaceT& face = uv.m_pFaceArray[f];
            RingT ring;
            for (int v : face.m_VertIndices)
            {
                const UvVertT& vert = uv.m_pVertArray[v];
                const double x = vert.m_UvCoords[0] * s.m_Scale - s.m_Pivot[0];
                const double y = vert.m_UvCoords[1] * s.m_Scale - s.m_Pivot[1];
                const double rx = c * x - n * y + s.m_Pivot[0] + s.m_Offset[0];
                const double ry = n * x + c * y + s.m_Pivot[1] + s.m_Offset[1];
                ring.push_back(PointT(rx / s.m_Divisor + s.m_PostOffset[0], ry / s.m_Divisor + s.m_PostOffset[1]));
            }
            ring.push_back(ring.front());
            faces.push_back(std::move(ring));
        }
    }
    return layout;
}

// The generated set as a layout before packing: faces that share a vertex form one island.
bench::LayoutT generatedLayout(const MeshT& mesh)
{
    std::vector<int> parent(mesh.verts.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
    {
        parent[i] = static_cast<int>(i);
    }
    auto root = [&](int v) {
        while (parent[static_cast<std::size_t>(v)] != v)
        {
            v = parent[static_cast<std::size_t>(v)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(v)])];
        }
        return v;
    };
    for (const UvFaceT& face : mesh.faces)
    {
        for (int v : face.m_VertIndices)
        {
            parent[static_cast<std::size_t>(root(v))] = root(face.m_VertIndices[0]);
        }
    }
    bench::LayoutT layout;
    std::vector<int> islandOfRoot(mesh.verts.size(), -1);
    for (const UvFaceT& face : mesh.faces)
    {
        int& island = islandOfRoot[static_cast<std::size_t>(root(face.m_VertIndices[0]))];
        if (island < 0)
        {
            island = static_cast<int>(layout.islands.size());
            layout.islands.emplace_back();
        }
        RingT ring;
        for (int v : face.m_VertIndices)
        {
            const UvVertT& vert = mesh.verts[static_cast<std::size_t>(v)];
            ring.push_back(PointT(vert.m_UvCoords[0], vert.m_UvCoords[1]));
        }
        ring.push_back(ring.front());
        layout.islands[static_cast<std::size_t>(island)].push_back(std::move(ring));
    }
    return layout;
}

void runCase(const std::string& name, const UvDataT& uv, const SettingsT& settings, double bestQuality)
{
    ResultT result;
    NelOperationInputT input;
    input.m_Opcode = OP_PACK;
    input.m_pDeviceId = "cpu";
    input.m_pMessageHandler = &ResultT::handle;
    input.m_pMessageHandlerData = &result;
    input.m_UvData = uv;
    input.m_ThreadCount = settings.threads;
    input.m_Precision = settings.precision;
    input.m_RotationStep = settings.rotationStep;
    input.m_HeuristicSearchTime = settings.heuristicTime > 0 ? settings.heuristicTime : -1;
    input.m_Margin = settings.margin;
    input.m_PixelMargin = settings.pixelMargin;
    input.m_PixelMarginTextureSize = settings.textureSize;
    input.m_PixelMarginMethod = settings.pixelMarginMethod;
    input.m_RenderResult = false;

    result.start = ClockT::now();
    int code = GENERAL_ERROR;
    {
        NelOperationT operation(input);
        code = operation.entry();
    }
    const double seconds = std::chrono::duration<double>(ClockT::now() - result.start).count();

    // The packing box is the unit square: quality is the placed area itself.
    double scale = 0.0;
    for (const NelIslandPackSolutionT& placement : result.solution)
    {
        scale = std::max(scale, static_cast<double>(placement.m_Scale) / placement.m_Divisor);
    }
    const long overlapping = std::count_if(result.flags.begin(), result.flags.end(),
                                           [](int f) { return (f & ISLAND_FLAG_OVERLAPPING) != 0; });
    const long outside = std::count_if(result.flags.begin(), result.flags.end(),
                                       [](int f) { return (f & ISLAND_FLAG_OUTSIDE_TARGET_BOX) != 0; });
    const int threads = settings.threads > 0 ? settings.threads : static_cast<int>(std::thread::hardware_concurrency());
    if (settings.pixelMargin > 0.0f)
    {
        std::printf("pixel-margin=%g texture-size=%d pixel-margin-method=%d ", static_cast<double>(settings.pixelMargin),
                    settings.textureSize, settings.pixelMarginMethod);
    }
    std::printf("%-22s islands=%-6zu threads=%d precision=%d rotation-step=%d heuristic-time=%d margin=%g seed=%u "
                "result=%d time=%.3fs first-result=%.3fs quality=%.4f scale=%.5f placed=%zu overlapping=%ld outside=%ld",
                name.c_str(), result.islands, threads, settings.precision, settings.rotationStep,
                settings.heuristicTime, static_cast<double>(settings.margin), settings.seed, code, seconds,
                result.firstResultSeconds.value_or(-1.0), result.placedArea, scale, result.solution.size(), overlapping, outside);
    std::printf(" pack-steps=%llu step-ms=%llu", static_cast<unsigned long long>(result.packSteps),
                static_cast<unsigned long long>(result.packMilliseconds));
    if (bestQuality > 0.0)
    {
        std::printf(" best-quality=%.4f", bestQuality);
    }
    if (!settings.layoutPath.empty())
    {
        const bench::LayoutT layout = packedLayout(uv, result.islandFaces, result.solution);
        const bench::LayoutMeasureT measure = bench::measureLayout(layout, kGapCap);
        std::printf(" coverage=%.4f outside=%.6f smallest-gap=%.6f", measure.coverage, measure.outside,
                    measure.smallestGap);
        bench::writeLayout(layout, settings.layoutPath);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Total island area the log-normal stars are scaled to (--area).
double gStarArea = 16.0;

// The shared log-normal stars at the total area asked for (--area).
MeshT logNormalStars(std::mt19937& rng, int n) { return bench::logNormalStars(rng, n, gStarArea); }

// n single-triangle islands of random shape, each about 1 / n of the unit square in area,
// scattered over [0, 3]^2: the island building and the pack of very many tiny pieces.
MeshT singleTriangles(std::mt19937& rng, int n)
{
    MeshT mesh;
    std::uniform_real_distribution<double> position(0.0, 3.0);
    std::uniform_real_distribution<double> corner(0.3, 1.0);
    const double size = std::sqrt(2.0 / n);
    for (int i = 0; i < n; ++i)
    {
        const double x = position(rng);
        const double y = position(rng);
        mesh.addFace({mesh.vertex(x, y), mesh.vertex(x + corner(rng) * size, y + 0.2 * corner(rng) * size),
                      mesh.vertex(x + 0.3 * corner(rng) * size, y + corner(rng) * size)});
    }
    return mesh;
}

// n equal squares, each one quad island, scattered over [0, 3]^2.
MeshT smallQuads(std::mt19937& rng, int n)
{
    MeshT mesh;
    std::uniform_real_distribution<double> position(0.0, 3.0);
    const double side = 0.5 / std::sqrt(static_cast<double>(n));
    for (int i = 0; i < n; ++i)
    {
        const double x = position(rng);
        const double y = position(rng);
        mesh.addFace({mesh.vertex(x, y), mesh.vertex(x + side, y), mesh.vertex(x + side, y + side),
                      mesh.vertex(x, y + side)});
    }
    return mesh;
}

struct GeneratedT
{
    const char* name;
    MeshT (*generate)(std::mt19937&, int);
};
constexpr GeneratedT kGenerated[] = {{"square-cut", bench::squareCut},
                                     {"random-concave", bench::randomConcave},
                                     {"spiky-stars", bench::spikyStars},
                                     {"concave-with-holes", bench::concaveWithHoles},
                                     {"rotated-slivers", bench::rotatedSlivers},
                                     {"log-normal-stars", logNormalStars},
                                     {"single-triangles", singleTriangles},
                                     {"small-quads", smallQuads}};

// Where --write-set writes the generated set instead of packing it.
std::string gSetPath;

void runGenerated(const GeneratedT& generated, int islands, const SettingsT& settings)
{
    std::mt19937 rng(settings.seed);
    MeshT mesh = generated.generate(rng, islands);
    if (!gSetPath.empty())
    {
        bench::writeLayout(generatedLayout(mesh), gSetPath);
        return;
    }
    runCase(generated.name, mesh.data(), settings, mesh.bestQuality(settings.margin));
}

void runObj(const std::string& path, const SettingsT& settings)
{
    testing::UvMeshFixture mesh;
    std::size_t skipped = 0;
    std::string error;
    if (!tools::loadObjUvMesh(path, mesh, skipped, error) || mesh.faces.empty())
    {
        std::printf("%s: no UV faces to pack %s\n", path.c_str(), error.c_str());
        return;
    }
    const std::size_t slash = path.find_last_of('/');
    runCase(slash == std::string::npos ? path : path.substr(slash + 1), mesh.data(), settings, -1.0);
}

// One setting changed at a time from the base (rotation step 90, precision 500, no heuristic
// search, every thread), and the heavy combinations only on the cases where they tell something.
void runGrid(const SettingsT& base, const std::vector<std::string>& objFiles)
{
    struct RowT
    {
        int generated; // index into kGenerated, -1: the OBJ files
        int islands;
        std::vector<SettingsT> settings;
    };
    auto with = [&](auto change) {
        SettingsT s = base;
        change(s);
        return s;
    };
    const SettingsT plain = base;
    const SettingsT rotation0 = with([](SettingsT& s) { s.rotationStep = 0; });
    const SettingsT rotation15 = with([](SettingsT& s) { s.rotationStep = 15; });
    const SettingsT precision200 = with([](SettingsT& s) { s.precision = 200; });
    const SettingsT precision1000 = with([](SettingsT& s) { s.precision = 1000; });
    const SettingsT oneThread = with([](SettingsT& s) { s.threads = 1; });
    const SettingsT fourThreads = with([](SettingsT& s) { s.threads = 4; });
    const SettingsT heuristic5 = with([](SettingsT& s) { s.heuristicTime = 5; });
    const SettingsT heuristic15 = with([](SettingsT& s) { s.heuristicTime = 15; });
    const SettingsT heavy = with([](SettingsT& s) {
        s.precision = 1000;
        s.heuristicTime = 15;
    });
    const std::vector<SettingsT> all = {plain,    rotation0,   rotation15, precision200, precision1000,
                                        oneThread, fourThreads, heuristic5, heuristic15};
    const std::vector<RowT> rows = {
        {0, 100, all},
        {0, 1000, all},
        {1, 200, all},
        {1, 2000, all},
        {1, 20000, {plain, precision200, oneThread, heavy}},
        {-1, 0, {plain, rotation15, heuristic5}},
    };
    for (const RowT& row : rows)
    {
        for (const SettingsT& settings : row.settings)
        {
            if (row.generated >= 0)
            {
                runGenerated(kGenerated[row.generated], row.islands, settings);
            }
            else
            {
                for (const std::string& path : objFiles)
                {
                    runObj(path, settings);
                }
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    SettingsT settings;
    std::string onlyCase;
    std::vector<int> islands;
    std::vector<std::string> objFiles;
    bool grid = false;
    std::string measurePath;
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        if (flag == "--grid")
            grid = true;
        else if (flag.rfind("--", 0) != 0)
            objFiles.push_back(flag);
        else if (!hasValue)
        {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return 2;
        }
        else if (flag == "--case")
            onlyCase = argv[++i];
        else if (flag == "--islands")
            islands.push_back(std::atoi(argv[++i]));
        else if (flag == "--threads")
            settings.threads = std::atoi(argv[++i]);
        else if (flag == "--precision")
            settings.precision = std::atoi(argv[++i]);
        else if (flag == "--rotation-step")
            settings.rotationStep = std::atoi(argv[++i]);
        else if (flag == "--heuristic-time")
            settings.heuristicTime = std::atoi(argv[++i]);
        else if (flag == "--margin")
            settings.margin = static_cast<float>(std::atof(argv[++i]));
        else if (flag == "--seed")
            settings.seed = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (flag == "--area")
            gStarArea = std::atof(argv[++i]);
        else if (flag == "--pixel-margin")
            settings.pixelMargin = static_cast<float>(std::atof(argv[++i]));
        else if (flag == "--texture-size")
            settings.textureSize = std::atoi(argv[++i]);
        else if (flag == "--pixel-margin-method")
            settings.pixelMarginMethod = std::atoi(argv[++i]);
        else if (flag == "--layout")
            settings.layoutPath = argv[++i];
        else if (flag == "--write-set")
            gSetPath = argv[++i];
        else if (flag == "--measure")
            measurePath = argv[++i];
        else
        {
            std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
            return 2;
        }
    }

    if (!measurePath.empty())
    {
        bench::LayoutT layout;
        if (!bench::readLayout(measurePath, layout))
        {
            std::fprintf(stderr, "cannot read the layout %s\n", measurePath.c_str());
            return 1;
        }
        const bench::LayoutMeasureT measure = bench::measureLayout(layout, kGapCap);
        std::printf("%s islands=%zu coverage=%.4f outside=%.6f smallest-gap=%.6f\n", measurePath.c_str(),
                    layout.islands.size(), measure.coverage, measure.outside, measure.smallestGap);
        return 0;
    }
    if (grid)
    {
        runGrid(settings, objFiles);
        return 0;
    }
    for (const GeneratedT& generated : kGenerated)
    {
        const bool byDefault = std::strcmp(generated.name, "square-cut") == 0 ||
                               std::strcmp(generated.name, "random-concave") == 0;
        if (onlyCase.empty() ? !byDefault : onlyCase != generated.name)
        {
            continue;
        }
        const bool square = std::strcmp(generated.name, "square-cut") == 0;
        const std::vector<int> counts =
            !islands.empty() ? islands
                             : (square ? std::vector<int>{100, 1000}
                                       : byDefault ? std::vector<int>{200, 2000, 20000} : std::vector<int>{2000});
        for (int count : counts)
        {
            runGenerated(generated, count, settings);
        }
    }
    for (const std::string& path : objFiles)
    {
        runObj(path, settings);
    }
    return 0;
}
