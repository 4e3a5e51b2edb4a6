#include "operation_runner.h"

#include <nelcore/codes.h>

#include <boost/chrono/duration.hpp>

namespace nelmora
{

void releaseMessages(std::list<nelcore::NelMessageT*>& messages)
{
    for (nelcore::NelMessageT* message : messages)
    {
        nelcore::NelMessageT::destroy(message);
    }
    messages.clear();
}

OperationRunnerT::OperationRunnerT(nelcore::NelOperationInputT& input, bool asynchronous)
    : m_Result(nelcore::GENERAL_ERROR), m_Running(false)
{
    input.m_pMessageHandler = &OperationRunnerT::messageCallback;
    input.m_pMessageHandlerData = this;
    m_pOperation = std::make_unique<nelcore::NelOperationT>(input);
    if (!asynchronous)
    {
        run();
        return;
    }
    m_Running = true;
    try
    {
        m_Worker = boost::thread([this] { run(); });
    }
    catch (...)
    {
        m_Running = false;
        throw;
    }
}

OperationRunnerT::~OperationRunnerT()
{
    m_pOperation->cancel();
    if (m_Worker.joinable())
    {
        m_Worker.join();
    }
    m_pOperation.reset();
    releaseMessages(m_Queue);
}

void OperationRunnerT::messageCallback(void* data, nelcore::NelMessageT* message)
{
    static_cast<OperationRunnerT*>(data)->pushMessage(message);
}

void OperationRunnerT::pushMessage(nelcore::NelMessageT* message)
{
    try
    {
        boost::lock_guard<boost::mutex> guard(m_Lock);
        m_Queue.push_back(message);
    }
    catch (...)
    {
        nelcore::NelMessageT::destroy(message);
        throw;
    }
    m_WakeUp.notify_all();
}

bool OperationRunnerT::fetchMessages(std::list<nelcore::NelMessageT*>& out)
{
    boost::unique_lock<boost::mutex> lock(m_Lock);
    if (m_Queue.empty() && m_Running)
    {
        // One relative wait on the steady clock; an early or spurious wake-up ends it as well, so
        // the caller gets back to its keyboard and hang checks at least ten times a second.
        m_WakeUp.wait_for(lock, boost::chrono::microseconds(100000));
    }
    out.splice(out.end(), m_Queue);
    return m_Running;
}

void OperationRunnerT::cancel()
{
    m_pOperation->cancel();
}

bool OperationRunnerT::isRunning() const
{
    boost::lock_guard<boost::mutex> guard(m_Lock);
    return m_Running;
}

bool OperationRunnerT::waitForEnd(std::chrono::milliseconds limit)
{
    boost::unique_lock<boost::mutex> lock(m_Lock);
    return m_WakeUp.wait_for(lock, boost::chrono::milliseconds(limit.count()), [this] { return !m_Running; });
}

void OperationRunnerT::detachWorker()
{
    m_Worker.detach();
}

int OperationRunnerT::result() const
{
    boost::lock_guard<boost::mutex> guard(m_Lock);
    return m_Result;
}

std::string OperationRunnerT::failureText() const
{
    boost::lock_guard<boost::mutex> guard(m_Lock);
    return m_FailureText;
}

void OperationRunnerT::run() noexcept
{
    int result = nelcore::GENERAL_ERROR;
    try
    {
        result = m_pOperation->entry();
    }
    catch (...)
    {
        result = nelcore::GENERAL_ERROR;
    }
    // Copied here, where the operation has just ended: the owner's thread reads the copy under
    // the lock, never the operation.
    std::string failureText;
    try
    {
        failureText = m_pOperation->failureText();
    }
    catch (...)
    {
        // No memory for the text: the result goes without it.
    }
    try
    {
        boost::lock_guard<boost::mutex> guard(m_Lock);
        m_Result = result;
        m_FailureText = std::move(failureText);
        m_Running = false;
    }
    catch (...)
    {
        // Locking a mutex this runner owns fails only when the system is out of resources; the
        // flags stay as they were and the owner sees the operation as still running.
        return;
    }
    m_WakeUp.notify_all();
}

std::unique_ptr<OperationRunnerT> createOperationRunner(nelcore::NelOperationInputT& input)
{
    return std::make_unique<OperationRunnerT>(input, true);
}

} // namespace nelmora
