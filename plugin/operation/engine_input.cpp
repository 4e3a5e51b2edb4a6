// The engine's UV mesh of a run: every object's source snapshot concatenated, with per-object
// vertex and face offsets through which the results find their way back.
#include "grouping_helper.h"
#include "op_executor.h"

#include <nelcore/codes.h>

#include <stdexcept>

namespace nelmora
{

namespace
{

[[noreturn]] void groupingDataInvalid()
{
    throw std::runtime_error("Data required for grouping not valid");
}

// Gives the face's engine vertices the 3D positions of the mesh face's corners. The mesh face
// must have a corner for every UV corner.
void set3dPositions(const UvSnapshotFaceT& uvFace, const MeshFaceT& meshFace, const MeshSnapshotT& mesh,
                    int vertexOffset, std::vector<nelcore::UvVertT>& engineVertices)
{
    if (meshFace.vertIndices.size() < uvFace.vertIndices.size())
    {
        groupingDataInvalid();
    }
    for (std::size_t k = 0; k < uvFace.vertIndices.size(); ++k)
    {
        const int meshVertex = meshFace.vertIndices[k];
        if (meshVertex < 0 || meshVertex >= static_cast<int>(mesh.vertices.size()))
        {
            groupingDataInvalid();
        }
        const long engineVertex = static_cast<long>(uvFace.vertIndices[k]) + vertexOffset;
        // A UV index outside the snapshot is left for the engine's input check to refuse.
        if (engineVertex < 0 || engineVertex >= static_cast<long>(engineVertices.size()))
        {
            continue;
        }
        const Point3& p = mesh.vertices[static_cast<std::size_t>(meshVertex)];
        engineVertices[static_cast<std::size_t>(engineVertex)].m_Vert3dCoords = {{p.x, p.y, p.z}};
    }
}

} // namespace

void OpExecutorT::buildEngineInput()
{
    m_EngineVertices.clear();
    m_EngineFaces.clear();
    m_Input.m_UvData = nelcore::UvDataT();

    int vertexCount = 0;
    int faceCount = 0;
    for (NelModDataT* record : m_RunList)
    {
        const UvSnapshotT& source = *record->sourceSnapshot();
        record->vertexOffset = vertexCount;
        record->faceOffset = faceCount;
        vertexCount += static_cast<int>(source.vertices.size());
        faceCount += static_cast<int>(source.faces.size());
    }
    m_EngineVertices.reserve(static_cast<std::size_t>(vertexCount));

    // The 3D positions and material ids come from the mesh snapshot, so it is required whatever
    // the options.
    for (const NelModDataT* record : m_RunList)
    {
        if (!record->hasGroupingData())
        {
            groupingDataInvalid();
        }
    }

    std::unique_ptr<GroupingHelperT> helper;
    if (usesGrouping())
    {
        helper = createGroupingHelper(m_pOptions->groupingMethod);
        helper->prepare(m_RunList);
    }
    const bool toOthers = packToOthers();
    const bool needs3d = needs3dData();
    const bool lockByMaterial = lockByMaterialId();
    const bool onlySelected = selectedOnly();

    for (NelModDataT* record : m_RunList)
    {
        const UvSnapshotT& source = *record->sourceSnapshot();
        const MeshSnapshotT& mesh = *record->meshSnapshot;
        const int vo = record->vertexOffset;
        const int fo = record->faceOffset;
        if (helper)
        {
            helper->beginObject(*record);
        }
        for (const nelcore::UvVertT& vertex : source.vertices)
        {
            m_EngineVertices.push_back(vertex);
            m_EngineVertices.back().m_ControlId += vo;
            // Set below for the vertices of sent faces when needed; never read otherwise.
            m_EngineVertices.back().m_Vert3dCoords = {{0.0f, 0.0f, 0.0f}};
        }
        for (std::size_t i = 0; i < source.faces.size(); ++i)
        {
            const UvSnapshotFaceT& face = source.faces[i];
            if (face.hidden || (onlySelected && !face.selected))
            {
                continue;
            }
            nelcore::UvFaceT engineFace(static_cast<int>(i) + fo);
            for (int corner : face.vertIndices)
            {
                engineFace.m_VertIndices.pushBack(corner + vo);
            }
            bool locked = false;
            if (toOthers)
            {
                if (face.selected)
                {
                    engineFace.m_InputFlags |= nelcore::FACE_INPUT_FLAG_SELECTED;
                }
                else
                {
                    locked = true;
                }
            }
            if (helper)
            {
                engineFace.m_GroupId = helper->groupId(*record, static_cast<int>(i), locked);
            }
            const MeshFaceT& meshFace = mesh.faces[i];
            if (needs3d)
            {
                set3dPositions(face, meshFace, mesh, vo, m_EngineVertices);
            }
            if (lockByMaterial)
            {
                engineFace.m_LockGroupId = meshFace.materialId;
            }
            m_EngineFaces.push_back(std::move(engineFace));
        }
    }

    if (m_EngineFaces.empty())
    {
        for (NelModDataT* record : m_RunList)
        {
            record->result.status = nelcore::NO_SELECTED_UVS;
        }
        throw AbortOperationExceptionT();
    }
    m_Input.m_UvData.m_FaceCount = m_EngineFaces.size();
    m_Input.m_UvData.m_pFaceArray = m_EngineFaces.data();
    m_Input.m_UvData.m_VertCount = m_EngineVertices.size();
    m_Input.m_UvData.m_pVertArray = m_EngineVertices.data();
}

} // namespace nelmora
