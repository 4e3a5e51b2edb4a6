#include "module_entry.h"

#include "nel_mod_class_desc.h"
#include "resource.h"

#include <hostsdk/module_resources.h>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <map>
#include <string>

namespace
{

HINSTANCE g_hInstance = nullptr;
bool g_errorBoxShown = false;

BOOL DllMain(HINSTANCE module, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        MaxSDK::Util::UseLanguagePackLocale(module);
        g_hInstance = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

} // namespace

HOST_MODULE_ENTRY_POINT(DllMain)

HINSTANCE moduleInstance()
{
    return g_hInstance;
}

const wchar_t* loadResourceString(int id)
{
    // One string per id, so a host that keeps the class name and the category pointer at the
    // same time sees both texts (a single shared buffer would show the category twice).
    static boost::mutex lock;
    static std::map<int, std::wstring> loaded;
    if (g_hInstance == nullptr)
    {
        return nullptr;
    }
    boost::lock_guard<boost::mutex> guard(lock);
    const auto known = loaded.find(id);
    if (known != loaded.end())
    {
        return known->second.c_str();
    }
    // The help texts run past any fixed buffer: a string that fills the buffer may have been cut,
    // so it is loaded again into one twice the size until it fits.
    std::wstring buffer(256, L'\0');
    for (;;)
    {
        const int length = LoadStringW(g_hInstance, static_cast<UINT>(id), buffer.data(), static_cast<int>(buffer.size()));
        if (length <= 0)
        {
            return nullptr;
        }
        if (static_cast<std::size_t>(length) + 1 < buffer.size())
        {
            buffer.resize(static_cast<std::size_t>(length));
            return loaded.emplace(id, std::move(buffer)).first->second.c_str();
        }
        buffer.resize(buffer.size() * 2);
    }
}

void onFilePreOpen(void*, NotifyInfo*)
{
    g_errorBoxShown = false;
}

bool errorBoxShownInScene()
{
    return g_errorBoxShown;
}

void markErrorBoxShown()
{
    g_errorBoxShown = true;
}

const wchar_t* LibDescription()
{
    return loadResourceString(IDS_LIB_DESCRIPTION);
}

int LibNumberClasses()
{
    return 1;
}

ClassDesc* LibClassDesc(int i)
{
    return i == 0 ? getNelModClassDesc() : nullptr;
}

ULONG LibVersion()
{
    return HOSTSDK_VERSION;
}

int LibInitialize()
{
    return RegisterNotification(onFilePreOpen, nullptr, NOTIFY_FILE_PRE_OPEN) > 0 ? TRUE : FALSE;
}

int LibShutdown()
{
    UnRegisterNotification(onFilePreOpen, nullptr, NOTIFY_FILE_PRE_OPEN);
    return TRUE;
}
