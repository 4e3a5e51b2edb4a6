#include "nel_mod_class_desc.h"

#include "module_entry.h"
#include "plugin/modifier/nel_mod.h"
#include "resource.h"

#include <new>

namespace
{

const wchar_t* textOrEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

} // namespace

void* NelModClassDesc::Create(BOOL)
{
    // The modifier's members allocate as well, so a failure may come from inside the constructor;
    // the host is told by a null answer, never by an exception.
    try
    {
        NelModT* mod = new (std::nothrow) NelModT;
        return mod != nullptr ? static_cast<Animatable*>(mod) : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

const wchar_t* NelModClassDesc::ClassName()
{
    return textOrEmpty(loadResourceString(IDS_CLASS_NAME));
}

#if HOSTSDK_RELEASE >= 2022
const wchar_t* NelModClassDesc::NonLocalizedClassName()
{
    return ClassName();
}
#endif

const wchar_t* NelModClassDesc::Category()
{
    return textOrEmpty(loadResourceString(IDS_CATEGORY));
}

HINSTANCE NelModClassDesc::HInstance()
{
    return moduleInstance();
}

NelModClassDesc* getNelModClassDesc()
{
    static NelModClassDesc desc;
    return &desc;
}
