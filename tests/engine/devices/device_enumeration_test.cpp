/*
 * Checks that device enumeration lists the CPU first and then only the GPUs whose compute
 * capability reaches the minimum, with ids taken from each GPU's ordinal, and that the conversion
 * to interface descriptors keeps those fields. Listed flattens each descriptor into plain fields,
 * so whole device lists compare with a single EXPECT_EQ, and PrintTo gives gtest a readable form
 * of each entry when a comparison fails. The fake runtime sets the count code and each GPU's name,
 * capability and query code, and the last test runs the real runtime only on machines without a
 * CUDA device.
 */
#include "engine/devices/cuda_runtime.h"
#include "engine/devices/device_desc.h"

#include "fake_cuda_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nelcore;

namespace
{

struct Listed
{
    std::string id;
    std::string name;
    bool supported;
    bool groupsTogether;

    // Compares every field, so a difference in grouping support alone fails the list comparison.
    bool operator==(const Listed& other) const
    {
        return id == other.id && name == other.name && supported == other.supported &&
               groupsTogether == other.groupsTogether;
    }
};

// gtest finds this overload by argument lookup in the same namespace and prints it instead of raw
// bytes when a Listed differs.
void PrintTo(const Listed& device, std::ostream* out)
{
    *out << device.id << " \"" << device.name << "\" " << device.supported << device.groupsTogether;
}

// Keeps the enumeration order, so the expected lists test order as well as content.
std::vector<Listed> listed(const DeviceListT& devices)
{
    std::vector<Listed> result;
    for (const auto& device : devices)
    {
        result.push_back({device->id(), device->name(), device->supported(), device->supportsGroupsTogether()});
    }
    return result;
}

const Listed cpu{"cpu", "Cpu", true, true};

// The id is built from the ordinal passed in, not from a position in the list, so skipped GPUs
// leave gaps: the third GPU is always "cuda2" even when the second is dropped.
Listed gpu(int ordinal, const std::string& name)
{
    return {"cuda" + std::to_string(ordinal), "CUDA (" + name + ")", true, false};
}

// The minimum is stored as major times ten plus minor; a value of 61, for instance, splits into
// major 6 and minor 1.
constexpr int minMajor = cudaMinComputeCapability / 10;
constexpr int minMinor = cudaMinComputeCapability % 10;

} // namespace

TEST(DeviceEnumeration, CpuFirstThenUsableGpusInOrdinalOrder)
{
    struct Case
    {
        const char* name;
        FakeCudaRuntimeT runtime;
        std::vector<Listed> expected;
    };
    FakeCudaRuntimeT noDriver;
    // A nonzero count code makes the fake report zero GPUs, so the listed GPU is never queried and
    // only the CPU remains.
    noDriver.countCode = FakeCudaRuntimeT::noDriverCode;
    noDriver.gpus = {{"Ghost", 9, 0}};

    FakeCudaRuntimeT aroundMinimum;
    // Ordinals 0 to 4; only ordinal 1 (exactly the minimum) and ordinal 3 (a higher major)
    // qualify, while a lower major with a high minor, a lower minor and 3.5 are all dropped.
    aroundMinimum.gpus = {
        {"Below by major", minMajor - 1, 9},
        {"At minimum", minMajor, minMinor},
        {"Below by minor", minMajor, minMinor - 1},
        {"Above", minMajor + 1, 0},
        {"Much older", 3, 5},
    };

    FakeCudaRuntimeT failingQuery;
    // The middle GPU's nonzero properties code makes its query fail with that code, so ordinal 1
    // is skipped while ordinals 0 and 2 still list.
    failingQuery.gpus = {{"Good", minMajor + 1, 0}, {"Broken", minMajor + 1, 0, 999}, {"Good", minMajor + 1, 0}};

    const std::vector<Case> cases = {
        {"no driver: the count fails", noDriver, {cpu}},
        {"no GPU", FakeCudaRuntimeT{}, {cpu}},
        {"capabilities around the minimum, ordinals keep their gaps",
         aroundMinimum,
         {cpu, gpu(1, "At minimum"), gpu(3, "Above")}},
        {"a GPU whose properties cannot be read is skipped; equal models keep distinct ids",
         failingQuery,
         {cpu, gpu(0, "Good"), gpu(2, "Good")}},
    };
    // The case table uses minMinor - 1, which must not go negative.
    static_assert(minMinor > 0, "the table needs a minor below the minimum");
    // Each case is copied; the fake's copy constructor takes only its configuration, so every case
    // starts with fresh counts and no recorded calls.
    for (Case c : cases)
    {
        SCOPED_TRACE(c.name);
        const DeviceListT devices = enumerateDevices(c.runtime);
        EXPECT_EQ(listed(devices), c.expected);
    }
}

TEST(DeviceEnumeration, CudaDescriptorKeepsItsOrdinalAndConvertsForTheInterface)
{
    FakeCudaRuntimeT runtime;
    runtime.gpus = {{"Old", 2, 0}, {"Fast GPU", minMajor, minMinor}};
    const DeviceListT devices = enumerateDevices(runtime);
    ASSERT_EQ(devices.size(), 2u);
    // "Old" at ordinal 0 is below the minimum, yet the listed GPU keeps ordinal 1 rather than its
    // position.
    EXPECT_EQ(dynamic_cast<const DeviceDescCudaT&>(*devices[1]).ordinal(), 1);

    const ArrayT<NelDeviceDescT> descs = toNelDeviceDescs(devices);
    ASSERT_EQ(descs.size(), 2u);
    EXPECT_STREQ(descs[0].m_Id.c_str(), "cpu");
    EXPECT_STREQ(descs[0].m_Name.c_str(), "Cpu");
    EXPECT_TRUE(descs[0].m_Supported);
    EXPECT_TRUE(descs[0].m_SupportsGroupsTogether);
    EXPECT_STREQ(descs[1].m_Id.c_str(), "cuda1");
    EXPECT_STREQ(descs[1].m_Name.c_str(), "CUDA (Fast GPU)");
    EXPECT_TRUE(descs[1].m_Supported);
    EXPECT_FALSE(descs[1].m_SupportsGroupsTogether);
}

TEST(DeviceEnumeration, RealRuntimeWithoutGpuListsTheCpuAlone)
{
    int count = 0;
    if (cudaRuntime().getDeviceCount(count) == 0 && count > 0)
    {
        GTEST_SKIP() << "this machine has a CUDA device";
    }
    // Without a usable driver the count fails or is zero, and either way only the CPU entry may
    // come back.
    EXPECT_EQ(listed(enumerateDevices(cudaRuntime())), std::vector<Listed>{cpu});
}
