/*
 * Gives every face sent to the engine a group id, with one helper class per grouping method chosen
 * by createGroupingHelper. The caller calls prepare once per run, then beginObject before each
 * record's faces and groupId for each face it sends. The material, object and mesh-part helpers
 * carry counters from one object to the next, so ids depend on the order the records are visited
 * and one helper serves one run.
 */
#include "grouping_helper.h"

#include <hostsdk/node.h>

#include <stdexcept>

namespace nelmora
{

namespace
{

// A u coordinate above this is refused by the tile helper.
constexpr float UDIM_MAX_U = 1000.0f;
// Keeps row * 1000 + column within an int.
constexpr float UDIM_MAX_V = 2000000.0f;

// Indexes without a check: faceIndex must lie within the mesh snapshot's faces.
const MeshFaceT& meshFaceOf(const NelModDataT& record, int faceIndex)
{
    return record.meshSnapshot->faces[static_cast<std::size_t>(faceIndex)];
}

} // namespace

void GroupingHelperMaterialT::beginObject(NelModDataT& record)
{
    // A record without a node counts as an object without a material.
    m_ObjectMaterial = record.node != nullptr ? record.node->GetMtl() : nullptr;
    if (m_ObjectMaterial == nullptr)
    {
        m_ObjectId = noMaterialId();
    }
    else if (m_ObjectMaterial->IsMultiMtl())
    {
        // Marks a multi-material: groupId then looks up each face's sub-material.
        m_ObjectId = -1;
    }
    else
    {
        m_ObjectId = idOf(m_ObjectMaterial);
    }
}

int GroupingHelperMaterialT::groupId(NelModDataT& record, int faceIndex, bool)
{
    if (m_ObjectId != -1)
    {
        return m_ObjectId;
    }
    const int n = meshFaceOf(record, faceIndex).materialId;
    // A material id not below the sub-material count, or an empty sub-material slot, falls into
    // the shared no-material id.
    const Mtl* sub = n < m_ObjectMaterial->NumSubMtls() ? m_ObjectMaterial->GetSubMtl(n) : nullptr;
    return sub != nullptr ? idOf(sub) : noMaterialId();
}

int GroupingHelperMaterialT::idOf(const Mtl* material)
{
    // The last entry found is cached, since consecutive faces mostly share a material; the pointer
    // stays valid because std::map nodes do not move when others are inserted.
    if (m_pLastUsed != nullptr && m_pLastUsed->first == material)
    {
        return m_pLastUsed->second;
    }
    auto found = m_Ids.find(material);
    if (found == m_Ids.end())
    {
        // The no-material id draws on the same counter when first needed, so materials met as A,
        // none, B get 0, 1 and 2.
        found = m_Ids.emplace(material, m_NextId++).first;
    }
    m_pLastUsed = &*found;
    return found->second;
}

int GroupingHelperMaterialT::noMaterialId()
{
    if (m_NoMaterialId == -1)
    {
        m_NoMaterialId = m_NextId++;
    }
    return m_NoMaterialId;
}

void GroupingHelperObjectT::beginObject(NelModDataT&)
{
    // The counter starts at -1, so the first object gets group 0.
    ++m_ObjectNumber;
}

int GroupingHelperObjectT::groupId(NelModDataT&, int, bool)
{
    return m_ObjectNumber;
}

void GroupingHelperMeshPartT::prepare(const std::list<NelModDataT*>& runList)
{
    for (NelModDataT* record : runList)
    {
        record->meshSnapshot->buildMeshParts();
    }
}

void GroupingHelperMeshPartT::beginObject(NelModDataT& record)
{
    // Each object's parts follow the previous object's: with 3 parts then 2, the first object's
    // parts are 0 to 2 and the second's 3 and 4.
    m_Offset += m_PreviousPartCount;
    m_PreviousPartCount = record.meshSnapshot->meshParts->partCount;
}

int GroupingHelperMeshPartT::groupId(NelModDataT& record, int faceIndex, bool)
{
    // at throws std::out_of_range when faceIndex is outside faceToPart.
    return record.meshSnapshot->meshParts->faceToPart.at(faceIndex) + m_Offset;
}

int GroupingHelperTileT::groupId(NelModDataT& record, int faceIndex, bool locked)
{
    if (locked)
    {
        // Faces that stay in place belong to no tile.
        return -1;
    }
    const UvSnapshotT& source = *record.sourceSnapshot();
    const std::vector<int>& corners = source.faces[static_cast<std::size_t>(faceIndex)].vertIndices;
    if (corners.empty() || corners[0] < 0 || corners[0] >= static_cast<int>(source.vertices.size()))
    {
        throw std::runtime_error("Data required for grouping not valid");
    }
    const nelcore::UvVertT& first = source.vertices[static_cast<std::size_t>(corners[0])];
    const float u = first.m_UvCoords[0];
    const float v = first.m_UvCoords[1];
    // Negated tests so that a NaN coordinate is refused as well.
    if (!(u >= 0.0f) || !(v >= 0.0f))
    {
        throw std::runtime_error("Grouping method 'UDIM Tile' requires all UV coordinates to be greater than 0");
    }
    if (u > UDIM_MAX_U)
    {
        throw std::runtime_error("Grouping method 'UDIM Tile' requires all UV X coordinates to be lower than 1000");
    }
    if (!(v < UDIM_MAX_V))
    {
        throw std::runtime_error("Grouping method 'UDIM Tile' requires all UV Y coordinates to be lower than 2000000");
    }
    // The fractions are cut off: u 2.5 and v 1.3 give row 1, column 2, so the id is 1002.
    return static_cast<int>(v) * 1000 + static_cast<int>(u);
}

int GroupingHelperMaterialIdT::groupId(NelModDataT& record, int faceIndex, bool)
{
    return meshFaceOf(record, faceIndex).materialId;
}

std::unique_ptr<GroupingHelperT> createGroupingHelper(int groupingMethod)
{
    switch (groupingMethod)
    {
    case 0:
        return std::make_unique<GroupingHelperMaterialT>();
    case 1:
        return std::make_unique<GroupingHelperObjectT>();
    case 2:
        return std::make_unique<GroupingHelperMeshPartT>();
    case 4:
        return std::make_unique<GroupingHelperTileT>();
    case 5:
        return std::make_unique<GroupingHelperMaterialIdT>();
    default:
        throw std::runtime_error("Unsupported grouping method provided");
    }
}

} // namespace nelmora
