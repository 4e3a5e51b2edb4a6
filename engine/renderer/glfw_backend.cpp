/*
 * Implements the window backend on GLFW and OpenGL. open makes the window and its context under
 * the process-wide GLFW lock. uploadModel and buildProgram prepare the buffers and the shader
 * program. Each frame runs clear, drawGrid, beginRecords, one drawRecord per drawable, endRecords
 * and swapBuffers. The static GLFW input callbacks find this object through the window's user
 * pointer and forward to the callbacks given to open. Tasks queued from other threads by
 * runInEventWait run on the render thread right after each event wait, still under the GLFW lock.
 * close frees the GL objects, the window, the cursor and the hold on GLFW.
 */
#include "glfw_backend.h"

#include "renderer/gl_program.h"
#include "renderer/glfw_library.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <stdexcept>

namespace nelcore
{

namespace
{

// The event wait returns after this long without events, so that a thread holding the GLFW lock
// in its wait lets another window's thread have its turn.
constexpr double eventWaitSlice = 0.1;

// The pointer is set in open and cleared in close before the window is destroyed, so a callback
// for a closing window gets null.
GlfwBackendT* backendOf(GLFWwindow* window)
{
    return static_cast<GlfwBackendT*>(glfwGetWindowUserPointer(window));
}

} // namespace

GlfwBackendT::~GlfwBackendT()
{
    // close resets every handle it frees, so running it again after an explicit close frees
    // nothing twice.
    close();
}

void GlfwBackendT::open(const std::string& title, int width, int height, const WindowCallbacksT& callbacks)
{
    // The lock covers every GLFW call below, including acquire, which counts this window as a GLFW
    // user.
    GlfwLibraryT::LockT lock;
    if (!GlfwLibraryT::acquire())
    {
        throw std::runtime_error("Solution renderer: glfw initialization failed");
    }
    // Set right after acquiring, so that a throw from any later step still lets close release this
    // window's hold on GLFW.
    m_GlfwAcquired = true;
    m_pCrosshairCursor = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    m_pWindow = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (m_pWindow == nullptr)
    {
        throw std::runtime_error("Solution renderer: window creation failed");
    }
    m_Callbacks = callbacks;
    // The user pointer lets the static callbacks find this object, and it is set before any event
    // wait can deliver input.
    glfwSetWindowUserPointer(m_pWindow, this);
    glfwSetWindowSizeLimits(m_pWindow, 400, 400, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwSetKeyCallback(m_pWindow, keyCallback);
    glfwSetScrollCallback(m_pWindow, scrollCallback);
    glfwSetMouseButtonCallback(m_pWindow, mouseButtonCallback);
    glfwSetCursorPosCallback(m_pWindow, cursorPosCallback);
    // The context must be current before glewInit, which loads the GL entry points for it.
    glfwMakeContextCurrent(m_pWindow);
    // An interval of 1 makes each swapBuffers wait for vertical sync.
    glfwSwapInterval(1);
    if (glewInit() != GLEW_OK)
    {
        throw std::runtime_error("Solution renderer: failed to initialize GLEW");
    }
    // Loading may leave an error of its own probing behind; it is not one of ours.
    while (glGetError() != GL_NO_ERROR)
    {
    }
}

void GlfwBackendT::close() noexcept
{
    GlfwLibraryT::LockT lock;
    if (m_pWindow != nullptr)
    {
        // This makes this window's context current, so the deletes below act on its objects.
        glfwMakeContextCurrent(m_pWindow);
        // GLEW may have failed to load the entry points; then there is nothing of ours to delete.
        if (glDeleteBuffers != nullptr && glDeleteProgram != nullptr && glDeleteShader != nullptr)
        {
            if (m_Program != 0)
            {
                glDeleteProgram(m_Program);
            }
            if (m_VertexShader != 0)
            {
                glDeleteShader(m_VertexShader);
            }
            if (m_FragmentShader != 0)
            {
                glDeleteShader(m_FragmentShader);
            }
            if (!m_IndexBuffers.empty())
            {
                glDeleteBuffers(static_cast<GLsizei>(m_IndexBuffers.size()), m_IndexBuffers.data());
            }
            // glDeleteBuffers ignores names of 0, so this also runs when uploadModel never created
            // these buffers.
            const GLuint buffers[2] = {m_GridBuffer, m_VertexBuffer};
            glDeleteBuffers(2, buffers);
        }
        glfwMakeContextCurrent(nullptr);
        glfwSetWindowUserPointer(m_pWindow, nullptr);
        glfwDestroyWindow(m_pWindow);
        m_pWindow = nullptr;
    }
    m_Program = m_VertexShader = m_FragmentShader = m_GridBuffer = m_VertexBuffer = 0;
    m_IndexBuffers.clear();
    if (m_pCrosshairCursor != nullptr)
    {
        glfwDestroyCursor(m_pCrosshairCursor);
        m_pCrosshairCursor = nullptr;
    }
    // GLFW is released only if open got that far; the last user to release it terminates GLFW for
    // the whole process.
    if (m_GlfwAcquired)
    {
        GlfwLibraryT::release();
        m_GlfwAcquired = false;
    }
}

bool GlfwBackendT::shouldClose()
{
    GlfwLibraryT::LockT lock;
    // Like the other window calls, this needs an open window, since m_pWindow is handed to GLFW as
    // it is.
    return glfwWindowShouldClose(m_pWindow) != 0;
}

void GlfwBackendT::requestClose()
{
    GlfwLibraryT::LockT lock;
    glfwSetWindowShouldClose(m_pWindow, GLFW_TRUE);
}

void GlfwBackendT::setTitle(const std::string& title)
{
    GlfwLibraryT::LockT lock;
    glfwSetWindowTitle(m_pWindow, title.c_str());
}

void GlfwBackendT::framebufferSize(int& width, int& height)
{
    GlfwLibraryT::LockT lock;
    glfwGetFramebufferSize(m_pWindow, &width, &height);
}

void GlfwBackendT::cursorPos(double& x, double& y)
{
    GlfwLibraryT::LockT lock;
    glfwGetCursorPos(m_pWindow, &x, &y);
}

void GlfwBackendT::setPanCursor(bool crosshair)
{
    GlfwLibraryT::LockT lock;
    glfwSetCursor(m_pWindow, crosshair ? m_pCrosshairCursor : nullptr);
}

void GlfwBackendT::waitEvents()
{
    GlfwLibraryT::LockT lock;
    // The wait lasts at most eventWaitSlice seconds with the GLFW lock held. The queued tasks then
    // run still under the lock, so they may call GLFW as input callbacks do.
    glfwWaitEventsTimeout(eventWaitSlice);
    runTasks();
}

void GlfwBackendT::postEmptyEvent()
{
    // GLFW allows this call from any thread; taking the lock here could wait a whole event slice.
    glfwPostEmptyEvent();
}

void GlfwBackendT::runInEventWait(std::function<void()> task)
{
    {
        // m_TaskMutex guards the queue instead of the GLFW lock, so producers never wait out the
        // render thread's event wait.
        boost::lock_guard<boost::mutex> guard(m_TaskMutex);
        m_Tasks.push_back(std::move(task));
    }
    // The empty event wakes the render thread early, so the task runs without waiting for the
    // slice to end.
    postEmptyEvent();
}

void GlfwBackendT::runTasks()
{
    std::vector<std::function<void()>> tasks;
    {
        boost::lock_guard<boost::mutex> guard(m_TaskMutex);
        // Swapping out the whole queue lets a task queue further tasks without deadlocking on
        // m_TaskMutex; those run after the next wait.
        tasks.swap(m_Tasks);
    }
    for (auto& task : tasks)
    {
        task();
    }
}

void GlfwBackendT::keyCallback(GLFWwindow* window, int key, int, int action, int)
{
    // The scancode and modifiers are dropped; only the key and the action reach onKey.
    GlfwBackendT* self = backendOf(window);
    if (self != nullptr && self->m_Callbacks.onKey)
    {
        self->m_Callbacks.onKey(key, action);
    }
}

void GlfwBackendT::mouseButtonCallback(GLFWwindow* window, int button, int action, int)
{
    GlfwBackendT* self = backendOf(window);
    if (self != nullptr && self->m_Callbacks.onMouseButton)
    {
        self->m_Callbacks.onMouseButton(button, action);
    }
}

void GlfwBackendT::cursorPosCallback(GLFWwindow* window, double x, double y)
{
    GlfwBackendT* self = backendOf(window);
    if (self != nullptr && self->m_Callbacks.onCursorPos)
    {
        self->m_Callbacks.onCursorPos(x, y);
    }
}

void GlfwBackendT::scrollCallback(GLFWwindow* window, double, double yOffset)
{
    // Horizontal scroll is ignored; only yOffset is forwarded.
    GlfwBackendT* self = backendOf(window);
    if (self != nullptr && self->m_Callbacks.onScroll)
    {
        self->m_Callbacks.onScroll(yOffset);
    }
}

void GlfwBackendT::setViewport(int width, int height)
{
    // From here on the GL calls take no GLFW lock; they use the context that open made current on
    // the render thread.
    glViewport(0, 0, width, height);
    checkGlError();
}

std::vector<unsigned> GlfwBackendT::uploadModel(const std::vector<float>& vertices,
                                                const std::vector<const std::vector<unsigned>*>& indexLists)
{
    // The grid buffer is only named here; uploadGrid fills it once a view is known.
    glGenBuffers(1, &m_GridBuffer);
    checkGlError();
    glGenBuffers(1, &m_VertexBuffer);
    checkGlError();
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    checkGlError();
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    checkGlError();
    // There is one element buffer per index list, in the same order, so the caller pairs the
    // returned names with its lists by position.
    m_IndexBuffers.reserve(indexLists.size());
    for (const std::vector<unsigned>* indices : indexLists)
    {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        checkGlError();
        m_IndexBuffers.push_back(buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
        checkGlError();
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices->size() * sizeof(unsigned)),
                     indices->data(), GL_STATIC_DRAW);
        checkGlError();
    }
    // The names stay owned by this backend and are deleted in close.
    return m_IndexBuffers;
}

void GlfwBackendT::buildProgram()
{
    m_VertexShader = compileShader(GL_VERTEX_SHADER, vertexShaderSource);
    m_FragmentShader = compileShader(GL_FRAGMENT_SHADER, fragmentShaderSource);
    m_Program = linkProgram(m_VertexShader, m_FragmentShader);
    m_ProjMatLocation = glGetUniformLocation(m_Program, "projMat");
    checkGlError();
    m_IslandMatLocation = glGetUniformLocation(m_Program, "islandMat");
    checkGlError();
    m_ZCoordLocation = glGetUniformLocation(m_Program, "zCoord");
    checkGlError();
    m_ColorLocation = glGetUniformLocation(m_Program, "color");
    checkGlError();
    m_VPosLocation = glGetAttribLocation(m_Program, "vPos");
    checkGlError();
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    checkGlError();
    // The program stays bound for the life of the window, and every draw below sets its uniforms
    // on it.
    glUseProgram(m_Program);
    checkGlError();
    glPointSize(3.0f);
    checkGlError();
    // With depth testing on, the depth given to each draw decides which geometry covers which.
    glEnable(GL_DEPTH_TEST);
    checkGlError();
}

void GlfwBackendT::uploadGrid(const std::vector<float>& points)
{
    glBindBuffer(GL_ARRAY_BUFFER, m_GridBuffer);
    checkGlError();
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(float)), points.data(),
                 GL_STATIC_DRAW);
    checkGlError();
}

