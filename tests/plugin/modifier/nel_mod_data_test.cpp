/*
 * Tests NelModDataT, the modifier's per-object record, built by hand from a square mesh without
 * running the modifier. packedRecord fills every part a finished pack leaves. The tests then check
 * what Clone copies and drops, what resetResult clears and keeps, when hasGroupingData holds, and
 * when UvSnapshotT::isValid accepts a slot.
 */
#include "mesh_fixtures.h"
#include "plugin/modifier/nel_mod_data.h"

#include <hostsdk/host_app.h>
#include <hostsdk/node.h>

#include <gtest/gtest.h>

#include <memory>

using namespace nelmora;

namespace
{

// A record as a finished pack leaves it: mesh (with parts), original and packed snapshots, a
// result, run indices and offsets.
std::unique_ptr<NelModDataT> packedRecord(INode* node)
{
    std::unique_ptr<TriObject> tri(makeSquare());
    ObjectState os(tri.get());
    auto record = std::make_unique<NelModDataT>();
    record->node = node;
    record->meshSnapshot = readMeshSnapshot(os);
    record->meshSnapshot->buildMeshParts();
    record->uvSnapshots[SNAPSHOT_ORIGINAL] = readUvSnapshot(os, 1);
    // The packed slot starts as a copy of the original with vertex 0's u set to 0.5, so the two
    // differ and the clone test can tell them apart.
    record->uvSnapshots[SNAPSHOT_PACKED] = std::make_unique<UvSnapshotT>(*record->uvSnapshots[SNAPSHOT_ORIGINAL]);
    record->uvSnapshots[SNAPSHOT_PACKED]->vertices[0].m_UvCoords[0] = 0.5f;
    record->sourceIndex = SNAPSHOT_ORIGINAL;
    record->targetIndex = SNAPSHOT_PACKED;
    // Distinct nonzero values, so a clone that dropped or zeroed any of them would fail the
    // checks.
    record->vertexOffset = 40;
    record->faceOffset = 20;
    record->result.status = 3;
    record->result.overlappingIslands = {1, 4};
    record->result.area = 0.25f;
    return record;
}

} // namespace

TEST(NelModData, CloneCopiesSnapshotsAndResultButNotTheRun)
{
    hostsim::HostApp::instance().reset();
    INode* node = hostsim::HostApp::instance().createNode(L"box", makeSquare());
    const auto record = packedRecord(node);
    std::unique_ptr<LocalModData> cloned(record->Clone());
    auto* copy = dynamic_cast<NelModDataT*>(cloned.get());
    ASSERT_NE(copy, nullptr);

    EXPECT_EQ(copy->node, nullptr);
    EXPECT_EQ(copy->sourceIndex, -1);
    EXPECT_EQ(copy->targetIndex, -1);
    EXPECT_EQ(copy->vertexOffset, 40);
    EXPECT_EQ(copy->faceOffset, 20);
    EXPECT_EQ(copy->result.status, 3);
    EXPECT_EQ(copy->result.overlappingIslands, (std::vector<int>{1, 4}));
    EXPECT_EQ(copy->result.area, 0.25f);

    // Deep copies: same ids and contents, own storage; the positions stay for 3D measures.
    ASSERT_TRUE(copy->meshSnapshot);
    EXPECT_NE(copy->meshSnapshot.get(), record->meshSnapshot.get());
    EXPECT_EQ(copy->meshSnapshot->vertices, record->meshSnapshot->vertices);
    ASSERT_TRUE(copy->meshSnapshot->meshParts);
    EXPECT_NE(copy->meshSnapshot->meshParts.get(), record->meshSnapshot->meshParts.get());
    EXPECT_EQ(copy->meshSnapshot->meshParts->faceToPart, record->meshSnapshot->meshParts->faceToPart);
    // An empty slot stays empty in the clone rather than becoming an empty snapshot.
    EXPECT_FALSE(copy->uvSnapshots[SNAPSHOT_ALIGNED]);
    for (int index : {SNAPSHOT_ORIGINAL, SNAPSHOT_PACKED})
    {
        const UvSnapshotT* mine = copy->uvSnapshots[index].get();
        const UvSnapshotT* theirs = record->uvSnapshots[index].get();
        ASSERT_NE(mine, nullptr);
        EXPECT_NE(mine, theirs);
        EXPECT_EQ(mine->id, theirs->id);
        EXPECT_EQ(mine->vertices[0].m_UvCoords[0], theirs->vertices[0].m_UvCoords[0]);
    }
    // Writing through the clone must leave the record's value at 0.5, which shows the packed
    // snapshot is not shared.
    copy->uvSnapshots[SNAPSHOT_PACKED]->vertices[0].m_UvCoords[0] = 0.9f;
    EXPECT_EQ(record->uvSnapshots[SNAPSHOT_PACKED]->vertices[0].m_UvCoords[0], 0.5f);
}

