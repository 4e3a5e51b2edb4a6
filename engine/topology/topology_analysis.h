// The topology of an operation's UV mesh: which faces use each vertex, each face's vertex loop,
// the edge neighbours of each vertex, the open-boundary vertices, and the division of the faces
// into islands (movable islands first), with each island's metadata.
#pragma once

#include <nelcore/records.h>
#include <nelcore/uv_data.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <set>
#include <vector>

namespace nelcore
{

class NelParams;

// Sorts a list of indices and drops the repeats.
inline void sortUnique(std::vector<int>& values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}
struct TopologyOptionsT;

struct UvPointT
{
    float u;
    float v;
};

struct Point3dT
{
    float x;
    float y;
    float z;
};

class TopologyAnalysisT
{
public:
    // Builds the whole analysis. Every vertex index of every face must lie in 0 .. m_VertCount - 1;
    // an index outside that range throws std::out_of_range (the operation driver refuses such
    // meshes earlier, this keeps the analysis safe on its own).
    TopologyAnalysisT(const NelParams& params, const UvDataT& uvData, TopologyOptionsT& options);

    // Member-wise deep copy; the parameter and option pointers are shared.
    TopologyAnalysisT(const TopologyAnalysisT& other) = default;
    TopologyAnalysisT& operator=(const TopologyAnalysisT& other) = default;

    // u and v of a vertex: an input vertex below m_UvPoints.size(), else an extra vertex of the
    // calling OpenMP thread (std::out_of_range when the thread has no such vertex).
    // Inline: the outline building reads vertices in its innermost loops.
    double pointX(int vertex) const
    {
        const std::size_t index = static_cast<std::size_t>(vertex);
        return index < m_UvPoints.size() ? m_UvPoints[index].u : threadVertex(index).u;
    }
    double pointY(int vertex) const
    {
        const std::size_t index = static_cast<std::size_t>(vertex);
        return index < m_UvPoints.size() ? m_UvPoints[index].v : threadVertex(index).v;
    }

    // Appends an extra vertex to the calling OpenMP thread's list and returns its index. The
    // per-thread lists must have been sized first (resetThreadVertices).
    int addThreadVertex(double x, double y);
    // The extra vertices the calling OpenMP thread has made so far; 0 before its list is sized.
    std::size_t threadVertexCount() const;
    // Gives every OpenMP thread (up to `threadCount`) an empty extra-vertex list.
    void resetThreadVertices(std::size_t threadCount);

    // Number of faces that use both vertices, counted by one merge of their sorted face lists
    // and stopped once `limit` common faces are found.
    int sharedFaceCount(int a, int b, int limit) const;

    bool isBoundaryVertex(int vertex) const { return m_BoundaryVertices[static_cast<std::size_t>(vertex)]; }
    std::size_t islandCount() const { return m_IslandFaces.size(); }

    const NelParams* m_pParams;
    std::vector<UvPointT> m_UvPoints;
    std::vector<Point3dT> m_Points3d;                   // only when islands are normalised
    std::vector<std::vector<int>> m_VertexFaces;        // per vertex, the faces using it, ascending
    std::vector<std::list<int>> m_FaceLoops;            // per face, its vertices, the first repeated at the end
    std::vector<std::vector<int>> m_VertexNeighbours;   // per vertex, its edge neighbours, ascending and unique
    std::vector<bool> m_BoundaryVertices;               // fewer faces than neighbours: an open border
    std::vector<std::set<int>> m_IslandFaces;           // per island, its face indices
    std::vector<std::set<int>> m_IslandVertices;        // per island, the vertices of its faces
    std::vector<IslandMetadataT> m_IslandMetadata;      // per island
    int m_MovableIslandCount;
    TopologyOptionsT* m_pOptions;
    std::vector<std::vector<UvPointT>> m_ThreadVertices;  // per OpenMP thread, extra vertices of the outline building

private:
    // The calling thread's extra vertex `index` (m_UvPoints.size() or more); throws
    // std::out_of_range when that thread has no such vertex.
    const UvPointT& threadVertex(std::size_t index) const;
    void splitBySelection(const UvDataT& uvData);
    // Flood fill through shared vertex indices over the faces marked in `available`, in order of
    // the smallest remaining face; appends one island per component.
    void extractIslands(const UvDataT& uvData, std::vector<char>& available, const std::vector<int>& faces);
};

} // namespace nelcore
