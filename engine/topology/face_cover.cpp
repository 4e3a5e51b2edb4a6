// The outline an island is packed by must hold every face of the island. Faces that cross
// themselves, fold back, have no area or are wound against the others can make either path of the
// outline building lose ground (and simplifying or uniting near-flat rings can drop them too), so
// such islands are checked face by face and any face left out is added to the outline.
#include "engine/topology/topology_processor.h"

#include "engine/geometry/polygon_cover.h"
#include "engine/topology/face_joins.h"
#include "engine/topology/vertex_tests.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>

namespace bg = boost::geometry;

namespace nelcore
{

namespace
{

// True when the polygon's area is below a millionth of the square of its extent: far thinner than
// the sliver (half-width 1e-4 of the chord) that stands in for a flat face.
bool isFlat(const RingT& ring)
{
    const BoxT box = ringEnvelope(ring);
    const double extent = std::max(box.m_MaxX - box.m_MinX, box.m_MaxY - box.m_MinY);
    return std::abs(bg::area(ring)) <= 1e-6 * extent * extent;
}

} // namespace

std::vector<LoopT> TopologyProcessorT::facesToCover(const std::set<int>& islandFaces) const
{
    // Irregular: crossing itself, folding back, flat, or wound against the island's other faces
    // (the fewer winding, when both occur); for the open-boundary walk also two faces that run
    // along one edge the same way.
    std::vector<int> irregular;
    std::vector<int> windings[2];
    for (int faceIndex : islandFaces)
    {
        const LoopT& face = m_Topology.m_FaceLoops[static_cast<std::size_t>(faceIndex)];
        const int sign = loopOrientation(face, m_GetX, m_GetY);
        if (sign == 0 || isFaceInvalid(face) || isFlat(loopToRing(face)))
        {
            irregular.push_back(faceIndex);
        }
        else
        {
            windings[sign > 0 ? 1 : 0].push_back(faceIndex);
        }
    }
    if (!windings[0].empty() && !windings[1].empty())
    {
        const std::vector<int>& fewer = windings[0].size() < windings[1].size() ? windings[0] : windings[1];
        irregular.insert(irregular.end(), fewer.begin(), fewer.end());
    }
    if (!m_UseSlowPath)
    {
        // The open-boundary walk does not see a fold along an edge that two faces run the same way.
        FaceJoinsT(m_Topology.m_FaceLoops, islandFaces).facesAlongOneEdgeOneWay(irregular);
    }
    std::vector<LoopT> faces;
    if (irregular.empty())
    {
        return faces;
    }
    // Where merging lost ground it lost it next to an irregular face: a small island checks every
    // face, a large one the irregular faces and the faces that share a vertex with them.
    constexpr std::size_t kCheckEveryFaceBelow = 64;
    std::vector<int> chosen;
    if (islandFaces.size() < kCheckEveryFaceBelow)
    {
        chosen.assign(islandFaces.begin(), islandFaces.end());
    }
    else
    {
        // Each vertex's faces are looked at once, however many irregular faces share it.
        std::vector<int> vertices;
        for (int faceIndex : irregular)
        {
            const LoopT& face = m_Topology.m_FaceLoops[static_cast<std::size_t>(faceIndex)];
            vertices.insert(vertices.end(), face.begin(), face.end());
        }
        sortUnique(vertices);
        for (int vertex : vertices)
        {
            for (int other : m_Topology.m_VertexFaces[static_cast<std::size_t>(vertex)])
            {
                if (islandFaces.count(other) != 0)
                {
                    chosen.push_back(other);
                }
            }
        }
        sortUnique(chosen);
    }
    for (int faceIndex : chosen)
    {
        faces.push_back(m_Topology.m_FaceLoops[static_cast<std::size_t>(faceIndex)]);
    }
    return faces;
}

bool TopologyProcessorT::coverFaces(const std::vector<LoopT>& faces, IslandT& island, bool floatPoints) const
{
    if (faces.empty())
    {
        return false;
    }
    std::vector<PolygonT>& polygons = island.m_Polygons.polygons();
    // A ring flatter than a sliver covers nothing that packing could rely on.
    std::vector<const PolygonT*> outline;
    for (const PolygonT& polygon : polygons)
    {
        if (!isFlat(polygon.outer()))
        {
            outline.push_back(&polygon);
        }
    }
    const PolygonCoverT cover(outline, floatPoints);
    // A face is covered when its corners are and no edge leaves the outline between them. Both
    // forgive the rounding of Boost's union, which may move an outline a grid step past a corner
    // that the merge checked to be held.
    auto covered = [&](const LoopT& face) {
        for (int vertex : face)
        {
            if (!cover.coversNear(PointT(m_GetX(vertex), m_GetY(vertex))))
            {
                return false;
            }
        }
        for (auto node = face.begin(); std::next(node) != face.end(); ++node)
        {
            const int to = *std::next(node);
            if (!cover.coversSegment(PointT(m_GetX(*node), m_GetY(*node)), PointT(m_GetX(to), m_GetY(to))))
            {
                return false;
            }
        }
        return true;
    };

    bool added = false;
    for (const LoopT& face : faces)
    {
        if (face.empty() || covered(face))
        {
            continue;
        }
        // The face's own ring when it is a simple polygon, else its convex hull; a face flatter
        // than the sliver around its longest chord gets that sliver.
        PolygonT polygon;
        polygon.outer() = loopToRing(face);
        bg::correct(polygon);
        if (isFaceInvalid(face) || !bg::is_valid(polygon))
        {
            PolygonT hull;
            bg::convex_hull(polygon, hull.outer());
            bg::correct(hull);
            polygon = std::move(hull);
        }
        if (!bg::is_valid(polygon) || isFlat(polygon.outer()))
        {
            polygon = PolygonT();
            sliverRing(face, polygon.outer());
            bg::correct(polygon);
        }
        polygons.push_back(std::move(polygon));
        added = true;
    }
    return added;
}

} // namespace nelcore
