// The plug-in contract: SDK version constants, class descriptors, the exports the host looks
// up in a module, scene notifications and the language-pack locale.
//
// The headers serve every supported host release. A module says which release it is built for
// with HOSTSDK_RELEASE (2019, 2020 or 2022; the newest when not defined); the release decides the
// version constant the module reports and the descriptor interface it implements.
#pragma once

#include <hostsdk/object.h>
#include <hostsdk/win32.h>

#ifndef HOSTSDK_RELEASE
#define HOSTSDK_RELEASE 2022
#endif

#pragma GCC visibility push(default)

constexpr ULONG HOSTSDK_VERSION_2019 = 0x52083400;
constexpr ULONG HOSTSDK_VERSION_2020 = 0x55F03700;
constexpr ULONG HOSTSDK_VERSION_2022 = 0x5DC03C00;

#if HOSTSDK_RELEASE == 2019
constexpr ULONG HOSTSDK_VERSION = HOSTSDK_VERSION_2019;
#elif HOSTSDK_RELEASE == 2020
constexpr ULONG HOSTSDK_VERSION = HOSTSDK_VERSION_2020;
#elif HOSTSDK_RELEASE == 2022
constexpr ULONG HOSTSDK_VERSION = HOSTSDK_VERSION_2022;
#else
#error "HOSTSDK_RELEASE must be 2019, 2020 or 2022"
#endif

// The host release (2019, 2020, 2022) whose SDK has version constant `version`; 0 for none.
int HostReleaseOfVersion(ULONG version);

// Describes one plug-in class to the host and makes its objects.
//
// The descriptor interface grows at its end from one release to the next, so a host reaches
// the virtual operations of older releases at the same places; it calls the newer ones only on
// descriptors of modules that report a release that has them.
class ClassDesc : public MaxHeapOperators
{
public:
    virtual ~ClassDesc() = default;
    // Nonzero when users may create the class.
    virtual int IsPublic() = 0;
    // A new object of the class as an Animatable pointer converted to void*, or null. `loading`
    // is TRUE when the object is made to be read from a scene.
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const wchar_t* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    // The group the class is listed under.
    virtual const wchar_t* Category() = 0;
    virtual const wchar_t* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
    // An object of the class starts or stops being edited in the command panel.
    virtual void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev)
    {
        (void)ip; (void)obj; (void)flags; (void)prev;
    }
    virtual void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next)
    {
        (void)ip; (void)obj; (void)flags; (void)next;
    }
#if HOSTSDK_RELEASE >= 2022
    // The class name independent of the user's language.
    virtual const wchar_t* NonLocalizedClassName() = 0;
#endif
};

// Descriptor base with the host's parameter-block support. The begin and end of parameter
// editing show and remove the rollups of the class's parameter block descriptions; the stand-in
// host has none to show and counts the calls.
class ClassDesc2 : public ClassDesc
{
public:
    void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) override;
    int NumParamBlockDescs() const { return 0; }
    // Begin calls minus end calls so far.
    int EditDepth() const { return m_EditDepth; }

private:
    int m_EditDepth = 0;
};

// The exports the host looks up in a plug-in module.
using LibDescriptionProc = const wchar_t* (*)();
using LibNumberClassesProc = int (*)();
using LibClassDescProc = ClassDesc* (*)(int);
using LibVersionProc = ULONG (*)();
using LibInitializeProc = int (*)();
using LibShutdownProc = int (*)();

// Scene notifications.
constexpr int NOTIFY_FILE_PRE_OPEN = 9;

struct NotifyInfo
{
    int intcode;
    void* callParam;
};

using NOTIFYPROC = void (*)(void* param, NotifyInfo* info);

// Calls `proc` with `param` whenever notification `code` is broadcast. Registering the same
// (proc, param, code) again keeps one registration. Returns 1, or 0 when the host refuses.
int RegisterNotification(NOTIFYPROC proc, void* param, int code);
// Removes the registration; returns 1 when there was one, else 0.
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);

namespace MaxSDK
{
namespace Util
{
// Makes the module use the locale of the host's language pack for its texts.
void UseLanguagePackLocale(HINSTANCE module);
} // namespace Util
} // namespace MaxSDK

#pragma GCC visibility pop
