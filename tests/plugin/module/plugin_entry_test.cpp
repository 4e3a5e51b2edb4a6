/*
 * Checks the module's exported entry functions as linked into the test: the single class
 * descriptor and its texts, the module handle, resource strings, creating the modifier, and
 * registering for the file pre-open notification. It also checks the rule that a modifier error
 * shows one message box per opened scene, and it ends with the UTF-8 and wide text conversion.
 */
#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"
#include "plugin/module/nel_mod_class_desc.h"
#include "plugin/common/text_conversion.h"

#include <hostsdk/host_app.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

class PluginEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host().reset();
        onFilePreOpen(nullptr, nullptr); // the error-box flag is module-wide
    }
    void TearDown() override { host().reset(); }
    static hostsim::HostApp& host() { return hostsim::HostApp::instance(); }
};

// Deletes a modifier made by the descriptor.
struct DeleteAnimatable
{
    // Modifiers made by the descriptor are released through DeleteThis rather than plain delete.
    void operator()(NelModT* mod) const { mod->DeleteThis(); }
};
using NelModPtr = std::unique_ptr<NelModT, DeleteAnimatable>;

NelModPtr createModifier()
{
    // The result is null when Create gives null or when the object is not a NelModT.
    auto* object = static_cast<Animatable*>(LibClassDesc(0)->Create(FALSE));
    return NelModPtr(dynamic_cast<NelModT*>(object));
}

} // namespace

TEST_F(PluginEntryTest, ExportsHandOutTheOneDescriptor)
{
    EXPECT_EQ(LibNumberClasses(), 1);
    EXPECT_EQ(LibClassDesc(1), nullptr);
    EXPECT_EQ(LibClassDesc(-1), nullptr);
    ClassDesc* desc = LibClassDesc(0);
    ASSERT_NE(desc, nullptr);
    // Every call hands out the same descriptor, and indices other than 0 give null.
    EXPECT_EQ(desc, LibClassDesc(0));
    EXPECT_EQ(LibVersion(), 0x5DC03C00u);
    EXPECT_EQ(std::wstring(LibDescription()), L"Nelmora plugin for 3ds Max");

    EXPECT_EQ(desc->IsPublic(), 1);
    EXPECT_EQ(std::wstring(desc->ClassName()), L"Nelmora");
    EXPECT_EQ(std::wstring(desc->NonLocalizedClassName()), L"Nelmora");
    EXPECT_EQ(std::wstring(desc->Category()), L"UV MODIFIER");
    EXPECT_EQ(std::wstring(desc->InternalName()), L"NelModT");
    EXPECT_EQ(desc->SuperClassID(), 0x810u);
    EXPECT_EQ(desc->ClassID(), Class_ID(0x51432958, 0x681b4f00));
    EXPECT_NE(desc->HInstance(), nullptr);
    // The descriptor's instance is the handle that the entry point kept.
    EXPECT_EQ(desc->HInstance(), moduleInstance());
}

TEST_F(PluginEntryTest, EntryPointKeptTheHandleAndSetUpTheModule)
{
    ASSERT_NE(moduleInstance(), nullptr);
    // For this module's handle, the host recorded both the language-pack locale choice and the
    // disabling of thread calls.
    EXPECT_TRUE(host().languagePackLocaleSelected(moduleInstance()));
    EXPECT_TRUE(host().threadCallsDisabled(moduleInstance()));
}

TEST_F(PluginEntryTest, LoadedTextsKeepTheirOwnStorage)
{
    // A host keeps the class name and the category at the same time.
    const wchar_t* name = loadResourceString(3);
    const wchar_t* category = loadResourceString(2);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(std::wstring(name), L"Nelmora");
    EXPECT_EQ(std::wstring(category), L"UV MODIFIER");
    // Loading the same id again gives the same pointer, and an id with no text gives null.
    EXPECT_EQ(loadResourceString(3), name);
    EXPECT_EQ(loadResourceString(4), nullptr);
}