void GlfwBackendT::setProjection(const float* matrix)
{
    glUniformMatrix4fv(m_ProjMatLocation, 1, GL_FALSE, matrix);
    checkGlError();
}

void GlfwBackendT::clear()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    checkGlError();
}

void GlfwBackendT::enablePositions()
{
    glEnableVertexAttribArray(static_cast<GLuint>(m_VPosLocation));
    checkGlError();
    // Each vertex is two packed floats from offset 0 of whichever array buffer is bound, so the
    // caller binds the buffer first.
    glVertexAttribPointer(static_cast<GLuint>(m_VPosLocation), 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float),
                          nullptr);
    checkGlError();
}

void GlfwBackendT::drawGrid(std::size_t pointCount, const float* matrix, float zCoord, const float* color)
{
    // This binds the grid's own buffer and disables vPos afterwards. It must therefore not run
    // between beginRecords and endRecords.
    glBindBuffer(GL_ARRAY_BUFFER, m_GridBuffer);
    checkGlError();
    enablePositions();
    glUniformMatrix4fv(m_IslandMatLocation, 1, GL_FALSE, matrix);
    checkGlError();
    glUniform1f(m_ZCoordLocation, zCoord);
    checkGlError();
    glUniform3f(m_ColorLocation, color[0], color[1], color[2]);
    checkGlError();
    // pointCount counts vertices; each pair of them is one line.
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(pointCount));
    checkGlError();
    glDisableVertexAttribArray(static_cast<GLuint>(m_VPosLocation));
    checkGlError();
}