TEST(NelModData, ResetResultAndGroupingData)
{
    hostsim::HostApp::instance().reset();
    INode* node = hostsim::HostApp::instance().createNode(L"box", makeSquare());
    const auto record = packedRecord(node);
    EXPECT_TRUE(record->hasGroupingData());
    EXPECT_EQ(record->sourceSnapshot(), record->uvSnapshots[SNAPSHOT_ORIGINAL].get());

    // Leaves the mesh snapshot with one face, against the two of the square the UV snapshots were
    // read from.
    record->meshSnapshot->faces.pop_back();
    EXPECT_FALSE(record->hasGroupingData()) << "a mesh of another face count";
    record->meshSnapshot.reset();
    EXPECT_FALSE(record->hasGroupingData());

    // Runs after the mesh snapshot is gone. It clears the run indices, offsets and result but
    // keeps the node and the snapshots, so sourceSnapshot turns null only because sourceIndex is
    // now -1.
    record->resetResult();
    EXPECT_EQ(record->sourceIndex, -1);
    EXPECT_EQ(record->targetIndex, -1);
    EXPECT_EQ(record->vertexOffset, 0);
    EXPECT_EQ(record->faceOffset, 0);
    EXPECT_EQ(record->result.status, NOT_RUN);
    EXPECT_TRUE(record->result.overlappingIslands.empty());
    EXPECT_EQ(record->result.area, -1.0f);
    EXPECT_EQ(record->result.invalidFaceCount, -1);
    EXPECT_EQ(record->result.invalidIslandKind, 2);
    EXPECT_EQ(record->result.invalidIslandParameter, -1);
    EXPECT_EQ(record->sourceSnapshot(), nullptr);
    EXPECT_FALSE(record->hasGroupingData());
    EXPECT_EQ(record->node, node) << "the node stays until the next collection";
    EXPECT_TRUE(record->uvSnapshots[SNAPSHOT_PACKED]) << "results stay";
}

TEST(NelModData, ValidityOfSnapshots)
{
    NelModDataT record;
    EXPECT_FALSE(UvSnapshotT::isValid(record, SNAPSHOT_ORIGINAL)) << "absent";
    record.uvSnapshots[SNAPSHOT_ALIGNED] = std::make_unique<UvSnapshotT>();
    EXPECT_FALSE(UvSnapshotT::isValid(record, SNAPSHOT_ALIGNED)) << "no faces";
    // A present slot is not enough: isValid accepts it only after it gets one face and a visible
    // face count of 1.
    record.uvSnapshots[SNAPSHOT_ALIGNED]->faces.resize(1);
    record.uvSnapshots[SNAPSHOT_ALIGNED]->visibleFaceCount = 1;
    EXPECT_TRUE(UvSnapshotT::isValid(record, SNAPSHOT_ALIGNED));
    EXPECT_FALSE(UvSnapshotT::isValid(record, 3));
    // -1 is the value resetResult leaves in sourceIndex and targetIndex, so isValid must answer
    // for it without a snapshot.
    EXPECT_FALSE(UvSnapshotT::isValid(record, -1));
}
