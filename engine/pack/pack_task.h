// Pack tasks, the heuristic switches a packer thread packs with, and the random generator of
// threads and policies.
#pragma once

#include "engine/pack/pack_input.h"
#include "engine/pack/pack_solution.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <random>
#include <vector>

namespace nelcore
{

class NelParams;

// One packing problem: islands, the box they go into, the request they are packed with by default
// and the best solution found so far. Policies keep their per-task data by m_Index.
class PackTaskT
{
public:
    // islands is a list owned by the pack input (its island order, or one group's list); groups
    // is the pack input's group vector in packing mode 2, else null. Both outlive the task.
    PackTaskT(const NelParams& params, int index, const PackRequestT& request, const std::vector<PackIslandT*>& islands,
              const BoxT& box, std::vector<IslandGroupT>* groups);
    PackTaskT(const PackTaskT&) = delete;
    PackTaskT& operator=(const PackTaskT&) = delete;

    // The largest, over the islands, of the smallest max(width, height) among the island's
    // rotation variant rasters for the task's request; the smallest positive double for a task
    // without islands. Builds variants on first use, under the task's mutex; throws what
    // PackIslandT::getVariants throws.
    double largestExtent();

    const NelParams* m_pParams;
    int m_Index;
    boost::mutex m_Mutex;
    PackRequestT m_Request;
    const std::vector<PackIslandT*>* m_pIslandList;
    int m_IslandCount;
    std::vector<PackIslandT*> m_Islands;
    BoxT m_Box;
    double m_Width;
    double m_Height;
    std::vector<IslandGroupT>* m_pGroups;
    double m_TotalIslandArea;  // at scale 1, not grown
    PackSolutionT m_BestSolution;
    bool m_Solved = false;
    int m_Assignments = 0;
    int m_FinishedAttempts = 0;
};

// The random perturbations a packer thread applies to its pack steps during a heuristic search.
struct HeuristicOptionsT
{
    explicit HeuristicOptionsT(const NelParams& params) : m_pParams(&params) {}

    // Switches the perturbations on when the run searches heuristically: shuffling; a random
    // group weight in packing mode 2; with the advanced heuristic, excluding up to half of an
    // island's rotation variants, each with probability one half. Without the search (a search
    // time below 0) nothing changes.
    void update();

    // Copies the switches and the two values, not the parameters.
    void copySwitches(const HeuristicOptionsT& other);

    const NelParams* m_pParams;
    bool m_Shuffle = false;
    bool m_RandomGroupWeight = false;
    bool m_ExcludeVariants = false;
    float m_MaxExcludedFraction = 0.0f;
    float m_ExclusionProbability = 0.0f;
};

// A 32-bit Mersenne twister with a uniform distribution on [0, 1) and a normal one.
class RandomGeneratorT
{
public:
    // Seeded with one value from the system's non-deterministic source.
    RandomGeneratorT(double mean = 0.5, double deviation = 0.2);
    RandomGeneratorT(std::uint32_t seed, double mean, double deviation);

    // The next value in [0, 1).
    double uniform();
    // a + (b - a) * uniform().
    double uniformBetween(double a, double b);
    // a + (b - a) * n, n the next normal value clamped to [lo, hi].
    double normalBetween(double a, double b, double lo, double hi);

private:
    std::mt19937 m_Engine;
    std::uniform_real_distribution<double> m_Uniform{0.0, 1.0};
    std::normal_distribution<double> m_Normal;
};

} // namespace nelcore
