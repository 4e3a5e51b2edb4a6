// The modifier over the real engine.
#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"
#include "plugin/operation/operation_runner.h"

#include <hostsdk/host_app.h>

#include <gtest/gtest.h>

// Runs against the real engine on a machine with no GPU. The version query must report exactly one
// device, the CPU, select it, and show no message box. onFilePreOpen first clears the module-wide
// error-box flag.
TEST(EngineQuery, WithoutAGpuTheDeviceListIsTheCpuAlone)
{
    hostsim::HostApp::instance().reset();
    onFilePreOpen(nullptr, nullptr);
    NelModT mod;
    ASSERT_TRUE(mod.isReady()) << mod.errorText();
    ASSERT_EQ(mod.devices().size(), 1u);
    EXPECT_EQ(mod.devices()[0].id, "cpu");
    EXPECT_EQ(mod.devices()[0].name, L"Cpu");
    EXPECT_TRUE(mod.devices()[0].supported);
    EXPECT_TRUE(mod.devices()[0].supportsGroupsTogether);
    EXPECT_EQ(mod.selectedDeviceId(), "cpu");
    EXPECT_TRUE(hostsim::HostApp::instance().messageBoxes().empty());
}

// With false as the second argument, the test reads result() and fetches at once. It expects one
// batch from INITIALIZATION to DONE that holds a single version message.
TEST(EngineQuery, SynchronousRunnerHoldsTheWholeSequence)
{
    nelcore::NelOperationInputT input;
    input.m_Opcode = nelcore::OP_REPORT_VERSION;
    nelmora::OperationRunnerT runner(input, false);
    EXPECT_EQ(runner.result(), nelcore::SUCCESS);
    std::list<nelcore::NelMessageT*> messages;
    EXPECT_FALSE(runner.fetchMessages(messages));
    ASSERT_GE(messages.size(), 3u);
    auto* first = dynamic_cast<nelcore::NelProgressReportMessageT*>(messages.front());
    auto* last = dynamic_cast<nelcore::NelProgressReportMessageT*>(messages.back());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first->m_ProgressCode, nelcore::INITIALIZATION);
    EXPECT_EQ(last->m_ProgressCode, nelcore::DONE);
    int versions = 0;
    for (nelcore::NelMessageT* message : messages)
    {
        versions += message->m_Code == nelcore::MSG_VERSION ? 1 : 0;
        // Each fetched message is destroyed here, since the list holds the only pointers the test
        // keeps.
        nelcore::NelMessageT::destroy(message);
    }
    EXPECT_EQ(versions, 1);
}
