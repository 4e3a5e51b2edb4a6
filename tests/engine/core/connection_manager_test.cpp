/*
 * Checks that ConnectionManagerT delivers posted messages to its handler on one thread of its own,
 * keeping each poster's order. stop waits for delivery, and every message is released whether it
 * is delivered, refused after a handler failure, posted after stop, or posted without a handler.
 * The typed senders are checked for the values they put into their messages.
 */
#include "engine/core/connection_manager.h"
#include "engine/devices/device_desc.h"

#include "capturing_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace nelcore;

namespace
{

// Incremented and decremented by CountedMessageT, so a non-zero value after a test means a leaked
// message or an extra free.
std::atomic<int> g_LiveMessages{0};

// An area message that counts how many of its kind are alive, to catch leaks and double frees.
class CountedMessageT : public NelAreaMessageT
{
public:
    explicit CountedMessageT(float value) : NelAreaMessageT(value) { ++g_LiveMessages; }
    ~CountedMessageT() override { --g_LiveMessages; }
};

struct RecordingHandler
{
    std::mutex mutex;
    std::vector<float> values;
    std::vector<std::thread::id> threads;
    std::chrono::milliseconds delay{0};
    int throwAt = -1;

    // The handler owns each message and destroys it before recording. Non-area messages record -1.
    static void handle(void* data, NelMessageT* message)
    {
        auto* self = static_cast<RecordingHandler*>(data);
        if (self->delay.count() > 0)
        {
            std::this_thread::sleep_for(self->delay);
        }
        float value = -1.0f;
        if (message->m_Code == MSG_AREA)
        {
            value = static_cast<NelAreaMessageT*>(message)->m_Area;
        }
        NelMessageT::destroy(message);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->values.push_back(value);
        self->threads.push_back(std::this_thread::get_id());
        // The throw comes after recording, so throwAt 0 fails on the first message and leaves
        // exactly one value.
        if (static_cast<int>(self->values.size()) - 1 == self->throwAt)
        {
            throw std::runtime_error("handler failed");
        }
    }
};

} // namespace

