// The real window backend: a GLFW window with an OpenGL 2.0 context, loaded through GLEW, drawing
// with one array buffer of vertices, one element buffer per drawable and one shader program.
#pragma once

#include "window_backend.h"

#include <boost/thread/mutex.hpp>

#include <functional>
#include <string>
#include <vector>

struct GLFWwindow;
struct GLFWcursor;

namespace nelcore
{

class GlfwBackendT : public WindowBackendT
{
public:
    // Receives every drawn frame (RGB rows from the bottom up) right before it is shown.
    using FrameObserverT = std::function<void(int width, int height, const std::vector<unsigned char>& rgb)>;

    GlfwBackendT() = default;
    ~GlfwBackendT() override;

    GlfwBackendT(const GlfwBackendT&) = delete;
    GlfwBackendT& operator=(const GlfwBackendT&) = delete;

    void open(const std::string& title, int width, int height, const WindowCallbacksT& callbacks) override;
    void close() noexcept override;
    bool shouldClose() override;
    void requestClose() override;
    void setTitle(const std::string& title) override;
    void framebufferSize(int& width, int& height) override;
    void cursorPos(double& x, double& y) override;
    void setPanCursor(bool crosshair) override;
    void waitEvents() override;
    void postEmptyEvent() override;

    void setViewport(int width, int height) override;
    std::vector<unsigned> uploadModel(const std::vector<float>& vertices,
                                      const std::vector<const std::vector<unsigned>*>& indexLists) override;
    void buildProgram() override;
    void uploadGrid(const std::vector<float>& points) override;
    void setProjection(const float* matrix) override;
    void clear() override;
    void drawGrid(std::size_t pointCount, const float* matrix, float zCoord, const float* color) override;
    void beginRecords() override;
    void drawRecord(const DrawCallT& call) override;
    void endRecords() override;
    void swapBuffers() override;

    // Set before the window opens; called on the render thread.
    void setFrameObserver(FrameObserverT observer) { m_FrameObserver = std::move(observer); }
    // Runs `task` on the render thread inside its next event wait, as an input callback would run;
    // any thread, while the window is open. Used to drive a window without a user.
    void runInEventWait(std::function<void()> task);
    // The last callbacks given to open, for tasks that stand in for input.
    const WindowCallbacksT& callbacks() const { return m_Callbacks; }

private:
    static void keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void mouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
    static void cursorPosCallback(GLFWwindow* window, double x, double y);
    static void scrollCallback(GLFWwindow* window, double xOffset, double yOffset);
    // Points vPos at the bound array buffer and enables it.
    void enablePositions();
    void runTasks();

    bool m_GlfwAcquired = false;
    GLFWwindow* m_pWindow = nullptr;
    GLFWcursor* m_pCrosshairCursor = nullptr;
    unsigned m_GridBuffer = 0;
    unsigned m_VertexBuffer = 0;
    std::vector<unsigned> m_IndexBuffers;
    unsigned m_VertexShader = 0;
    unsigned m_FragmentShader = 0;
    unsigned m_Program = 0;
    int m_ProjMatLocation = -1;
    int m_IslandMatLocation = -1;
    int m_ColorLocation = -1;
    int m_ZCoordLocation = -1;
    int m_VPosLocation = -1;
    WindowCallbacksT m_Callbacks;
    FrameObserverT m_FrameObserver;
    boost::mutex m_TaskMutex;
    std::vector<std::function<void()>> m_Tasks;
};

} // namespace nelcore
