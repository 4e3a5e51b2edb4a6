// A modifier whose rollup panel the test opens and closes through the stand-in host.
#pragma once

#include "tests/plugin/modifier/scene_fixture.h"

class RollupTest : public SceneTest
{
protected:
    void open() { m_Mod->BeginEditParams(GetCOREInterface(), 0, nullptr); }
    void close() { m_Mod->EndEditParams(GetCOREInterface(), 0, nullptr); }
    void TearDown() override
    {
        if (!host().rollupPages().empty())
        {
            close();
        }
        SceneTest::TearDown();
    }
    // The page made from dialog `dialogId`, and control `id` on it.
    HWND page(int dialogId) { return host().rollupPageOf(dialogId); }
    hostsim::ControlInfo control(int dialogId, int id) { return host().control(page(dialogId), id); }
};
