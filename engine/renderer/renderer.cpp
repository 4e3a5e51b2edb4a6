// The window model: construction, the show operations and the lifecycle seen from the operation
// thread. The render thread's side is in render_thread.cpp.
#include "renderer.h"
#include "engine/core/constants.h"

#include "engine/params/nel_params.h"
#include "renderer/solution_transform.h"
#include "renderer/view_math.h"
#include "topology/topology_analysis.h"

#include <nelcore/codes.h>

#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace nelcore
{

// Rows are picked by IslandRecordT::m_ColorIndex; the colour constants below and the group colours
// (rows 0 to groupColorCount - 1) all index into it, so every index must stay below
// islandColorCount.
const float islandColorTable[islandColorCount][3] = {
    {1.0f, 0.5f, 0.0f},  {0.0f, 1.0f, 0.0f},  {1.0f, 0.0f, 1.0f},  {0.0f, 1.0f, 1.0f},  {1.0f, 0.0f, 0.5f},
    {0.0f, 1.0f, 0.5f},  {0.5f, 1.0f, 0.0f},  {0.5f, 0.0f, 1.0f},  {0.0f, 0.5f, 1.0f},  {0.5f, 0.5f, 0.0f},
    {0.5f, 0.0f, 0.5f},  {0.0f, 0.5f, 0.5f},  {1.0f, 0.25f, 0.0f}, {1.0f, 0.0f, 0.25f}, {0.0f, 1.0f, 0.25f},
    {0.25f, 1.0f, 0.0f}, {0.25f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f},  {1.0f, 1.0f, 0.0f},  {1.0f, 0.0f, 0.0f},
};

namespace
{

constexpr int colorOrdinary = 0;
constexpr int colorSimilar = 1;
constexpr int colorStatic = 17;
constexpr int colorPackingBox = 18;
constexpr int colorFlagged = 19;
// Group ids are reduced modulo this count, so group 25 lands on row 7.
constexpr int groupColorCount = 18;
// Depths order the drawing: flagged (1) over similar (0.5) over ordinary islands (0) over static
// islands (-1), with the packing box outline (-10) beneath all.
constexpr float depthStatic = -1.0f;
constexpr float depthFlagged = 1.0f;
constexpr float depthSimilar = 0.5f;
constexpr float depthPackingBox = -10.0f;
// The pack status value that showSolution reports as not enough space.
constexpr int packStatusNoSpace = 2;

// Puts " | " only between pieces: appending "A" to an empty status gives "A", then "B" gives "A |
// B".
void appendStatusPiece(std::string& status, const std::string& piece)
{
    if (!status.empty())
    {
        status += " | ";
    }
    status += piece;
}

} // namespace

// A record starts hidden at depth 0 with colour row 0 and the identity matrix; m_IndexBuffer holds
// the largest unsigned value until the render thread sets the buffer id.
IslandRecordT::IslandRecordT()
    : m_Visible(false), m_ColorIndex(0), m_ZCoord(0.0f), m_DrawPoints(true),
      m_IndexBuffer(static_cast<unsigned>(-1))
{
    makeIdentity4x4(m_Matrix);
}

// m_Records holds one record per island plus a last one for the packing box outline; it relies on
// m_IslandCount, and m_View on m_HomeView, being declared earlier in the class and so initialised
// first.
RendererT::RendererT(const char* viewName, const NelParams& params, const TopologyAnalysisT& topology,
                     const BoxT& contentBox, std::unique_ptr<WindowBackendT> backend)
    : m_State(RENDERER_NOT_STARTED), m_Backend(std::move(backend)), m_pParams(&params),
      m_pTopology(&topology), m_HomeView(makeHomeView(contentBox, params.m_PackingBox)), m_View(m_HomeView),
      m_ViewDirty(true), m_Panning(false), m_PanStartCursor{0.0, 0.0}, m_PanStartCentre{0.0, 0.0},
      m_IslandCount(topology.islandCount()), m_ViewName(viewName), m_Title(std::string("NEL ") + viewName),
      m_WindowWidth(0), m_WindowHeight(0), m_ProjMat{}, m_Records(m_IslandCount + 1), m_DataDirty(false),
      m_TitleDirty(false), m_CloseContext(nullptr), m_CloseCallback(nullptr)
{
    if (!m_Backend)
    {
        throw std::invalid_argument("RendererT needs a window backend");
    }
    makeIdentity4x4(m_GridMatrix);
    computeWindowSize();
    buildBuffers(topology);
}

RendererT::~RendererT()
{
    // The lock covers the state check and start(), which expects m_DataMutex held; a window that
    // never started has no thread to stop.
    bool started = false;
    {
        boost::unique_lock<boost::mutex> lock(m_DataMutex);
        if (m_State != RENDERER_NOT_STARTED)
        {
            m_Thread.interrupt();
            start();
            // A failed start leaves the state finished with no joinable thread, so nothing is
            // joined then.
            started = m_Thread.joinable();
        }
    }
    if (started)
    {
        // Joined after the lock is released, leaving m_DataMutex free for the render thread while
        // it winds down.
        m_Thread.join();
    }
}

void RendererT::computeWindowSize()
{
    // A 1.2 by 1.2 view plans 900 by 900 pixels; a 3 by 1 view plans 1800 by 600.
    windowSizeForView(m_View, m_WindowWidth, m_WindowHeight);
}

void RendererT::buildBuffers(const TopologyAnalysisT& topology)
{
    // Each face loop adds a segment for each pair of consecutive vertices in list order, so the
    // loop {4, 7, 9} adds the index pairs (4, 7) and (7, 9).
    const std::size_t pointCount = topology.m_UvPoints.size();
    for (std::size_t island = 0; island < m_IslandCount; ++island)
    {
        std::vector<unsigned>& indices = m_Records[island].m_Indices;
        for (int face : topology.m_IslandFaces[island])
        {
            // Face and vertex ids are checked here so the drawn indices stay inside m_Vertices;
            // the first bad one aborts construction.
            if (face < 0 || static_cast<std::size_t>(face) >= topology.m_FaceLoops.size())
            {
                throw std::out_of_range("RendererT: island face outside the topology");
            }
            const std::list<int>& loop = topology.m_FaceLoops[static_cast<std::size_t>(face)];
            for (auto it = loop.begin(); it != loop.end(); ++it)
            {
                if (*it < 0 || static_cast<std::size_t>(*it) >= pointCount)
                {
                    throw std::out_of_range("RendererT: face vertex outside the topology");
                }
                auto next = std::next(it);
                if (next != loop.end())
                {
                    indices.push_back(static_cast<unsigned>(*it));
                    indices.push_back(static_cast<unsigned>(*next));
                }
            }
        }
    }

    // Two floats for each UV point, plus the four packing box corners appended after them.
    m_Vertices.reserve(2 * (pointCount + 4));
    for (const UvPointT& point : topology.m_UvPoints)
    {
        m_Vertices.push_back(point.u);
        m_Vertices.push_back(point.v);
    }
    const BoxT& box = m_pParams->m_PackingBox;
    const float corners[8] = {static_cast<float>(box.m_MinX), static_cast<float>(box.m_MinY),
                              static_cast<float>(box.m_MinX), static_cast<float>(box.m_MaxY),
                              static_cast<float>(box.m_MaxX), static_cast<float>(box.m_MaxY),
                              static_cast<float>(box.m_MaxX), static_cast<float>(box.m_MinY)};
    m_Vertices.insert(m_Vertices.end(), corners, corners + 8);

    IslandRecordT& outline = m_Records.back();
    // The corners follow the UV points, so with 10 points the outline pairs are (10, 11), (11,
    // 12), (12, 13) and (13, 10), the modulo closing the box.
    const unsigned first = static_cast<unsigned>(pointCount);
    for (unsigned corner = 0; corner < 4; ++corner)
    {
        outline.m_Indices.push_back(first + corner);
        outline.m_Indices.push_back(first + (corner + 1) % 4);
    }
    // resetIslands and the show operations only touch the first m_IslandCount records, so these
    // settings last for the window's life.
    outline.m_Visible = true;
    outline.m_DrawPoints = false;
    outline.m_ColorIndex = colorPackingBox;
    outline.m_ZCoord = depthPackingBox;
}

void RendererT::resetIslands(bool showAll)
{
    // Matrices return to the identity, so with showAll an island left out of the next solution is
    // drawn where its UV points lie.
    for (std::size_t island = 0; island < m_IslandCount; ++island)
    {
        IslandRecordT& record = m_Records[island];
        record.m_Visible = showAll;
        record.m_ColorIndex = colorOrdinary;
        record.m_ZCoord = 0.0f;
        makeIdentity4x4(record.m_Matrix);
    }
}

void RendererT::showSolution(bool wait, int status, const ArrayT<NelIslandPackSolutionT>& solution,
                             double area, const std::vector<int>* islandFlags, bool showAll)
{
    // Each pass below overwrites the one before it, so flags win over static colours, and static
    // colours over placements.
    boost::unique_lock<boost::mutex> lock(m_DataMutex);
    resetIslands(showAll);

    const bool groupColors = m_pParams->m_PackingMode == PACKING_MODE_GROUPS_TOGETHER ||
                             m_pParams->m_PackingMode == PACKING_MODE_GROUPS_TO_TILES;
    const std::vector<IslandMetadataT>& metadata = m_pTopology->m_IslandMetadata;
    for (std::size_t entry = 0; entry < solution.size(); ++entry)
    {
        const NelIslandPackSolutionT& placement = solution[entry];
        if (placement.m_IslandIndex < 0 || static_cast<std::size_t>(placement.m_IslandIndex) >= m_IslandCount)
        {
            continue;
        }
        const std::size_t island = static_cast<std::size_t>(placement.m_IslandIndex);
        IslandRecordT& record = m_Records[island];
        record.m_Visible = true;
        // With reset set, the matrix is this placement alone, not stacked on an earlier one.
        solutionTransformMatrix(placement, record.m_Matrix, true);
        record.m_ColorIndex = colorOrdinary;
        // Islands without metadata keep colorOrdinary; the id passes through unsigned so the
        // modulo result is never negative.
        if (groupColors && island < metadata.size())
        {
            record.m_ColorIndex =
                static_cast<int>(static_cast<unsigned>(metadata[island].m_GroupId) % groupColorCount);
        }
    }

    // Islands from m_MovableIslandCount on are static and shown whether or not they were placed; a
    // negative count is clamped to 0, making every island static.
    const std::size_t movable = static_cast<std::size_t>(std::max(m_pTopology->m_MovableIslandCount, 0));
    for (std::size_t island = movable; island < m_IslandCount; ++island)
    {
        m_Records[island].m_Visible = true;
        m_Records[island].m_ColorIndex = colorStatic;
        m_Records[island].m_ZCoord = depthStatic;
    }

    int incorrect = 0;
    if (islandFlags != nullptr)
    {
        // Flags past the island count are ignored; overlap or outside the target box outranks
        // similarity, and only the former is counted.
        const std::size_t flagged = std::min(islandFlags->size(), m_IslandCount);
        for (std::size_t island = 0; island < flagged; ++island)
        {
            const int flags = (*islandFlags)[island];
            if ((flags & (ISLAND_FLAG_OVERLAPPING | ISLAND_FLAG_OUTSIDE_TARGET_BOX)) != 0)
            {
                m_Records[island].m_ColorIndex = colorFlagged;
                m_Records[island].m_ZCoord = depthFlagged;
                ++incorrect;
            }
            else if ((flags & ISLAND_FLAG_SIMILAR) != 0)
            {
                m_Records[island].m_ColorIndex = colorSimilar;
                m_Records[island].m_ZCoord = depthSimilar;
            }
        }
    }
    m_DataDirty = true;

    // With area 1.5, status 2 and no flagged islands the text is "islands area: 1.500 | WARNING:
    // no enough space to pack all islands!"; a negative area leaves out the first piece.
    std::string text;
    if (area >= 0.0)
    {
        std::ostringstream stream;
        // The classic locale keeps the decimal point a '.' whatever the global locale is.
        stream.imbue(std::locale::classic());
        stream << "islands area: " << std::fixed << std::setprecision(3) << area;
        text = stream.str();
    }
    if (status == packStatusNoSpace)
    {
        appendStatusPiece(text, "WARNING: no enough space to pack all islands!");
    }
    if (incorrect > 0)
    {
        appendStatusPiece(text, " Incorrect islands detected: " + std::to_string(incorrect) +
                                    " (displayed in red)");
    }
    m_Status = text;
    m_TitleDirty = true;

    // start() runs with the lock held, as it requires; if it throws, the lock is released as the
    // exception leaves.
    start();
    if (wait)
    {
        // waitForClose takes m_DataMutex itself and boost::mutex is not recursive, so staying
        // locked would deadlock.
        lock.unlock();
        waitForClose();
    }
}

void RendererT::showInvalidIslands(bool wait, int kind, int paramIndex, const std::vector<int>& islands)
{
    boost::unique_lock<boost::mutex> lock(m_DataMutex);
    // Every island becomes visible in the ordinary colour; matrices and depths of unlisted islands
    // are left as they are.
    for (std::size_t island = 0; island < m_IslandCount; ++island)
    {
        m_Records[island].m_Visible = true;
        m_Records[island].m_ColorIndex = colorOrdinary;
    }
    for (int island : islands)
    {
        if (island >= 0 && static_cast<std::size_t>(island) < m_IslandCount)
        {
            m_Records[static_cast<std::size_t>(island)].m_ColorIndex = colorFlagged;
            m_Records[static_cast<std::size_t>(island)].m_ZCoord = depthFlagged;
        }
    }
    m_DataDirty = true;

    static const char* const parameterNames[] = {"Group", "Rotation Step", "Lock Group"};
    // Any other kind keeps the previous status text; a paramIndex outside 0 to 2 gives the prefix
    // without a name.
    if (kind == INVALID_TOPOLOGY)
    {
        m_Status = "islands with invalid topology (red)";
    }
    else if (kind == INCONSISTENT_PARAMETER)
    {
        m_Status = "inconsistent island parameter: ";
        if (paramIndex >= 0 && paramIndex < 3)
        {
            m_Status += parameterNames[paramIndex];
        }
    }
    m_TitleDirty = true;

    start();
    if (wait)
    {
        lock.unlock();
        waitForClose();
    }
}

void RendererT::setCloseCallback(CloseCallbackT callback, void* context)
{
    boost::lock_guard<boost::mutex> lock(m_DataMutex);
    m_CloseCallback = callback;
    m_CloseContext = context;
}

void RendererT::start()
{
    // The state moves to STARTING before the thread exists, so a second show before the thread
    // runs creates no second thread; a starting or finished window is left alone.
    if (m_State == RENDERER_NOT_STARTED)
    {
        m_State = RENDERER_STARTING;
        try
        {
            m_Thread = boost::thread(&RendererT::run, this);
        }
        catch (...)
        {
            // Nothing will ever finish this window: mark it finished so that no show waits on it.
            m_State = RENDERER_FINISHED;
            // The exception is rethrown only after waiters are notified, so a waitForClose blocked
            // elsewhere returns.
            m_FailureReason = "Solution renderer: the render thread could not be started";
            m_StateChanged.notify_all();
            throw;
        }
    }
    else if (m_State == RENDERER_RUNNING)
    {
        m_Backend->postEmptyEvent();
    }
}

void RendererT::waitForClose()
{
    boost::unique_lock<boost::mutex> lock(m_DataMutex);
    // The loop also covers spurious wake-ups; wait releases m_DataMutex while blocked, so the
    // render thread can change the state.
    while (m_State != RENDERER_FINISHED && m_State != RENDERER_NOT_STARTED)
    {
        m_StateChanged.wait(lock);
    }
}

int RendererT::state() const
{
    boost::lock_guard<boost::mutex> lock(m_DataMutex);
    return m_State;
}

std::string RendererT::status() const
{
    boost::lock_guard<boost::mutex> lock(m_DataMutex);
    return m_Status;
}

std::vector<IslandRecordT> RendererT::records() const
{
    boost::lock_guard<boost::mutex> lock(m_DataMutex);
    // Returned as a copy, so the caller reads it without holding the lock.
    return m_Records;
}

BoxT RendererT::view() const
{
    boost::lock_guard<boost::mutex> lock(m_ViewMutex);
    return m_View;
}

void RendererT::windowSize(int& width, int& height) const
{
    boost::lock_guard<boost::mutex> lock(m_ViewMutex);
    width = m_WindowWidth;
    height = m_WindowHeight;
}

std::string RendererT::failureReason() const
{
    boost::lock_guard<boost::mutex> lock(m_DataMutex);
    return m_FailureReason;
}

} // namespace nelcore
