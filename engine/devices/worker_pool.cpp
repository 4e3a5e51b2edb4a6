#include "engine/devices/worker_pool.h"

namespace nelcore
{

void JobListT::pushBack(WorkerJobT* pJob)
{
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
    other.m_pHead = other.m_pTail = nullptr;
    other.m_Size = 0;
}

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
            {
                boost::unique_lock<boost::mutex> lock(m_Pool.m_QueueMutex);
                while (m_Pool.m_Pending.empty())
                {
                    m_Pool.m_JobQueued.wait(lock);
                }
                m_Own.pushBack(m_Pool.m_Pending.popFront());
            }
            WorkerJobT& job = *m_Own.popFront();
            try
            {
                m_Pool.m_Runner.runJob(job);
            }
            catch (...)
            {
                job.m_Error = std::current_exception();
            }
            {
                boost::lock_guard<boost::mutex> lock(m_Pool.m_ResultsMutex);
                m_Pool.m_Finished.pushBack(&job);
            }
            m_Pool.m_JobDone.notify_all();
        }
    }
    catch (const boost::thread_interrupted&)
    {
        // Stopped by the pool while waiting for work.
    }
}

WorkerPoolT::WorkerPoolT(std::size_t workerCount, WorkerJobRunnerT& runner) : m_Runner(runner)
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

void WorkerPoolT::push(JobListT& jobs)
{
    {
        boost::lock_guard<boost::mutex> lock(m_QueueMutex);
        m_Pending.append(jobs);
    }
    m_JobQueued.notify_all();
}

void WorkerPoolT::waitForResults(JobListT& out)
{
    boost::this_thread::disable_interruption noInterruption;
    boost::unique_lock<boost::mutex> lock(m_ResultsMutex);
    while (m_Finished.empty())
    {
        m_JobDone.wait(lock);
    }
    out.append(m_Finished);
}

} // namespace nelcore
