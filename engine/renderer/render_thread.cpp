// The render thread of a preview window: opens the window through its backend, uploads the model,
// redraws on demand and turns input into view changes.
#include "renderer.h"

#include "engine/params/nel_params.h"
#include "renderer/solution_transform.h"
#include "renderer/view_math.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace nelcore
{

namespace
{

// This is the smallest width and height the window opens with, and it matches the backend's window
// size limit.
constexpr int minWindowSide = 400;
constexpr float gridDepth = -20.0f;
constexpr float gridColor[3] = {0.8f, 0.8f, 0.8f};
// Each scroll step scales the view by 1.2^(-1.2*yOffset). For yOffset 1 that is about 0.80, and
// for yOffset -1 about 1.24.
constexpr double zoomBase = 1.2;
constexpr double zoomExponentPerNotch = -1.2;

} // namespace

void RendererT::run()
{
    bool failed = false;
    std::string reason;
    // A thread interruption ends the window without counting as a failure; only other exceptions
    // set failed and keep a reason.
    try
    {
        runWindow();
    }
    catch (const boost::thread_interrupted&)
    {
    }
    catch (const std::exception& error)
    {
        failed = true;
        reason = error.what();
    }
    catch (...)
    {
        failed = true;
        reason = "Solution renderer: unknown failure";
    }

    // The window is gone before anyone waiting on it hears that it finished: an operation that
    // waited for the close must not return while its window is still on screen.
    m_Backend->close();
    // The callback and its context are copied under the lock and called after it is released, so
    // the callback runs without m_DataMutex held.
    CloseCallbackT callback = nullptr;
    void* context = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(m_DataMutex);
        m_State = RENDERER_FINISHED;
        m_FailureReason = reason;
        callback = m_CloseCallback;
        context = m_CloseContext;
        // The state and the reason are written under the same lock as the notify, so a woken
        // waiter sees both together.
        m_StateChanged.notify_all();
    }
    // A window that failed was never closed by anyone: it must not cancel the operation it shows.
    if (!failed && callback != nullptr)
    {
        try
        {
            // Exceptions from the callback are swallowed so that none leaves the thread function.
            callback(context);
        }
        catch (...)
        {
        }
    }
}

void RendererT::runWindow()
{
    WindowCallbacksT callbacks;
    // GLFW runs these inside waitEvents on this thread, so the handlers run between frames and
    // never during a draw.
    callbacks.onKey = [this](int key, int action) { onKey(key, action); };
    callbacks.onMouseButton = [this](int button, int action) { onMouseButton(button, action); };
    callbacks.onCursorPos = [this](double x, double y) { onCursorPos(x, y); };
    callbacks.onScroll = [this](double yOffset) { onScroll(yOffset); };

    // Only this thread writes the window size, so it reads it without the lock.
    const int width = std::max(m_WindowWidth, minWindowSide);
    const int height = std::max(m_WindowHeight, minWindowSide);
    std::string title;
    {
        boost::lock_guard<boost::mutex> lock(m_DataMutex);
        title = m_Title;
    }
    // open must come first; every backend call below needs the window and its GL context.
    m_Backend->open(title, width, height, callbacks);
    m_Backend->setViewport(width, height);
    {
        boost::lock_guard<boost::mutex> lock(m_DataMutex);
        std::vector<const std::vector<unsigned>*> indexLists;
        indexLists.reserve(m_Records.size());
        for (const IslandRecordT& record : m_Records)
        {
            indexLists.push_back(&record.m_Indices);
        }
        const std::vector<unsigned> buffers = m_Backend->uploadModel(m_Vertices, indexLists);
        // Buffer names are matched to records by position, and bounding by both sizes keeps the
        // loop in range if fewer names come back.
        for (std::size_t i = 0; i < m_Records.size() && i < buffers.size(); ++i)
        {
            m_Records[i].m_IndexBuffer = buffers[i];
        }
    }
    m_Backend->buildProgram();
    {
        boost::lock_guard<boost::mutex> lock(m_DataMutex);
        // RUNNING is set only after the model is uploaded and the program is built.
        m_State = RENDERER_RUNNING;
    }

    for (bool first = true;; first = false)
    {
        // The loop ends only through a close request or an interruption at the point below; run
        // then closes the window.
        if (m_Backend->shouldClose())
        {
            return;
        }
        boost::this_thread::interruption_point();
        resizeViewport();

        BoxT view{};
        bool viewChanged = false;
        {
            boost::lock_guard<boost::mutex> lock(m_ViewMutex);
            // The setup must leave both the view and the data dirty for the first pass; otherwise
            // the window fails instead of showing nothing.
            if (first && !m_ViewDirty)
            {
                throw std::runtime_error("Render area should be dirty at the first render time");
            }
            // The view is copied and the flag cleared under m_ViewMutex, and the GL work in
            // updateView then runs with that lock released.
            if (m_ViewDirty)
            {
                view = m_View;
                m_ViewDirty = false;
                viewChanged = true;
            }
        }
        if (viewChanged)
        {
            updateView(view);
        }
        {
            boost::lock_guard<boost::mutex> lock(m_DataMutex);
            if (m_TitleDirty)
            {
                // A set status follows the title after a dash; for example, title "Pack" with
                // status "done" gives "Pack - done".
                m_Backend->setTitle(m_Status.empty() ? m_Title : m_Title + " - " + m_Status);
                m_TitleDirty = false;
            }
            if (first && !m_DataDirty)
            {
                throw std::runtime_error("Render data should be dirty at the first render time");
            }
            // The window redraws only when the data or the view changed; otherwise the loop goes
            // back to waiting without a swap.
            if (m_DataDirty || viewChanged)
            {
                m_DataDirty = false;
                draw();
            }
        }
        // Input handled during this wait only marks the view dirty, and the next pass applies it.
        m_Backend->waitEvents();
    }
}

