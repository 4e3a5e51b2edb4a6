// A task packer over a pack fixture's islands, driven on the test's thread.
#pragma once

#include "engine/devices/device_desc.h"
#include "engine/pack/task_packer.h"
#include "engine/pack/task_packer_host.h"
#include "tests/engine/pack/pack_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace nelcore::test
{

class TaskPackerFixture
{
public:
    explicit TaskPackerFixture(const std::function<void(NelOperationInputT&)>& configure = {}) : pack(configure) {}

    // Builds the pack input, the single task of all islands and its task packer on the device
    // (null: the CPU).
    void build(const DeviceDescT* pDevice = nullptr)
    {
        ASSERT_TRUE(pack.initialize().empty());
        PackInputT& input = pack.packInput();
        const NelParams& params = pack.context->params();
        host = std::make_unique<TaskPackerHostT>(*pack.context, pDevice != nullptr ? *pDevice : cpu);
        task = std::make_unique<PackTaskT>(params, 0, input.m_InitialRequest, input.m_IslandOrder, params.m_PackingBox,
                                           params.m_PackingMode == 2 ? &input.m_Groups : nullptr);
        packer = std::make_unique<TaskPackerT>(*host, *task);
    }

    // One pack step at the task's request into a fresh solution.
    PackSolutionT step()
    {
        PackSolutionT solution;
        packer->packStep(task->m_Request, solution);
        return solution;
    }

    PackFixture pack;
    DeviceDescCpuT cpu;
    std::unique_ptr<TaskPackerHostT> host;
    std::unique_ptr<PackTaskT> task;
    std::unique_ptr<TaskPackerT> packer;
};

} // namespace nelcore::test
