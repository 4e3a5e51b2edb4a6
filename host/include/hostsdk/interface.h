// The host's core interface as plug-ins reach it: current time, main window, prompt line,
// selected nodes and redraw. Command-panel rollups and file dialogs come with the rollup work.
#pragma once

#include <hostsdk/node.h>
#include <hostsdk/win32.h>

#pragma GCC visibility push(default)

class Interface
{
public:
    // The current time of the scene.
    TimeValue GetTime() const;
    // The host's main window: owner of every message box and file dialog of plug-ins.
    HWND GetMainHWnd() const;
    // Replaces the text of the prompt line (null clears it).
    void ReplacePrompt(const wchar_t* text);
    // The selected nodes, in scene order.
    int GetSelNodeCount() const;
    // Null for i out of range.
    INode* GetSelNode(int i) const;
    // Evaluates again every node whose cached result a change notification invalidated.
    void RedrawViews(TimeValue t);

protected:
    Interface() = default;
};

class Interface8 : public Interface
{
protected:
    Interface8() = default;
    friend Interface8* GetCOREInterface8();
};

// The host's one interface object; valid for the life of the process.
Interface* GetCOREInterface();
Interface8* GetCOREInterface8();

#pragma GCC visibility pop
