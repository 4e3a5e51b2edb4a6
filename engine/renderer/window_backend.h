// The window system and OpenGL as the preview window's render thread uses them. The render thread
// drives one backend per window; the real one is GLFW with OpenGL 2.0 (glfw_backend.h), tests use
// fakes that script failures, frames and input.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nelcore
{

// Key, button and action codes of the input callbacks (the window system's own values).
constexpr int keyZ = 90;
constexpr int keyEscape = 256;
constexpr int mouseButtonMiddle = 2;
constexpr int actionRelease = 0;
constexpr int actionPress = 1;
constexpr int actionRepeat = 2;

// The window's input, forwarded by the backend from inside WindowBackendT::waitEvents. An empty
// function ignores its event.
struct WindowCallbacksT
{
    std::function<void(int key, int action)> onKey;
    std::function<void(int button, int action)> onMouseButton;
    std::function<void(double x, double y)> onCursorPos;
    std::function<void(double yOffset)> onScroll;
};

// One drawable as the backend draws it: its lines (and optionally points) from the shared vertex
// buffer, placed by a column-major matrix, at a depth, in one colour.
struct DrawCallT
{
    unsigned m_IndexBuffer;
    std::size_t m_IndexCount;
    const float* m_Matrix; // 16 floats, column-major
    float m_ZCoord;
    const float* m_Color; // RGB
    bool m_DrawPoints;
};

class WindowBackendT
{
public:
    virtual ~WindowBackendT() = default;

    // Render thread. Initialises the window system, opens a window of the given title and size
    // with a current OpenGL 2.0 context and installs the callbacks. Throws std::runtime_error
    // "Solution renderer: glfw initialization failed", "Solution renderer: window creation failed"
    // or "Solution renderer: failed to initialize GLEW". What was opened before a failure is
    // released by close().
    virtual void open(const std::string& title, int width, int height, const WindowCallbacksT& callbacks) = 0;
    // Render thread. Releases the GL objects, the window and the window system; safe after a
    // failed or no open, never throws.
    virtual void close() noexcept = 0;

    // Render thread: window state and events.
    virtual bool shouldClose() = 0;
    virtual void requestClose() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // The framebuffer size in pixels; a side may be 0 while the window is minimised.
    virtual void framebufferSize(int& width, int& height) = 0;
    // The cursor position in pixels from the window's top left corner.
    virtual void cursorPos(double& x, double& y) = 0;
    // Shows the crosshair cursor (panning) or the default one.
    virtual void setPanCursor(bool crosshair) = 0;
    // Blocks until at least one event arrived (or postEmptyEvent was called); runs the callbacks.
    virtual void waitEvents() = 0;

    // Any thread, only between a successful open and close: wakes waitEvents.
    virtual void postEmptyEvent() = 0;

    // Render thread, OpenGL. Each throws std::runtime_error when the GL reports an error
    // ("OGL error") or a shader does not compile or link (the text carries the GL's log).
    virtual void setViewport(int width, int height) = 0;
    // Uploads the vertex pairs into the vertex buffer and each index list into an index buffer of
    // its own; returns the index buffer ids in list order.
    virtual std::vector<unsigned>
    uploadModel(const std::vector<float>& vertices,
                const std::vector<const std::vector<unsigned>*>& indexLists) = 0;
    // Compiles and links the shader program and sets the fixed drawing state.
    virtual void buildProgram() = 0;
    virtual void uploadGrid(const std::vector<float>& points) = 0;
    virtual void setProjection(const float* matrix) = 0;
    virtual void clear() = 0;
    // Draws the grid buffer's points as lines.
    virtual void drawGrid(std::size_t pointCount, const float* matrix, float zCoord, const float* color) = 0;
    // Bracket the drawing of records from the vertex buffer.
    virtual void beginRecords() = 0;
    virtual void drawRecord(const DrawCallT& call) = 0;
    virtual void endRecords() = 0;
    virtual void swapBuffers() = 0;
};

} // namespace nelcore
