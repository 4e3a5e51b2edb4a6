// What the executor tests share: a modifier over the fake engine, per-object records built in
// memory, and a fake clock for the message pump.
#pragma once

#include "plugin/module/module_entry.h"
#include "plugin/modifier/nel_mod.h"
#include "plugin/operation/op_executor.h"

#include <fake_engine.h>

#include <hostsdk/host_app.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <utility>
#include <vector>

// A monotonic clock that moves only when told: by `advance`, and by `step` on every reading.
// Safe to advance from the fake engine's thread while the pump reads it.
class FakeClockT
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void advance(std::chrono::milliseconds by) { m_Nanoseconds += std::chrono::nanoseconds(by).count(); }
    void setStep(std::chrono::milliseconds step) { m_Step = std::chrono::nanoseconds(step).count(); }

    nelmora::OpExecutorT::ClockT reader()
    {
        return [this] {
            const long long now = m_Nanoseconds.fetch_add(m_Step);
            return TimePoint(std::chrono::nanoseconds(now));
        };
    }

private:
    std::atomic<long long> m_Nanoseconds{1'000'000'000'000};
    std::atomic<long long> m_Step{0};
};

// One UV face of a fixture: its corners (indices into the UV vertices) and flags.
struct FaceSpecT
{
    std::vector<int> corners;
    bool selected = false;
    bool hidden = false;
    MtlID materialId = 0;
};

// A record whose original UV snapshot holds `uvs` and `faces`, and whose mesh snapshot has the
// same faces over mesh vertex i at (i, 2i, 3i).
inline std::unique_ptr<nelmora::NelModDataT> makeRecord(const std::vector<std::pair<float, float>>& uvs,
                                                        const std::vector<FaceSpecT>& faces)
{
    auto record = std::make_unique<nelmora::NelModDataT>();
    auto uv = std::make_unique<nelmora::UvSnapshotT>();
    auto mesh = std::make_unique<nelmora::MeshSnapshotT>();
    for (std::size_t i = 0; i < uvs.size(); ++i)
    {
        uv->vertices.emplace_back(uvs[i].first, uvs[i].second);
        const auto f = static_cast<float>(i);
        mesh->vertices.emplace_back(f, 2 * f, 3 * f);
    }
    for (const FaceSpecT& face : faces)
    {
        nelmora::UvSnapshotFaceT uvFace;
        uvFace.selected = face.selected;
        uvFace.hidden = face.hidden;
        uvFace.vertIndices = face.corners;
        uv->faces.push_back(uvFace);
        uv->visibleFaceCount += face.hidden ? 0 : 1;
        mesh->faces.push_back({face.corners, face.materialId});
    }
    uv->mapChannel = 1;
    uv->objectType = 1;
    record->uvSnapshots[nelmora::SNAPSHOT_ORIGINAL] = std::move(uv);
    record->meshSnapshot = std::move(mesh);
    return record;
}

// Two triangles over the unit square at (x, y): UV vertices 0..3, faces {0,1,2} and {2,1,3}.
inline std::unique_ptr<nelmora::NelModDataT> makeSquareRecord(float x = 0.0f, float y = 0.0f)
{
    return makeRecord({{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}}, {{{0, 1, 2}}, {{2, 1, 3}}});
}

class ExecutorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host().reset();
        fakeengine::reset();
        onFilePreOpen(nullptr, nullptr);
        m_Mod = std::make_unique<NelModT>();
        ASSERT_TRUE(m_Mod->isReady());
        resetEngine();
    }
    void TearDown() override
    {
        m_Mod.reset();
        host().reset();
        fakeengine::reset();
    }
    static hostsim::HostApp& host() { return hostsim::HostApp::instance(); }

    nelmora::PackerOptionsT& options() { return m_Mod->options(); }

    // Counters and captures cleared; operations end at once with SUCCESS and no message.
    static void resetEngine()
    {
        fakeengine::reset();
        fakeengine::setScript(fakeengine::ScriptT{});
    }

    // A new executor of `opcode` on the fake clock.
    std::unique_ptr<nelmora::OpExecutorT> executor(int opcode, int displayIndex = -1)
    {
        auto made = nelmora::createOpExecutor(m_Mod.get(), opcode, displayIndex);
        made->setClock(m_Clock.reader());
        return made;
    }

    // The records' pointers in order, as the modifier hands them to an executor.
    static std::list<nelmora::NelModDataT*> listOf(const std::vector<std::unique_ptr<nelmora::NelModDataT>>& records)
    {
        std::list<nelmora::NelModDataT*> list;
        for (const auto& record : records)
        {
            list.push_back(record.get());
        }
        return list;
    }

    std::unique_ptr<NelModT> m_Mod;
    FakeClockT m_Clock;
};
