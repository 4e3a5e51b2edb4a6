// A pack run over a fake task packer: each pack step runs a script the test gives, on the packer
// thread, with a clock the script moves and seeded generators.
#pragma once

#include "engine/devices/device_desc.h"
#include "engine/pack/pack_run.h"
#include "tests/engine/pack/pack_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nelcore::test
{

// A clock that only moves when told to; any thread may move it.
class ManualClockT
{
public:
    std::chrono::steady_clock::time_point now() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_Nanoseconds.load()));
    }
    void advance(std::chrono::milliseconds step) { m_Nanoseconds += std::chrono::nanoseconds(step).count(); }

private:
    std::atomic<std::int64_t> m_Nanoseconds{1000000000};
};

// What a scripted step sees and writes.
struct StepT
{
    PackRunT& run;
    PackerThreadT& thread;
    PackTaskT& task;
    const PackRequestT& request;
    PackSolutionT& solution;

    // Writes a result that placed every island of the task at the request's scale.
    void result(int status, double placedArea, double usedArea = 1.0, double divisor = 1.0)
    {
        solution.m_Status = status;
        solution.m_PlacedArea = placedArea;
        solution.m_UsedArea = usedArea;
        solution.m_Scale = request.m_Scale;
        solution.m_Divisor = divisor;
        for (const PackIslandT* island : task.m_Islands)
        {
            IslandPlacementT placement;
            placement.m_IslandIndex = island->m_Metadata.m_IslandIndex;
            placement.m_Scale = request.m_Scale;
            placement.m_Divisor = divisor;
            solution.m_Placements.push_back(placement);
        }
    }
};

using ScriptT = std::function<void(StepT&)>;

class ScriptedStepperT : public PackStepperT
{
public:
    ScriptedStepperT(PackerThreadT& thread, PackTaskT& task, const ScriptT& script)
        : m_Thread(thread), m_Task(task), m_Script(script)
    {
    }
    // Hands its step count to the thread, as the task packer does.
    ~ScriptedStepperT() override { m_Thread.addStats(m_Steps, 7 * m_Steps); }

    void packStep(const PackRequestT& request, PackSolutionT& solution) override
    {
        ++m_Steps;
        StepT step{m_Thread.run(), m_Thread, m_Task, request, solution};
        m_Script(step);
    }

private:
    PackerThreadT& m_Thread;
    PackTaskT& m_Task;
    const ScriptT& m_Script;
    int m_Steps = 0;
};

// Squares of the given sizes in a context whose device list holds the CPU; the record asks for the
// CPU and no margin.
class RunFixture
{
public:
    // The engine's generators are seeded with `seed`.
    explicit RunFixture(const std::function<void(NelOperationInputT&)>& configure = {},
                        std::vector<double> sizes = {0.2, 0.1}, std::vector<int> groupIds = {},
                        std::uint32_t seed = 1)
        : pack([&](NelOperationInputT& input) {
              input.m_pDeviceId = "cpu";
              input.m_ThreadCount = 1;
              if (configure)
              {
                  configure(input);
              }
          })
    {
        seedEngineRandomness(seed);
        addCpuDevice(pack.context->devices());
        double x = 0.0;
        for (std::size_t i = 0; i < sizes.size(); ++i)
        {
            pack.add(shape({rect(x, 0.0, x + sizes[i], sizes[i])}), true, i < groupIds.size() ? groupIds[i] : 0);
            x += sizes[i] + 0.1;
        }
    }

    // Builds the pack input and a run over the scripted task packer and the manual clock.
    PackRunT& makeRun()
    {
        PackRunHooksT hooks;
        hooks.m_Clock = [this] { return clock.now(); };
        hooks.m_StepperFactory = [this](PackerThreadT& thread, PackTaskT& task) {
            return std::make_unique<ScriptedStepperT>(thread, task, script);
        };
        return makeRun(std::move(hooks));
    }

    // Builds the pack input and a run with the hooks (none: the real task packer and clock).
    PackRunT& makeRun(PackRunHooksT hooks)
    {
        if (!pack.initialize().empty())
        {
            throw std::runtime_error("The test islands are invalid");
        }
        run = std::make_unique<PackRunT>(*pack.context, pack.packInput(), std::move(hooks));
        return *run;
    }

    OperationContextT& context() { return *pack.context; }

    // The messages of one kind, after the message thread was stopped.
    template <typename M> std::vector<M*> messages(int code)
    {
        pack.drain();
        std::vector<M*> found;
        for (NelMessageT* message : pack.handler.messages)
        {
            if (message->m_Code == code)
            {
                found.push_back(&dynamic_cast<M&>(*message));
            }
        }
        return found;
    }

    PackFixture pack;
    ManualClockT clock;
    ScriptT script;
    std::unique_ptr<PackRunT> run;
};

} // namespace nelcore::test
