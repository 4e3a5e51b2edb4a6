// What the modifier keeps per object, as the local data of its ModContext: the object's mesh
// snapshot, up to three UV snapshots, the result of the last operation and the bookkeeping of a
// run in progress.
#pragma once

#include "mesh_snapshot.h"
#include "uv_snapshot.h"

#include <hostsdk/modifier.h>
#include <hostsdk/node.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace nelmora
{

struct IslandTransformT;

// Indices of NelModDataT::uvSnapshots.
enum SNAPSHOT_INDEX
{
    SNAPSHOT_ORIGINAL = 0, // read from the object
    SNAPSHOT_ALIGNED = 1,  // result of Align Similar
    SNAPSHOT_PACKED = 2,   // result of Pack
    SNAPSHOT_COUNT = 3,
};

// An object's outcome of an operation: the engine's NEL_ERRORCODE values 0 to 11, extended by the
// plug-in's own two.
enum OBJECT_STATUS
{
    NO_PACKED_UVS = 12,
    NOT_RUN = 13,
};

// The result of the last operation on an object (also the executor's result of a run).
struct OperationResultT
{
    int status = NOT_RUN;                 // OBJECT_STATUS
    std::vector<int> overlappingIslands;  // islands flagged ISLAND_FLAG_OVERLAPPING
    std::vector<int> outsideIslands;      // islands flagged ISLAND_FLAG_OUTSIDE_TARGET_BOX
    float area = -1.0f;                   // negative: no area yet
    int invalidFaceCount = -1;            // -1: none reported
    int invalidIslandKind = 2;            // 0 invalid topology, 1 inconsistent parameter, 2 none
    int invalidIslandParameter = -1;      // 0 group, 1 rotation step, 2 lock group; -1 none
    std::string failureText;              // GENERAL_ERROR: why, as the engine said it (UTF-8); may be empty
};

class NelModDataT : public LocalModData
{
public:
    NelModDataT() = default;
    // Copies the snapshots (keeping their ids), the result and the offsets; the copy has no node
    // and no run indices.
    NelModDataT(const NelModDataT& other);
    NelModDataT& operator=(const NelModDataT&) = delete;

    // The copy the host keeps for a copied object.
    LocalModData* Clone() override;

    // Before every operation: no run indices, offsets 0, result at its reset values.
    void resetResult();
    // The snapshot the current run reads; null when no run has chosen an existing one.
    UvSnapshotT* sourceSnapshot() const;
    // True when the mesh snapshot exists and has as many faces as the source snapshot.
    bool hasGroupingData() const;

    // Writes a copy of the source snapshot, placed for a texture of width over height
    // `aspectRatio`, into the snapshot at targetIndex (replacing what was there). Each placement
    // moves the vertices of island `islandIndex`, whose face ids `islandFaces` lists, when the
    // island belongs to this object (its first face id lies within this object's faces from
    // faceOffset on). Every vertex is transformed from its source position, once: a vertex of
    // several placed islands takes the place of the first. Placements that isUsablePlacement
    // refuses are skipped; vertices of no placed island keep their positions. The copy marks the
    // faces of the placed islands as placed (with those the source marked, when the source is a
    // result), so that writing it back leaves every other face as it is. Nothing happens without
    // a source snapshot with a visible face or without a target index.
    void applyPlacements(const std::vector<IslandTransformT>& placements,
                         const std::vector<std::vector<int>>& islandFaces, float aspectRatio);

    // Writes one chunk per UV snapshot present: 3 the original, 4 the packed, 5 the aligned one,
    // each holding UvSnapshotT::write's body; a result whose placed faces are known is followed by
    // chunk 16 (packed) or 17 (aligned): their count and one byte per face. Throws IOErrorT on a
    // failed write.
    void saveChunks(ISave* isave) const;

    // Read the chunks that follow the version chunk of local data of revision 1 (written before
    // 2.2.0) and of revision 2: UV snapshots (chunks 3 and 4, and in revision 2 also 5) replace
    // those of this record once read completely; in revision 2 the placed faces of a result
    // (chunks 16 and 17) join the result read before them when their count fits it; an old mesh
    // snapshot (chunk 2) is read and dropped; other chunks are skipped. Revision 1 requires
    // chunks 2 and 3, revision 2 requires nothing. Throw IOErrorT when a read fails or a chunk
    // cannot be opened or closed, and InvalidDataFormatExceptionT for bodies UvSnapshotT::read
    // refuses, a mesh snapshot whose counts do not fit its chunk, or revision 1 data without
    // chunk 2 or 3.
    void loadRevision1(ILoad* iload);
    void loadRevision2(ILoad* iload);

    INode* node = nullptr; // not owned; where the record was last collected from
    std::unique_ptr<MeshSnapshotT> meshSnapshot;
    std::array<std::unique_ptr<UvSnapshotT>, SNAPSHOT_COUNT> uvSnapshots;
    int sourceIndex = -1;
    int targetIndex = -1;
    OperationResultT result;
    int vertexOffset = 0; // this object's first vertex in the engine input of the current run
    int faceOffset = 0;   // face id of this object's first face in that input
};

} // namespace nelmora
