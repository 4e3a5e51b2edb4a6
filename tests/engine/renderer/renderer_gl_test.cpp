// The preview window drawn for real: GLFW and OpenGL under a display (Xvfb in CI), with the
// frames read back before they are shown. Without a display every test skips.
#include "engine/renderer/gl_program.h"
#include "engine/renderer/glfw_backend.h"
#include "engine/renderer/glfw_library.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/view_math.h"
#include "png_writer.h"
#include "renderer_scene.h"

#include <nelcore/codes.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <future>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>

using namespace nelcore;
using nelcore::testing::RendererScene;
using nelcore::testing::writePng;

namespace
{

struct FrameT
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // The pixel at column x, row y counted from the bottom.
    const unsigned char* at(int x, int y) const
    {
        return rgb.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                   3;
    }
    bool is(int x, int y, int r, int g, int b) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
        {
            return false;
        }
        const unsigned char* p = at(x, y);
        return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
    }
    // Whether the colour lies within `radius` pixels of (x, y).
    bool near(double x, double y, int r, int g, int b, int radius = 2) const
    {
        for (int dy = -radius; dy <= radius; ++dy)
        {
            for (int dx = -radius; dx <= radius; ++dx)
            {
                if (is(static_cast<int>(x) + dx, static_cast<int>(y) + dy, r, g, b))
                {
                    return true;
                }
            }
        }
        return false;
    }
};

// The real backend with the cursor under the test's control, keeping every drawn frame.
class RecordingBackend : public GlfwBackendT
{
public:
    RecordingBackend()
    {
        setFrameObserver(
            [this](int width, int height, const std::vector<unsigned char>& rgb)
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Last.width = width;
                m_Last.height = height;
                m_Last.rgb = rgb;
                ++m_Frames;
                m_Drawn.notify_all();
            });
    }

    void cursorPos(double& x, double& y) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        x = m_CursorX;
        y = m_CursorY;
    }
    void placeCursor(double x, double y)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_CursorX = x;
        m_CursorY = y;
    }
    int frames()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Frames;
    }
    // Waits up to ten seconds for a frame after the first `seen` ones.
    bool waitForFrame(int seen, FrameT& frame)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Drawn.wait_for(lock, std::chrono::seconds(10), [&] { return m_Frames > seen; }))
        {
            return false;
        }
        frame = m_Last;
        return true;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Drawn;
    FrameT m_Last;
    int m_Frames = 0;
    double m_CursorX = 0.0;
    double m_CursorY = 0.0;
};

