#include "test_scene.h"

#include <hostsdk/interface.h>

TEST_F(HostTest, ChangeNotificationMakesTheHostEvaluateAgain)
{
    auto* mod = new ShiftModifierT;
    INode* node = host().createNode(L"box", makeTriangle());
    host().applyModifier(node, mod);

    EXPECT_EQ(firstU(node), 0.0f);
    EXPECT_EQ(firstU(node), 0.0f);
    // Two evaluations and a redraw make one call, because with validity FOREVER the first result
    // stays valid.
    GetCOREInterface()->RedrawViews(0);
    EXPECT_EQ(mod->calls, 1) << "a valid cached result is not evaluated again";

    mod->offset = 0.5f;
    // The notification marks the node as needing evaluation, and the redraw then evaluates it
    // once: calls becomes 2 and u of map vertex 0 goes from 0 to 0 + 0.5.
    mod->NotifyDependents(FOREVER, PART_TEXMAP, REFMSG_CHANGE);
    EXPECT_TRUE(node->NeedsEvaluation());
    GetCOREInterface()->RedrawViews(0);
    EXPECT_EQ(mod->calls, 2);
    EXPECT_EQ(firstU(node), 0.5f);
}

TEST_F(HostTest, ModifierValidForNoTimeIsEvaluatedEveryTime)
{
    auto* mod = new ShiftModifierT;
    // A result valid for no time is never reused, so three evaluations, two of them at the same
    // time 0, make three calls.
    mod->validity = NEVER;
    INode* node = host().createNode(L"box", makeTriangle());
    host().applyModifier(node, mod);
    node->EvalWorldState(0);
    node->EvalWorldState(0);
    node->EvalWorldState(5);
    EXPECT_EQ(mod->calls, 3);
}

TEST_F(HostTest, InputChangesReachOnlyTheModifiersAbove)
{
    auto* lower = new ShiftModifierT;
    auto* upper = new ShiftModifierT;
    auto* tri = makeTriangle();
    INode* node = host().createNode(L"box", tri);
    host().applyModifier(node, lower);
    host().applyModifier(node, upper);
    auto* derived = static_cast<DerivedObject*>(node->GetObjectRef());
    // Index 0 is the modifier applied last, the top of the stack, so lower sits at index 1.
    ASSERT_EQ(derived->GetModifier(0), upper);

    // The base object's change reaches both modifiers, each with its own context. Lower's change
    // reaches only upper above it, and lower records nothing of its own.
    tri->NotifyDependents(FOREVER, PART_TEXMAP | PART_SELECT, REFMSG_CHANGE);
    lower->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);

    using Changes = std::vector<std::pair<PartID, ModContext*>>;
    EXPECT_EQ(lower->inputChanges, (Changes{{PART_TEXMAP | PART_SELECT, derived->GetModContext(1)}}));
    EXPECT_EQ(upper->inputChanges, (Changes{{PART_TEXMAP | PART_SELECT, derived->GetModContext(0)},
                                            {PART_GEOM, derived->GetModContext(0)}}));
}

TEST_F(HostTest, InstancesShareLocalDataAndCopiesCloneIt)
{
    auto* mod = new ShiftModifierT;
    INode* first = host().createNode(L"a", makeTriangle());
    host().applyModifier(first, mod);
    INode* instance = host().createInstance(first, L"b");
    INode* other = host().createNode(L"c", makeTriangle());
    host().applyModifier(other, mod); // the same modifier on a second object

    first->EvalWorldState(0);
    instance->EvalWorldState(0);
    other->EvalWorldState(0);
    INode* copy = host().copyNode(first, L"d");
    copy->EvalWorldState(0);

    auto contextOf = [](INode* node) { return static_cast<DerivedObject*>(node->GetObjectRef())->GetModContext(0); };
    auto evaluations = [&](INode* node) { return static_cast<CountingDataT*>(contextOf(node)->localData)->evaluations; };
    // first and instance share one context, so both evaluations count on one CountingDataT (2),
    // while other has its own (1). The copy clones the count 2, and its own evaluation makes 3.
    EXPECT_EQ(contextOf(first), contextOf(instance));
    EXPECT_NE(contextOf(first), contextOf(other));
    EXPECT_EQ(evaluations(first), 2);
    EXPECT_EQ(evaluations(other), 1);
    EXPECT_NE(contextOf(copy)->localData, contextOf(first)->localData);
    EXPECT_EQ(evaluations(copy), 3) << "the copy starts from a clone of the original's data";
}

