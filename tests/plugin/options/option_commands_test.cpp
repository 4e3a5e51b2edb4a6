// Copy From Previous over modifier stacks, Reset To Defaults and Discard UVs.
#include "tests/plugin/modifier/scene_fixture.h"

#include <hostsdk/function_publishing.h>

#include <hostsdk/win32_messages.h>

#include <memory>

using namespace nelmora;

namespace
{

using OptionCommandsTest = SceneTest;

// Stacks of modifiers of the class, top first; the edited one and the one it should copy from
// (-1: none). The one copied from is always the second from the top, even when that is the edited
// one itself.
struct StackCaseT
{
    // Number of modifiers of the class applied to the one node.
    int count;
    // Stack position of the modifier whose copyFromPrevious is called, counted from the top, so 0
    // is the topmost.
    int edited;
    // Stack position whose margin and thread count the edited modifier should end up with.
    int expected;
};

TEST_F(OptionCommandsTest, CopyFromPreviousTakesTheSecondFromTheTop)
{
    // In {2, 1, 1} the edited modifier is itself the source, so its values stay 0.02 and 11. In
    // {1, 0, -1} there is no second modifier, so the command fails with a warning.
    const StackCaseT cases[] = {{1, 0, -1}, {2, 0, 1}, {2, 1, 1}, {3, 1, 1}, {3, 0, 1}, {3, 2, 1}};
    for (const StackCaseT& c : cases)
    {
        // Tags every failure below with the case, since one test runs them all.
        SCOPED_TRACE("stack of " + std::to_string(c.count) + ", editing " + std::to_string(c.edited));
        // Scene, engine and recorded message boxes are cleared per case, so boxes() holds only
        // what this case's command showed.
        host().clearScene();
        fakeengine::reset(); // the engine answers the new modifiers' query
        host().clearMessageBoxes();
        INode* node = host().createNode(L"object", makeSquare<TriObject>());
        // Indexed by stack position from the top, so stack[c.edited] is the modifier to edit.
        std::vector<NelModT*> stack(static_cast<std::size_t>(c.count));
        for (int i = c.count - 1; i >= 0; --i) // applied bottom first: index 0 ends on top
        {
            stack[static_cast<std::size_t>(i)] = new NelModT;
            // Position i gets margin 0.01*(i+1), threads 10+i and channel 20+i, so each value
            // tells which modifier it came from. For example, position 1 gets 0.02, 11 and 21.
            stack[static_cast<std::size_t>(i)]->options().margin = 0.01f * static_cast<float>(i + 1);
            stack[static_cast<std::size_t>(i)]->options().threadCount = 10 + i;
            stack[static_cast<std::size_t>(i)]->options().mapChannel = 20 + i;
            // Stops the case before applying a modifier that is not ready.
            ASSERT_TRUE(stack[static_cast<std::size_t>(i)]->isReady());
            host().applyModifier(node, stack[static_cast<std::size_t>(i)]);
        }
        host().select(node);
        NelModT* edited = stack[static_cast<std::size_t>(c.edited)];

        // The return value is true exactly when a source position is expected.
        EXPECT_EQ(edited->copyFromPrevious(), c.expected >= 0);

        if (c.expected >= 0)
        {
            EXPECT_FLOAT_EQ(edited->options().margin, 0.01f * static_cast<float>(c.expected + 1));
            EXPECT_EQ(edited->options().threadCount, 10 + c.expected);
            // Unlike margin and thread count, the map channel is not taken from the source, so it
            // keeps the edited modifier's own value.
            EXPECT_EQ(edited->options().mapChannel, 20 + c.edited) << "the map channel stays";
            EXPECT_TRUE(boxes().empty());
        }
        else
        {
            // On failure the options keep the edited modifier's own values, and the only box shown
            // is the warning.
            EXPECT_FLOAT_EQ(edited->options().margin, 0.01f * static_cast<float>(c.edited + 1));
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].text, L"Previous modifier not found on the stack.");
            EXPECT_EQ(boxes()[0].caption, L"Nelmora - Warning");
            EXPECT_EQ(boxes()[0].type, MB_ICONWARNING | MB_OK);
        }
    }
    // The fixture's own modifier is replaced only after the scene and engine are cleared, so
    // TearDown works on a fresh one.
    host().clearScene();
    m_Mod->DeleteThis();
    fakeengine::reset();
    m_Mod = new NelModT; // for TearDown
}

TEST_F(OptionCommandsTest, ResetToDefaultsKeepsChannelAndDevice)
{
    addObject(L"object");
    // The host reports 7 processors, while threadCount starts at 1, so a reset that takes the
    // processor count visibly changes it.
    host().setProcessorCount(7);
    PackerOptionsT& options = m_Mod->options();
    options.margin = 0.2f;
    options.mapChannel = 3;
    options.threadCount = 1;
    // The next confirmation box returns No, so the reset is declined and reports false.
    host().scriptAnswer(IDNO);
    EXPECT_FALSE(m_Mod->resetToDefaults());
    EXPECT_FLOAT_EQ(options.margin, 0.2f) << "No leaves the options";

    host().scriptAnswer(IDYES);
    EXPECT_TRUE(m_Mod->resetToDefaults());
    PackerOptionsT defaults;
    defaults.setDefaults();
    EXPECT_FLOAT_EQ(options.margin, defaults.margin);
    EXPECT_EQ(options.mapChannel, 3);
    // Unlike PackerOptionsT::setDefaults, which sets threadCount to 1, the reset takes the
    // modifier's processor count and keeps the map channel.
    EXPECT_EQ(options.threadCount, m_Mod->processorCount());
    EXPECT_EQ(host().prompt(), L"Reset successful");
    // One confirmation per call. Success is reported through the prompt line, not through a third
    // box.
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, L"Are you sure you want to reset packer options to default settings?");
    EXPECT_EQ(boxes()[0].type, MB_ICONWARNING | MB_YESNO);
}

