// The class descriptor through which the host lists and creates the modifier.
#pragma once

#include <hostsdk/plugin.h>

// The modifier's class id.
constexpr Class_ID NELMOD_CLASS_ID(0x51432958, 0x681b4f00);

class NelModClassDesc : public ClassDesc2
{
public:
    int IsPublic() override { return 1; }
    // A new NelModT from the host's heap; null when the heap refuses. `loading` is not used.
    void* Create(BOOL loading = FALSE) override;
    const wchar_t* ClassName() override;
#if HOSTSDK_RELEASE >= 2022
    const wchar_t* NonLocalizedClassName() override;
#endif
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return NELMOD_CLASS_ID; }
    const wchar_t* Category() override;
    const wchar_t* InternalName() override { return L"NelModT"; }
    HINSTANCE HInstance() override;
};

// The module's one descriptor, made on first request and destroyed when the module unloads.
NelModClassDesc* getNelModClassDesc();
