// Loads the built modules the way the host does. NEL_MODULE_2019/2020/2022 are their paths.
#include "../../host/test_scene.h"

#include <hostsdk/host_app.h>
#include <hostsdk/plugin_loader.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{

// One built module: its path, the value its LibVersion export must return, and the release it
// reports to the host loader.
struct ModuleCase
{
    const char* path;
    ULONG version;
    int release;
};

const ModuleCase moduleCases[] = {
    {NEL_MODULE_2019, 0x52083400, 2019},
    {NEL_MODULE_2020, 0x55F03700, 2020},
    {NEL_MODULE_2022, 0x5DC03C00, 2022},
};

class ModuleLoadTest : public ::testing::TestWithParam<ModuleCase>
{
protected:
    void SetUp() override { hostsim::HostApp::instance().reset(); }
    void TearDown() override { hostsim::HostApp::instance().reset(); }
};

} // namespace

TEST_P(ModuleLoadTest, ReportsTheVersionOfItsRelease)
{
    // The module is opened with the host loader's flags, so the exports are looked up under the
    // same conditions the host uses.
    void* handle = dlopen(GetParam().path, hostsim::moduleOpenFlags());
    ASSERT_NE(handle, nullptr) << dlerror();
    auto version = reinterpret_cast<LibVersionProc>(dlsym(handle, "LibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), GetParam().version);
    // The module exports this DWORD itself, and it must read 1.
    auto* gpuPreference = static_cast<const DWORD*>(dlsym(handle, "NvOptimusEnablementCuda"));
    ASSERT_NE(gpuPreference, nullptr);
    EXPECT_EQ(*gpuPreference, 1u);
    // DllMain must not be found among the exports.
    EXPECT_EQ(dlsym(handle, "DllMain"), nullptr) << "the entry point is not an export";
    dlclose(handle);
}

TEST_P(ModuleLoadTest, HostListsAndCreatesTheModifier)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    {
        // The module stays loaded for this block. Leaving the block unloads it, and after that the
        // pre-open registration made by loading must be gone.
        hostsim::PluginModule module(GetParam().path);
        EXPECT_EQ(module.release(), GetParam().release);
        EXPECT_EQ(std::wstring(module.description()), L"Nelmora plugin for 3ds Max");
        // Loading the module initialized it, which registered one file pre-open handler.
        EXPECT_EQ(host.registrationCount(NOTIFY_FILE_PRE_OPEN), 1u);
        ASSERT_EQ(module.numClasses(), 1);
        ClassDesc* desc = module.classDesc(0);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(module.classDesc(1), nullptr);
        const wchar_t* name = desc->ClassName();
        const wchar_t* category = desc->Category();
        EXPECT_EQ(std::wstring(name), L"Nelmora");
        EXPECT_EQ(std::wstring(category), L"UV MODIFIER");
        // Releases before 2022 report an empty non-localized name.
        EXPECT_EQ(module.nonLocalizedClassName(desc), GetParam().release >= 2022 ? L"Nelmora" : L"");
        EXPECT_EQ(desc->ClassID(), Class_ID(0x51432958, 0x681b4f00));
        EXPECT_NE(desc->HInstance(), nullptr);

        // Create is called as the host calls it, and the result is reached through Animatable
        // before being cast to the class's own types.
        auto* mod = static_cast<Animatable*>(desc->Create(FALSE));
        ASSERT_NE(mod, nullptr);
        EXPECT_EQ(mod->ClassID(), desc->ClassID());
        EXPECT_EQ(mod->SuperClassID(), OSM_CLASS_ID);

        // The modifier asked the module's engine for its devices and evaluates a mesh: it keeps
        // local data for the object and passes the UVs through while there is no result.
        auto* modifier = dynamic_cast<Modifier*>(mod);
        ASSERT_NE(modifier, nullptr);
        INode* node = host.createNode(L"tri", makeTriangle());
        host.applyModifier(node, modifier);
        EXPECT_EQ(firstU(node), 0.0f);
        auto* derived = dynamic_cast<DerivedObject*>(node->GetObjectRef());
        ASSERT_NE(derived, nullptr);
        // The modifier stored local data in the mod context of the object it was applied to.
        EXPECT_NE(derived->GetModContext(0)->localData, nullptr);
        EXPECT_TRUE(host.messageBoxes().empty()) << "no error box: the engine query succeeded";
        // The modifier's code goes with the module.
        host.clearScene();
    }
    EXPECT_EQ(host.registrationCount(NOTIFY_FILE_PRE_OPEN), 0u) << "shut down on unload";
}

INSTANTIATE_TEST_SUITE_P(Releases, ModuleLoadTest, ::testing::ValuesIn(moduleCases),
                         [](const auto& info) { return std::to_string(info.param.release); });

TEST(ModuleLoad, HostRefusesAModuleThatCannotInitialize)
{
    hostsim::HostApp& host = hostsim::HostApp::instance();
    host.reset();
    // With notifications refused, the module's initialization fails, and the loader throws just as
    // it does for a path that does not exist.
    host.setRefuseNotifications(true);
    EXPECT_THROW(hostsim::PluginModule module(NEL_MODULE_2022), std::runtime_error);
    EXPECT_THROW(hostsim::PluginModule module("/nonexistent/nelmora.dlm"), std::runtime_error);
    host.reset();
}
