#include "op_executors.h"

#include <nelcore/codes.h>

#include <stdexcept>

namespace nelmora
{

OpExecutorDisplayUvsT::OpExecutorDisplayUvsT(NelModT* modifier, int displayIndex)
    : OpExecutorT(modifier, nelcore::OP_DISPLAY_UVS, displayIndex)
{
}

bool OpExecutorDisplayUvsT::acceptObject(NelModDataT& record)
{
    if (!UvSnapshotT::isValid(record, m_DisplayIndex))
    {
        return false;
    }
    record.sourceIndex = m_DisplayIndex;
    return true;
}

int OpExecutorDisplayUvsT::refusedStatus(const NelModDataT& record) const
{
    if (m_DisplayIndex == 2 && UvSnapshotT::isValid(record, 0))
    {
        return NO_PACKED_UVS;
    }
    return nelcore::NO_UVS;
}

void OpExecutorDisplayUvsT::validate()
{
    // Exact float comparison on purpose: the ratios come from the same integer texture sizes, and
    // a NaN ratio matches nothing, so such a snapshot is refused too.
    const float first = m_pFirstRecord->sourceSnapshot()->aspectRatio;
    for (const NelModDataT* record : m_RunList)
    {
        if (!(record->sourceSnapshot()->aspectRatio == first))
        {
            throw std::runtime_error(
                "Cannot display the UV maps together, because they were packed for textures of different proportions");
        }
    }
}

void OpExecutorDisplayUvsT::fillEngineParams()
{
    const float a = m_pFirstRecord->sourceSnapshot()->aspectRatio;
    m_Input.m_TargetBox = {{0.0f, 0.0f, a, 1.0f}};
    m_AspectRatio = a;
    m_Input.m_AspectRatio = a;
    m_Input.m_UseTargetBox = true;
}

} // namespace nelmora