TEST_F(PluginEntryTest, CreateMakesTheModifierOrNullWhenTheHeapRefuses)
{
    NelModPtr mod = createModifier();
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->ClassID(), LibClassDesc(0)->ClassID());
    EXPECT_EQ(mod->SuperClassID(), LibClassDesc(0)->SuperClassID());
    std::wstring name;
    mod->GetClassName(name);
    EXPECT_EQ(name, L"Nelmora");
    EXPECT_TRUE(mod->isReady());

    host().failNextHeapAllocation();
    // A refused heap allocation makes Create answer null instead of throwing.
    EXPECT_EQ(LibClassDesc(0)->Create(FALSE), nullptr);
}

TEST_F(PluginEntryTest, InitializeRegistersForFilePreOpenAndShutdownRemovesIt)
{
    ASSERT_EQ(LibInitialize(), TRUE);
    EXPECT_EQ(host().registrationCount(NOTIFY_FILE_PRE_OPEN), 1u);
    EXPECT_EQ(LibShutdown(), TRUE);
    EXPECT_EQ(host().registrationCount(NOTIFY_FILE_PRE_OPEN), 0u);

    host().setRefuseNotifications(true);
    // When the host refuses the registration, initialization fails and leaves nothing registered,
    // yet shutdown still succeeds.
    EXPECT_EQ(LibInitialize(), FALSE);
    EXPECT_EQ(host().registrationCount(NOTIFY_FILE_PRE_OPEN), 0u);
    EXPECT_EQ(LibShutdown(), TRUE);
}

TEST_F(PluginEntryTest, ErrorBoxShowsOncePerOpenedScene)
{
    ASSERT_EQ(LibInitialize(), TRUE);
    NelModPtr sceneA1 = createModifier();
    NelModPtr sceneA2 = createModifier();
    sceneA1->reportError("Could not determine packer version");
    sceneA1->reportError("a later error");
    sceneA2->reportError("second modifier");

    // Only the first error since the last scene opening shows a box, although every modifier that
    // reports an error stops being ready and keeps its own error text.
    ASSERT_EQ(host().messageBoxes().size(), 1u);
    const hostsim::MessageBoxRecord& box = host().messageBoxes()[0];
    EXPECT_EQ(box.caption, L"Nelmora - ERROR");
    EXPECT_EQ(box.type, MB_OK);
    EXPECT_EQ(box.owner, GetCOREInterface()->GetMainHWnd());
    // The box text is the modifier's UTF-8 error text converted to wide form.
    EXPECT_EQ(box.text, utf8ToUtf16(sceneA1->errorText()));
    EXPECT_EQ(sceneA1->errorText().rfind("Nelmora ERROR: Could not determine packer version\n\nWARNING: ", 0), 0u);
    EXPECT_FALSE(sceneA1->isReady());
    EXPECT_FALSE(sceneA2->isReady());
    EXPECT_EQ(sceneA2->errorText().rfind("Nelmora ERROR: second modifier", 0), 0u);

    // Opening a scene file lets the next error show a box again.
    host().openSceneFile();
    NelModPtr sceneB = createModifier();
    sceneB->reportError("in scene B");
    ASSERT_EQ(host().messageBoxes().size(), 2u);
    EXPECT_EQ(host().messageBoxes()[1].text.rfind(L"Nelmora ERROR: in scene B", 0), 0u);
    EXPECT_EQ(LibShutdown(), TRUE);
}

TEST(TextConversion, Utf8AndWideTextRoundTrip)
{
    const std::string samples[] = {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80"};
    for (const std::string& sample : samples)
    {
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(sample)), sample);
    }
    EXPECT_EQ(utf8ToUtf16("\xE2\x82\xAC"), std::wstring(1, static_cast<wchar_t>(0x20AC)));
    // Each byte that does not start a valid sequence, or that belongs to a cut or overlong one,
    // becomes one U+FFFD.
    EXPECT_EQ(utf8ToUtf16("a\xFF" "b"), (std::wstring{L'a', static_cast<wchar_t>(0xFFFD), L'b'}));
    EXPECT_EQ(utf8ToUtf16("\xE2\x82"), std::wstring(2, static_cast<wchar_t>(0xFFFD))) << "cut sequence";
    EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), std::wstring(2, static_cast<wchar_t>(0xFFFD))) << "overlong form";
}
