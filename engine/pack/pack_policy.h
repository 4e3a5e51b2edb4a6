// Pack policies decide what the packer threads of a run do: which task and request an idle thread
// gets next, what a finished pack step means for the search, when the search is finished (the
// policy cancels the operation), which progress phase is reported, and which policy comes next
// (the policy throws ChangePolicyExceptionT with its successor).
#pragma once

#include "engine/pack/pack_task.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace nelcore
{

class NelParams;
class PackRunT;
class PackerThreadT;

// The seed of the policies' own draws (margins, scales): a search that fits its time searches the
// same requests, and keeps the same layout, on every run.
constexpr std::uint32_t kPolicyDrawSeed = 0x5eed;

// Ends a pack run with a pack status: 1 failure, 2 not every island placed.
class PackFailedExceptionT : public std::exception
{
public:
    explicit PackFailedExceptionT(int status) : m_Status(status) {}
    PackFailedExceptionT(const PackFailedExceptionT&) = default;

    int status() const { return m_Status; }

private:
    int m_Status;
};

class PackPolicyT
{
public:
    using TimeT = std::chrono::steady_clock::time_point;

    virtual ~PackPolicyT() = default;

    PackPolicyT& operator=(const PackPolicyT&) = delete;

    // The run's status once every task has a result: 0 here.
    virtual int finalStatus() const { return 0; }
    // Called after the policy registered a better result for a task.
    virtual void onResultImproved() {}
    // Judges the result of a thread that came back with a finished task (null: none, or a result
    // of another policy this one does not accept) and may give the thread new work. Called for
    // every thread that is not packing, with the run's mutex held.
    virtual void handleThread(PackerThreadT& thread, PackTaskT* finishedTask) = 0;
    // Called once per pass of the run's loop after the threads, with the run's mutex held.
    virtual void endRound() = 0;

    int id() const { return m_Id; }

    // Progress phase of the run's progress reports (NEL_PROGRESS_CODE).
    int m_ProgressCode;
    // Seconds; 0 for none.
    int m_TimeLimit;
    // Set by the run when the time since start exceeds the limit.
    bool m_OutOfTime = false;
    // Progress reports carry the run's iteration count.
    bool m_ReportsIterations = false;
    // Results of steps assigned by an earlier policy are judged too.
    bool m_AcceptsOtherResults = false;
    // A successor keeps its predecessor's start, so one time limit covers the whole chain.
    TimeT m_Start;
    double m_Elapsed = 0.0;  // milliseconds since start, kept by the run
    HeuristicOptionsT m_HeuristicOptions;

protected:
    PackPolicyT(PackRunT& run, int progressCode, int timeLimit);
    // Makes a successor, not a copy: a new id, not out of time, elapsed 0; the run, code, limit,
    // the two flags, start and heuristic switches are the predecessor's.
    PackPolicyT(const PackPolicyT& predecessor);

    const NelParams& params() const;

    PackRunT& m_Run;

private:
    int m_Id;
};

// Thrown by a policy to hand the run over to its successor.
class ChangePolicyExceptionT : public std::exception
{
public:
    explicit ChangePolicyExceptionT(std::shared_ptr<PackPolicyT> policy) : m_Policy(std::move(policy)) {}

    const std::shared_ptr<PackPolicyT>& policy() const { return m_Policy; }

private:
    std::shared_ptr<PackPolicyT> m_Policy;
};

// Packs every task at its request; with the heuristic search the tasks are served again and
// again and each keeps its best result, until the time limit or the maximum wait without
// improvement.
class PackPolicyStdT : public PackPolicyT
{
public:
    // With heuristic, the heuristic switches are turned on (HeuristicOptionsT::update). The time
    // limit is the heuristic search time when it is above 0.
    explicit PackPolicyStdT(PackRunT& run, bool heuristic = true);

    void onResultImproved() override;
    // A failed step (status other than 0 and 2) throws PackFailedExceptionT (1).
    void handleThread(PackerThreadT& thread, PackTaskT* finishedTask) override;
    // Finishes when nothing is packing or pending; or, once every task has a result, when out of
    // time or, with the heuristic search and a maximum wait, when no result improved for longer
    // than the wait.
    void endRound() override;

protected:
    PackPolicyStdT(PackPolicyStdT& predecessor, bool heuristic);

    // Whether a task is served again once its step is back: with the heuristic search.
    virtual bool servesAgain() const;

    TimeT m_LastImprovement;
};

// Packs at a fixed island scale: as PackPolicyStdT, but the run's status is 2 when some task's
// best solution did not place every island.
class PackPolicyFixedScaleT : public PackPolicyStdT
{
public:
    explicit PackPolicyFixedScaleT(PackRunT& run) : PackPolicyStdT(run, true) {}

    int finalStatus() const override;
};

// Per-task data of a policy, indexed by the task's index.
template <typename D> using PackPolicyInputDataT = std::vector<D>;

} // namespace nelcore
