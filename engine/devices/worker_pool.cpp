/*
 * Runs jobs by moving their records between linked lists. push appends to the pending list, a
 * worker or the caller of runPendingJob pops a job and runs its runner, and the job goes onto the
 * finished list that waitForResults or takeResults drains. Each list has its own mutex and
 * condition variable, and an atomic copy of its size lets threads spin briefly before they lock
 * and sleep. forEach uses the same path to split an index range over the workers and the calling
 * thread.
 */
#include "engine/devices/worker_pool.h"

#include <omp.h>

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NEL_CPU_RELAX() _mm_pause()
#else
#define NEL_CPU_RELAX() ((void)0)
#endif

namespace nelcore
{

void JobListT::pushBack(WorkerJobT* pJob)
{
    // Cleared so the new tail ends the chain even if the job came off another list.
    pJob->m_pNext = nullptr;
    if (m_pTail)
    {
        m_pTail->m_pNext = pJob;
    }
    else
    {
        m_pHead = pJob;
    }
    m_pTail = pJob;
    ++m_Size;
}

WorkerJobT* JobListT::popFront()
{
    WorkerJobT* pJob = m_pHead;
    if (!pJob)
    {
        return nullptr;
    }
    m_pHead = pJob->m_pNext;
    if (!m_pHead)
    {
        m_pTail = nullptr;
    }
    pJob->m_pNext = nullptr;
    --m_Size;
    return pJob;
}

void JobListT::append(JobListT& other)
{
    if (other.empty())
    {
        return;
    }
    if (m_pTail)
    {
        m_pTail->m_pNext = other.m_pHead;
    }
    else
    {
        m_pHead = other.m_pHead;
    }
    m_pTail = other.m_pTail;
    m_Size += other.m_Size;
    // Emptied so that each job can be reached from one list only.
    other.m_pHead = other.m_pTail = nullptr;
    other.m_Size = 0;
}

// The thread is declared after m_Pool and m_Own, so both are built before run() starts on it.
WorkerT::WorkerT(WorkerPoolT& pool) : m_Pool(pool), m_Thread([this] { run(); }) {}

WorkerT::~WorkerT()
{
    m_Thread.interrupt();
    if (m_Thread.joinable())
    {
        m_Thread.join();
    }
}

void WorkerT::run()
{
    try
    {
        for (;;)
        {
            // Spins briefly on the pending count before locking; the wait loop below still
            // rechecks, since another worker may take the job first.
            WorkerPoolT::spinUntil(m_Pool.m_PendingCount);
            {
                boost::unique_lock<boost::mutex> lock(m_Pool.m_QueueMutex);
                while (m_Pool.m_Pending.empty())
                {
                    m_Pool.m_JobQueued.wait(lock);
                }
                m_Own.pushBack(m_Pool.m_Pending.popFront());
                m_Pool.m_PendingCount.store(m_Pool.m_Pending.size(), std::memory_order_relaxed);
            }
            m_Pool.runAndFinish(*m_Own.popFront());
        }
    }
    catch (const boost::thread_interrupted&)
    {
        // Stopped by the pool while waiting for work.
    }
}

WorkerPoolT::WorkerPoolT(std::size_t workerCount)
{
    m_Workers.reserve(workerCount);
    for (std::size_t i = 0; i < workerCount; ++i)
    {
        m_Workers.push_back(std::make_unique<WorkerT>(*this));
    }
}

WorkerPoolT::~WorkerPoolT()
{
    // Interrupt all first so that the joins overlap.
    for (std::unique_ptr<WorkerT>& worker : m_Workers)
    {
        worker->interrupt();
    }
    m_Workers.clear();
}

void WorkerPoolT::runAndFinish(WorkerJobT& job)
{
    try
    {
        job.m_pRunner->runJob(job);
    }
    catch (...)
    {
        // The job is still handed back, so the waiter counts it and its owner can rethrow.
        job.m_Error = std::current_exception();
    }
    {
        boost::lock_guard<boost::mutex> lock(m_ResultsMutex);
        m_Finished.pushBack(&job);
        m_FinishedCount.store(m_Finished.size(), std::memory_order_relaxed);
    }
    // Only the device searching waits for results.
    m_JobDone.notify_one();
}

void WorkerPoolT::push(JobListT& jobs)
{
    // Read before append empties jobs; it caps the wake-ups below.
    const std::size_t count = jobs.size();
    {
        boost::lock_guard<boost::mutex> lock(m_QueueMutex);
        m_Pending.append(jobs);
        m_PendingCount.store(m_Pending.size(), std::memory_order_relaxed);
    }
    // Wake as many workers as there are new jobs, not all of them.
    for (std::size_t i = 0; i < count && i < m_Workers.size(); ++i)
    {
        m_JobQueued.notify_one();
    }
}

bool WorkerPoolT::runPendingJob()
{
    WorkerJobT* pJob;
    {
        boost::lock_guard<boost::mutex> lock(m_QueueMutex);
        pJob = m_Pending.popFront();
        m_PendingCount.store(m_Pending.size(), std::memory_order_relaxed);
    }
    if (!pJob)
    {
        return false;
    }
    runAndFinish(*pJob);
    return true;
}

void WorkerPoolT::waitForResults(JobListT& out)
{
    boost::this_thread::disable_interruption noInterruption;
    spinUntil(m_FinishedCount);
    boost::unique_lock<boost::mutex> lock(m_ResultsMutex);
    while (m_Finished.empty())
    {
        m_JobDone.wait(lock);
    }
    out.append(m_Finished);
    m_FinishedCount.store(0, std::memory_order_relaxed);
}

void WorkerPoolT::takeResults(JobListT& out)
{
    // A relaxed read of zero skips the lock; a job that finishes after the read stays for the next
    // call.
    if (m_FinishedCount.load(std::memory_order_relaxed) == 0)
    {
        return;
    }
    boost::lock_guard<boost::mutex> lock(m_ResultsMutex);
    out.append(m_Finished);
    m_FinishedCount.store(0, std::memory_order_relaxed);
}

bool WorkerPoolT::spinUntil(const std::atomic<std::size_t>& count)
{
    constexpr auto kSpin = std::chrono::microseconds(20);
    const auto until = std::chrono::steady_clock::now() + kSpin;
    do
    {
        // Reads the clock only once every 64 loads, for up to 20 microseconds in all; returns true
        // as soon as the count is nonzero.
        for (int i = 0; i < 64; ++i)
        {
            if (count.load(std::memory_order_relaxed) != 0)
            {
                return true;
            }
            NEL_CPU_RELAX();
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

namespace
{

class IndexRangeRunnerT final : public WorkerJobRunnerT
{
public:
    explicit IndexRangeRunnerT(const std::function<void(std::size_t)>& body) : m_Body(body) {}

    void runJob(WorkerJobT& job) override
    {
        for (std::uint64_t i = job.m_FirstRow; i < job.m_FirstRow + job.m_RowCount; ++i)
        {
            m_Body(static_cast<std::size_t>(i));
        }
    }

private:
    // Holds a reference: forEach keeps body alive until every range has come back.
    const std::function<void(std::size_t)>& m_Body;
};

} // namespace

void WorkerPoolT::forEach(std::size_t count, const std::function<void(std::size_t)>& body)
{
    // A few ranges per thread even out indices of unequal cost.
    const std::size_t ranges = std::min(count, 4 * (m_Workers.size() + 1));
    // Only a count of 0 or 1 gives at most one range; that work runs inline without touching the
    // pool.
    if (ranges <= 1)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            body(i);
        }
        return;
    }
    IndexRangeRunnerT runner(body);
    std::vector<WorkerJobT> jobs(ranges);
    JobListT pending;
    for (std::size_t r = 0; r < ranges; ++r)
    {
        WorkerJobT& job = jobs[r];
        job.m_pRunner = &runner;
        // Example: count 100 with 3 workers gives 16 ranges of 6 or 7 indices, such as 0..5, 6..11
        // and 18..24, and together they cover 0..99 exactly.
        job.m_FirstRow = count * r / ranges;
        job.m_RowCount = count * (r + 1) / ranges - job.m_FirstRow;
        pending.pushBack(&job);
    }
    push(pending);
    // The calling thread runs pending jobs until none is left, then only waits.
    while (runPendingJob())
    {
    }
    JobListT done;
    // Jobs may come back in any order; the loop counts them until every range has returned.
    while (done.size() < ranges)
    {
        waitForResults(done);
    }
    // Rethrows the error of the lowest-numbered range that threw, after all ranges have run.
    for (const WorkerJobT& job : jobs)
    {
        if (job.m_Error)
        {
            std::rethrow_exception(job.m_Error);
        }
    }
}

void releaseOpenMpTeam()
{
    // A soft pause frees the host's idle OpenMP threads; it is skipped inside a parallel region,
    // whose team is still in use.
    if (!omp_in_parallel())
    {
        omp_pause_resource(omp_pause_soft, omp_get_initial_device());
    }
}

} // namespace nelcore
