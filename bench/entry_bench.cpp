// Packs UV meshes through the engine's public entry (opcode 1, as the plug-in does) and prints one
// line per case: case, islands, options, wall time of the whole operation and of its first
// result, and quality: placed island area / box area, and the final island scale.
//
// Cases: "square-cut" cuts the unit square into N rectangles, scattered and turned, so the best
// layout fills the box (density 1 minus the margins); "random-concave" makes N star-shaped concave
// islands, "spiky-stars" N stars of long thin spikes, "concave-with-holes" N concave rings and
// "rotated-slivers" N thin rectangles at any angle (bench/uv_cases.h); OBJ files named on the
// command line are packed as they are.
//
// Usage: entry_bench [--case NAME] [--islands N] [--threads T] [--precision P] [--rotation-step R]
//                    [--heuristic-time S] [--margin M] [--seed S] [--grid] [FILE.obj ...]
// --heuristic-time 0 packs once (no heuristic search); S > 0 searches for S seconds. --threads 0
// takes every core. --grid runs the representative grid of bench/README.md instead of one setting.
#include "uv_cases.h"
#include "tests/engine/uv_mesh_fixture.h"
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
            }
            else if (auto* area = dynamic_cast<NelAreaMessageT*>(message))
            {
                if (!self->firstResultSeconds)
                {
                    self->firstResultSeconds = std::chrono::duration<double>(ClockT::now() - self->start).count();
                }
                self->placedArea = area->m_Area;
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
    std::printf("%-22s islands=%-6zu threads=%d precision=%d rotation-step=%d heuristic-time=%d margin=%g seed=%u "
                "result=%d time=%.3fs first-result=%.3fs quality=%.4f scale=%.5f placed=%zu overlapping=%ld outside=%ld",
                name.c_str(), result.islands, threads, settings.precision, settings.rotationStep,
                settings.heuristicTime, static_cast<double>(settings.margin), settings.seed, code, seconds,
                result.firstResultSeconds.value_or(-1.0), result.placedArea, scale, result.solution.size(), overlapping, outside);
    if (bestQuality > 0.0)
    {
        std::printf(" best-quality=%.4f", bestQuality);
    }
    std::printf("\n");
    std::fflush(stdout);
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
                                     {"rotated-slivers", bench::rotatedSlivers}};

void runGenerated(const GeneratedT& generated, int islands, const SettingsT& settings)
{
    std::mt19937 rng(settings.seed);
    MeshT mesh = generated.generate(rng, islands);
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
        else
        {
            std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
            return 2;
        }
    }

    if (grid)
    {
        runGrid(settings, objFiles);
        return 0;
    }
    for (const GeneratedT& generated : kGenerated)
    {
        // Without --case the two original sets run; the others are there to be asked for.
        const bool original = &generated < kGenerated + 2;
        if (onlyCase.empty() ? !original : onlyCase != generated.name)
        {
            continue;
        }
        const bool square = std::strcmp(generated.name, "square-cut") == 0;
        const std::vector<int> counts =
            !islands.empty() ? islands : (square ? std::vector<int>{100, 1000} : std::vector<int>{200, 2000, 20000});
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
