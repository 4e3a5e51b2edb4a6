/*
 * Holds one object's snapshots and its last operation result. Copying gives each clone its own
 * snapshot objects, and the accessors check indices against SNAPSHOT_COUNT before use.
 */
#include "nel_mod_data.h"

namespace nelmora
{

// Every present snapshot is copied into new storage, so a clone never shares mesh or UV data with
// its source.
NelModDataT::NelModDataT(const NelModDataT& other)
    : LocalModData(other),
      meshSnapshot(other.meshSnapshot ? std::make_unique<MeshSnapshotT>(*other.meshSnapshot) : nullptr),
      result(other.result), vertexOffset(other.vertexOffset), faceOffset(other.faceOffset)
{
    for (std::size_t i = 0; i < uvSnapshots.size(); ++i)
    {
        if (other.uvSnapshots[i])
        {
            uvSnapshots[i] = std::make_unique<UvSnapshotT>(*other.uvSnapshots[i]);
        }
    }
}

LocalModData* NelModDataT::Clone()
{
    return new NelModDataT(*this);
}

void NelModDataT::resetResult()
{
    sourceIndex = -1;
    targetIndex = -1;
    vertexOffset = 0;
    faceOffset = 0;
    // A default-constructed result replaces the old one, and -1 marks the source and target
    // indices as none.
    result = OperationResultT();
}

UvSnapshotT* NelModDataT::sourceSnapshot() const
{
    if (sourceIndex < 0 || sourceIndex >= SNAPSHOT_COUNT)
    {
        return nullptr;
    }
    return uvSnapshots[static_cast<std::size_t>(sourceIndex)].get();
}

bool NelModDataT::hasGroupingData() const
{
    const UvSnapshotT* source = sourceSnapshot();
    // Grouping needs the mesh and the source UV snapshot to describe the same faces, which is
    // checked here by equal face counts.
    return meshSnapshot && source != nullptr && meshSnapshot->faces.size() == source->faces.size();
}

bool UvSnapshotT::isValid(const NelModDataT& record, int index)
{
    if (index < 0 || index >= SNAPSHOT_COUNT)
    {
        return false;
    }
    const UvSnapshotT* snapshot = record.uvSnapshots[static_cast<std::size_t>(index)].get();
    // A snapshot counts as valid only when it has faces and at least one of them is visible.
    return snapshot != nullptr && !snapshot->faces.empty() && snapshot->visibleFaceCount != 0;
}

} // namespace nelmora
