// Value records that come back from the engine inside messages.
#pragma once

#include <nelcore/array.h>
#include <nelcore/export.h>
#include <nelcore/string.h>

namespace nelcore
{

// One packing device as the interface reports it.
struct NELCORE_API NelDeviceDescT
{
    NelDeviceDescT();
    NelDeviceDescT(const char* id, const char* name, bool supported, bool supportsGroupsTogether);
    NelDeviceDescT(const NelDeviceDescT& other);
    NelDeviceDescT& operator=(const NelDeviceDescT& other);
    ~NelDeviceDescT();

    StringT m_Id;    // the id that NelOperationInputT::m_pDeviceId names, e.g. "cpu"
    StringT m_Name;  // display name
    bool m_Supported;
    bool m_SupportsGroupsTogether;
};

// The placement of one island. A point p of the island (u already multiplied by the aspect
// ratio) is placed by, in this order:
//   q = p * m_Scale
//   q = m_Pivot + R(m_Angle) (q - m_Pivot)
//   q = q + m_Offset
//   q = q / m_Divisor
//   p' = q + m_PostOffset
struct NELCORE_API NelIslandPackSolutionT
{
    NelIslandPackSolutionT() = default;
    NelIslandPackSolutionT(int islandIndex, float scale, float angle, FixedArrayT<float, 2> pivot,
                           FixedArrayT<float, 2> offset, float divisor, FixedArrayT<float, 2> postOffset);

    int m_IslandIndex;
    float m_Scale;
    float m_Angle;  // radians
    FixedArrayT<float, 2> m_Pivot;
    FixedArrayT<float, 2> m_Offset;
    float m_Divisor;
    FixedArrayT<float, 2> m_PostOffset;
};

// Per-island values the engine reports.
struct NELCORE_API IslandMetadataT
{
    int m_IslandIndex = 0;
    float m_Scale = 1.0f;
    float m_UvArea = 0.0f;
    float m_Area3d = 0.0f;
    int m_GroupId = 0;
    int m_RotationStep = 0;
    int m_LockGroupId = 0;

    // Merging islands adds the other's areas and keeps everything else.
    void mergeFrom(const IslandMetadataT& other);
};

} // namespace nelcore