void keepFrame(const FrameT& frame, const std::string& name)
{
    const std::string path = std::string(NEL_TEST_OUTPUT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(writePng(path, frame.width, frame.height, frame.rgb)) << path;
}

ArrayT<NelIslandPackSolutionT> knownSolution()
{
    // Island 0, the square (0, 0)-(0.2, 0.2), moved to (0.4, 0.4)-(0.6, 0.6); island 1 where it is,
    // (0.5, 0.5)-(0.7, 0.7), overlapping it.
    ArrayT<NelIslandPackSolutionT> solution;
    solution.pushBack(
        NelIslandPackSolutionT(0, 1.0f, 0.0f, {{0.0f, 0.0f}}, {{0.4f, 0.4f}}, 1.0f, {{0.0f, 0.0f}}));
    solution.pushBack(
        NelIslandPackSolutionT(1, 1.0f, 0.0f, {{0.0f, 0.0f}}, {{0.0f, 0.0f}}, 1.0f, {{0.0f, 0.0f}}));
    return solution;
}

struct CloseCount
{
    std::atomic<int> calls{0};
    static void callback(void* context) { ++static_cast<CloseCount*>(context)->calls; }
};

// A real window over the test scene showing the known solution.
class RendererGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
        {
            GTEST_SKIP() << "no display";
        }
        auto backend = std::make_unique<RecordingBackend>();
        m_Backend = backend.get();
        m_Renderer = std::make_unique<RendererT>("Result", *m_Scene.params, *m_Scene.topology,
                                                 BoxT{0.0, 0.0, 0.7, 0.7}, std::move(backend));
        m_Renderer->setCloseCallback(&CloseCount::callback, &m_Closed);
        const std::vector<int> flags = {0, ISLAND_FLAG_OVERLAPPING};
        m_Renderer->showSolution(false, 0, knownSolution(), 0.08, &flags, false);
        const bool drawn = m_Backend->waitForFrame(0, m_Frame);
        const std::string reason = m_Renderer->failureReason();
        if (reason == "Solution renderer: glfw initialization failed")
        {
            GTEST_SKIP() << "the display cannot be opened";
        }
        ASSERT_TRUE(drawn) << reason;
        ASSERT_EQ(m_Frame.width, 900);
        ASSERT_EQ(m_Frame.height, 900);
    }

    // Pixel position (from the bottom left) of a UV point in the current view.
    void toPixel(double u, double v, double& x, double& y) const
    {
        const BoxT view = m_Renderer->view();
        x = (u - view.m_MinX) / viewWidth(view) * m_Frame.width;
        y = (v - view.m_MinY) / viewHeight(view) * m_Frame.height;
    }
    bool colourAt(double u, double v, int r, int g, int b) const
    {
        double x = 0.0;
        double y = 0.0;
        toPixel(u, v, x, y);
        return m_Frame.near(x, y, r, g, b);
    }
    // Takes the next frame after running `input` on the render thread inside its event wait.
    bool nextFrameAfter(const std::function<void()>& input)
    {
        const int seen = m_Backend->frames();
        m_Backend->runInEventWait(input);
        return m_Backend->waitForFrame(seen, m_Frame);
    }

    RendererScene m_Scene;
    RecordingBackend* m_Backend = nullptr;
    std::unique_ptr<RendererT> m_Renderer;
    CloseCount m_Closed;
    FrameT m_Frame;
};

constexpr int orange[3] = {255, 128, 0};
constexpr int red[3] = {255, 0, 0};
constexpr int yellow[3] = {255, 255, 0};
constexpr int grey[3] = {204, 204, 204};
constexpr int background[3] = {51, 51, 51};

bool orangeish(const FrameT& f, double x, double y)
{
    return f.near(x, y, 255, 127, 0) || f.near(x, y, orange[0], orange[1], orange[2]);
}

// Holds GLFW for the whole test program, as a long-lived window of the process would. The GL
// driver then stays loaded until the process ends: it leaks a few bytes each time GLFW is
// terminated, which the leak checker could not even name once the driver is unloaded.
class GlfwHolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && *display != '\0')
        {
            GlfwLibraryT::LockT lock;
            GlfwLibraryT::acquire();
        }
    }
};

const auto* const glfwHolder = ::testing::AddGlobalTestEnvironment(new GlfwHolder);

} // namespace

