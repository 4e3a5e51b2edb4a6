// The message queue of one operation with its own delivery thread. Engine code on any thread
// posts messages; the delivery thread hands them to the caller's handler in posting order,
// outside every engine lock.
#pragma once

#include <nelcore/array.h>
#include <nelcore/messages.h>
#include <nelcore/operation_input.h>
#include <nelcore/records.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nelcore
{

class ConnectionManagerT
{
public:
    // Starts the delivery thread; throws the threading library's resource error when it cannot.
    ConnectionManagerT(void* handlerData, NelMessageHandlerT handler);
    // Stops delivery (after everything posted was delivered) and destroys anything still queued.
    ~ConnectionManagerT();

    ConnectionManagerT(const ConnectionManagerT&) = delete;
    ConnectionManagerT& operator=(const ConnectionManagerT&) = delete;

    // Takes ownership of the message. Once delivery has ended (stopped, or the handler threw)
    // the message is destroyed instead of queued.
    void post(NelMessageT* message);

    // Returns after every message posted before it was delivered, or after delivery ended early
    // because the handler threw. A second call only joins the finished thread.
    void stop();

    // One percentage: done / total (single precision) times 100, truncated; 0 when total is 0.
    void sendProgress(int progressCode, int done, int total, int secondsLeft, int iterationCount);
    void sendProgressReport(int progressCode, int count, const int* values, int secondsLeft, int iterationCount);
    void sendArea(double area);
    // The average is total time / step count, truncated; 0 for no steps.
    void sendBenchmark(const std::string& deviceName, std::uint64_t stepCount, std::uint64_t totalTime);
    void sendInvalidFaces(const std::set<int>& faces);
    void sendInvalidIslands(int kind, int paramIndex, const std::vector<int>& islands);
    void sendIslandFlags(const std::vector<int>& flags);
    void sendIslands(std::int64_t movableIslandCount, const std::vector<std::set<int>>& islandFaces);
    void sendIslandsMetadata(const std::vector<IslandMetadataT>& metadata);
    void sendPackSolution(const ArrayT<NelIslandPackSolutionT>& solutions);
    void sendSimilarIslands(const std::vector<int>& islands);
    // devices: the interface records of the packing devices (toNelDeviceDescs).
    void sendVersion(int major, int minor, int patch, ArrayT<NelDeviceDescT> devices);

private:
    void deliveryLoop();
    // Called with the mutex held: ends delivery and destroys every queued message.
    void abandonQueue();

    boost::mutex m_Mutex;
    boost::condition_variable m_Condition;
    bool m_Stop = false;
    bool m_DeliveryEnded = false;
    std::list<NelMessageT*> m_Queue;
    void* m_pHandlerData;
    NelMessageHandlerT m_pHandler;
    boost::thread m_Thread;  // last, so it starts after every member it reads
};

} // namespace nelcore
