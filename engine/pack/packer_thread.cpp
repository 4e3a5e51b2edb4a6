#include "engine/pack/packer_thread.h"

#include "engine/devices/device_desc.h"
#include "engine/nel_params.h"
#include "engine/operation_context.h"
#include "engine/pack/pack_run.h"

#include <nelcore/exceptions.h>

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace nelcore
{

namespace
{

constexpr int packingModeGroupsTogether = 2;

} // namespace

void HeuristicOptionsT::update()
{
    if (m_pParams->m_HeuristicSearchTime < 0)
    {
        return;
    }
    m_Shuffle = true;
    m_RandomGroupWeight = m_pParams->m_PackingMode == packingModeGroupsTogether;
    if (m_pParams->m_AdvancedHeuristic)
    {
        m_ExcludeVariants = true;
        m_MaxExcludedFraction = 0.5f;
        m_ExclusionProbability = 0.5f;
    }
}

double RandomGeneratorT::normalBetween(double a, double b, double lo, double hi)
{
    const double n = std::min(std::max(m_Normal(m_Engine), lo), hi);
    return a + (b - a) * n;
}

PackerThreadT::PackerThreadT(PackRunT& run, const DeviceDescT& device, int index, std::uint32_t seed)
    : m_HeuristicOptions(run.params()), m_Generator(seed, 0.5, 0.2), m_pRun(&run), m_pDevice(&device),
      m_Index(index), m_Thread(&PackerThreadT::run, this)
{
}

PackerThreadT::~PackerThreadT() { join(); }

void PackerThreadT::join()
{
    if (!m_Thread.joinable())
    {
        return;
    }
    m_Thread.interrupt();
    boost::this_thread::disable_interruption holdInterruption;
    m_Thread.join();
}

void PackerThreadT::stop()
{
    join();
    m_Steppers.clear();
    m_pRun->context().m_Connection.sendBenchmark(m_pDevice->name(), m_StepCount, m_StepTime);
}

void PackerThreadT::addStats(std::uint64_t stepCount, std::uint64_t stepTime)
{
    m_StepCount += stepCount;
    m_StepTime += stepTime;
}

void PackerThreadT::run()
{
    PackRunT& packRun = *m_pRun;
    std::map<const PackTaskT*, PackStepperT*> steppers;
    try
    {
        for (;;)
        {
            PackTaskT* task = nullptr;
            {
                boost::unique_lock<boost::mutex> lock(packRun.mutex());
                while (!m_pCurrentTask)
                {
                    packRun.workAssigned().wait(lock);
                }
                task = m_pCurrentTask;
            }
            PackStepperT*& stepper = steppers[task];
            if (!stepper)
            {
                std::unique_ptr<PackStepperT> made = packRun.stepperFactory()(*this, *task);
                if (!made)
                {
                    throw std::runtime_error("Device creation failed");
                }
                m_Steppers.push_back(std::move(made));
                stepper = m_Steppers.back().get();
            }
            stepper->packStep(m_Request, m_Solution);
            {
                boost::lock_guard<boost::mutex> lock(packRun.mutex());
                m_pFinishedTask = m_pCurrentTask;
                m_pCurrentTask = nullptr;
                packRun.threadFinished().notify_all();
            }
        }
    }
    catch (const boost::thread_interrupted&)
    {
    }
    catch (const OpCancelledExceptionT&)
    {
    }
    catch (...)
    {
        // The run reads the flag under its mutex; wake it at once rather than at its next pass.
        boost::lock_guard<boost::mutex> lock(packRun.mutex());
        m_Error = true;
        packRun.threadFinished().notify_all();
    }
}

} // namespace nelcore
