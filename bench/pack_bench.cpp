// Packs generated island sets through the task packer on the CPU device and prints one line per
// case: case, islands, options, wall time (pack input, first pack step, steps of the heuristic
// search) and quality (placed island area / box area, final scale).
//
// Cases: "square-cut" cuts the unit square into N rectangles, so a perfect layout fills the box;
// "random-concave" makes N star-shaped concave islands; "small-islands" makes N tiny triangles and
// quads. Flags: --islands N (default: 100, 1000 and 10000), --case NAME, --threads, --precision,
// --rotation-step, --heuristic-time SECONDS (-1: one step), --margin, --seed.
#include "engine/devices/device_desc.h"
#include "engine/islands/island_set.h"
#include "engine/params/nel_params.h"
#include "engine/operation/operation_context.h"
#include "engine/pack/task_packer.h"
#include "engine/pack/task_packer_host.h"
#include "square_cut.h"
#include "star_island.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace nelcore;

namespace
{


// Handed to the operation as its message handler: each message is destroyed as it arrives and none
// is read, so the benchmark keeps nothing of the engine's reports.
void releaseMessage(void*, NelMessageT* message) { NelMessageT::destroy(message); }

PolygonT rectangle(double x0, double y0, double x1, double y1)
{
    PolygonT polygon;
    // The ring runs up the left side, across the top and down the right, and repeats its first
    // corner so that it is closed.
    polygon.outer() = RingT{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
    return polygon;
}

// The unit square cut by random guillotine cuts into n rectangles, scattered and turned so the
// packer has to find the layout again.
std::vector<PolygonT> squareCut(std::mt19937& rng, int n)
{
    const std::vector<bench::SquarePieceT> pieces = bench::cutUnitSquare(rng, n);
    std::vector<PolygonT> polygons;
    // Each piece's lower-left corner lands anywhere in [0, 3) on both axes, so pieces may overlap
    // before packing.
    std::uniform_real_distribution<double> shift(0.0, 3.0);
    std::uniform_int_distribution<int> quarter(0, 1);
    for (const bench::SquarePieceT& p : pieces)
    {
        const double w = p.x1 - p.x0;
        const double h = p.y1 - p.y0;
        const double x = shift(rng);
        const double y = shift(rng);
        // A draw of 1 keeps the piece as cut; 0 swaps width and height, a quarter turn. For
        // example, a 0.2 by 0.5 piece shifted to (1.1, 2.4) becomes rectangle(1.1, 2.4, 1.6, 2.6)
        // on a 0.
        polygons.push_back(quarter(rng) ? rectangle(x, y, x + w, y + h) : rectangle(x, y, x + h, y + w));
    }
    return polygons;
}

// Island sizes for n islands of about half the unit square in total.
double typicalSize(int n) { return std::sqrt(0.5 / n); }

std::vector<PolygonT> randomConcave(std::mt19937& rng, int n)
{
    std::vector<PolygonT> polygons;
    // Each island's size is typicalSize(n) times 0.75 times a factor from 0.5 to 1.5. For n = 100
    // that is about 0.027 to 0.080. The other starIsland arguments are the same for every island.
    std::uniform_real_distribution<double> size(0.5, 1.5);
    for (int i = 0; i < n; ++i)
        polygons.push_back(bench::starIsland(rng, size(rng) * typicalSize(n) * 0.75, 8, 24, 3.0));
    return polygons;
}

std::vector<PolygonT> smallIslands(std::mt19937& rng, int n)
{
    std::vector<PolygonT> polygons;
    // Each island's size is typicalSize(n) times 0.5 times a factor from 0.2 to 1.0. This is
    // smaller than in randomConcave.
    std::uniform_real_distribution<double> size(0.2, 1.0);
    for (int i = 0; i < n; ++i)
        polygons.push_back(bench::starIsland(rng, size(rng) * typicalSize(n) * 0.5, 3, 4, 3.0));
    return polygons;
}

struct OptionsT
{
    // The default runs every case at three island counts; --islands replaces the list with one
    // count.
    std::vector<int> islands{100, 1000, 10000};
    std::string onlyCase;
    // 0 is passed on to the operation input as it is; runCase reads the count the context settled
    // on.
    int threads = 0;
    int precision = 500;
    int rotationStep = 90;
    // -1 runs the first pack step only; 0 or more also runs a search for that many whole seconds.
    int heuristicTime = -1;
    float margin = 0.002f;
    unsigned seed = 1;
};

OptionsT parse(int argc, char** argv)
{
    OptionsT options;
    // Flags are read in pairs, so a last flag with no value after it is ignored. A value atoi
    // cannot read counts as 0.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const char* flag = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(flag, "--islands"))
            options.islands = {std::atoi(value)};
        else if (!std::strcmp(flag, "--case"))
            options.onlyCase = value;
        else if (!std::strcmp(flag, "--threads"))
            options.threads = std::atoi(value);
        else if (!std::strcmp(flag, "--precision"))
            options.precision = std::atoi(value);
        else if (!std::strcmp(flag, "--rotation-step"))
            options.rotationStep = std::atoi(value);
        else if (!std::strcmp(flag, "--heuristic-time"))
            options.heuristicTime = std::atoi(value);
        else if (!std::strcmp(flag, "--margin"))
            options.margin = static_cast<float>(std::atof(value));
        else if (!std::strcmp(flag, "--seed"))
            options.seed = static_cast<unsigned>(std::atoi(value));
        else
        {
            std::fprintf(stderr, "unknown flag %s\n", flag);
            std::exit(2);
        }
    }
    return options;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Used area of the layout in target units: what the quality of a heuristic step is judged by.
double quality(const PackSolutionT& solution, const BoxT& box) { return solution.m_PlacedArea / (box.width() * box.height()); }

int runCase(const char* name, std::vector<PolygonT> (*generate)(std::mt19937&, int), int n, const OptionsT& options)
{
    NelOperationInputT input;
    input.m_Opcode = OP_PACK;
    input.m_pMessageHandler = &releaseMessage;
    input.m_Precision = options.precision;
    input.m_RotationStep = options.rotationStep;
    input.m_HeuristicSearchTime = options.heuristicTime;
    input.m_Margin = options.margin;
    input.m_ThreadCount = options.threads;
    OperationContextT context(input);
    // The context's settings, not the option, give the thread count used by OpenMP and printed.
    const int threads = static_cast<int>(context.settings().m_ThreadCount);
    omp_set_num_threads(threads);
    // The engine's draws and the generator below take the same seed, so a case repeats from run to
    // run.
    seedEngineRandomness(options.seed);

    std::mt19937 rng(options.seed);
    IslandSetT set(context.params());
    int index = 0;
    for (PolygonT& polygon : generate(rng, n))
    {
        IslandT& island = set.islands().emplace_back();
        island.m_Polygons.polygons().push_back(std::move(polygon));
        island.m_Metadata.m_IslandIndex = index++;
    }
    set.setMovableCount(n);

    const auto inputStart = std::chrono::steady_clock::now();
    std::vector<int> invalid;
    PackInputT& packInput = context.packInput();
    // Only this step is timed as input; islands it rejects end up in invalid, and their count
    // fails the case.
    packInput.initialize(set, invalid, true);
    const double inputSeconds = secondsSince(inputStart);
    if (!invalid.empty())
    {
        std::printf("%s islands=%d: %zu invalid islands\n", name, n, invalid.size());
        return 1;
    }

    const NelParams& params = context.params();
    DeviceDescCpuT cpu;
    TaskPackerHostT host(context, cpu);
    PackTaskT task(params, 0, packInput.m_InitialRequest, packInput.m_IslandOrder, params.m_PackingBox, nullptr);
    TaskPackerT packer(host, task);

    PackSolutionT best;
    const auto stepStart = std::chrono::steady_clock::now();
    // The first step is timed on its own and is the result when no search runs.
    packer.packStep(task.m_Request, best);
    const double firstStepSeconds = secondsSince(stepStart);

    int steps = 1;
    if (options.heuristicTime >= 0)
    {
        // With a search time of 0 this update still runs, but the loop below ends at once, leaving
        // steps at 1.
        host.m_HeuristicOptions.update();
        const auto searchStart = std::chrono::steady_clock::now();
        // The time is checked only between steps, so the last step may end past the limit. For
        // example, with --heuristic-time 2 and 0.7 s steps, three steps run and the search ends
        // near 2.1 s.
        while (secondsSince(searchStart) < options.heuristicTime)
        {
            PackSolutionT attempt;
            packer.packStep(task.m_Request, attempt);
            ++steps;
            // An attempt replaces the best only when the best is worse, so a tie keeps the earlier
            // layout.
            if (best.isWorseThan(attempt))
            {
                best = std::move(attempt);
            }
        }
    }
    // Measured from the first step's start: input time is not included, but the first step is.
    const double totalSeconds = secondsSince(stepStart);

    std::printf("%-15s islands=%-6d threads=%d precision=%d rotation-step=%d margin=%g heuristic-time=%d seed=%u "
                "input=%.3fs step=%.3fs steps=%d total=%.3fs quality=%.4f scale=%.5f status=%d\n",
                name, n, threads, options.precision, options.rotationStep, static_cast<double>(options.margin),
                options.heuristicTime, options.seed, inputSeconds, firstStepSeconds, steps, totalSeconds,
                quality(best, params.m_PackingBox), best.m_Scale / best.m_Divisor, best.m_Status);
    std::fflush(stdout);
    // Any nonzero solution status counts as one failure for main to add up.
    return best.m_Status == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const OptionsT options = parse(argc, argv);
    struct CaseT
    {
        const char* m_Name;
        std::vector<PolygonT> (*m_Generate)(std::mt19937&, int);
    };
    const CaseT cases[] = {{"square-cut", squareCut}, {"random-concave", randomConcave}, {"small-islands", smallIslands}};
    int failures = 0;
    for (const CaseT& c : cases)
    {
        // With --case set, only the case of that exact name runs, at every island count.
        if (!options.onlyCase.empty() && options.onlyCase != c.m_Name)
            continue;
        for (const int n : options.islands)
            failures += runCase(c.m_Name, c.m_Generate, n, options);
    }
    // The exit code is 1 if any case failed, whether from invalid islands or a nonzero status.
    return failures == 0 ? 0 : 1;
}
