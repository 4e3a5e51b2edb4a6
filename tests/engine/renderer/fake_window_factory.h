// A window factory for tests: every window it makes draws through a FakeWindowBackend and is
// recorded with its view name, so a test sees which windows an operation opened, in order, and can
// close them or make them fail.
#pragma once

#include "engine/renderer/window_factory.h"
#include "fake_window_backend.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nelcore::testing
{

class FakeWindowFactory : public WindowFactoryT
{
public:
    enum ModeT
    {
        STAY_OPEN,     // a window stays until the test closes it or its owner destroys it
        CLOSE_AT_ONCE, // the user presses ESC as soon as a window shows its first frame
        CANNOT_OPEN,   // no window opens, as without a display
    };

    struct WindowT
    {
        std::string viewName;
        std::shared_ptr<FakeWindowState> state;
    };

    explicit FakeWindowFactory(ModeT mode) : m_Mode(mode) {}

    std::unique_ptr<RendererT> makeRenderer(const char* viewName, const NelParams& params,
                                            const TopologyAnalysisT& topology, const BoxT& box) const override
    {
        auto state = std::make_shared<FakeWindowState>();
        if (m_Mode == CANNOT_OPEN)
        {
            state->failure = FakeWindowState::FAIL_OPEN;
        }
        if (m_Mode == CLOSE_AT_ONCE)
        {
            state->events.push_back([](const WindowCallbacksT& input) { input.onKey(keyEscape, actionPress); });
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Windows.push_back({viewName, state});
        }
        return std::make_unique<RendererT>(viewName, params, topology, box, std::make_unique<FakeWindowBackend>(state));
    }

    // The windows made so far, in order.
    std::vector<WindowT> windows() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Windows;
    }
    std::vector<std::string> viewNames() const
    {
        std::vector<std::string> names;
        for (const WindowT& window : windows())
        {
            names.push_back(window.viewName);
        }
        return names;
    }

private:
    ModeT m_Mode;
    mutable std::mutex m_Mutex;
    mutable std::vector<WindowT> m_Windows;
};

} // namespace nelcore::testing
