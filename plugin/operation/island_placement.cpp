// Pack solutions kept per island and applied to the objects' UV snapshots after a run.
#include "op_executor.h"

#include <nelcore/codes.h>

#include <stdexcept>

namespace nelmora
{

std::array<float, 2> placedUv(const IslandTransformT& t, float u, float v)
{
    return t.placement.uv(t.aspectRatio, t.adjustedToTexture, u, v);
}

bool isUsablePlacement(int islandIndex, const std::vector<std::vector<int>>& islandFaces)
{
    if (islandIndex < 0 || islandIndex >= static_cast<int>(islandFaces.size()))
    {
        return false;
    }
    const std::vector<int>& faces = islandFaces[static_cast<std::size_t>(islandIndex)];
    if (faces.empty())
    {
        return false;
    }
    for (int face : faces)
    {
        if (face < 0)
        {
            return false;
        }
    }
    return true;
}

bool OpExecutorSolutionApplierT::preHandleMessage(nelcore::NelMessageT& message)
{
    if (message.m_Code != nelcore::MSG_PACK_SOLUTION)
    {
        return false;
    }
    const auto* solution = dynamic_cast<const nelcore::NelPackSolutionMessageT*>(&message);
    if (solution == nullptr)
    {
        throw std::runtime_error("Undefined message code!");
    }
    for (const nelcore::NelIslandPackSolutionT& island : solution->m_IslandSolutions)
    {
        m_Placements.push_back(
            {nelcore::PlacedIslandT(island), m_AspectRatio, m_pOptions->adjustUvMapToTexture});
    }
    return true;
}

void OpExecutorSolutionApplierT::resetSolutions()
{
    m_Placements.clear();
}

void OpExecutorSolutionApplierT::applySolutions()
{
    if (!objectStatusRow(m_RunResult.status).applied)
    {
        return;
    }
    // A placement of an island the engine never described cannot be placed; applying the others
    // alone could leave that island overlapping them, so the run fails as a whole.
    for (const IslandTransformT& placement : m_Placements)
    {
        if (!isUsablePlacement(placement.islandIndex(), m_IslandFaces))
        {
            m_RunResult.status = nelcore::GENERAL_ERROR;
            return;
        }
    }
    for (NelModDataT* record : m_RunList)
    {
        record->applyPlacements(m_Placements, m_IslandFaces, m_AspectRatio);
    }
}

void NelModDataT::applyPlacements(const std::vector<IslandTransformT>& placements,
                                  const std::vector<std::vector<int>>& islandFaces, float aspectRatio)
{
    const UvSnapshotT* source = sourceSnapshot();
    if (source == nullptr || source->faces.empty() || source->visibleFaceCount == 0 || targetIndex < 0 ||
        targetIndex >= SNAPSHOT_COUNT)
    {
        return;
    }
    auto target = std::make_unique<UvSnapshotT>(*source);
    target->aspectRatio = aspectRatio;
    const long faceCount = static_cast<long>(source->faces.size());
    // The faces this run moves join those an earlier result (the source) moved; a source whose
    // moved faces are unknown leaves them unknown.
    if (sourceIndex == SNAPSHOT_ORIGINAL || target->placedFaces.size() != source->faces.size())
    {
        target->placedFaces.clear();
    }
    if (sourceIndex == SNAPSHOT_ORIGINAL)
    {
        target->placedFaces.assign(source->faces.size(), 0);
    }
    const int vertexCount = static_cast<int>(source->vertices.size());
    // Every vertex is placed from its source position, once: a corner shared by several placed
    // islands keeps the place of the first of them.
    std::vector<char> placed(source->vertices.size(), 0);
    for (const IslandTransformT& placement : placements)
    {
        if (!isUsablePlacement(placement.islandIndex(), islandFaces))
        {
            continue;
        }
        const std::vector<int>& faces = islandFaces[static_cast<std::size_t>(placement.islandIndex())];
        const long first = static_cast<long>(faces.front()) - faceOffset;
        if (first < 0 || first >= faceCount)
        {
            continue; // an island of another object
        }
        for (int faceId : faces)
        {
            const long local = static_cast<long>(faceId) - faceOffset;
            if (local < 0 || local >= faceCount)
            {
                continue;
            }
            if (!target->placedFaces.empty())
            {
                target->placedFaces[static_cast<std::size_t>(local)] = 1;
            }
            for (int v : source->faces[static_cast<std::size_t>(local)].vertIndices)
            {
                if (v < 0 || v >= vertexCount || placed[static_cast<std::size_t>(v)] != 0)
                {
                    continue;
                }
                placed[static_cast<std::size_t>(v)] = 1;
                const nelcore::UvVertT& from = source->vertices[static_cast<std::size_t>(v)];
                const std::array<float, 2> to = placedUv(placement, from.m_UvCoords[0], from.m_UvCoords[1]);
                target->vertices[static_cast<std::size_t>(v)].m_UvCoords = {{to[0], to[1]}};
            }
        }
    }
    uvSnapshots[static_cast<std::size_t>(targetIndex)] = std::move(target);
}

} // namespace nelmora
