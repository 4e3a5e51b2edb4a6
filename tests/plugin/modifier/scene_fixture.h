// A scene in the stand-in host with one modifier (over the fake engine) on several objects, for
// the tests of running operations and of the option commands.
#pragma once

#include "mesh_fixtures.h"
#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"

#include <fake_engine.h>

#include <hostsdk/host_app.h>
#include <hostsdk/interface.h>

#include <gtest/gtest.h>

#include <string>

class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host().reset();
        fakeengine::reset();
        onFilePreOpen(nullptr, nullptr);
        m_Mod = new NelModT;
        ASSERT_TRUE(m_Mod->isReady());
        fakeengine::setScript(fakeengine::ScriptT{});
    }
    void TearDown() override
    {
        // The scene owns every modifier that is on a stack.
        if (m_Mod->Dependents().empty())
        {
            m_Mod->DeleteThis();
        }
        host().reset();
        fakeengine::reset();
    }
    static hostsim::HostApp& host() { return hostsim::HostApp::instance(); }

    // A square object carrying `mod` (the test's modifier by default); evaluated (so that the
    // modifier has its data) unless told otherwise.
    INode* addObject(const std::wstring& name, bool selected = true, bool evaluated = true, NelModT* mod = nullptr)
    {
        INode* node = host().createNode(name, makeSquare<TriObject>());
        host().applyModifier(node, mod != nullptr ? mod : m_Mod);
        host().select(node, selected);
        if (evaluated)
        {
            node->EvalWorldState(0);
        }
        return node;
    }

    // The data of modifier `mod` (the test's by default) in the node's pipeline.
    nelmora::NelModDataT* dataOf(INode* node, NelModT* mod = nullptr)
    {
        auto* derived = dynamic_cast<DerivedObject*>(node->GetObjectRef());
        for (int i = 0; derived != nullptr && i < derived->NumModifiers(); ++i)
        {
            if (derived->GetModifier(i) == (mod != nullptr ? mod : m_Mod))
            {
                return dynamic_cast<nelmora::NelModDataT*>(derived->GetModContext(i)->localData);
            }
        }
        return nullptr;
    }

    const std::vector<hostsim::MessageBoxRecord>& boxes() { return host().messageBoxes(); }

    NelModT* m_Mod = nullptr;
};