void RendererT::resizeViewport()
{
    int width = 0;
    int height = 0;
    m_Backend->framebufferSize(width, height);
    if (width == m_WindowWidth && height == m_WindowHeight)
    {
        return;
    }
    // A minimised window has no pixels to keep the view's scale against; the view and the size
    // stay as they were until it comes back.
    if (width <= 0 || height <= 0)
    {
        return;
    }
    m_Backend->setViewport(width, height);
    boost::lock_guard<boost::mutex> lock(m_ViewMutex);
    // The view is rescaled from the old size to the new one, and the stored size is updated only
    // afterwards because rescaledView needs both.
    m_View = rescaledView(m_View, m_WindowWidth, m_WindowHeight, width, height);
    m_ViewDirty = true;
    m_WindowWidth = width;
    m_WindowHeight = height;
}

void RendererT::updateView(const BoxT& view)
{
    // The grid is rebuilt for each view because its lines depend on the view. It uses an identity
    // matrix because its points come out already in the projection's space.
    gridLines(view, m_pParams->m_PackingBox, m_GridVertices);
    makeIdentity4x4(m_GridMatrix);
    m_Backend->uploadGrid(m_GridVertices);
    orthoProjection(view, m_ProjMat);
    m_Backend->setProjection(m_ProjMat);
}

void RendererT::draw()
{
    m_Backend->clear();
    if (!m_GridVertices.empty())
    {
        // The grid has two floats per point, so half the vertex floats gives the point count.
        m_Backend->drawGrid(m_GridVertices.size() / 2, m_GridMatrix, gridDepth, gridColor);
    }
    m_Backend->beginRecords();
    for (const IslandRecordT& record : m_Records)
    {
        if (!record.m_Visible)
        {
            continue;
        }
        // Colour indices out of range are clamped to the table; for example, -3 gives colour 0 and
        // a too-large index gives the last colour.
        const int color = std::clamp(record.m_ColorIndex, 0, islandColorCount - 1);
        m_Backend->drawRecord(DrawCallT{record.m_IndexBuffer, record.m_Indices.size(), record.m_Matrix,
                                        record.m_ZCoord, islandColorTable[color], record.m_DrawPoints});
    }
    m_Backend->endRecords();
    m_Backend->swapBuffers();
}

void RendererT::onKey(int key, int action)
{
    // Only presses count; releases and repeats are ignored.
    if (action != actionPress)
    {
        return;
    }
    if (key == keyZ)
    {
        fitView();
    }
    else if (key == keyEscape)
    {
        m_Backend->requestClose();
    }
}

void RendererT::onMouseButton(int button, int action)
{
    if (button != mouseButtonMiddle)
    {
        return;
    }
    // A middle press starts panning from the current cursor, and a release stops it and restores
    // the default cursor.
    if (action == actionPress)
    {
        double x = 0.0;
        double y = 0.0;
        m_Backend->cursorPos(x, y);
        startPan(x, y);
    }
    else if (action == actionRelease)
    {
        {
            boost::lock_guard<boost::mutex> lock(m_ViewMutex);
            m_Panning = false;
        }
        m_Backend->setPanCursor(false);
    }
}

void RendererT::onCursorPos(double x, double y)
{
    bool panning = false;
    {
        boost::lock_guard<boost::mutex> lock(m_ViewMutex);
        panning = m_Panning;
    }
    if (panning)
    {
        pan(x, y);
    }
}

void RendererT::onScroll(double yOffset)
{
    zoom(std::pow(zoomBase, zoomExponentPerNotch * yOffset));
}

void RendererT::fitView()
{
    boost::lock_guard<boost::mutex> lock(m_ViewMutex);
    m_View = fittedView(m_HomeView, m_WindowWidth, m_WindowHeight);
    m_ViewDirty = true;
}

void RendererT::startPan(double x, double y)
{
    {
        boost::lock_guard<boost::mutex> lock(m_ViewMutex);
        // A second press while already panning keeps the first start point.
        if (m_Panning)
        {
            return;
        }
        m_PanStartCursor[0] = x;
        m_PanStartCursor[1] = y;
        m_PanStartCentre[0] = viewCentreX(m_View);
        m_PanStartCentre[1] = viewCentreY(m_View);
        m_Panning = true;
    }
    m_Backend->setPanCursor(true);
}

void RendererT::pan(double x, double y)
{
    boost::lock_guard<boost::mutex> lock(m_ViewMutex);
    // Each move is measured from the start centre and the whole offset since the press, not from
    // the last move, so moves do not add up rounding.
    m_View = pannedView(m_View, m_PanStartCentre[0], m_PanStartCentre[1], x - m_PanStartCursor[0],
                        y - m_PanStartCursor[1], m_WindowWidth, m_WindowHeight);
    m_ViewDirty = true;
}

void RendererT::zoom(double factor)
{
    double cx = 0.0;
    double cy = 0.0;
    // The cursor is read before m_ViewMutex is taken, since this backend call takes the GLFW lock.
    m_Backend->cursorPos(cx, cy);
    boost::lock_guard<boost::mutex> lock(m_ViewMutex);
    // When zoomView returns false the view is not marked dirty, and no redraw follows.
    if (zoomView(m_View, factor, cx, cy, m_WindowWidth, m_WindowHeight))
    {
        m_ViewDirty = true;
    }
}

} // namespace nelcore
