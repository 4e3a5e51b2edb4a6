// The stand-in host's own controls: the scene, selection and time it simulates, the scripted
// answers and the log of message boxes, the prompt line, notifications and system values. Tests
// and the command-line host drive the host through this; plug-ins never include it.
#pragma once

#include <hostsdk/interface.h>
#include <hostsdk/module_resources.h>
#include <hostsdk/plugin.h>
#include <hostsdk/win32_messages.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace hostsim
{

// One message box as it was shown and answered.
struct MessageBoxRecord
{
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
    int answer;
    bool scripted; // false when the default button answered
    // A scripted answer that is no button of the box (IDOK for a Yes/No question): the box took
    // its default button instead, as a real one can give no other. 0 when there was none.
    int unfitAnswer = 0;
};

// One file dialog as it was shown.
struct FileDialogRecord
{
    bool save;
    HWND owner;
    std::wstring title;
    std::wstring fileName;
    std::wstring initialDir;
    std::vector<std::wstring> filters;
};

// One ShellExecuteW call.
struct ShellExecuteRecord
{
    HWND owner;
    std::wstring verb;
    std::wstring file;
    int showCommand;
};

// A control as the user sees it.
struct ControlInfo
{
    bool exists = false;
    HostControlKind kind = HostControlKind::STATIC;
    std::wstring text;
    bool enabled = false;
    bool shown = false;
    int width = 0;
    bool checked = false;
    HANDLE image = nullptr;
    int selection = -1;
    bool setUp = false; // a slider or spinner the plug-in set up
    bool isFloat = false;
    int linkedId = 0; // a slider's or spinner's edit field, or the edit field's slider or spinner
    double value = 0.0;
    double resetValue = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 0.0;
    int segments = 0;
};

// A tooltip on a control.
struct TooltipInfo
{
    std::wstring text;
    bool atOnce;   // initial delay 0
    int maxWidth;
    int autoPop;
    DWORD style;
    UINT toolFlags;
};

class HostApp
{
public:
    // The one host of the process.
    static HostApp& instance();

    // Back to the state of a fresh host: empty scene, no selection, time 0, no scripted answers,
    // empty logs, prompt and queue, the machine's processor count, registrations accepted.
    // Notification registrations stay: they belong to the loaded modules.
    void reset();

    // Scene. Nodes are owned by the scene; objects and modifiers by what refers to them.
    // A new node that refers to `object`.
    INode* createNode(const std::wstring& name, Object* object);
    // An instance: a new node that refers to the same object (and so shares its modifiers and
    // their ModContexts).
    INode* createInstance(INode* node, const std::wstring& name);
    // A copy: a new node over a clone of the node's pipeline (objects, modifiers that can clone,
    // ModContexts with cloned local data).
    INode* copyNode(INode* node, const std::wstring& name);
    void deleteNode(INode* node);
    // Deletes every node.
    void clearScene();
    const std::vector<INode*>& nodes() const;
    // Puts `mod` on top of the node's modifier stack, making a derived object over the node's
    // object when it has none. The same modifier applied to several nodes is an instanced
    // modifier with one ModContext per derived object.
    void applyModifier(INode* node, Modifier* mod);
    void select(INode* node, bool selected = true);
    void clearSelection();
    // A material owned by the scene; `subMaterialSlots` >= 0 makes a multi-material.
    Mtl* createMaterial(const std::wstring& name, int subMaterialSlots = -1);
    void setTime(TimeValue t);
    // A new triangle mesh of one face over (0, 0), (1, 0), (0, 1), its map channel 1 at the same
    // coordinates; the caller owns it until a node refers to it.
    static TriObject* makeTriangle();

    // Notifications.
    // Calls every registration of `code`, in the order they were made.
    void broadcastNotification(int code, void* callParam = nullptr);
    // What the host does when the user opens a scene file: NOTIFY_FILE_PRE_OPEN, then the old
    // scene goes.
    void openSceneFile();
    // Makes RegisterNotification refuse (answer 0) while set.
    void setRefuseNotifications(bool refuse);
    std::size_t registrationCount(int code) const;

    // Message boxes: answers are taken in order, one per box; one that is no button of its box is
    // used up and the box takes its default button (MessageBoxRecord::unfitAnswer).
    void scriptAnswer(int answer);
    std::size_t pendingAnswers() const;
    const std::vector<MessageBoxRecord>& messageBoxes() const;
    void clearMessageBoxes();

    // Called with every box after it was answered (the command-line host shows them).
    void setMessageBoxObserver(std::function<void(const MessageBoxRecord&)> observer);

    // Prompt line.
    // Called with every text the prompt line shows.
    void setPromptObserver(std::function<void(const std::wstring&)> observer);
    const std::wstring& prompt() const;
    // Every text the prompt line showed, oldest first.
    const std::vector<std::wstring>& promptHistory() const;

    // The UI thread's queue: posts a key-down of `virtualKey` to the main window.
    void postKeyDown(WPARAM virtualKey);
    std::size_t queuedMessages() const;

    // Rollup pages of the command panel, in panel order.
    std::vector<HWND> rollupPages() const;
    // The labels of a page's dialog (its template's static texts without an id), in order.
    std::vector<std::wstring> dialogLabels(HWND page) const;
    std::wstring rollupTitle(HWND page) const;
    int rollupDialogId(HWND page) const;
    int rollupCategory(HWND page) const;
    // What the user does with the page's title bar.
    void setRollupOpen(HWND page, bool open);
    // The text of control `id` of a dialog; empty when it has none.
    std::wstring dialogItemText(HWND dialog, int id) const;
    // The rows of combo box `id` of a dialog.
    std::vector<std::wstring> comboRows(HWND dialog, int id) const;

    // The page made from dialog template `dialogId`; null when none is shown.
    HWND rollupPageOf(int dialogId) const;
    DWORD rollupFlags(HWND page) const;
    bool rollupOpen(HWND page) const;
    ControlInfo control(HWND dialog, int id) const;
    // The tooltips registered on control `id` of a dialog, oldest first.
    std::vector<TooltipInfo> tooltips(HWND dialog, int id) const;
    std::size_t tooltipWindowCount() const;
    // Makes the next tooltip window fail to be created.
    void failNextTooltip();
    // Slider, spinner and edit interfaces handed out and not released.
    int liveControlInterfaces() const;

    // What the user does with the controls; each sends the control's messages to the dialog's
    // procedure as the platform does. False for a control that does not exist, is disabled or
    // hidden, or does not take the action.
    // A button click; a check box flips its state first.
    bool clickButton(HWND dialog, int id);
    // Chooses a row of a combo box (CBN_SELCHANGE, then CBN_SELENDOK) or list box (LBN_SELCHANGE);
    // -1 clears a list box's selection.
    bool selectRow(HWND dialog, int id, int row);
    // Drags a slider to each value in turn (CC_SLIDER_CHANGE each), then releases it
    // (CC_SLIDER_BUTTONUP).
    bool dragSlider(HWND dialog, int id, const std::vector<double>& values);
    // Spins a spinner to `value` (CC_SPINNER_CHANGE) and releases its button (CC_SPINNER_BUTTONUP).
    bool spin(HWND dialog, int id, double value);
    // Types `text` into an edit field and presses Enter: a linked slider or spinner takes the
    // number (clamped), then WM_CUSTEDIT_ENTER goes with the edit field's id.
    bool enterText(HWND dialog, int editId, const std::wstring& text);
    // Right-click on a slider or spinner: back to its reset value, notified as a change and a
    // release.
    bool resetControl(HWND dialog, int id);
    // Sets control `id` of whichever shown page holds it as the user would: a button (any value)
    // is clicked, a check box clicked when its state differs from the value ("0" or "1"), a
    // combo or list box gets the row, a slider is dragged, a spinner spun, an edit field typed
    // into. False when no page holds an enabled, shown control `id` or the value does not fit: a
    // row the box does not have, a number outside a slider's or spinner's range or, for an int
    // one, not whole (also typed into its edit field), which the control would otherwise clamp or
    // round.
    bool setControl(int id, const std::wstring& value);

    // File dialogs: answers are taken in order (a path, or nullopt for Cancel); without one the
    // dialog is cancelled.
    void scriptFileDialog(std::optional<std::wstring> path);
    const std::vector<FileDialogRecord>& fileDialogs() const;
    const std::vector<ShellExecuteRecord>& shellExecutes() const;

    // System.
    // The processor count GetSystemInfo reports; 0 gives the machine's.
    void setProcessorCount(unsigned count);
    // While cleared, GetCOREInterface and GetCOREInterface8 answer null, as a host does before its
    // core interface exists.
    void setCoreInterfaceAvailable(bool available);
    // Makes the next nothrow allocation through MaxHeapOperators answer null.
    void failNextHeapAllocation();
    // What modules asked of the host in their entry point.
    bool languagePackLocaleSelected(HINSTANCE module) const;
    bool threadCallsDisabled(HINSTANCE module) const;

private:
    HostApp() = default;
};

} // namespace hostsim

#pragma GCC visibility pop
