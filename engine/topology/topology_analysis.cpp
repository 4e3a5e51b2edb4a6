/*
 * Builds the topology of a UV mesh. It copies the UV points, with u scaled by the aspect ratio,
 * and the 3D points when islands are normalised. It then records each vertex's faces and edge
 * neighbours and each face's closed vertex loop. Next it flood-fills the faces into islands
 * through shared vertices, movable faces first, and marks the open-boundary vertices. The
 * per-thread extra-vertex lists let parallel outline building add points without locking: each
 * thread numbers its own points after the input vertices, so such an index resolves only on the
 * thread that made it.
 */
#include "topology_analysis.h"

#include "engine/params/nel_params.h"
#include "topology_options.h"

#include "engine/core/parallel_work.h"

#include <omp.h>

#include <algorithm>
#include <stdexcept>

namespace nelcore
{

namespace
{

// Index 0 is the group id and 1 the rotation step; every other index falls through to the lock
// group, the same mapping as TopologyOptionsT::uses.
int faceParameter(const UvFaceT& face, int paramIndex)
{
    return paramIndex == 0 ? face.m_GroupId : paramIndex == 1 ? face.m_RotationStep : face.m_LockGroupId;
}

int metadataParameter(const IslandMetadataT& metadata, int paramIndex)
{
    return paramIndex == 0 ? metadata.m_GroupId : paramIndex == 1 ? metadata.m_RotationStep : metadata.m_LockGroupId;
}

} // namespace

TopologyAnalysisT::TopologyAnalysisT(const NelParams& params, const UvDataT& uvData, TopologyOptionsT& options)
    : m_pParams(&params), m_MovableIslandCount(0), m_pOptions(&options)
{
    const std::size_t vertCount = uvData.m_VertCount;
    const std::size_t faceCount = uvData.m_FaceCount;

    m_UvPoints.reserve(vertCount);
    for (std::size_t v = 0; v < vertCount; ++v)
    {
        const UvVertT& vert = uvData.m_pVertArray[v];
        m_UvPoints.push_back({vert.m_UvCoords[0], vert.m_UvCoords[1]});
    }
    // Written so that a NaN ratio also counts as different from 1.
    if (!(params.m_AspectRatio == 1.0f))
    {
        for (UvPointT& point : m_UvPoints)
        {
            point.u *= params.m_AspectRatio;
        }
    }
    if (params.m_NormalizeIslands)
    {
        m_Points3d.reserve(vertCount);
        for (std::size_t v = 0; v < vertCount; ++v)
        {
            const UvVertT& vert = uvData.m_pVertArray[v];
            m_Points3d.push_back({vert.m_Vert3dCoords[0], vert.m_Vert3dCoords[1], vert.m_Vert3dCoords[2]});
        }
    }

    m_VertexFaces.resize(vertCount);
    m_FaceLoops.resize(faceCount);
    m_VertexNeighbours.resize(vertCount);
    for (std::size_t f = 0; f < faceCount; ++f)
    {
        const ArrayT<int>& indices = uvData.m_pFaceArray[f].m_VertIndices;
        // A face with no vertices keeps an empty loop and adds no face entries or neighbours.
        if (indices.empty())
        {
            continue;
        }
        for (int w : indices)
        {
            // The whole face is checked before any part of it is recorded, so the face that throws
            // leaves nothing behind.
            if (w < 0 || static_cast<std::size_t>(w) >= vertCount)
            {
                throw std::out_of_range("UV face vertex index out of range");
            }
        }
        std::list<int>& loop = m_FaceLoops[f];
        // Starting from the last vertex makes the first step record the closing edge. For face
        // 4,7,9 the edges recorded are 9-4, 4-7 and 7-9, each in both directions. The repeats that
        // adjacent faces produce are dropped by sortUnique below.
        int prev = indices.back();
        for (int w : indices)
        {
            loop.push_back(w);
            m_VertexNeighbours[static_cast<std::size_t>(prev)].push_back(w);
            m_VertexNeighbours[static_cast<std::size_t>(w)].push_back(prev);
            prev = w;
            m_VertexFaces[static_cast<std::size_t>(w)].push_back(static_cast<int>(f));
        }
        // Repeating the first vertex closes the loop, so a face of n vertices holds n + 1 entries.
        loop.push_back(indices[0]);
    }

    const long long vertTotal = static_cast<long long>(vertCount);
#pragma omp parallel for schedule(static) if (worthParallel(vertTotal))
    // Each iteration touches only vertex v's two lists, so parallel iterations share no data.
    for (long long v = 0; v < vertTotal; ++v)
    {
        // Faces are appended in ascending order already; sorting keeps that true for any input.
        std::sort(m_VertexFaces[static_cast<std::size_t>(v)].begin(), m_VertexFaces[static_cast<std::size_t>(v)].end());
        sortUnique(m_VertexNeighbours[static_cast<std::size_t>(v)]);
    }

    splitBySelection(uvData);

    // Built after splitting, so island indices match m_IslandFaces: the vertex indices of all the
    // island's faces, with repeats dropped.
    m_IslandVertices.resize(m_IslandFaces.size());
    for (std::size_t island = 0; island < m_IslandFaces.size(); ++island)
    {
        std::vector<int> vertices;
        for (int face : m_IslandFaces[island])
        {
            const ArrayT<int>& indices = uvData.m_pFaceArray[face].m_VertIndices;
            vertices.insert(vertices.end(), indices.begin(), indices.end());
        }
        sortUnique(vertices);
        m_IslandVertices[island] = std::set<int>(vertices.begin(), vertices.end());
    }

    m_BoundaryVertices.assign(vertCount, false);
    for (std::size_t v = 0; v < vertCount; ++v)
    {
        // Each edge around an inner vertex is shared by two faces, so the vertex has as many
        // neighbours as faces. A corner vertex of a single quad has 2 neighbours but 1 face, so it
        // is a boundary vertex; a vertex inside four quads has 4 of each, so it is not.
        m_BoundaryVertices[v] = m_VertexFaces[v].size() < m_VertexNeighbours[v].size();
    }
}

void TopologyAnalysisT::splitBySelection(const UvDataT& uvData)
{
    const std::size_t faceCount = uvData.m_FaceCount;
    std::vector<int> movable;
    std::vector<int> fixed;
    movable.reserve(faceCount);
    for (std::size_t f = 0; f < faceCount; ++f)
    {
        const bool selected = (uvData.m_pFaceArray[f].m_InputFlags & FACE_INPUT_FLAG_SELECTED) != 0;
        // With splitting off, every face is movable and fixed stays empty.
        if (!m_pParams->m_SplitSelectedFaces || selected)
            movable.push_back(static_cast<int>(f));
        else
            fixed.push_back(static_cast<int>(f));
    }

    // Marking only the movable faces keeps the first fill from crossing into fixed faces. This
    // places the movable islands at indices 0 to m_MovableIslandCount - 1.
    std::vector<char> available(faceCount, 0);
    for (int f : movable)
    {
        available[static_cast<std::size_t>(f)] = 1;
    }
    extractIslands(uvData, available, movable);
    m_MovableIslandCount = static_cast<int>(m_IslandFaces.size());

    if (m_pParams->m_SplitSelectedFaces)
    {
        for (int f : fixed)
        {
            // The first fill has cleared every movable face, so this second fill can reach only
            // fixed faces.
            available[static_cast<std::size_t>(f)] = 1;
        }
        extractIslands(uvData, available, fixed);
    }
}

void TopologyAnalysisT::extractIslands(const UvDataT& uvData, std::vector<char>& available,
                                       const std::vector<int>& faces)
{
    std::vector<int> frontier;
    std::vector<int> islandFaces;
    // A vertex's faces are all taken the first time it is reached: looking at them again would
    // make a vertex that many faces share (a UV map collapsed to a point) cost the square of them.
    std::vector<char> vertexDone(m_VertexFaces.size(), 0);
    // vertexDone lasts for the whole call, not per seed, because a vertex's available faces are
    // all taken the first time it is reached. The call for fixed faces starts a fresh one, so
    // vertices shared with movable faces are looked at again there.
    for (int seed : faces)
    {
        // A seed already taken by an earlier island is skipped, so each face ends up in one island
        // only.
        if (!available[static_cast<std::size_t>(seed)])
        {
            continue;
        }
        // A face is marked taken when it is pushed, not when it is popped, so it can never enter
        // the frontier twice.
        available[static_cast<std::size_t>(seed)] = 0;

        const int islandIndex = static_cast<int>(m_IslandFaces.size());
        IslandMetadataT metadata;
        metadata.m_IslandIndex = islandIndex;
        const UvFaceT& seedFace = uvData.m_pFaceArray[seed];
        // Only the enabled parameters are taken from the seed face; the others keep the defaults
        // of IslandMetadataT.
        if (m_pOptions->m_UseGroupId)
            metadata.m_GroupId = seedFace.m_GroupId;
        if (m_pOptions->m_UseFaceRotationStep)
            metadata.m_RotationStep = seedFace.m_RotationStep;
        if (m_pOptions->m_UseFaceLockGroup)
            metadata.m_LockGroupId = seedFace.m_LockGroupId;
        // listed keeps an island from being added twice to the same parameter's list of
        // inconsistent islands.
        bool listed[3] = {false, false, false};

        // Membership does not depend on the visiting order, and every face is compared with the
        // island's smallest face, so a stack serves as well as an ordered frontier.
        frontier.assign(1, seed);
        islandFaces.clear();
        while (!frontier.empty())
        {
            const int current = frontier.back();
            frontier.pop_back();
            islandFaces.push_back(current);
            const UvFaceT& face = uvData.m_pFaceArray[current];
            for (int k = 0; k < 3; ++k)
            {
                if (m_pOptions->uses(k) && !listed[k] && faceParameter(face, k) != metadataParameter(metadata, k))
                {
                    m_pOptions->m_InconsistentIslands[static_cast<std::size_t>(k)].push_back(islandIndex);
                    listed[k] = true;
                }
            }
            for (int vertex : face.m_VertIndices)
            {
                if (vertexDone[static_cast<std::size_t>(vertex)])
                {
                    continue;
                }
                vertexDone[static_cast<std::size_t>(vertex)] = 1;
                for (int neighbour : m_VertexFaces[static_cast<std::size_t>(vertex)])
                {
                    if (available[static_cast<std::size_t>(neighbour)])
                    {
                        available[static_cast<std::size_t>(neighbour)] = 0;
                        frontier.push_back(neighbour);
                    }
                }
            }
        }
        std::sort(islandFaces.begin(), islandFaces.end());
        m_IslandFaces.emplace_back(islandFaces.begin(), islandFaces.end());
        m_IslandMetadata.push_back(metadata);
    }
}

const UvPointT& TopologyAnalysisT::threadVertex(std::size_t index) const
{
    // Extra vertices are rare and named by a thread-relative index: checked, so that an index made
    // on another thread (or a negative one) throws instead of reading outside the list.
    return m_ThreadVertices.at(static_cast<std::size_t>(omp_get_thread_num())).at(index - m_UvPoints.size());
}

int TopologyAnalysisT::addThreadVertex(double x, double y)
{
    std::vector<UvPointT>& own = m_ThreadVertices.at(static_cast<std::size_t>(omp_get_thread_num()));
    own.push_back({static_cast<float>(x), static_cast<float>(y)});
    // With 100 input vertices, the thread's third extra vertex gets index 100 + 3 - 1 = 102. The
    // coordinates are narrowed to float.
    return static_cast<int>(m_UvPoints.size() + own.size() - 1);
}

std::size_t TopologyAnalysisT::threadVertexCount() const
{
    const auto thread = static_cast<std::size_t>(omp_get_thread_num());
    // The size guard returns 0 before resetThreadVertices has run or for a thread number at or
    // above the count it was given.
    return thread < m_ThreadVertices.size() ? m_ThreadVertices[thread].size() : 0;
}

void TopologyAnalysisT::resetThreadVertices(std::size_t threadCount)
{
    // Earlier extra vertices are discarded, so indices handed out before the reset no longer
    // resolve.
    m_ThreadVertices.assign(threadCount, {});
}

// The merge relies on both face lists being ascending, as the constructor's sort leaves them. For
// faces {1,3,5} and {3,5,8}, a limit of 1 stops at face 3 and returns 1, while a limit of 3
// returns 2.
int TopologyAnalysisT::sharedFaceCount(int a, int b, int limit) const
{
    const std::vector<int>& first = m_VertexFaces[static_cast<std::size_t>(a)];
    const std::vector<int>& second = m_VertexFaces[static_cast<std::size_t>(b)];
    int shared = 0;
    auto i = first.begin();
    auto j = second.begin();
    while (i != first.end() && j != second.end() && shared < limit)
    {
        if (*i < *j)
            ++i;
        else if (*j < *i)
            ++j;
        else
        {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

} // namespace nelcore
