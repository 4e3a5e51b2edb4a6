#include "nel_mod.h"

#include "module_entry.h"
#include "nel_mod_class_desc.h"
#include "resource.h"
#include "text_conversion.h"

#include <hostsdk/win32_messages.h>

NelModT::NelModT() : m_pInterface(GetCOREInterface8())
{
    m_ErrorText.reserve(256);
}

Class_ID NelModT::ClassID()
{
    return NELMOD_CLASS_ID;
}

void NelModT::GetClassName(std::wstring& name)
{
    name = GetObjectName();
}

const wchar_t* NelModT::GetObjectName()
{
    const wchar_t* text = loadResourceString(IDS_CLASS_NAME);
    return text != nullptr ? text : L"";
}

void NelModT::ModifyObject(TimeValue, ModContext&, ObjectState*, INode*)
{
    // Reading and writing back the UVs arrives with the rest of the modifier (issue 14).
}

void NelModT::reportError(const std::string& message) noexcept
{
    try
    {
        if (!m_Ready)
        {
            return;
        }
        m_ErrorText = "Nelmora ERROR: " + message +
                      "\n\nWARNING: saving the scene in this state will cause packed UV maps maintained by NEL "
                      "modifiers to be lost. Contact Nelmora support if this error is not expected.";
        m_Ready = false;
        if (m_pInterface == nullptr || errorBoxShownInScene())
        {
            return;
        }
        markErrorBoxShown();
        MessageBoxW(m_pInterface->GetMainHWnd(), utf8ToUtf16(m_ErrorText).c_str(), L"Nelmora - ERROR", MB_OK);
    }
    catch (...)
    {
        // A failing report must not take the host down; the modifier is not ready either way.
    }
}
