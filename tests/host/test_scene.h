// Small scenes for the stand-in host's tests: a counting modifier and a one-triangle mesh.
#pragma once

#include <hostsdk/host_app.h>
#include <hostsdk/object_wrapper.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Local data that counts the evaluations of its ModContext.
struct CountingDataT : LocalModData
{
    int evaluations = 0;
    LocalModData* Clone() override { return new CountingDataT(*this); }
};

// Shifts map channel 1 by `offset` in u, counts its evaluations and records every input change.
class ShiftModifierT : public Modifier
{
public:
    Class_ID ClassID() override { return Class_ID(0x7E570001, 0x1); }
    Interval LocalValidity(TimeValue) override { return validity; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode*) override
    {
        ++calls;
        if (mc.localData == nullptr)
        {
            mc.localData = new CountingDataT;
        }
        ++static_cast<CountingDataT*>(mc.localData)->evaluations;
        ObjectWrapper wrapper;
        if (wrapper.Init(t, *os))
        {
            for (int m = 0; m < wrapper.NumMapVerts(1); ++m)
            {
                UVVert uv = wrapper.GetMapVert(1, m);
                uv.x += offset;
                wrapper.SetMapVert(1, m, uv);
            }
        }
    }
    void NotifyInputChanged(const Interval&, PartID partID, RefMessage message, ModContext* mc) override
    {
        if (message == REFMSG_CHANGE)
        {
            inputChanges.emplace_back(partID, mc);
        }
    }

    Interval validity = FOREVER;
    float offset = 0.0f;
    int calls = 0;
    std::vector<std::pair<PartID, ModContext*>> inputChanges;
};

// One triangle with map channel 1 at (0, 0), (1, 0), (0, 1).
inline TriObject* makeTriangle()
{
    return hostsim::HostApp::makeTriangle();
}

// The u of map vertex 0 of channel 1 in the node's evaluated object.
inline float firstU(INode* node, TimeValue t = 0)
{
    ObjectState os = node->EvalWorldState(t);
    ObjectWrapper wrapper;
    EXPECT_TRUE(wrapper.Init(t, os, true));
    return wrapper.GetMapVert(1, 0).x;
}

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override { host().reset(); }
    void TearDown() override { host().reset(); }
    static hostsim::HostApp& host() { return hostsim::HostApp::instance(); }
};