TEST_F(RendererGl, DrawsTheSolutionIslandsOutlinesAndGrid)
{
    keepFrame(m_Frame, "renderer_solution");
    double x = 0.0;
    double y = 0.0;
    // Island 0's lower edge, placed at v = 0.4, in orange; its old place is empty.
    toPixel(0.45, 0.4, x, y);
    EXPECT_TRUE(orangeish(m_Frame, x, y));
    toPixel(0.1, 0.0, x, y);
    EXPECT_FALSE(orangeish(m_Frame, x, y));
    // Island 1, flagged overlapping, in red.
    EXPECT_TRUE(colourAt(0.65, 0.7, red[0], red[1], red[2]));
    // The packing box outline in yellow over the grid; the grid beyond the box in grey.
    EXPECT_TRUE(colourAt(0.0, 0.5, yellow[0], yellow[1], yellow[2]));
    EXPECT_TRUE(colourAt(1.0, 0.5, yellow[0], yellow[1], yellow[2]));
    EXPECT_TRUE(colourAt(0.0, 1.02, grey[0], grey[1], grey[2]));
    EXPECT_TRUE(colourAt(-0.02, 0.0, grey[0], grey[1], grey[2]));
    EXPECT_TRUE(colourAt(0.25, 0.25, background[0], background[1], background[2]));

    // Where island 1's left edge (u = 0.5) crosses island 0's upper edge (v = 0.6), red lies
    // over orange: find the red column and the orange row, then look at their crossing.
    toPixel(0.5, 0.65, x, y);
    int redColumn = -1;
    for (int c = static_cast<int>(x) - 3; c <= static_cast<int>(x) + 3 && redColumn < 0; ++c)
    {
        redColumn = m_Frame.is(c, static_cast<int>(y), red[0], red[1], red[2]) ? c : -1;
    }
    toPixel(0.45, 0.6, x, y);
    int orangeRow = -1;
    for (int r = static_cast<int>(y) - 3; r <= static_cast<int>(y) + 3 && orangeRow < 0; ++r)
    {
        orangeRow = orangeish(m_Frame, x, r) && m_Frame.near(x, r, 255, 128, 0, 0) ? r : -1;
    }
    ASSERT_GE(redColumn, 0);
    ASSERT_GE(orangeRow, 0);
    EXPECT_TRUE(m_Frame.is(redColumn, orangeRow, red[0], red[1], red[2]));
}

TEST_F(RendererGl, PanningMovesTheDrawingWithTheCursor)
{
    double x = 0.0;
    double y = 0.0;
    toPixel(0.0, 0.5, x, y);
    const BoxT before = m_Renderer->view();
    ASSERT_TRUE(nextFrameAfter(
        [this]
        {
            m_Backend->placeCursor(400.0, 400.0);
            m_Renderer->onMouseButton(mouseButtonMiddle, actionPress);
            m_Renderer->onCursorPos(500.0, 400.0);
            m_Renderer->onMouseButton(mouseButtonMiddle, actionRelease);
        }));
    keepFrame(m_Frame, "renderer_pan");
    // 100 pixels in a 900 pixel window showing 1.06 units: the view goes 1.06 / 9 to the left
    // and the box's left edge 100 pixels to the right.
    const BoxT after = m_Renderer->view();
    EXPECT_NEAR(after.m_MinX, before.m_MinX - 1.06 / 9.0, 1e-6);
    EXPECT_NEAR(after.m_MinY, before.m_MinY, 1e-12);
    EXPECT_TRUE(m_Frame.near(x + 100.0, y, yellow[0], yellow[1], yellow[2]));
    EXPECT_FALSE(m_Frame.near(x, y, yellow[0], yellow[1], yellow[2]));
}

TEST_F(RendererGl, AZoomNotchKeepsThePointUnderTheCursor)
{
    // The cursor on the packing box's upper right corner; window y counts from the top.
    double cornerX = 0.0;
    double cornerY = 0.0;
    toPixel(1.0, 1.0, cornerX, cornerY);
    double islandX = 0.0;
    double islandY = 0.0;
    toPixel(0.6, 0.6, islandX, islandY); // island 0's placed upper right corner
    ASSERT_TRUE(nextFrameAfter(
        [&]
        {
            m_Backend->placeCursor(cornerX, m_Frame.height - cornerY);
            m_Renderer->onScroll(1.0);
        }));
    keepFrame(m_Frame, "renderer_zoom");
    // The corner stays where it was; everything else moves away from it by the notch's factor.
    const double factor = std::pow(1.2, -1.2);
    EXPECT_NEAR(viewWidth(m_Renderer->view()), 1.06 * factor, 1e-6);
    EXPECT_TRUE(m_Frame.near(cornerX, cornerY, yellow[0], yellow[1], yellow[2]));
    const double movedX = cornerX + (islandX - cornerX) / factor;
    const double movedY = cornerY + (islandY - cornerY) / factor;
    EXPECT_TRUE(orangeish(m_Frame, movedX, movedY));
    EXPECT_FALSE(orangeish(m_Frame, islandX, islandY));
}

