// Random and mutated scene images fed to both loaders: whatever the bytes, a load answers an I/O
// result, and what it keeps is consistent (no index past its vertices, no enumeration out of its
// range). Seeded and bounded, so it runs fast and the same way every time; the asan build checks
// that no load reads or allocates out of bounds.
#include "snapshot_image.h"

#include <algorithm>
#include <random>
#include <set>

using namespace nelmora;
using namespace nelmora::test;

namespace
{

// Rounds per test; with the fixed seed on m_Random, every run feeds each loader the same 1500
// images.
constexpr int roundsPerLoader = 1500;

class SceneFuzzTest : public SceneTest
{
protected:
    // A fixed seed makes the image sequence repeat from run to run, so a failing round can be
    // reproduced by its number.
    std::mt19937 m_Random{20240517u};

    // A uniform pick from 0 to n-1. When n is zero it returns 0 instead of building a distribution
    // whose upper bound n-1 would wrap to the largest size_t.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_Random); }

    // A seed image changed in one to four places, or now and then plain random bytes.
    Bytes mutated(const std::vector<Bytes>& seeds)
    {
        // About one round in ten ignores the seeds and returns 0 to 199 random bytes. The result
        // may be empty.
        if (below(10) == 0)
        {
            Bytes noise(below(200));
            for (std::uint8_t& byte : noise)
            {
                byte = static_cast<std::uint8_t>(below(256));
            }
            return noise;
        }
        // A copy of one seed is picked at random, so the mutations below never change the seeds
        // used by later rounds.
        Bytes bytes = seeds[below(seeds.size())];
        // These values are written low byte first by case 1. For example, ~0ull sets up to eight
        // bytes to 0xff and 0 clears them.
        const std::uint64_t edgeValues[] = {0, 1, ~0ull, 1ull << 40, 0x7fffffff, 0x80000000, 5, 0xffff};
        // Makes one to four mutations. The loop stops early once a truncation empties the image,
        // because below(0) would give at = 0 and the next step would index an empty vector.
        for (std::size_t n = 1 + below(4); n > 0 && !bytes.empty(); --n)
        {
            const std::size_t at = below(bytes.size());
            // Picks one of five mutations: overwrite one byte, write an edge value, truncate at
            // `at`, insert 0 to 8 copies of one random byte, or copy a slice somewhere else.
            switch (below(5))
            {
            case 0:
                bytes[at] = static_cast<std::uint8_t>(below(256));
                break;
            case 1:
            {
                const std::uint64_t value = edgeValues[below(std::size(edgeValues))];
                // Writing stops at the end of the image, so a value near the end lands only in
                // part. For example, at = size - 3 writes just the three low bytes.
                for (std::size_t k = 0; k < 8 && at + k < bytes.size(); ++k)
                {
                    bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
                }
                break;
            }
            case 2:
                // Keeps only the bytes before `at`. When at is 0 the image becomes empty, and the
                // loop condition then ends the mutations.
                bytes.resize(at);
                break;
            case 3:
                bytes.insert(bytes.begin() + static_cast<long>(at), below(9), static_cast<std::uint8_t>(below(256)));
                break;
            default:
            {
                // The slice length is capped at the bytes left from `at` to the end. For example,
                // size 10, at 7 and a pick of 20 gives a length of 3.
                const std::size_t length = std::min(below(24), bytes.size() - at);
                // The slice is copied first, because vector::insert must not take a range that
                // points into the vector being changed.
                const Bytes slice(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
                // The insertion point is chosen over the whole image, so the copy may land before,
                // inside or after its source.
                bytes.insert(bytes.begin() + static_cast<long>(below(bytes.size())), slice.begin(), slice.end());
                break;
            }
            }
        }
        return bytes;
    }
};

// Checks what every kept snapshot must hold. Each face index is within the vertex list, no index
// appears twice in one face, visibleFaceCount equals the number of faces not hidden, and
// objectType lies in 0..3.
void expectConsistent(const UvSnapshotT& snapshot)
{
    int visible = 0;
    for (const UvSnapshotFaceT& face : snapshot.faces)
    {
        std::set<int> seen;
        for (int index : face.vertIndices)
        {
            // A failing ASSERT here returns only from this helper. The caller checks
            // HasFatalFailure to stop the test.
            ASSERT_GE(index, 0);
            ASSERT_LT(static_cast<std::size_t>(index), snapshot.vertices.size());
            ASSERT_TRUE(seen.insert(index).second) << "index " << index << " twice in a face";
        }
        visible += face.hidden ? 0 : 1;
    }
    EXPECT_EQ(snapshot.visibleFaceCount, visible);
    EXPECT_GE(snapshot.objectType, 0);
    EXPECT_LE(snapshot.objectType, 3);
}

// True only for the three results a load may answer. Any other value fails the round.
bool isIoResult(IOResult result)
{
    return result == IO_OK || result == IO_END || result == IO_ERROR;
}

} // namespace

TEST_F(SceneFuzzTest, OptionLoadsKeepEveryOptionUsable)
{
    NelModT saver;
    hostsim::SceneWriter writer;
    ASSERT_EQ(saver.Save(&writer), IO_OK);
    // The oldest seed is a 2.0.0 version chunk followed by chunk 1 holding 76 zero bytes. The
    // third seed is 2.2.0 with 100 bytes of 1.
    Bytes oldest = ImageT().versionChunk(2, 0, 0).chunk(1, ImageT().bytes(Bytes(76, 0))).data();
    const std::vector<Bytes> seeds = {writer.bytes(), oldest,
                                      ImageT().versionChunk(2, 2, 0).chunk(1, ImageT().bytes(Bytes(100, 1))).data()};

    NelModT mod;
    // One modifier loads every image in turn, so state left over by a broken load must still pass
    // the range checks.
    for (int round = 0; round < roundsPerLoader; ++round)
    {
        const Bytes image = mutated(seeds);
        hostsim::SceneReader reader(image);
        ASSERT_TRUE(isIoResult(mod.Load(&reader)));
        const PackerOptionsT& o = mod.options();
        ASSERT_TRUE(o.multiObjectPackMode >= 0 && o.multiObjectPackMode <= 1);
        ASSERT_TRUE(o.selectionMode >= 0 && o.selectionMode <= 2);
        ASSERT_TRUE(o.lockOverlappingMode >= 0 && o.lockOverlappingMode <= 2);
        ASSERT_TRUE(o.packingMode >= 0 && o.packingMode <= 3);
        ASSERT_TRUE(o.fixedScaleStrategy >= 0 && o.fixedScaleStrategy <= 2);
        ASSERT_TRUE(o.groupingMethod >= 0 && o.groupingMethod <= 5);
        ASSERT_TRUE(o.pixelMarginMethod >= 0 && o.pixelMarginMethod <= 1);
        // deviceIndex must index the device list, which the fixture's fake engine fills with two
        // devices.
        ASSERT_TRUE(o.deviceIndex >= 0 && o.deviceIndex < static_cast<int>(mod.devices().size()));
        // threadCount may not exceed processorCount, which the fixture sets to eight.
        ASSERT_TRUE(o.threadCount >= 0 && o.threadCount <= mod.processorCount());
    }
}

TEST_F(SceneFuzzTest, LocalDataLoadsKeepOnlyConsistentSnapshots)
{
    NelModT saver;
    NelModDataT record;
    record.uvSnapshots[SNAPSHOT_ORIGINAL] = snapshotOf(sampleSpec(1));
    record.uvSnapshots[SNAPSHOT_ALIGNED] = snapshotOf(sampleSpec(2, 1.0f));
    record.uvSnapshots[SNAPSHOT_PACKED] = snapshotOf(sampleSpec(3, 2.0f));
    hostsim::SceneWriter writer;
    ASSERT_EQ(saver.SaveLocalData(&writer, &record), IO_OK);
    const SnapshotSpecT older = sampleSpec(0);
    // The seeds are a current save of three snapshots and a 2.1.5 image. That image holds a mesh
    // body and two older-form bodies, the first with selection {1, 0, 1} and the second with none.
    const std::vector<Bytes> seeds = {
        writer.bytes(),
        ImageT().versionChunk(2, 1, 5).chunk(2, meshBody()).chunk(3, olderBody(older, {1, 0, 1})).chunk(4, olderBody(older, {}))
            .data(),
    };

    NelModT mod;
    int snapshotsKept = 0;
    for (int round = 0; round < roundsPerLoader; ++round)
    {
        const Bytes image = mutated(seeds);
        hostsim::SceneReader reader(image);
        LocalModData* handed = nullptr;
        ASSERT_TRUE(isIoResult(mod.LoadLocalData(&reader, &handed)));
        // Taking ownership right away frees the handed data every round, even when an ASSERT below
        // returns early.
        std::unique_ptr<LocalModData> owned(handed);
        auto* data = dynamic_cast<NelModDataT*>(handed);
        // Even a failed load must hand back NelModDataT, or the snapshot checks below could not
        // run.
        ASSERT_NE(data, nullptr);
        for (const auto& snapshot : data->uvSnapshots)
        {
            if (snapshot)
            {
                expectConsistent(*snapshot);
                ++snapshotsKept;
            }
        }
        // A fatal failure inside expectConsistent only left that helper. This ends the test and
        // names the round.
        if (HasFatalFailure())
        {
            FAIL() << "round " << round;
        }
    }
    // Makes sure at least one snapshot survived across all rounds, so the consistency checks were
    // not passed by keeping nothing.
    EXPECT_GT(snapshotsKept, 0);
}
