// A window backend for tests: no display, scripted failures, input injected as events, and a
// record of what was drawn. The test keeps a pointer to the shared state, which outlives the
// backend that the window owns.
#pragma once

#include "engine/renderer/window_backend.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nelcore::testing
{

struct FakeWindowState
{
    enum FailureT
    {
        NO_FAILURE,
        FAIL_OPEN,
        FAIL_PROGRAM,
    };

    std::mutex mutex;
    std::condition_variable changed;
    FailureT failure = NO_FAILURE;
    bool opened = false;
    bool closed = false;
    // How long closing takes, as a real window's teardown may: what waits for the close must not
    // run ahead of it.
    std::chrono::milliseconds closeTime{0};
    bool closeRequested = false;
    bool woken = false;
    int openWidth = 0;
    int openHeight = 0;
    int framebufferWidth = -1; // -1: the size the window was opened with
    int framebufferHeight = -1;
    double cursorX = 0.0;
    double cursorY = 0.0;
    bool panCursor = false;
    std::string title;
    int passes = 0; // event waits entered
    int frames = 0; // frames swapped
    int lastFrameRecords = 0;
    std::size_t lastGridPoints = 0;
    std::vector<std::function<void(const WindowCallbacksT&)>> events;

    // Reads one field under the lock.
    template <typename T> T get(T FakeWindowState::*field)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return this->*field;
    }

    // Writes one field under the lock.
    template <typename T> void set(T FakeWindowState::*field, T value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->*field = value;
    }

    // Queues input for the render thread's next event wait and wakes it.
    void inject(std::function<void(const WindowCallbacksT&)> event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }

    // Waits up to two seconds for the predicate over this state; returns its last value.
    template <typename PredicateT> bool waitFor(PredicateT predicate)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(2), [&] { return predicate(*this); });
    }

    // Wakes the render thread and waits until it has gone through every queued event and a whole
    // pass of its loop, and is waiting again.
    bool settle()
    {
        std::unique_lock<std::mutex> lock(mutex);
        events.push_back([](const WindowCallbacksT&) {});
        changed.notify_all();
        const int target = passes + 1;
        return changed.wait_for(lock, std::chrono::seconds(2),
                                [&] { return closed || (events.empty() && passes >= target); });
    }
};

class FakeWindowBackend : public WindowBackendT
{
public:
    explicit FakeWindowBackend(std::shared_ptr<FakeWindowState> state) : m_State(std::move(state)) {}

    void open(const std::string& title, int width, int height, const WindowCallbacksT& callbacks) override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        if (m_State->failure == FakeWindowState::FAIL_OPEN)
        {
            throw std::runtime_error("Solution renderer: glfw initialization failed");
        }
        m_Callbacks = callbacks;
        m_State->opened = true;
        m_State->title = title;
        m_State->openWidth = width;
        m_State->openHeight = height;
    }
    void close() noexcept override
    {
        std::this_thread::sleep_for(m_State->get(&FakeWindowState::closeTime));
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->closed = true;
        m_State->changed.notify_all();
    }
    bool shouldClose() override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        return m_State->closeRequested;
    }
    void requestClose() override { m_State->closeRequested = true; } // inside waitEvents: lock held
    void setTitle(const std::string& title) override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->title = title;
    }
    void framebufferSize(int& width, int& height) override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        width = m_State->framebufferWidth < 0 ? m_State->openWidth : m_State->framebufferWidth;
        height = m_State->framebufferHeight < 0 ? m_State->openHeight : m_State->framebufferHeight;
    }
    void cursorPos(double& x, double& y) override // inside waitEvents: lock held
    {
        x = m_State->cursorX;
        y = m_State->cursorY;
    }
    void setPanCursor(bool crosshair) override { m_State->panCursor = crosshair; } // inside waitEvents
    void waitEvents() override
    {
        std::unique_lock<std::mutex> lock(m_State->mutex);
        ++m_State->passes;
        m_State->changed.notify_all();
        m_State->changed.wait(lock, [&] { return m_State->woken || !m_State->events.empty(); });
        m_State->woken = false;
        // The callbacks run as the window system runs them: inside the wait, one after another.
        while (!m_State->events.empty())
        {
            auto event = std::move(m_State->events.front());
            m_State->events.erase(m_State->events.begin());
            event(m_Callbacks);
        }
    }
    void postEmptyEvent() override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->woken = true;
        m_State->changed.notify_all();
    }

    void setViewport(int, int) override {}
    std::vector<unsigned> uploadModel(const std::vector<float>&,
                                      const std::vector<const std::vector<unsigned>*>& indexLists) override
    {
        std::vector<unsigned> buffers;
        for (std::size_t i = 0; i < indexLists.size(); ++i)
        {
            buffers.push_back(static_cast<unsigned>(100 + i));
        }
        return buffers;
    }
    void buildProgram() override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        if (m_State->failure == FakeWindowState::FAIL_PROGRAM)
        {
            throw std::runtime_error("Solution renderer: vertex shader compilation failed: 0:1(1): error");
        }
    }
    void uploadGrid(const std::vector<float>& points) override { m_GridPoints = points.size() / 2; }
    void setProjection(const float*) override {}
    void clear() override { m_FrameRecords = 0; }
    void drawGrid(std::size_t, const float*, float, const float*) override {}
    void beginRecords() override {}
    void drawRecord(const DrawCallT&) override { ++m_FrameRecords; }
    void endRecords() override {}
    void swapBuffers() override
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        ++m_State->frames;
        m_State->lastFrameRecords = m_FrameRecords;
        m_State->lastGridPoints = m_GridPoints;
        m_State->changed.notify_all();
    }

private:
    std::shared_ptr<FakeWindowState> m_State;
    WindowCallbacksT m_Callbacks;
    int m_FrameRecords = 0;
    std::size_t m_GridPoints = 0;
};

} // namespace nelcore::testing