void GlfwBackendT::beginRecords()
{
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    checkGlError();
    enablePositions();
}

void GlfwBackendT::drawRecord(const DrawCallT& call)
{
    // Every drawable shares the vertex buffer bound by beginRecords and differs only in element
    // buffer, matrix, depth and colour.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, call.m_IndexBuffer);
    checkGlError();
    glUniformMatrix4fv(m_IslandMatLocation, 1, GL_FALSE, call.m_Matrix);
    checkGlError();
    glUniform1f(m_ZCoordLocation, call.m_ZCoord);
    checkGlError();
    glUniform3f(m_ColorLocation, call.m_Color[0], call.m_Color[1], call.m_Color[2]);
    checkGlError();
    const GLsizei count = static_cast<GLsizei>(call.m_IndexCount);
    // The m_IndexCount indices are read in pairs, giving m_IndexCount/2 segments. The points pass
    // draws the same indices as dots of the size set in buildProgram.
    glDrawElements(GL_LINES, count, GL_UNSIGNED_INT, nullptr);
    checkGlError();
    if (call.m_DrawPoints)
    {
        glDrawElements(GL_POINTS, count, GL_UNSIGNED_INT, nullptr);
        checkGlError();
    }
}

void GlfwBackendT::endRecords()
{
    glDisableVertexAttribArray(static_cast<GLuint>(m_VPosLocation));
    checkGlError();
}

void GlfwBackendT::swapBuffers()
{
    // The frame is read from the back buffer before the swap, so the observer sees exactly the
    // frame about to be shown.
    if (m_FrameObserver)
    {
        int width = 0;
        int height = 0;
        framebufferSize(width, height);
        std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                       3);
        // Alignment 1 keeps the rows unpadded so that width*height*3 bytes fit. For example, width
        // 401 gives 1203-byte rows instead of 1204.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        checkGlError();
        m_FrameObserver(width, height, rgb);
    }
    // The lock is taken only here, after framebufferSize has taken and released it on its own.
    GlfwLibraryT::LockT lock;
    glfwSwapBuffers(m_pWindow);
}

} // namespace nelcore
