// The engine draws its preview windows with GLFW and keeps their failures to itself (a preview is
// no part of the result), and it waits for a person to close the windows it shows at the end of
// an operation. The command-line host stands in for that person by interposing the few GLFW and
// GLEW entry points that open and present a window: nelhost exports them (ENABLE_EXPORTS), so the
// module's calls reach these first, and each forwards to the library's own.
#include "preview_watch.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

namespace nelhost
{

namespace
{

std::atomic<bool> g_CloseWhenDrawn{false};
std::mutex g_Mutex;
// Guarded by g_Mutex: why windows could not open, and the windows to close once drawn.
std::vector<std::string> g_Failures;
std::set<GLFWwindow*> g_ClosingWindows;

// The heuristic search shows its progress in a window the operation does not wait for; closing
// it would stop the search, which a batch run must not do.
constexpr const char* searchWindowTitle = "NEL Heuristic search";

template <typename F> F realFunction(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void recordFailure(const std::string& what)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Failures.push_back(what);
}

// A failure of GLFW with the reason GLFW gives.
void recordGlfwFailure(const std::string& what)
{
    const char* description = nullptr;
    glfwGetError(&description);
    recordFailure(description != nullptr && *description != '\0' ? what + ": " + description : what);
}

} // namespace

void watchPreviews(bool closeWhenDrawn)
{
    g_CloseWhenDrawn = closeWhenDrawn;
}

std::vector<std::string> takePreviewFailures()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    std::vector<std::string> failures;
    failures.swap(g_Failures);
    return failures;
}

} // namespace nelhost

extern "C"
{
__attribute__((visibility("default"))) int glfwInit(void)
{
    static const auto real = nelhost::realFunction<int (*)()>("glfwInit");
    const int result = real != nullptr ? real() : GLFW_FALSE;
    if (result != GLFW_TRUE)
    {
        nelhost::recordGlfwFailure("the window system cannot be used");
    }
    return result;
}

// The engine ends GLFW after each window. Each end unloads the GL driver, which leaks a little
// every time; the host keeps its window system for the whole process instead, as an application
// with windows of its own does. A later glfwInit then finds GLFW ready.
__attribute__((visibility("default"))) void glfwTerminate(void) {}

__attribute__((visibility("default"))) GLFWwindow*
glfwCreateWindow(int width, int height, const char* title, GLFWmonitor* monitor, GLFWwindow* share)
{
    static const auto real =
        nelhost::realFunction<GLFWwindow* (*)(int, int, const char*, GLFWmonitor*, GLFWwindow*)>(
            "glfwCreateWindow");
    GLFWwindow* window = real != nullptr ? real(width, height, title, monitor, share) : nullptr;
    if (window == nullptr)
    {
        nelhost::recordGlfwFailure(std::string("the window \"") + (title != nullptr ? title : "") +
                                   "\" cannot be created");
    }
    else if (nelhost::g_CloseWhenDrawn &&
             (title == nullptr || std::strcmp(title, nelhost::searchWindowTitle) != 0))
    {
        std::lock_guard<std::mutex> lock(nelhost::g_Mutex);
        nelhost::g_ClosingWindows.insert(window);
    }
    return window;
}

__attribute__((visibility("default"))) void glfwDestroyWindow(GLFWwindow* window)
{
    static const auto real = nelhost::realFunction<void (*)(GLFWwindow*)>("glfwDestroyWindow");
    {
        std::lock_guard<std::mutex> lock(nelhost::g_Mutex);
        nelhost::g_ClosingWindows.erase(window);
    }
    if (real != nullptr)
    {
        real(window);
    }
}

__attribute__((visibility("default"))) void glfwSwapBuffers(GLFWwindow* window)
{
    static const auto real = nelhost::realFunction<void (*)(GLFWwindow*)>("glfwSwapBuffers");
    if (real != nullptr)
    {
        real(window);
    }
    bool close = false;
    {
        std::lock_guard<std::mutex> lock(nelhost::g_Mutex);
        close = nelhost::g_ClosingWindows.erase(window) > 0;
    }
    if (close)
    {
        // The window's loop sees this after its next event wait, as if the user had closed it.
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
}

__attribute__((visibility("default"))) GLenum glewInit(void)
{
    static const auto real = nelhost::realFunction<GLenum (*)()>("glewInit");
    const GLenum result = real != nullptr ? real() : GLEW_ERROR_NO_GL_VERSION;
    if (result != GLEW_OK)
    {
        nelhost::recordFailure(std::string("OpenGL cannot be loaded: ") +
                               reinterpret_cast<const char*>(glewGetErrorString(result)));
    }
    return result;
}

} // extern "C"