TEST(ConnectionManagerT, DeliversOnOneThreadInPostingOrderPerPoster)
{
    RecordingHandler handler;
    {
        ConnectionManagerT connection(&handler, RecordingHandler::handle);
        auto poster = [&](float base) {
            for (int i = 0; i < 500; ++i)
            {
                connection.post(new NelAreaMessageT(base + static_cast<float>(i)));
            }
        };
        std::thread first(poster, 0.0f);
        std::thread second(poster, 10000.0f);
        first.join();
        second.join();
        connection.stop();
    }
    ASSERT_EQ(handler.values.size(), 1000u);
    float lastFirst = -1.0f;
    // The second poster's values start at 10000, so its starting "previous" value is 9999.
    float lastSecond = 9999.0f;
    for (float value : handler.values)
    {
        float& last = value < 10000.0f ? lastFirst : lastSecond;
        EXPECT_EQ(value, last + 1.0f);
        last = value;
    }
    for (std::thread::id id : handler.threads)
    {
        EXPECT_EQ(id, handler.threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(ConnectionManagerT, StopWaitsForASlowHandlerToDeliverEverything)
{
    RecordingHandler handler;
    // Four messages at 100 ms each are still queued when stop is called, so stop has to wait for
    // delivery.
    handler.delay = std::chrono::milliseconds(100);
    ConnectionManagerT connection(&handler, RecordingHandler::handle);
    for (int i = 0; i < 4; ++i)
    {
        connection.post(new NelAreaMessageT(static_cast<float>(i)));
    }
    connection.stop();
    EXPECT_EQ(handler.values, (std::vector<float>{0, 1, 2, 3}));
    connection.stop();  // a second stop only joins
    EXPECT_EQ(handler.values.size(), 4u);
}

TEST(ConnectionManagerT, ThrowingHandlerEndsDeliveryAndLeaksNothing)
{
    RecordingHandler handler;
    handler.throwAt = 0;
    handler.delay = std::chrono::milliseconds(20);
    {
        ConnectionManagerT connection(&handler, RecordingHandler::handle);
        for (int i = 0; i < 5; ++i)
        {
            connection.post(new CountedMessageT(static_cast<float>(i)));
        }
        // The first delivery throws after 20 ms, so the second batch arrives after delivery has
        // ended; the live counter proves all ten messages are still released.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 0; i < 5; ++i)
        {
            connection.post(new CountedMessageT(static_cast<float>(i)));  // after delivery ended
        }
        connection.stop();
        EXPECT_EQ(handler.values.size(), 1u);
    }
    EXPECT_EQ(g_LiveMessages.load(), 0);
}

TEST(ConnectionManagerT, DestructorReleasesMessagesPostedAfterStop)
{
    RecordingHandler handler;
    {
        ConnectionManagerT connection(&handler, RecordingHandler::handle);
        connection.stop();
        // A message posted after stop is never delivered and must be released when the manager is
        // destroyed.
        connection.post(new CountedMessageT(1.0f));
    }
    EXPECT_TRUE(handler.values.empty());
    EXPECT_EQ(g_LiveMessages.load(), 0);
}

TEST(ConnectionManagerT, MessagesWithoutAHandlerAreReleased)
{
    {
        ConnectionManagerT connection(nullptr, nullptr);
        connection.post(new CountedMessageT(1.0f));
        connection.post(new CountedMessageT(2.0f));
        connection.stop();
    }
    EXPECT_EQ(g_LiveMessages.load(), 0);
}

TEST(ConnectionManagerT, ProgressPercentages)
{
    CapturingHandler handler;
    {
        ConnectionManagerT connection(&handler, CapturingHandler::handle);
        // The percentage is current * 100 / total, truncated: 1/3 gives 33 and 2/3 gives 66. A
        // total of 0 gives 0 even with current 5, with no division by zero.
        connection.sendProgress(TOPOLOGY_ANALYSIS, 1, 3, 0, 0);
        connection.sendProgress(TOPOLOGY_ANALYSIS, 2, 3, 0, 0);
        connection.sendProgress(INITIALIZATION, 0, 1, 0, 0);
        connection.sendProgress(VALIDATION, 0, 0, 0, 0);
        connection.sendProgress(VALIDATION, 5, 0, 0, 0);
        connection.stop();
    }
    const int expected[] = {33, 66, 0, 0, 0};
    ASSERT_EQ(handler.messages.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
    {
        auto& progress = handler.at<NelProgressReportMessageT>(i);
        EXPECT_EQ(progress.m_ProgressSize, 1);
        EXPECT_EQ(progress.m_ProgressArray[0], expected[i]) << i;
    }
    EXPECT_EQ(handler.at<NelProgressReportMessageT>(0).m_ProgressCode, TOPOLOGY_ANALYSIS);
}

TEST(ConnectionManagerT, TypedSendersFillTheirMessages)
{
    std::vector<std::unique_ptr<DeviceDescT>> devices;
    devices.push_back(std::make_unique<DeviceDescCpuT>());
    devices.push_back(std::make_unique<DeviceDescCudaT>(2, "Test GPU"));

    CapturingHandler handler;
    {
        ConnectionManagerT connection(&handler, CapturingHandler::handle);
        // The arguments are name, iteration count and total time. The average is total / count,
        // truncated, so 10 over 3 gives 3, and a zero count gives 0 instead of dividing.
        connection.sendBenchmark("Cpu", 0, 500);
        connection.sendBenchmark("Cpu", 3, 10);
        connection.sendInvalidFaces({9, 2, 5});
        connection.sendIslands(1, {{3, 1}, {2, 0}});
        connection.sendSimilarIslands({4, 1});
        connection.sendVersion(2, 5, 7, toNelDeviceDescs(devices));
        connection.sendArea(0.75);
        connection.stop();
    }
    ASSERT_EQ(handler.messages.size(), 7u);
    EXPECT_EQ(handler.at<NelBenchmarkMessageT>(0).m_AvgTime, 0u);
    EXPECT_EQ(handler.at<NelBenchmarkMessageT>(1).m_AvgTime, 3u);
    EXPECT_STREQ(handler.at<NelBenchmarkMessageT>(1).m_DeviceName.c_str(), "Cpu");

    auto& faces = handler.at<NelInvalidFacesMessageT>(2);
    EXPECT_EQ(faces.m_InvalidFaceCount, 3);
    // The invalid faces arrive sorted, so {9, 2, 5} becomes {2, 5, 9}.
    EXPECT_EQ(std::vector<int>(faces.m_InvalidFaceIndices.begin(), faces.m_InvalidFaceIndices.end()),
              (std::vector<int>{2, 5, 9}));

    auto& islands = handler.at<NelIslandsMessageT>(3);
    EXPECT_EQ(islands.m_MovableIslandCount, 1);
    ASSERT_EQ(islands.m_Islands.size(), 2u);
    // These values hold when each island's indices come out ascending: {3, 1} becomes {1, 3} and
    // {2, 0} becomes {0, 2}.
    EXPECT_EQ(islands.m_Islands[0][0], 1);
    EXPECT_EQ(islands.m_Islands[1][1], 2);

    auto& similar = handler.at<NelSimilarIslandIndiciesMessageT>(4);
    EXPECT_EQ(similar.m_SimilarIslandCount, 2);
    EXPECT_EQ(similar.m_SimilarIslandIndices[0], 4);

    auto& version = handler.at<NelVersionMessageT>(5);
    EXPECT_EQ(version.m_VersionPatch, 7);
    ASSERT_EQ(version.m_Devices.size(), 2u);
    // The CUDA description with index 2 and name "Test GPU" becomes id "cuda2" and name "CUDA
    // (Test GPU)"; only the CPU device supports grouping together.
    EXPECT_STREQ(version.m_Devices[1].m_Id.c_str(), "cuda2");
    EXPECT_STREQ(version.m_Devices[1].m_Name.c_str(), "CUDA (Test GPU)");
    EXPECT_TRUE(version.m_Devices[0].m_SupportsGroupsTogether);
    EXPECT_FALSE(version.m_Devices[1].m_SupportsGroupsTogether);

    EXPECT_FLOAT_EQ(handler.at<NelAreaMessageT>(6).m_Area, 0.75f);
}
