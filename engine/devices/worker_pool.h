// The CPU devices' worker pool: threads that wait between searches and run the row-search jobs
// that a device hands them. One pool serves every device of a packer thread, one search at a time,
// so a run keeps a fixed number of threads however many tasks it packs. Job records belong to the
// devices and only travel between linked lists, so a search allocates nothing.
#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace nelcore
{

struct VariantSearchSlotT;
class WorkerJobRunnerT;

// A few consecutive rows of one variant's search, and the best placement found in them.
struct WorkerJobT
{
    WorkerJobRunnerT* m_pRunner = nullptr;  // fills the job's result
    VariantSearchSlotT* m_pSlot = nullptr;
    std::uint64_t m_FirstRow = 0;
    std::uint64_t m_RowCount = 0;
    std::int64_t m_Variant = -1;
    double m_X = 0.0;
    double m_Y = 0.0;
    double m_Cost = std::numeric_limits<double>::infinity();
    double m_Penalty = std::numeric_limits<double>::infinity();
    // Groups together: the first row faces the cluster's bottom, the last row its top.
    bool m_StartsWithBottomBoundary = false;
    bool m_EndsWithTopBoundary = false;
    // The job is the variant's whole search, which ends at its own first fitting row.
    bool m_WholeVariant = false;
    // Plain rows: the job's place in its slot's order of hand-out, and whether it ended at a
    // place inside the penalty box.
    std::uint64_t m_Sequence = 0;
    bool m_FoundInBox = false;
    // What the job threw; it then comes back like any other job and its owner rethrows this.
    std::exception_ptr m_Error;
    WorkerJobT* m_pNext = nullptr;  // the link of the list the job is on
};

// A first-in first-out list of jobs, linked through the jobs themselves.
class JobListT
{
public:
    bool empty() const { return m_pHead == nullptr; }
    std::size_t size() const { return m_Size; }

    void pushBack(WorkerJobT* pJob);
    // The first job, taken off the list; null when the list is empty.
    WorkerJobT* popFront();
    // Moves every job of other to the end of this list, in order.
    void append(JobListT& other);

private:
    WorkerJobT* m_pHead = nullptr;
    WorkerJobT* m_pTail = nullptr;
    std::size_t m_Size = 0;
};

// Whoever runs the jobs: fills a job's result from its slot and rows.
class WorkerJobRunnerT
{
public:
    virtual void runJob(WorkerJobT& job) = 0;

protected:
    ~WorkerJobRunnerT() = default;
};

class WorkerPoolT;

// One pool thread: takes the next pending job, runs it, hands it back.
class WorkerT
{
public:
    // Starts the thread; throws boost::thread_resource_error when it cannot be started.
    explicit WorkerT(WorkerPoolT& pool);
    // Interrupts and joins the thread.
    ~WorkerT();

    WorkerT(const WorkerT&) = delete;
    WorkerT& operator=(const WorkerT&) = delete;

    void interrupt() { m_Thread.interrupt(); }

private:
    // The thread body: ends quietly when interrupted while it waits. A job that throws comes back
    // with its m_Error set; the worker goes on.
    void run();

    WorkerPoolT& m_Pool;
    JobListT m_Own;  // holds the job being run
    boost::thread m_Thread;
};

class WorkerPoolT
{
public:
    // Starts workerCount threads; throws boost::thread_resource_error when a thread cannot be
    // started (the started ones are stopped).
    explicit WorkerPoolT(std::size_t workerCount);
    // Interrupts every worker, then joins them. No job may be pending or running.
    ~WorkerPoolT();

    WorkerPoolT(const WorkerPoolT&) = delete;
    WorkerPoolT& operator=(const WorkerPoolT&) = delete;

    // Moves every job of jobs to the pending list and wakes the workers. Each job's runner must
    // stay until the job has come back through waitForResults.
    void push(JobListT& jobs);
    // Runs one pending job on the calling thread, as a worker would; false when none is pending.
    // The caller of a search helps instead of waiting idle while its jobs are short.
    bool runPendingJob();
    // Blocks until at least one job has finished, then moves every finished job into out. The
    // wait is not an interruption point: returning early would leave running jobs reaching into
    // a device that may be gone.
    void waitForResults(JobListT& out);
    // Moves every finished job into out without waiting.
    void takeResults(JobListT& out);

    // Runs body(0) .. body(count - 1) on the workers and the calling thread, in a few ranges of
    // consecutive indices, and returns when all have run. An exception does not stop the other
    // ranges; the first one caught is rethrown then. Not during a search on the pool.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& body);

    std::size_t workerCount() const { return m_Workers.size(); }

private:
    friend class WorkerT;

    // Searches hand out many short jobs: a thread that is about to sleep first watches the list
    // it waits on for a few microseconds, since a sleep and a wake-up cost more than most jobs.
    static bool spinUntil(const std::atomic<std::size_t>& count);
    // Runs the job and puts it on the finished list; a throwing job keeps its exception.
    void runAndFinish(WorkerJobT& job);

    boost::mutex m_QueueMutex;
    boost::condition_variable m_JobQueued;
    boost::mutex m_ResultsMutex;
    boost::condition_variable m_JobDone;
    JobListT m_Pending;
    JobListT m_Finished;
    // The sizes of the two lists, readable without their mutexes.
    std::atomic<std::size_t> m_PendingCount{0};
    std::atomic<std::size_t> m_FinishedCount{0};
    std::vector<std::unique_ptr<WorkerT>> m_Workers;
};

// Ends the idle threads of the calling thread's OpenMP team. Between parallel regions they spin
// for a while before they sleep, and spinning beside the pool's workers takes the cores that the
// workers need; the next parallel region of the thread starts a new team. Does nothing inside a
// parallel region.
void releaseOpenMpTeam();

} // namespace nelcore
