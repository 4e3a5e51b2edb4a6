// Pack tasks and what a packer thread packs with: one packing problem (islands, box, request and
// the best solution so far), the heuristic switches of a pack step, and the random generators of
// threads and policies.
#pragma once

#include "engine/pack/pack_input.h"
#include "engine/pack/pack_solution.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace nelcore
{

class NelParams;
class TaskPackerT;

// Seeds the process-wide engine and every RandomGeneratorT made from now on from one value, so
// that a run can be repeated. Without a call, each generator takes one value from
// std::random_device and the process-wide engine is seeded the same way on first use.
void seedEngineRandomness(std::uint32_t seed);

// A uniform random permutation of order, drawn from the process-wide engine under its mutex (any
// thread may call it).
void shuffleProcessWide(std::vector<int>& order);

// A 32-bit Mersenne twister with one distribution: the uniform distribution on [0, 1), or a
// normal distribution. Not thread-safe: one generator belongs to one thread.
class RandomGeneratorT
{
public:
    // The uniform generator.
    RandomGeneratorT();
    // A normal generator with the given mean and standard deviation.
    RandomGeneratorT(double mean, double standardDeviation);
    // The same, seeded with `seed` whatever the process-wide seeding: its draws are the same in
    // every run.
    RandomGeneratorT(double mean, double standardDeviation, std::uint32_t seed);

    // The next value in [0, 1); uniform generators only.
    double uniform();
    // a + (b - a) * uniform().
    double uniformBetween(double a, double b);
    // a + (b - a) * n, n being the next normal value clamped to [lo, hi]; normal generators only.
    double normalBetween(double a, double b, double lo, double hi);

private:
    std::mt19937 m_Engine;
    std::uniform_real_distribution<double> m_Uniform{0.0, 1.0};
    std::normal_distribution<double> m_Normal;
};

// The heuristic switches a pack step runs with; the policies switch them on for the heuristic
// search and hand a copy to the threads with every assignment.
struct HeuristicOptionsT
{
    explicit HeuristicOptionsT(const NelParams* pParams = nullptr) : m_pParams(pParams) {}

    // With a heuristic search time of 0 or more: shuffling on, a random group weight in packing
    // mode 2, and with the advanced heuristic the exclusion of up to half the variants with
    // probability 0.5. A negative search time changes nothing. Needs the parameters.
    void update();
    // Takes the switches and values of other; the parameters stay.
    void copySwitches(const HeuristicOptionsT& other);

    const NelParams* m_pParams;
    bool m_Shuffle = false;
    bool m_RandomGroupWeight = false;
    bool m_ExcludeVariants = false;
    float m_MaxExcludedFraction = 0.0f;
    float m_ExclusionProbability = 0.0f;
};

// One packing problem: the islands to place into one box, the request they are packed with by
// default, and the best solution found so far.
class PackTaskT
{
public:
    // islands and groups belong to the pack input and outlive the task; groups is given in
    // packing mode 2 only. The total island area is summed from the islands (their areas must be
    // computed).
    PackTaskT(const NelParams& params, int index, const PackRequestT& request, const std::vector<PackIslandT*>& islands,
              const BoxT& box, const std::vector<IslandGroupT>* pGroups);
    // Exists only so that a vector can hold tasks; throws std::runtime_error "Invalid constuctor
    // has been called".
    PackTaskT(const PackTaskT& other);
    PackTaskT& operator=(const PackTaskT&) = delete;

    // Points every island of the task packer at its variants for the request, building them where
    // needed, under the task's mutex (one OpenMP loop with the task packer's thread count).
    // Islands whose variants cannot be built have their island index appended to invalidIds, and
    // the call then throws std::runtime_error "Error during conditions applying", as it does for
    // any other failure. Throws OpCancelledExceptionT when the operation is cancelled meanwhile
    // (the islands not yet started are left as they were). Once every island has its variants,
    // the islands keep only the variants of the requests the task's packers point at.
    void applyConditions(TaskPackerT& packer, const PackRequestT& request, std::vector<int>& invalidIds);
    // The packer points at no variants any more (it is being destroyed).
    void releaseVariants(const TaskPackerT& packer);

    // The largest, over the islands, of the smallest max(width, height) of the island's variant
    // rasters for the task's request; the smallest positive double for a task without islands.
    // Throws InvalidIslandsErrorT when variants cannot be built.
    double largestExtent();

    // The area the rows of the task's islands take for the request (PackIslandT::rasterArea,
    // summed), under the task's mutex. Islands whose variants for the request are not built are
    // measured on an OpenMP team, whose threads are released afterwards, and their rasters are not
    // kept. Rethrows the first failure of an island: InvalidIslandsErrorT, OpCancelledExceptionT
    // when the operation is cancelled meanwhile, or another error.
    double rasterArea(const PackRequestT& request);

    // Fills the task packer's islands and its queue (packing modes other than 2) or its groups
    // (mode 2, from the groups in ascending id).
    void prepareIslands(TaskPackerT& packer) const;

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
    const std::vector<IslandGroupT>* m_pGroups;
    double m_TotalIslandArea;
    PackSolutionT m_BestSolution;
    bool m_Solved = false;
    int m_Assignments = 0;
    int m_FinishedAttempts = 0;

private:
    // Drops the islands' variants of every request no packer holds; under the mutex.
    void dropUnheldVariants();

    // The requests each packer's islands may point at: its current one, and while it changes
    // request, the new one too (a failed change leaves islands pointing at either).
    std::map<const TaskPackerT*, std::vector<PackRequestT>> m_HeldRequests;
    // What the islands that no turn fits into the box point at: nothing to search.
    IslandVariantsT m_NoVariants;
};

} // namespace nelcore
