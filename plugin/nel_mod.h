// The modifier. This is its start: identity, the ready flag and the fatal-error report with the
// once-per-scene error box. Options, devices, evaluation and operations join it (issue 14).
#pragma once

#include <hostsdk/interface.h>
#include <hostsdk/modifier.h>

#include <string>

class NelModT : public Modifier
{
public:
    NelModT();

    Class_ID ClassID() override;
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    void GetClassName(std::wstring& name) override;
    const wchar_t* GetObjectName() override;
    // Leaves the object as it comes while the modifier is not ready.
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;

    // Records a fatal error: only the first of a modifier counts. The modifier stops being ready
    // and keeps the error text; the text is shown in an error box owned by the host's main window
    // unless a box was already shown in the current scene. Never throws.
    void reportError(const std::string& message) noexcept;

    bool isReady() const { return m_Ready; }
    // UTF-8; empty until reportError.
    const std::string& errorText() const { return m_ErrorText; }

private:
    bool m_Ready = true;
    std::string m_ErrorText;
    Interface8* m_pInterface = nullptr;
};
