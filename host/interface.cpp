/*
 * Answers the interface's queries from the shared host state. Selection is found by scanning the
 * state's node list in order, and redrawing evaluates only the nodes whose cache is stale.
 */
#include "host_state.h"

#include <hostsdk/interface.h>

using hostsim::hostState;

TimeValue Interface::GetTime() const
{
    return hostState().time;
}

HWND Interface::GetMainHWnd() const
{
    return hostsim::mainWindow();
}

void Interface::ReplacePrompt(const wchar_t* text)
{
    hostState().prompt = text ? text : L"";
    // Every prompt goes into the history before the observer sees it, including the empty text
    // that a null pointer becomes.
    hostState().promptHistory.push_back(hostState().prompt);
    if (hostState().promptObserver)
    {
        hostState().promptObserver(hostState().prompt);
    }
}

int Interface::GetSelNodeCount() const
{
    int count = 0;
    for (INode* node : hostState().nodes)
    {
        count += node->Selected();
    }
    return count;
}

INode* Interface::GetSelNode(int i) const
{
    for (INode* node : hostState().nodes)
    {
        // The index counts down only on selected nodes. With nodes A (selected), B and C
        // (selected), index 1 yields C; a negative or too large index yields null.
        if (node->Selected() && i-- == 0)
        {
            return node;
        }
    }
    return nullptr;
}

void Interface::RedrawViews(TimeValue t)
{
    // A node evaluated here may notify others; the list itself does not change.
    for (INode* node : hostState().nodes)
    {
        if (node->NeedsEvaluation())
        {
            node->EvalWorldState(t);
        }
    }
}

Interface8* GetCOREInterface8()
{
    static Interface8 core;
    // The one static object is handed out only while the state marks the core interface available.
    return hostState().coreInterfaceAvailable ? &core : nullptr;
}

Interface* GetCOREInterface()
{
    return GetCOREInterface8();
}
