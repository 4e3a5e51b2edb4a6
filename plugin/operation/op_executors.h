// The three concrete operation executors: Pack UVs, Align Similar UVs and Display UVs.
#pragma once

#include "op_executor.h"

namespace nelmora
{

// Packs the aligned UVs when the object has them, else the original ones, into the packed
// snapshot.
class OpExecutorPackT : public OpExecutorSolutionApplierT
{
public:
    explicit OpExecutorPackT(NelModT* modifier);

    bool acceptObject(NelModDataT& record) override;
    int channelsChanged() const override;
    // Grouping by the plug-in's helpers: a group mode with any method but Similarity (which the
    // engine groups itself).
    bool usesGrouping() const override;
    bool selectedOnly() const override;
    bool packToOthers() const override;
    bool lockByMaterialId() const override;
    bool heuristicEnabled() const override;
    bool needs3dData() const override;
    // The packing options; the executor's aspect ratio becomes textureWidth / textureHeight.
    void fillEngineParams() override;
    // In order: the device index, Pack To Others, the Similarity grouping rules, the packing box,
    // the texture size. Throws std::runtime_error with the first failing check's text.
    void validate() override;
};

// Aligns similar islands of the original UVs into the aligned snapshot.
class OpExecutorAlignSimilarT : public OpExecutorSolutionApplierT
{
public:
    explicit OpExecutorAlignSimilarT(NelModT* modifier);

    bool acceptObject(NelModDataT& record) override;
    int channelsChanged() const override;
    bool selectedOnly() const override;
    void fillEngineParams() override;
};

// Shows snapshot `displayIndex` (original, aligned or packed) of every object in the preview
// window; writes nothing.
class OpExecutorDisplayUvsT : public OpExecutorT
{
public:
    OpExecutorDisplayUvsT(NelModT* modifier, int displayIndex);

    bool acceptObject(NelModDataT& record) override;
    // Packed UVs asked for before any pack: the object has UVs, only no packed ones.
    int refusedStatus(const NelModDataT& record) const override;
    // The box and aspect ratio of the first record's source snapshot.
    void fillEngineParams() override;
    // Throws std::runtime_error when the snapshots were packed for textures of different
    // proportions.
    void validate() override;
};

} // namespace nelmora
