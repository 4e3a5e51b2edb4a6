// The class descriptor's create operation when memory runs out at any allocation the modifier's
// construction makes before its guarded engine query. The program replaces the global allocation
// functions so that one chosen allocation of the test's thread fails.
#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"

#include <fake_engine.h>

#include <hostsdk/host_app.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{

// Counts down the allocations of this thread while above 0; the one that reaches 0 fails.
thread_local long allocationsBeforeFailure = 0;
thread_local bool failureInjected = false;

void* allocate(std::size_t size)
{
    if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0)
    {
        failureInjected = true;
        throw std::bad_alloc();
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

TEST(CreateOutOfMemoryTest, EveryFailedAllocationBeforeTheEngineQueryGivesNull)
{
    hostsim::HostApp::instance().reset();
    fakeengine::reset();
    ClassDesc* desc = LibClassDesc(0);
    ASSERT_NE(desc, nullptr);
    int nullAnswers = 0;
    // Fail the first allocation of the construction, then the second, and so on, until one
    // falls into the guarded engine query: that modifier exists but is not ready.
    for (long n = 1; n < 100000; ++n)
    {
        fakeengine::reset();
        failureInjected = false;
        allocationsBeforeFailure = n;
        void* made = nullptr;
        EXPECT_NO_THROW(made = desc->Create(FALSE)) << "allocation " << n;
        allocationsBeforeFailure = 0;
        ASSERT_TRUE(failureInjected) << "the construction made fewer than " << n << " allocations";
        auto* mod = made != nullptr ? dynamic_cast<NelModT*>(static_cast<Animatable*>(made)) : nullptr;
        if (mod == nullptr)
        {
            ++nullAnswers;
            continue;
        }
        const bool ready = mod->isReady();
        mod->DeleteThis();
        if (!ready)
        {
            break;
        }
    }
    EXPECT_GT(nullAnswers, 0);
    hostsim::HostApp::instance().reset();
}

} // namespace