TEST_F(RendererGl, EscapeClosesTheWindowAndRunsTheCloseCallback)
{
    m_Backend->runInEventWait([this] { m_Renderer->onKey(keyEscape, actionPress); });
    auto closed = std::async(std::launch::async, [this] { m_Renderer->waitForClose(); });
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(m_Renderer->state(), RENDERER_FINISHED);
    EXPECT_EQ(m_Renderer->failureReason(), "");
    m_Renderer.reset();
    EXPECT_EQ(m_Closed.calls, 1);
}

TEST_F(RendererGl, ABrokenShaderIsRefusedWithTheCompilersLog)
{
    std::promise<std::string> result;
    m_Backend->runInEventWait(
        [&]
        {
            try
            {
                compileShader(GL_VERTEX_SHADER, "void main() { this is not a shader }");
                result.set_value("");
            }
            catch (const std::runtime_error& error)
            {
                result.set_value(error.what());
            }
        });
    auto message = result.get_future();
    ASSERT_EQ(message.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const std::string text = message.get();
    std::cout << "shader failure: " << text << "\n";
    const std::string prefix = "Solution renderer: vertex shader compilation failed: ";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    EXPECT_GT(text.size(), prefix.size());
}

TEST_F(RendererGl, ClosingOneOfTwoWindowsLeavesTheOtherDrawing)
{
    auto backend = std::make_unique<RecordingBackend>();
    RecordingBackend* second = backend.get();
    auto other = std::make_unique<RendererT>("Invalid islands", *m_Scene.params, *m_Scene.topology,
                                             BoxT{0.0, 0.0, 0.7, 0.7}, std::move(backend));
    other->showInvalidIslands(false, INVALID_TOPOLOGY, 0, {1});
    FrameT frame;
    ASSERT_TRUE(second->waitForFrame(0, frame)) << other->failureReason();

    // Closing the first window must leave GLFW to the second.
    m_Renderer.reset();
    EXPECT_EQ(m_Closed.calls, 1);
    const int seen = second->frames();
    other->showInvalidIslands(false, INVALID_TOPOLOGY, 0, {0});
    ASSERT_TRUE(second->waitForFrame(seen, frame)) << other->failureReason();
    keepFrame(frame, "renderer_invalid_islands");
    EXPECT_EQ(other->state(), RENDERER_RUNNING);
    // Island 0 (0, 0)-(0.2, 0.2) is now the red one.
    const BoxT view = other->view();
    const double x = (0.1 - view.m_MinX) / viewWidth(view) * frame.width;
    const double y = (0.0 - view.m_MinY) / viewHeight(view) * frame.height;
    EXPECT_TRUE(frame.near(x, y, red[0], red[1], red[2]));
}

TEST_F(RendererGl, FarOutContentIsDrawnInABoundedWindow)
{
    m_Renderer.reset();
    for (const nelcore::testing::FarOutContentT& c : nelcore::testing::farOutContents)
    {
        SCOPED_TRACE(c.name);
        auto backend = std::make_unique<RecordingBackend>();
        RecordingBackend* recording = backend.get();
        auto far = std::make_unique<RendererT>("Result", *m_Scene.params, *m_Scene.topology, c.content,
                                               std::move(backend));
        far->showSolution(false, 0, knownSolution(), -1.0, nullptr, false);
        FrameT frame;
        ASSERT_TRUE(recording->waitForFrame(0, frame)) << far->failureReason();
        EXPECT_EQ(far->state(), RENDERER_RUNNING);
        EXPECT_GE(frame.width, 400);
        EXPECT_GE(frame.height, 400);
        const BoxT view = far->view();
        EXPECT_TRUE(std::isfinite(viewWidth(view)) && std::isfinite(viewHeight(view)));
        far.reset();
    }
}
