// Loading a plug-in module the way the host does.
#pragma once

#include <hostsdk/plugin.h>

#include <string>

#pragma GCC visibility push(default)

namespace hostsim
{

// A loaded plug-in module: loaded, checked and initialised by the constructor, shut down and
// unloaded by the destructor.
// dlopen flags for plug-in modules. A closed module stays mapped: its OpenMP runtime's pool threads
// may still be on their way out when the module is closed, and under ThreadSanitizer the atexit
// interceptor runs exit handlers that the module's static runtime registered at process exit.
int moduleOpenFlags();

class PluginModule
{
public:
    // Loads the module at `path` (its entry point runs), finds the six exports, checks that
    // LibVersion names a host release this host serves, and calls LibInitialize. Throws
    // std::runtime_error naming the failure when the module cannot be loaded, an export is
    // missing, the version is unknown or LibInitialize answers FALSE; the module is then
    // unloaded again (LibShutdown is called only after a successful LibInitialize).
    explicit PluginModule(const std::string& path);
    // LibShutdown, then unload.
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    ULONG version() const { return m_Version; }
    // The host release the module was built for.
    int release() const { return HostReleaseOfVersion(m_Version); }
    const wchar_t* description() const;
    int numClasses() const;
    // Null for i out of range of what the module answers.
    ClassDesc* classDesc(int i) const;
    // The descriptor's language-independent class name, asked only of modules of releases that
    // have it; empty for older ones.
    std::wstring nonLocalizedClassName(ClassDesc* desc) const;
    // The module's handle from the dynamic loader.
    void* handle() const { return m_Handle; }

private:
    void* m_Handle = nullptr;
    ULONG m_Version = 0;
    LibDescriptionProc m_Description = nullptr;
    LibNumberClassesProc m_NumberClasses = nullptr;
    LibClassDescProc m_ClassDesc = nullptr;
    LibShutdownProc m_Shutdown = nullptr;
};

} // namespace hostsim

#pragma GCC visibility pop
