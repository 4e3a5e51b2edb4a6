// The engine's preview window: islands of one operation drawn as wireframes in UV space, placed
// by a pack solution or marked as invalid, with the packing box, a grid and a status text in the
// title. The operation thread builds the window model and shows solutions; a render thread of
// the window's own opens the window, draws on demand and handles pan, zoom, fit and close.
#pragma once

#include "../geometry/box.h"
#include "window_backend.h"

#include <nelcore/array.h>
#include <nelcore/records.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace nelcore
{

class NelParams;
class TopologyAnalysisT;

// Rows of the island colour table (RGB).
constexpr int islandColorCount = 20;
extern const float islandColorTable[islandColorCount][3];

// One drawable of the window: an island, or the packing box outline.
struct IslandRecordT
{
    IslandRecordT();

    bool m_Visible;
    float m_Matrix[16]; // column-major, the record's islandMat
    int m_ColorIndex;   // row of islandColorTable
    float m_ZCoord;     // a higher value is drawn over a lower one
    bool m_DrawPoints;
    std::vector<unsigned> m_Indices; // pairs of indices into the window's vertices, one per line
    unsigned m_IndexBuffer;          // GL buffer id, set by the render thread
};

// Window states.
enum RENDERER_STATE
{
    RENDERER_NOT_STARTED = 0,
    RENDERER_STARTING = 1,
    RENDERER_RUNNING = 2,
    RENDERER_FINISHED = 3,
};

class RendererT
{
public:
    using CloseCallbackT = void (*)(void* context);

    // Builds the window model for the view name (a string that outlives the window), the
    // operation's parameters and topology (both outlive the window) and the box the caller wants
    // visible; the window will be drawn through `backend`. Starts no thread. Throws
    // std::out_of_range when the topology's faces name vertices or faces it does not have.
    RendererT(const char* viewName, const NelParams& params, const TopologyAnalysisT& topology,
              const BoxT& contentBox, std::unique_ptr<WindowBackendT> backend);
    // Closes a running window (its close callback runs on the render thread) and joins the render
    // thread. Must not be called on the render thread.
    ~RendererT();

    RendererT(const RendererT&) = delete;
    RendererT& operator=(const RendererT&) = delete;

    // Shows a solution: the placed islands, static islands, flagged islands in their colours, and
    // a status of the area (negative: none), the pack status (2: not all islands fitted) and the
    // count of islands flagged overlapping or outside the target box. `islandFlags` (null: none)
    // holds NEL_ISLAND_FLAG bits per island; with showAll unplaced islands are drawn too. Entries
    // and flags of islands the topology does not have are ignored. Starts the window on first
    // use; with `wait`, returns when the window has closed. Throws boost::thread_resource_error
    // when the render thread cannot be created (the window then counts as finished).
    void showSolution(bool wait, int status, const ArrayT<NelIslandPackSolutionT>& solution, double area,
                      const std::vector<int>* islandFlags, bool showAll);

    // Shows every island with the listed ones in red, and a status naming the kind (0 invalid
    // topology, 1 inconsistent parameter `paramIndex`: 0 group, 1 rotation step, 2 lock group).
    // Starts and waits as showSolution.
    void showInvalidIslands(bool wait, int kind, int paramIndex, const std::vector<int>& islands);

    // The function the render thread calls with `context` when an open window ends by being
    // closed (user, ESC or destruction); not called when the window failed.
    void setCloseCallback(CloseCallbackT callback, void* context);

    // Blocks until the render thread has finished; returns at once when it has or never started.
    void waitForClose();

    const char* viewName() const { return m_ViewName; }

    // Snapshots for the owner and tests, each taken under the lock that guards it.
    int state() const;
    std::string status() const;
    std::vector<IslandRecordT> records() const;
    std::vector<float> vertices() const { return m_Vertices; }
    BoxT homeView() const { return m_HomeView; }
    BoxT view() const;
    void windowSize(int& width, int& height) const;
    // Why the render thread ended early (empty when it did not fail).
    std::string failureReason() const;

    // Input on the render thread (the backend forwards the window's callbacks to these).
    void onKey(int key, int action);
    void onMouseButton(int button, int action);
    void onCursorPos(double x, double y);
    void onScroll(double yOffset);

    // The home view widened to the window's aspect ratio.
    void fitView();
    // Starts panning at the cursor position (pixels) unless already panning.
    void startPan(double x, double y);
    // Moves the view with the cursor's travel since startPan.
    void pan(double x, double y);
    // Scales the view by `factor` about the point under the cursor; steps past the view size
    // limits are ignored.
    void zoom(double factor);

private:
    void computeWindowSize();
    void buildBuffers(const TopologyAnalysisT& topology);
    void resetIslands(bool showAll);
    // Starts the render thread on first use, else wakes a running one. Caller holds m_DataMutex.
    void start();

    // Render thread.
    void run();
    void runWindow();
    void resizeViewport();
    void updateView(const BoxT& view);
    void draw();

    int m_State;
    std::unique_ptr<WindowBackendT> m_Backend;
    mutable boost::mutex m_DataMutex;
    boost::condition_variable m_StateChanged;
    const NelParams* m_pParams;
    const TopologyAnalysisT* m_pTopology;
    BoxT m_HomeView;
    BoxT m_View;
    bool m_ViewDirty;
    mutable boost::mutex m_ViewMutex;
    bool m_Panning;
    double m_PanStartCursor[2];
    double m_PanStartCentre[2];
    std::size_t m_IslandCount;
    const char* m_ViewName;
    std::string m_Title;
    std::string m_Status;
    int m_WindowWidth;
    int m_WindowHeight;
    float m_ProjMat[16];
    std::vector<IslandRecordT> m_Records;
    std::vector<float> m_Vertices;
    std::vector<float> m_GridVertices;
    float m_GridMatrix[16];
    bool m_DataDirty;
    bool m_TitleDirty;
    void* m_CloseContext;
    CloseCallbackT m_CloseCallback;
    std::string m_FailureReason;
    boost::thread m_Thread;
};

} // namespace nelcore
