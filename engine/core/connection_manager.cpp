/*
 * Connects engine threads to the caller's message handler. post queues owned messages under a
 * mutex. A delivery thread started in the constructor moves the whole queue into a local batch and
 * hands the messages to the handler one at a time without holding the lock. The send methods only
 * build a message from engine data and post it. stop flags the thread and joins it once the queue
 * has drained; after that, or after the handler throws, delivery is marked ended and every further
 * post destroys its message at once.
 */
#include "connection_manager.h"

#include "list_to_array.h"

#include <climits>
#include <utility>

namespace nelcore
{

ConnectionManagerT::ConnectionManagerT(void* handlerData, NelMessageHandlerT handler)
    : m_pHandlerData(handlerData), m_pHandler(handler), m_Thread([this] { deliveryLoop(); })
{
}

ConnectionManagerT::~ConnectionManagerT()
{
    // Joining first means the loop no longer touches the queue, so abandonQueue can clear it; the
    // lock is taken because abandonQueue expects it to be held.
    stop();
    boost::lock_guard<boost::mutex> lock(m_Mutex);
    abandonQueue();
}

void ConnectionManagerT::post(NelMessageT* message)
{
    {
        boost::lock_guard<boost::mutex> lock(m_Mutex);
        if (!m_DeliveryEnded)
        {
            m_Queue.push_back(message);
            m_Condition.notify_all();
            return;
        }
    }
    // Destroyed after the lock is released, so a message posted after delivery ended never enters
    // the queue.
    NelMessageT::destroy(message);
}

void ConnectionManagerT::stop()
{
    {
        boost::lock_guard<boost::mutex> lock(m_Mutex);
        m_Stop = true;
        m_Condition.notify_all();
    }
    // Joined outside the lock, because the delivery thread needs the mutex to see m_Stop and
    // return. A second stop finds the thread no longer joinable.
    if (m_Thread.joinable())
    {
        m_Thread.join();
    }
}

void ConnectionManagerT::abandonQueue()
{
    m_DeliveryEnded = true;
    for (NelMessageT* message : m_Queue)
    {
        NelMessageT::destroy(message);
    }
    m_Queue.clear();
}

void ConnectionManagerT::deliveryLoop()
{
    std::list<NelMessageT*> batch;
    for (;;)
    {
        {
            boost::unique_lock<boost::mutex> lock(m_Mutex);
            // Stop is looked at only when the queue is empty, so everything posted is delivered.
            while (m_Queue.empty())
            {
                if (m_Stop)
                {
                    m_DeliveryEnded = true;
                    return;
                }
                m_Condition.wait(lock);
            }
            // Takes every queued message at once, so the handler runs with the mutex free and
            // other threads, the handler included, can keep posting.
            batch.splice(batch.end(), m_Queue);
        }
        while (!batch.empty())
        {
            NelMessageT* message = batch.front();
            batch.pop_front();
            if (m_pHandler == nullptr)
            {
                // A record without a handler has nobody to own its messages.
                NelMessageT::destroy(message);
                continue;
            }
            try
            {
                m_pHandler(m_pHandlerData, message);
            }
            catch (...)
            {
                // A failing handler ends delivery. The message it was handed is its own; the
                // ones it never received are released here, and later posts are released at once.
                for (NelMessageT* undelivered : batch)
                {
                    NelMessageT::destroy(undelivered);
                }
                batch.clear();
                boost::lock_guard<boost::mutex> lock(m_Mutex);
                abandonQueue();
                return;
            }
        }
    }
}

void ConnectionManagerT::sendProgress(int progressCode, int done, int total, int secondsLeft, int iterationCount)
{
    int percent = 0;
    if (total != 0)
    {
        // Example: done 1 and total 3 give 0.33333334 * 100, truncated to 33. Ratios beyond the
        // int range clamp to INT_MAX or INT_MIN.
        const double scaled = static_cast<double>(static_cast<float>(done) / static_cast<float>(total)) * 100.0;
        if (scaled >= static_cast<double>(INT_MAX))
            percent = INT_MAX;
        else if (scaled <= static_cast<double>(INT_MIN))
            percent = INT_MIN;
        else
            percent = static_cast<int>(scaled);
    }
    sendProgressReport(progressCode, 1, &percent, secondsLeft, iterationCount);
}

void ConnectionManagerT::sendProgressReport(int progressCode, int count, const int* values, int secondsLeft,
                                            int iterationCount)
{
    post(new NelProgressReportMessageT(progressCode, count, values, secondsLeft, iterationCount));
}

void ConnectionManagerT::sendArea(double area)
{
    post(new NelAreaMessageT(static_cast<float>(area)));
}

void ConnectionManagerT::sendBenchmark(const std::string& deviceName, std::uint64_t stepCount,
                                       std::uint64_t totalTime)
{
    // Computed in double: 10 time units over 4 steps average 2.5, which is sent as 2.
    const std::uint64_t average =
        stepCount == 0 ? 0 : static_cast<std::uint64_t>(static_cast<double>(totalTime) / static_cast<double>(stepCount));
    post(new NelBenchmarkMessageT(StringT(deviceName.c_str()), stepCount, totalTime, average));
}

void ConnectionManagerT::sendInvalidFaces(const std::set<int>& faces)
{
    // The count is the set's size narrowed to int, and the indices follow in ascending order.
    post(new NelInvalidFacesMessageT(static_cast<int>(faces.size()), listToArray(faces)));
}

void ConnectionManagerT::sendInvalidIslands(int kind, int paramIndex, const std::vector<int>& islands)
{
    post(new NelInvalidIslandIndiciesMessageT(kind, paramIndex, listToArray(islands)));
}

void ConnectionManagerT::sendIslandFlags(const std::vector<int>& flags)
{
    post(new NelIslandFlagsMessageT(listToArray(flags)));
}

void ConnectionManagerT::sendIslands(std::int64_t movableIslandCount, const std::vector<std::set<int>>& islandFaces)
{
    ArrayT<ArrayT<int>> islands;
    // One slot per island is reserved up front, so each moved-in face array is stored without
    // regrowing the outer array.
    islands.reserve(islandFaces.size());
    for (const std::set<int>& faces : islandFaces)
    {
        islands.pushBack(listToArray(faces));
    }
    // Moved, so the nested arrays are handed over to the message rather than copied again.
    post(new NelIslandsMessageT(movableIslandCount, std::move(islands)));
}

void ConnectionManagerT::sendIslandsMetadata(const std::vector<IslandMetadataT>& metadata)
{
    post(new NelIslandsMetadataMessageT(listToArray(metadata)));
}

void ConnectionManagerT::sendPackSolution(const ArrayT<NelIslandPackSolutionT>& solutions)
{
    post(new NelPackSolutionMessageT(solutions));
}

void ConnectionManagerT::sendSimilarIslands(const std::vector<int>& islands)
{
    // The count and the indices both come from the same vector, so they agree.
    post(new NelSimilarIslandIndiciesMessageT(static_cast<int>(islands.size()), listToArray(islands)));
}

void ConnectionManagerT::sendVersion(int major, int minor, int patch, ArrayT<NelDeviceDescT> devices)
{
    // devices is taken by value and moved on, so a caller passing a temporary avoids a copy.
    post(new NelVersionMessageT(major, minor, patch, std::move(devices)));
}

} // namespace nelcore
