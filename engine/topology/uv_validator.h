// Finds the faces that make a UV map unusable for packing: faces of one island that lie inside,
// cross or touch another island's outline, and, in islands that overlap another, faces with two
// consecutive vertices at one UV position.
#pragma once

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace nelcore
{

class ConnectionManagerT;
class IslandSetT;
class TopologyAnalysisT;

class UvValidatorT
{
public:
    // A UV point keyed as (v, u), so that points order by v, then u.
    using PointKeyT = std::pair<double, double>;
    // An edge as its two points, the smaller first.
    using SegmentKeyT = std::pair<PointKeyT, PointKeyT>;
    using FaceSetT = std::set<int>;

    // Binds the validator to the operation's analysis, its island set (before any locking; the
    // two must agree in island number and order), its invalid-face set and its message sender,
    // all of which must outlive it.
    UvValidatorT(const TopologyAnalysisT& topology, IslandSetT& islandSet, std::set<int>& invalidFaces,
                 ConnectionManagerT& connection);

    // Adds to the invalid-face set every face of an island that overlaps another island and that
    // has a vertex strictly inside, or an edge meeting, the other island's polygons, or two
    // consecutive vertices at one position. Sends progress VALIDATION (0, then one step per island
    // pair and side) only when some islands overlap. Throws std::invalid_argument when the island
    // set and the analysis disagree in their island count; rethrows any failure of the parallel
    // loops after them.
    void run();

private:
    void prepareIsland(std::size_t island);
    void compareIslands(std::size_t island, std::size_t other);
    void markInvalid(std::size_t island, int face);
    bool isInvalid(int face);
    // Enters `face` in `faces` and, when it was new there, records the set in the face's entry.
    void enter(std::size_t island, FaceSetT& faces, int face);

    std::set<int>* m_pInvalidFaces;
    std::vector<std::map<SegmentKeyT, FaceSetT>> m_SegmentMaps;
    std::vector<std::map<PointKeyT, FaceSetT>> m_PointMaps;
    std::vector<std::map<int, std::vector<FaceSetT*>>> m_FaceMaps;
    const TopologyAnalysisT* m_pTopology;
    IslandSetT* m_pIslandSet;
    ConnectionManagerT* m_pConnection;
    std::int64_t m_ProgressTotal = 0;
    std::int64_t m_ProgressCounter = 0;
    boost::mutex m_InvalidFacesMutex;
    boost::mutex m_ProgressMutex;
};

} // namespace nelcore
