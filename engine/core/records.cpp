/*
 * Defines the constructors and the merge step of plain record types: a device description, one
 * island's pack solution, and per-island metadata that sums its areas when two records are merged.
 */
#include <nelcore/records.h>

namespace nelcore
{

// The default description has empty id and name strings and both support flags false.
NelDeviceDescT::NelDeviceDescT() : m_Id(""), m_Name(""), m_Supported(false), m_SupportsGroupsTogether(false) {}

NelDeviceDescT::NelDeviceDescT(const char* id, const char* name, bool supported, bool supportsGroupsTogether)
    : m_Id(id), m_Name(name), m_Supported(supported), m_SupportsGroupsTogether(supportsGroupsTogether)
{
}

NelDeviceDescT::NelDeviceDescT(const NelDeviceDescT& other) = default;

NelDeviceDescT& NelDeviceDescT::operator=(const NelDeviceDescT& other) = default;

NelDeviceDescT::~NelDeviceDescT() = default;

NelIslandPackSolutionT::NelIslandPackSolutionT(int islandIndex, float scale, float angle, FixedArrayT<float, 2> pivot,
                                               FixedArrayT<float, 2> offset, float divisor,
                                               FixedArrayT<float, 2> postOffset)
    : m_IslandIndex(islandIndex), m_Scale(scale), m_Angle(angle), m_Pivot(pivot), m_Offset(offset),
      m_Divisor(divisor), m_PostOffset(postOffset)
{
}

void IslandMetadataT::mergeFrom(const IslandMetadataT& other)
{
    // Only the two areas change, and they add up: merging a record with UV area 2 into one with UV
    // area 3 leaves 5, so merging the same record twice counts it twice.
    m_UvArea += other.m_UvArea;
    m_Area3d += other.m_Area3d;
}

} // namespace nelcore
