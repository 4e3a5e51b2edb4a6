// Test helpers: scene data laid down byte by byte in the host's chunk form (16-bit id, 32-bit
// content length, content; little-endian), and a fixture that runs a modifier's scene calls.
#pragma once

#include "plugin/persistence/data_version.h"
#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"

#include <fake_engine.h>

#include <hostsdk/host_app.h>
#include <hostsdk/scene_stream.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace nelmora::test
{

using hostsim::Bytes;

// Appends values and chunks to a byte image.
class ImageT
{
public:
    ImageT& i32(std::int32_t value) { return raw(&value, 4); }
    ImageT& f32(float value) { return raw(&value, 4); }
    ImageT& u8(std::uint8_t value) { return raw(&value, 1); }
    ImageT& u16(std::uint16_t value) { return raw(&value, 2); }
    ImageT& u64(std::uint64_t value) { return raw(&value, 8); }
    ImageT& bytes(const Bytes& more)
    {
        m_Bytes.insert(m_Bytes.end(), more.begin(), more.end());
        return *this;
    }
    // A chunk holding `content` (which may itself be chunks).
    ImageT& chunk(std::uint16_t id, const ImageT& content)
    {
        const auto length = static_cast<std::uint32_t>(content.m_Bytes.size());
        u16(id);
        raw(&length, sizeof length);
        return bytes(content.m_Bytes);
    }
    ImageT& versionChunk(int major, int minor, int patch)
    {
        return chunk(0, ImageT().i32(major).i32(minor).i32(patch));
    }
    const Bytes& data() const { return m_Bytes; }
    std::size_t size() const { return m_Bytes.size(); }

private:
    ImageT& raw(const void* value, std::size_t count)
    {
        const auto* p = static_cast<const std::uint8_t*>(value);
        m_Bytes.insert(m_Bytes.end(), p, p + count);
        return *this;
    }
    Bytes m_Bytes;
};

// A fresh host and fake engine with two devices and eight processors.
class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host().reset();
        fakeengine::reset();
        fakeengine::setScript(fakeengine::versionScript({{"cpu", "Cpu"}, {"cuda0", "Cuda"}}));
        host().setProcessorCount(8);
        onFilePreOpen(nullptr, nullptr);
    }
    void TearDown() override
    {
        host().reset();
        fakeengine::reset();
    }
    static hostsim::HostApp& host() { return hostsim::HostApp::instance(); }

    static Bytes saveOptions(NelModT& mod)
    {
        hostsim::SceneWriter writer;
        EXPECT_EQ(mod.Save(&writer), IO_OK);
        return writer.bytes();
    }
    static IOResult loadOptions(NelModT& mod, const Bytes& bytes)
    {
        hostsim::SceneReader reader(bytes);
        return mod.Load(&reader);
    }
    // True when the modifier reported `text` (and so is no longer ready).
    static bool reported(const NelModT& mod, const std::string& text)
    {
        return !mod.isReady() && mod.errorText().find("ERROR: " + text + "\n") != std::string::npos;
    }
};

} // namespace nelmora::test