namespace
{

// Collects the nodes among a modifier's dependents: other makers are walked through with
// DEP_ENUM_CONTINUE, and a node is recorded and answered with DEP_ENUM_SKIP.
struct NodeCollectorT : DependentEnumProc
{
    int proc(ReferenceMaker* maker) override
    {
        if (maker->SuperClassID() != BASENODE_CLASS_ID)
        {
            return DEP_ENUM_CONTINUE;
        }
        nodes.push_back(static_cast<INode*>(maker));
        return DEP_ENUM_SKIP;
    }
    std::vector<INode*> nodes;
};

// Counts each pipeline entry it is shown and stops at the one that is `mod` within a derived
// object, keeping that object's ModContext at the entry's index.
struct ContextFinderT : GeomPipelineEnumProc
{
    explicit ContextFinderT(Modifier* m) : mod(m) {}
    int proc(ReferenceTarget* object, DerivedObject* derObj, int index) override
    {
        ++shown;
        if (object != mod || derObj == nullptr)
        {
            return PIPE_ENUM_CONTINUE;
        }
        found = derObj->GetModContext(index);
        return PIPE_ENUM_STOP;
    }
    Modifier* mod;
    ModContext* found = nullptr;
    int shown = 0;
};

} // namespace

TEST_F(HostTest, DependentsAndPipelineLeadFromAModifierToItsContexts)
{
    auto* mod = new ShiftModifierT;
    auto* below = new ShiftModifierT;
    INode* first = host().createNode(L"a", makeTriangle());
    host().applyModifier(first, below);
    host().applyModifier(first, new ShiftModifierT);
    host().applyModifier(first, mod);
    INode* instance = host().createInstance(first, L"b");
    INode* other = host().createNode(L"c", makeTriangle());
    host().applyModifier(other, mod);

    NodeCollectorT collector;
    mod->DoEnumDependents(&collector);
    EXPECT_EQ(collector.nodes, (std::vector<INode*>{first, instance, other}));
    collector.nodes.clear();
    mod->DoEnumDependents(&collector);
    EXPECT_EQ(collector.nodes.size(), 3u) << "a second enumeration with the same callback shows everything again";

    ContextFinderT finder(below);
    EXPECT_EQ(first->GetWSMDerivedObject(), nullptr);
    // With no world-space derived object the walk starts at the object reference and shows mod,
    // then the unnamed modifier, then below at index 2: three entries.
    EXPECT_EQ(EnumGeomPipeline(&finder, first->GetObjectRef()), PIPE_ENUM_STOP);
    EXPECT_EQ(finder.found, static_cast<DerivedObject*>(first->GetObjectRef())->GetModContext(2));
    EXPECT_EQ(finder.shown, 3);

    ContextFinderT missing(below);
    // other holds only mod, so below is never found and the walk ends with PIPE_ENUM_CONTINUE.
    EXPECT_EQ(EnumGeomPipeline(&missing, other->GetObjectRef()), PIPE_ENUM_CONTINUE);
    EXPECT_EQ(missing.shown, 2) << "the modifier, then the base object";
}

TEST_F(HostTest, DeletingTheLastNodeReleasesItsPipeline)
{
    auto* mod = new ShiftModifierT;
    INode* first = host().createNode(L"a", makeTriangle());
    INode* other = host().createNode(L"b", makeTriangle());
    host().applyModifier(first, mod);
    host().applyModifier(other, mod);
    host().deleteNode(first);
    // Deleting first drops its pipeline, leaving other as mod's one dependent, which still hears
    // the change and evaluates with offset 0.25.
    EXPECT_EQ(mod->Dependents().size(), 1u) << "the modifier lives on in the other object";
    mod->offset = 0.25f;
    mod->NotifyDependents(FOREVER, PART_TEXMAP, REFMSG_CHANGE);
    EXPECT_EQ(firstU(other), 0.25f);
}
