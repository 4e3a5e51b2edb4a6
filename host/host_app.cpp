/*
 * Implements HostApp's controls over the one process-wide HostState: scene nodes and materials,
 * modifier stacks, notifications, scripted message box answers, the prompt, the message queue and
 * the system switches. Every method reaches the state through hostState(). reset clears that state
 * field by field but keeps the notification registrations. clearScene deletes nodes through
 * deleteNode, which takes each node out of the list before destroying it. The queue and the module
 * sets are read under their mutexes.
 */
#include "host_state.h"

#include <hostsdk/host_app.h>

#include <algorithm>

namespace hostsim
{

HostState& hostState()
{
    // Never destroyed: modules unloaded at exit may still call into the host.
    static HostState* state = new HostState;
    return *state;
}

HWND mainWindow()
{
    // The static keeps one address for the whole process, so every call gives the same handle.
    static char window;
    return reinterpret_cast<HWND>(&window);
}

HostApp& HostApp::instance()
{
    static HostApp app;
    return app;
}

void HostApp::reset()
{
    HostState& state = hostState();
    // clearScene also drops the scene's materials.
    clearScene();
    state.time = 0;
    state.answers.clear();
    state.boxes.clear();
    state.boxObserver = nullptr;
    state.prompt.clear();
    state.promptHistory.clear();
    state.promptObserver = nullptr;
    // The pages' procedures may belong to modules already unloaded: the pages go without messages.
    state.dialogs.clear();
    state.controlWindows.clear();
    state.tooltips.clear();
    state.rollupPages.clear();
    state.liveControlInterfaces = 0;
    state.failNextTooltip = false;
    state.fileAnswers.clear();
    state.fileDialogs.clear();
    state.shellExecutes.clear();
    {
        // The queue takes the same lock as queuedMessages.
        std::lock_guard<std::mutex> lock(state.queueMutex);
        state.queue.clear();
    }
    state.processorCount = 0;
    state.failNextAllocation = false;
    state.coreInterfaceAvailable = true;
    state.refuseNotifications = false;
}

INode* HostApp::createNode(const std::wstring& name, Object* object)
{
    auto* node = new INode(name);
    node->SetObjectRef(object);
    hostState().nodes.push_back(node);
    return node;
}

INode* HostApp::createInstance(INode* node, const std::wstring& name)
{
    // The instance refers to the same object pointer, so a derived object and its modifiers are
    // shared by both nodes.
    INode* instance = createNode(name, node->GetObjectRef());
    instance->SetMtl(node->GetMtl());
    return instance;
}

INode* HostApp::copyNode(INode* node, const std::wstring& name)
{
    RemapDir remap;
    // dynamic_cast yields null when the clone is not an Object.
    auto* object = dynamic_cast<Object*>(remap.CloneRef(node->GetObjectRef()));
    INode* copy = createNode(name, object);
    copy->SetMtl(node->GetMtl());
    return copy;
}

void HostApp::deleteNode(INode* node)
{
    auto& nodes = hostState().nodes;
    const auto it = std::find(nodes.begin(), nodes.end(), node);
    // A node not in the scene is left alone, so deleting the same pointer a second time does not
    // call DeleteThis again.
    if (it != nodes.end())
    {
        // Erasing first means the list never holds the node while DeleteThis runs.
        nodes.erase(it);
        node->DeleteThis();
    }
}

void HostApp::clearScene()
{
    auto& nodes = hostState().nodes;
    while (!nodes.empty())
    {
        // Each deleteNode call removes the last node from the list, so the loop ends once the list
        // is empty.
        deleteNode(nodes.back());
    }
    hostState().materials.clear();
}

const std::vector<INode*>& HostApp::nodes() const
{
    return hostState().nodes;
}

void HostApp::applyModifier(INode* node, Modifier* mod)
{
    // A node whose object is already a DerivedObject gets the modifier on that stack; any other
    // object is wrapped in a new DerivedObject.
    auto* derived = dynamic_cast<DerivedObject*>(node->GetObjectRef());
    if (derived == nullptr)
    {
        derived = new DerivedObject(node->GetObjectRef());
        node->SetObjectRef(derived);
    }
    derived->AddModifier(mod);
    // The new modifier changes what the node shows.
    derived->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void HostApp::select(INode* node, bool selected)
{
    node->SetSelected(selected);
}

void HostApp::clearSelection()
{
    for (INode* node : hostState().nodes)
    {
        node->SetSelected(false);
    }
}

Mtl* HostApp::createMaterial(const std::wstring& name, int subMaterialSlots)
{
    hostState().materials.push_back(std::make_unique<Mtl>(name, subMaterialSlots));
    return hostState().materials.back().get();
}

TriObject* HostApp::makeTriangle()
{
    auto* tri = new TriObject;
    tri->mesh.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    tri->mesh.maps[1].verts = {UVVert(0, 0, 0), UVVert(1, 0, 0), UVVert(0, 1, 0)};
    tri->mesh.addFace({0, 1, 2});
    tri->mesh.maps[1].faces[0] = {0, 1, 2};
    return tri;
}

void HostApp::setTime(TimeValue t)
{
    hostState().time = t;
}

void HostApp::broadcastNotification(int code, void* callParam)
{
    // A callback may register or unregister: call the registrations present at the start.
    const std::vector<Registration> registrations = hostState().registrations;
    for (const Registration& r : registrations)
    {
        if (r.code == code)
        {
            NotifyInfo info{code, callParam};
            r.proc(r.param, &info);
        }
    }
}

void HostApp::openSceneFile()
{
    broadcastNotification(NOTIFY_FILE_PRE_OPEN);
    // The notification goes out before the clear, so handlers still see the old scene.
    clearScene();
}

void HostApp::setRefuseNotifications(bool refuse)
{
    hostState().refuseNotifications = refuse;
}

std::size_t HostApp::registrationCount(int code) const
{
    const auto& registrations = hostState().registrations;
    // Duplicate registrations of the same code each count.
    return static_cast<std::size_t>(std::count_if(registrations.begin(), registrations.end(),
                                                  [code](const Registration& r) { return r.code == code; }));
}

void HostApp::scriptAnswer(int answer)
{
    // Answers queue up and are taken from the front, one per box.
    hostState().answers.push_back(answer);
}

std::size_t HostApp::pendingAnswers() const
{
    return hostState().answers.size();
}

const std::vector<MessageBoxRecord>& HostApp::messageBoxes() const
{
    return hostState().boxes;
}

void HostApp::clearMessageBoxes()
{
    hostState().boxes.clear();
}

void HostApp::setMessageBoxObserver(std::function<void(const MessageBoxRecord&)> observer)
{
    hostState().boxObserver = std::move(observer);
}

void HostApp::setPromptObserver(std::function<void(const std::wstring&)> observer)
{
    hostState().promptObserver = std::move(observer);
}

const std::wstring& HostApp::prompt() const
{
    return hostState().prompt;
}

const std::vector<std::wstring>& HostApp::promptHistory() const
{
    return hostState().promptHistory;
}

void HostApp::postKeyDown(WPARAM virtualKey)
{
    // The key-down goes into the main window's queue that queuedMessages counts.
    PostMessageW(mainWindow(), WM_KEYDOWN, virtualKey, 0);
}

std::size_t HostApp::queuedMessages() const
{
    std::lock_guard<std::mutex> lock(hostState().queueMutex);
    return hostState().queue.size();
}

void HostApp::setCoreInterfaceAvailable(bool available)
{
    hostState().coreInterfaceAvailable = available;
}

void HostApp::setProcessorCount(unsigned count)
{
    hostState().processorCount = count;
}

void HostApp::failNextHeapAllocation()
{
    hostState().failNextAllocation = true;
}

bool HostApp::languagePackLocaleSelected(HINSTANCE module) const
{
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    // A set holds a module at most once, so the count is 0 or 1.
    return hostState().localeModules.count(module) != 0;
}

bool HostApp::threadCallsDisabled(HINSTANCE module) const
{
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    return hostState().threadCallsDisabled.count(module) != 0;
}

} // namespace hostsim
