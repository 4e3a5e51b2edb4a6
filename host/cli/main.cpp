// nelhost: the command-line host. Loads a plug-in module as the host application does, lists
// its classes, creates each one and shuts the module down again.
#include <hostsdk/host_app.h>
#include <hostsdk/plugin_loader.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

namespace
{

// Texts of the plug-in may be null, which the host shows as empty.
const wchar_t* orEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

// Lists class i of the module and creates one object of it; false when either fails.
bool listAndCreate(const hostsim::PluginModule& module, int i)
{
    ClassDesc* desc = module.classDesc(i);
    if (desc == nullptr)
    {
        std::fprintf(stderr, "class %d: no descriptor\n", i);
        return false;
    }
    const Class_ID id = desc->ClassID();
    std::printf("class %d: %ls | %ls | 0x%08x, 0x%08x | super class 0x%x | internal %ls", i,
                orEmpty(desc->ClassName()), orEmpty(desc->Category()), id.PartA(), id.PartB(),
                desc->SuperClassID(), orEmpty(desc->InternalName()));
    const std::wstring nonLocalized = module.nonLocalizedClassName(desc);
    if (!nonLocalized.empty())
    {
        std::printf(" | non-localised %ls", nonLocalized.c_str());
    }
    std::printf("\n");

    auto* object = static_cast<Animatable*>(desc->Create(FALSE));
    if (object == nullptr)
    {
        std::fprintf(stderr, "class %d: create failed\n", i);
        return false;
    }
    std::wstring className;
    object->GetClassName(className);
    const bool sameClass = object->ClassID() == id && object->SuperClassID() == desc->SuperClassID();
    std::printf("created %ls%s\n", className.c_str(), sameClass ? "" : " (class id differs)");
    object->DeleteThis();
    return sameClass;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: nelhost <plug-in module>\n");
        return 2;
    }
    // Wide texts reach the terminal as UTF-8.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    try
    {
        bool ok = true;
        {
            hostsim::PluginModule module(argv[1]);
            std::printf("module %s: %ls, host release %d (SDK 0x%08x)\n", argv[1], orEmpty(module.description()),
                        module.release(), module.version());
            const int count = module.numClasses();
            for (int i = 0; i < count; ++i)
            {
                ok = listAndCreate(module, i) && ok;
            }
            hostsim::HostApp::instance().reset();
        }
        std::printf("shut down\n");
        return ok ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "nelhost: %s\n", e.what());
        return 1;
    }
}
