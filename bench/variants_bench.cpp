// Times the part of every new pack request that turns islands into rasters: building the pack
// input for a set of random concave islands rasterises each island in each of its rotation
// variants. Prints one line per case: case, islands, options, wall time.
#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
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

using namespace nelcore;

namespace
{


// Message handler for the operation: it destroys each message it receives, so the benchmark prints
// none of them.
void releaseMessage(void*, NelMessageT* message) { NelMessageT::destroy(message); }

// Benchmark settings with their defaults, each overridden by its flag in parse; threads 0 keeps
// the OpenMP default.
struct OptionsT
{
    int islands = 5000;
    int threads = 0;
    int precision = 500;
    int rotationStep = 90;
    unsigned seed = 1;
};

OptionsT parse(int argc, char** argv)
{
    OptionsT options;
    // Flags are read as name/value pairs. An unknown name is skipped together with its value, and
    // a trailing name without a value is ignored. std::atoi turns a non-numeric value into 0.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const int value = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--islands"))
            options.islands = value;
        else if (!std::strcmp(argv[i], "--threads"))
            options.threads = value;
        else if (!std::strcmp(argv[i], "--precision"))
            options.precision = value;
        else if (!std::strcmp(argv[i], "--rotation-step"))
            options.rotationStep = value;
        else if (!std::strcmp(argv[i], "--seed"))
            options.seed = static_cast<unsigned>(value);
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const OptionsT options = parse(argc, argv);
    NelOperationInputT input;
    input.m_Opcode = OP_PACK;
    input.m_pMessageHandler = &releaseMessage;
    input.m_Precision = options.precision;
    input.m_RotationStep = options.rotationStep;
    // The context is built from input, so the precision and rotation step must be set on input
    // before this line.
    OperationContextT context(input);
    if (options.threads > 0)
    {
        omp_set_num_threads(options.threads);
    }

    // Islands of 0.004 to 0.03 across, as a set of 5,000 UV islands has them.
    std::mt19937 rng(options.seed);
    std::uniform_real_distribution<double> size(0.002, 0.015);
    IslandSetT set(context.params());
    for (int i = 0; i < options.islands; ++i)
    {
        // Each island holds a single star polygon of 8 to 24 corners, with its centre in [0, 1)^2,
        // and its index in the set is i.
        IslandT& island = set.islands().emplace_back();
        island.m_Polygons.polygons().push_back(bench::starIsland(rng, size(rng), 8, 24, 1.0));
        island.m_Metadata.m_IslandIndex = i;
    }
    set.setMovableCount(options.islands);

    std::vector<int> invalid;
    // Only initialize is timed. Building the islands and counting the variants afterwards stay
    // outside the measured span.
    const auto start = std::chrono::steady_clock::now();
    context.packInput().initialize(set, invalid, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::size_t variants = 0;
    std::size_t rows = 0;
    // Counts the variants and raster rows produced for the initial request. Runs with different
    // precision or rotation step can then be compared by the work done, not only by time.
    for (PackIslandT& island : context.packInput().m_Islands)
    {
        for (const IslandVariantT& variant : island.getVariants(context.packInput().m_InitialRequest).m_Variants)
        {
            ++variants;
            rows += variant.m_Raster.rowCount();
        }
    }
    // With threads 0, the printed thread count is omp_get_max_threads(), the count OpenMP would
    // use.
    std::printf("pack-input random-concave islands=%d threads=%d precision=%d rotation-step=%d margin=%g "
                "seed=%u time=%.3fs variants=%zu rows=%zu invalid=%zu\n",
                options.islands, options.threads > 0 ? options.threads : omp_get_max_threads(), options.precision,
                options.rotationStep, static_cast<double>(input.m_Margin), options.seed, seconds, variants, rows,
                invalid.size());
    // Exits with status 1 when initialize reported any invalid island.
    return invalid.empty() ? 0 : 1;
}
