/*
 * Runs Align Similar: it reads each object's original snapshot and writes the aligned one. The
 * engine gets the precision, the similarity threshold and a fixed 90-degree rotation step, and the
 * base applies the placements.
 */
#include "op_executors.h"

#include <nelcore/codes.h>

#include <hostsdk/object.h>

namespace nelmora
{

OpExecutorAlignSimilarT::OpExecutorAlignSimilarT(NelModT* modifier)
    : OpExecutorSolutionApplierT(modifier, nelcore::OP_ALIGN_SIMILAR, -1)
{
}

bool OpExecutorAlignSimilarT::acceptObject(NelModDataT& record)
{
    // An object without a valid original snapshot is refused and gets the default NO_UVS status.
    if (!UvSnapshotT::isValid(record, SNAPSHOT_ORIGINAL))
    {
        return false;
    }
    record.sourceIndex = SNAPSHOT_ORIGINAL;
    record.targetIndex = SNAPSHOT_ALIGNED;
    return true;
}

int OpExecutorAlignSimilarT::channelsChanged() const
{
    return TEXMAP_CHANNEL;
}

bool OpExecutorAlignSimilarT::selectedOnly() const
{
    return m_pOptions->isSelectedOnly();
}

void OpExecutorAlignSimilarT::fillEngineParams()
{
    m_Input.m_Precision = m_pOptions->precision;
    m_Input.m_RotationStep = 90;
    m_Input.m_SimilarityThreshold = m_pOptions->similarityThreshold;
}

} // namespace nelmora
