/*
 * Loads a plug-in shared library with dlopen, resolves its six required exports, checks the
 * version it reports and runs its initializer. Afterwards the module forwards description, class
 * count and descriptor queries to the library. On destruction it calls the library's shutdown and
 * then closes the handle.
 */
#include <hostsdk/plugin_loader.h>

#include <dlfcn.h>

#include <stdexcept>

namespace hostsim
{

namespace
{

template <typename Proc>
Proc findExport(void* handle, const char* name)
{
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
    {
        // A missing export is an error; there is no fallback.
        throw std::runtime_error(std::string("Plug-in export missing: ") + name);
    }
    return reinterpret_cast<Proc>(symbol);
}

} // namespace

int moduleOpenFlags()
{
    // RTLD_NOW resolves every symbol at load time, so unresolved ones fail in dlopen. RTLD_LOCAL
    // keeps the library's symbols from later loads. RTLD_NODELETE leaves the library mapped after
    // dlclose.
    return RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
}

PluginModule::PluginModule(const std::string& path)
{
    m_Handle = dlopen(path.c_str(), moduleOpenFlags());
    if (m_Handle == nullptr)
    {
        const char* reason = dlerror();
        throw std::runtime_error("Cannot load plug-in module " + path + ": " + (reason ? reason : "unknown"));
    }
    try
    {
        m_Description = findExport<LibDescriptionProc>(m_Handle, "LibDescription");
        m_NumberClasses = findExport<LibNumberClassesProc>(m_Handle, "LibNumberClasses");
        m_ClassDesc = findExport<LibClassDescProc>(m_Handle, "LibClassDesc");
        const auto version = findExport<LibVersionProc>(m_Handle, "LibVersion");
        const auto initialize = findExport<LibInitializeProc>(m_Handle, "LibInitialize");
        m_Shutdown = findExport<LibShutdownProc>(m_Handle, "LibShutdown");
        // The version is checked before LibInitialize, so a library with an unknown version is
        // never initialized.
        m_Version = version();
        if (HostReleaseOfVersion(m_Version) == 0)
        {
            throw std::runtime_error("Plug-in module built for an unknown host SDK version");
        }
        if (!initialize())
        {
            throw std::runtime_error("Plug-in module failed to initialize");
        }
    }
    catch (...)
    {
        // Any failure after dlopen closes the handle and rethrows. The destructor does not run for
        // a constructor that threw, so LibShutdown is never called here.
        dlclose(m_Handle);
        throw;
    }
}

PluginModule::~PluginModule()
{
    m_Shutdown();
    dlclose(m_Handle);
}

const wchar_t* PluginModule::description() const
{
    return m_Description();
}

int PluginModule::numClasses() const
{
    return m_NumberClasses();
}

ClassDesc* PluginModule::classDesc(int i) const
{
    return m_ClassDesc(i);
}

std::wstring PluginModule::nonLocalizedClassName(ClassDesc* desc) const
{
    // Older descriptors do not have the operation at all: asking them would call past their
    // interface.
    if (desc == nullptr || release() < 2022)
    {
        // Before release 2022 the name is empty instead of asked for.
        return std::wstring();
    }
    const wchar_t* name = desc->NonLocalizedClassName();
    return name ? name : L"";
}

} // namespace hostsim
