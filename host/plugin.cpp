/*
 * Host entry points for plug-ins. SDK version constants are mapped to release years, class
 * descriptors count nested parameter editing, and the notification registry and the set of locale
 * modules live in the shared host state.
 */
#include "host_state.h"

#include <hostsdk/plugin.h>

#include <algorithm>

using hostsim::hostState;

int HostReleaseOfVersion(ULONG version)
{
    switch (version)
    {
    case HOSTSDK_VERSION_2019:
        return 2019;
    case HOSTSDK_VERSION_2020:
        return 2020;
    case HOSTSDK_VERSION_2022:
        return 2022;
    default:
        // An unknown version gives 0, which the loader rejects.
        return 0;
    }
}

void ClassDesc2::BeginEditParams(IObjParam*, ReferenceMaker*, ULONG, Animatable*)
{
    // The depth rises on each Begin and falls on each End, so nested edits need matching End
    // calls.
    ++m_EditDepth;
}

void ClassDesc2::EndEditParams(IObjParam*, ReferenceMaker*, ULONG, Animatable*)
{
    --m_EditDepth;
}

namespace
{

auto findRegistration(NOTIFYPROC proc, void* param, int code)
{
    auto& registrations = hostState().registrations;
    return std::find_if(registrations.begin(), registrations.end(), [&](const hostsim::Registration& r) {
        // A registration is identified by all three values: proc, param and code.
        return r.proc == proc && r.param == param && r.code == code;
    });
}

} // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code)
{
    // Fails with 0 for a null proc or while the state refuses registrations. Registering the same
    // triple twice keeps one entry and still returns 1, so one unregister removes it.
    if (proc == nullptr || hostState().refuseNotifications)
    {
        return 0;
    }
    if (findRegistration(proc, param, code) == hostState().registrations.end())
    {
        hostState().registrations.push_back(hostsim::Registration{proc, param, code});
    }
    return 1;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code)
{
    const auto it = findRegistration(proc, param, code);
    if (it == hostState().registrations.end())
    {
        return 0;
    }
    hostState().registrations.erase(it);
    return 1;
}

namespace MaxSDK
{
namespace Util
{

void UseLanguagePackLocale(HINSTANCE module)
{
    // The mutex guards the module set.
    std::lock_guard<std::mutex> lock(hostState().moduleMutex);
    hostState().localeModules.insert(module);
}

} // namespace Util
} // namespace MaxSDK