TEST_F(OptionCommandsTest, DiscardPackedOnTwoObjectsOfWhichOneWasNeverPacked)
{
    INode* packed = addObject(L"packed");
    INode* plain = addObject(L"plain");
    // Only the "packed" node gets packed and aligned snapshots, both copied from its original. The
    // "plain" node keeps none of them.
    dataOf(packed)->uvSnapshots[SNAPSHOT_PACKED] =
        std::make_unique<UvSnapshotT>(*dataOf(packed)->uvSnapshots[SNAPSHOT_ORIGINAL]);
    dataOf(packed)->uvSnapshots[SNAPSHOT_ALIGNED] =
        std::make_unique<UvSnapshotT>(*dataOf(packed)->uvSnapshots[SNAPSHOT_ORIGINAL]);
    // Both nodes are evaluated first, so NeedsEvaluation afterwards shows that the discard
    // invalidated them.
    packed->EvalWorldState(0);
    plain->EvalWorldState(0);

    host().scriptAnswer(IDNO);
    EXPECT_FALSE(m_Mod->discardUvs(SNAPSHOT_PACKED));
    // A declined confirmation leaves the snapshot in place.
    EXPECT_NE(dataOf(packed)->uvSnapshots[SNAPSHOT_PACKED], nullptr);

    host().scriptAnswer(IDYES);
    EXPECT_TRUE(m_Mod->discardUvs(SNAPSHOT_PACKED)) << "also the object that had no packed UVs";
    EXPECT_EQ(dataOf(packed)->uvSnapshots[SNAPSHOT_PACKED], nullptr);
    // Only the requested slot is cleared, and the aligned snapshot survives.
    EXPECT_NE(dataOf(packed)->uvSnapshots[SNAPSHOT_ALIGNED], nullptr);
    EXPECT_TRUE(packed->NeedsEvaluation());
    // Even the node that had nothing to discard is marked for reevaluation.
    EXPECT_TRUE(plain->NeedsEvaluation());
    // The three boxes are the No confirmation, the Yes confirmation and the info result.
    ASSERT_EQ(boxes().size(), 3u);
    EXPECT_EQ(boxes()[1].text, L"Are you sure you want to discard Packed UVs?");
    EXPECT_EQ(boxes()[2].text, L"Packed UVs discarded");
    EXPECT_EQ(boxes()[2].caption, L"Nelmora - Info");

    host().clearMessageBoxes();
    // Index 7 is rejected before any confirmation is asked.
    EXPECT_FALSE(m_Mod->discardUvs(7));
    EXPECT_TRUE(boxes().empty()) << "an index that names no snapshot does nothing";

    // Nothing to act on: no selected object has data.
    host().clearSelection();
    host().scriptAnswer(IDYES);
    // Even with Yes scripted, the call reports false when no selected object has data.
    EXPECT_FALSE(m_Mod->discardUvs(SNAPSHOT_PACKED));
}

TEST_F(OptionCommandsTest, PublishedFunctions)
{
    // The published function interface is reached through GetInterface with its exact identifier,
    // and an adjacent identifier yields null.
    auto* published = static_cast<FPInterface*>(m_Mod->GetInterface(FP_INTERFACE_ID));
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(m_Mod->GetInterface(FP_INTERFACE_ID + 1), nullptr);
    // An unknown function name is reported as FPS_NO_SUCH_FUNCTION rather than as a failure.
    EXPECT_EQ(published->Invoke(L"fly", {}), FPS_NO_SUCH_FUNCTION);
    // In this test no object is added, and each of these argument lists yields FPS_FAIL.
    EXPECT_EQ(published->Invoke(L"displayUvs", {L"3"}), FPS_FAIL);
    EXPECT_EQ(published->Invoke(L"discardUvs", {L"0"}), FPS_FAIL);
    EXPECT_EQ(published->Invoke(L"packUvs", {L"x"}), FPS_FAIL);
    // An unreadable preset still returns FPS_OK. The failure shows only as an error box.
    EXPECT_EQ(published->Invoke(L"openPreset", {L"/nonexistent/preset.nlmps"}), FPS_OK);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, L"Could not read the preset");
    EXPECT_EQ(boxes()[0].caption, L"Nelmora - ERROR");
    m_Mod->DeleteThis();
    fakeengine::reset();
    m_Mod = new NelModT;
}

// FPS_NOT_DONE marks a command that was declined or had nothing to act on, and is kept apart from
// FPS_OK and FPS_FAIL.
TEST_F(OptionCommandsTest, PublishedCommandsSayWhenTheyDidNotDoTheirWork)
{
    addObject(L"object");
    auto* published = static_cast<FPInterface*>(m_Mod->GetInterface(FP_INTERFACE_ID));
    ASSERT_NE(published, nullptr);
    host().scriptAnswer(IDNO);
    EXPECT_EQ(published->Invoke(L"resetToDefaults", {}), FPS_NOT_DONE);
    host().scriptAnswer(IDYES);
    EXPECT_EQ(published->Invoke(L"resetToDefaults", {}), FPS_OK);
    host().scriptAnswer(IDNO);
    EXPECT_EQ(published->Invoke(L"discardUvs", {L"1"}), FPS_NOT_DONE);
    host().scriptAnswer(IDYES);
    EXPECT_EQ(published->Invoke(L"discardUvs", {L"1"}), FPS_OK);
    EXPECT_EQ(published->Invoke(L"copyFromPrevious", {}), FPS_NOT_DONE) << "no second modifier on the stack";
}

} // namespace
