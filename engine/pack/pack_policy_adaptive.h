// The adaptive-scale policies: the search for the largest island scale at which every island of a
// task fits its box, the verification of each converged task slightly above its failing scale,
// and the heuristic phase that tries scales slightly above the best until time runs out.
#pragma once

#include "engine/pack/pack_policy.h"

#include <limits>

namespace nelcore
{

// The scale search state of one task.
struct PackPolicyAdaptiveScaleDataT
{
    static constexpr double UNKNOWN_FEASIBLE = std::numeric_limits<double>::min();
    static constexpr double UNKNOWN_FAILING = std::numeric_limits<double>::max();

    // Searching, converged (feasible and failing close), verified.
    static constexpr int STATE_SEARCHING = 0;
    static constexpr int STATE_CONVERGED = 1;
    static constexpr int STATE_VERIFIED = 2;

    bool feasibleKnown() const { return m_Feasible != UNKNOWN_FEASIBLE; }
    bool failingKnown() const { return m_Failing != UNKNOWN_FAILING; }

    // The largest scale at which every island was placed.
    double m_Feasible = UNKNOWN_FEASIBLE;
    // The smallest scale above the feasible one at which some island did not fit.
    double m_Failing = UNKNOWN_FAILING;
    int m_State = STATE_SEARCHING;
    int m_VerifyFailures = 0;
    double m_VerifyScale = 0.0;
    // Where the search starts: the largest scale at which the task's islands could fit.
    double m_Start = 0.0;
    PackSolutionT m_Best;  // the solution at the feasible scale
};

class PackPolicyAdaptiveScaleGenericT : public PackPolicyStdT
{
public:
    PackPolicyInputDataT<PackPolicyAdaptiveScaleDataT>& data() { return m_Data; }

protected:
    // The first of a chain: per-task data at its defaults, heuristic switches off.
    explicit PackPolicyAdaptiveScaleGenericT(PackRunT& run);
    // A successor takes over the predecessor's per-task data; heuristic switches as given.
    PackPolicyAdaptiveScaleGenericT(PackPolicyAdaptiveScaleGenericT& predecessor, bool heuristic);

    // A fit at the thread's scale: it becomes the feasible scale, its solution the task's best in
    // the data, and a failing scale no longer above it is forgotten.
    void updateData(PackPolicyAdaptiveScaleDataT& data, PackerThreadT& thread);
    PackPolicyAdaptiveScaleDataT& dataOf(const PackTaskT& task);
    // True when some task is in the state.
    bool anyTaskIn(int state) const;
    // The first pending task in the state, moved to the back of the pending list; null if none.
    PackTaskT* takePendingTaskIn(int state);

    PackPolicyInputDataT<PackPolicyAdaptiveScaleDataT> m_Data;
};

class PackPolicyAdaptiveScaleVerifierT;

// Bisects, per task, between the largest scale that fitted and the smallest that did not, until
// the island area between the two is below 0.01.
class PackPolicyAdaptiveScaleT : public PackPolicyAdaptiveScaleGenericT
{
public:
    // Reports iterations and accepts other results. Estimates the start scale from the first
    // task's largest island extent and the free area of the box (the tiles in mode 1, less the
    // static islands with "Pack To Others") and gives every thread the first task's request at
    // about that scale. Throws what the variant building and the area measurement throw.
    explicit PackPolicyAdaptiveScaleT(PackRunT& run);
    // Resumes the search after a verification that fitted.
    explicit PackPolicyAdaptiveScaleT(PackPolicyAdaptiveScaleVerifierT& verifier);

    // Narrows the task's bracket with the result; a status other than 0 and 2 throws
    // std::runtime_error "Packing failed in a packer thread".
    void handleThread(PackerThreadT& thread, PackTaskT* finishedTask) override;
    // Gives the idle threads the next scales while some task searches; else hands over to the
    // verifier. A scale below 0.001 throws PackFailedExceptionT (2).
    void endRound() override;

private:
    void nextScale(PackerThreadT& thread);

    RandomGeneratorT m_Generator;
};

// Re-tries each converged task at a scale whose island area is 0.05 above the failing scale's;
// two failures there verify the task, a fit resumes the search.
class PackPolicyAdaptiveScaleVerifierT : public PackPolicyAdaptiveScaleGenericT
{
public:
    explicit PackPolicyAdaptiveScaleVerifierT(PackPolicyAdaptiveScaleT& search);

    // A status other than 0 and 2 throws std::runtime_error "Packing failed in a packer thread".
    void handleThread(PackerThreadT& thread, PackTaskT* finishedTask) override;
    // Hands out verifications while a task is converged; then back to the search when a task
    // searches again, else finishes (no heuristic search, or out of time) or hands over to the
    // heuristic phase.
    void endRound() override;

private:
    void nextTask(PackerThreadT& thread);
};

// Tries scales slightly above each task's best until the time limit or the maximum wait.
class PackPolicyAdaptiveScaleHeuristicT : public PackPolicyAdaptiveScaleGenericT
{
public:
    explicit PackPolicyAdaptiveScaleHeuristicT(PackPolicyAdaptiveScaleVerifierT& verifier);

    // A fit above the task's best becomes its result; a status other than 0 and 2 throws
    // std::runtime_error "Packing failed in a packer thread".
    void handleThread(PackerThreadT& thread, PackTaskT* finishedTask) override;
};

} // namespace nelcore
