// Which per-face island parameters an operation uses, and the islands whose faces disagree in them.
#pragma once

#include <nelcore/operation_input.h>

#include <array>
#include <vector>

namespace nelcore
{

struct TopologyOptionsT
{
    explicit TopologyOptionsT(const NelOperationInputT& input)
        : m_UseGroupId(input.m_GroupingMethod == 1), m_UseFaceRotationStep(input.m_UseFaceRotationStep),
          m_UseFaceLockGroup(input.m_UseFaceLockGroup)
    {
    }

    // Whether the switch of island parameter `paramIndex` (0 group, 1 rotation step, 2 lock group) is on.
    bool uses(int paramIndex) const
    {
        return paramIndex == 0 ? m_UseGroupId : paramIndex == 1 ? m_UseFaceRotationStep : m_UseFaceLockGroup;
    }

    bool m_UseGroupId;
    bool m_UseFaceRotationStep;
    bool m_UseFaceLockGroup;
    // Per island parameter (the index the invalid-islands message carries), the islands whose
    // faces disagree in it; filled by the island extraction.
    std::array<std::vector<int>, 3> m_InconsistentIslands;
};

} // namespace nelcore
