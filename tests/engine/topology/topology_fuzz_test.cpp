// Seeded random small meshes with the UV shapes that real models bring (random_uv_mesh.h) through
// the whole engine: each operation must end with an answer it gives for such input, refusing only
// islands it cannot build an outline for, and every layout it packs, also after aligning similar
// islands, must keep its islands inside the box, apart and the margin away from each other, as the
// placed faces show.
#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
#include "engine/topology/topology_processor.h"

#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/core/loop_threads_scope.h"
#include "tests/engine/pack/packed_layout.h"
#include "tests/engine/operation/uv_mesh_fixture.h"
#include "tests/engine/topology/random_uv_mesh.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace nelcore;
using nelcore::test::LoopThreadsScopeT;
using nelcore::testing::LayoutGapT;
using nelcore::testing::PackedLayoutT;
using nelcore::testing::placePoint;
using nelcore::testing::objText;
using nelcore::testing::randomMesh;
using nelcore::testing::sameTransform;
using nelcore::testing::transportSlack;
using nelcore::testing::UvMeshFixture;

namespace
{

// How far a placed corner may lie outside the box: the packer's own rounding, far below the
// 1e-3 and more by which an outline that misses a face lets a corner out.
constexpr double kBoxTolerance = 1e-5;

template <typename MessageT> const MessageT* findMessage(const CapturingHandler& handler)
{
    for (const NelMessageT* message : handler.messages)
    {
        if (const auto* found = dynamic_cast<const MessageT*>(message))
        {
            return found;
        }
    }
    return nullptr;
}

using CornersT = std::vector<std::array<double, 2>>;

// The corners of one face, each moved by place (u, v).
template <typename PlaceT> CornersT placedCorners(const UvMeshFixture& mesh, int face, PlaceT place)
{
    CornersT corners;
    for (int v : mesh.faces[static_cast<std::size_t>(face)].m_VertIndices)
    {
        const auto& uv = mesh.verts[static_cast<std::size_t>(v)].m_UvCoords;
        corners.push_back(place(uv[0], uv[1]));
    }
    return corners;
}

struct ExtentT
{
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;

    void add(const CornersT& corners)
    {
        for (const auto& [x, y] : corners)
        {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    double diagonal() const { return std::hypot(maxX - minX, maxY - minY); }
};

// What is wrong with a successful pack's layout, judged from its faces; empty when nothing.
std::string layoutFailure(const UvMeshFixture& mesh, const ArrayT<ArrayT<int>>& islands,
                          const ArrayT<NelIslandPackSolutionT>& records, float margin, bool locking)
{
    std::vector<int> placed(islands.size(), 0);
    for (const NelIslandPackSolutionT& record : records)
    {
        if (record.m_IslandIndex < 0 || static_cast<std::size_t>(record.m_IslandIndex) >= islands.size())
        {
            return "a placement of island " + std::to_string(record.m_IslandIndex);
        }
        ++placed[static_cast<std::size_t>(record.m_IslandIndex)];
    }
    if (std::any_of(placed.begin(), placed.end(), [](int n) { return n != 1; }))
    {
        return "an island placed not exactly once";
    }
    // Islands locked together (overlapping ones, when locking is on) share one transform and may
    // overlap each other as they did before: they count as one island. Each island is forgiven
    // the rounding of its float placement and a float step of its UVs, as far as the scale up to
    // the box enlarges it: the outline cannot be finer than the coordinates it is built from.
    std::vector<int> owner(records.size());
    PackedLayoutT layout;
    std::map<int, double> slack;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const NelIslandPackSolutionT& record = records[i];
        owner[i] = record.m_IslandIndex;
        for (std::size_t j = 0; locking && j < i; ++j)
        {
            if (sameTransform(record, records[j]))
            {
                owner[i] = owner[j];
                break;
            }
        }
        ExtentT extent;
        float largestUv = 0.0f;
        for (int f : islands[static_cast<std::size_t>(record.m_IslandIndex)])
        {
            const CornersT corners = placedCorners(mesh, f, [&](float u, float v) {
                largestUv = std::max({largestUv, std::fabs(u), std::fabs(v)});
                return placePoint(record, u, v);
            });
            extent.add(corners);
            layout.addFace(owner[i], corners);
        }
        const double uvStep = static_cast<double>(std::nextafter(largestUv, 2.0f * largestUv + 1.0f) - largestUv);
        const double islandSlack = transportSlack(record, extent.diagonal()) +
                                   uvStep * static_cast<double>(record.m_Scale) / static_cast<double>(record.m_Divisor);
        slack[owner[i]] = std::max(slack[owner[i]], islandSlack);
        const double outside =
            std::max({-extent.minX, -extent.minY, extent.maxX - 1.0, extent.maxY - 1.0}) - islandSlack;
        if (outside > kBoxTolerance)
        {
            return "island " + std::to_string(record.m_IslandIndex) + " " + std::to_string(outside) + " outside the box";
        }
    }
    // The layout is divided into the box afterwards: the margin shrinks with it.
    const double required = static_cast<double>(margin) * static_cast<double>(records[0].m_Scale) /
                            static_cast<double>(records[0].m_Divisor);
    auto allowance = [&](int a, int b) { return slack[a] + slack[b]; };
    const auto overlapping = layout.overlappingIslands(1e-10, allowance);
    if (!overlapping.empty())
    {
        return "islands " + std::to_string(overlapping.begin()->first) + " and " +
               std::to_string(overlapping.begin()->second) + " overlap";
    }
    const LayoutGapT gap = layout.smallestGap(2.0 * required, allowance);
    if (gap.distance + gap.allowance < required * (1.0 - 1e-3))
    {
        return "islands " + std::to_string(gap.islandA) + " and " + std::to_string(gap.islandB) + " " +
               std::to_string(gap.distance / required) + " of the margin apart";
    }
    return {};
}

// Whether two faces of the island cover a common area, more than a millionth of the square of
// the island's extent: a face with no area, or one a hair off another, covers nothing another
// covers.
bool facesOverlap(const UvMeshFixture& mesh, const ArrayT<int>& faces)
{
    PackedLayoutT layout;
    ExtentT extent;
    for (int f : faces)
    {
        const CornersT corners = placedCorners(mesh, f, [](float u, float v) { return std::array<double, 2>{u, v}; });
        extent.add(corners);
        layout.addFace(f, corners);
    }
    return !layout.overlappingIslands(1e-6 * extent.diagonal() * extent.diagonal()).empty();
}

struct RunT
{
    int result = GENERAL_ERROR;
    std::string failure;  // empty when the operation did what it must
    ArrayT<ArrayT<int>> islands;
    ArrayT<NelIslandPackSolutionT> solution;
};

// What is wrong with refusing islands; empty when nothing. An island whose outline was built
// (outlinesBuilt: the overlap check at this level took every island) is a real island, also when
// it is a line: it aligns and packs like any thin sliver. Where outlines may be split at their
// crossings (analysis levels 2 and 3), an island is refused for its outline only when faces of it
// cover a common area.
std::string refusalFailure(const UvMeshFixture& mesh, const CapturingHandler& handler, int level, bool outlinesBuilt)
{
    if (outlinesBuilt)
    {
        return "islands refused after their outlines were built";
    }
    const auto* islands = findMessage<NelIslandsMessageT>(handler);
    const auto* refused = findMessage<NelInvalidIslandIndiciesMessageT>(handler);
    if (islands == nullptr || refused == nullptr)
    {
        return "outlines refused without naming the islands";
    }
    for (int island : refused->m_IslandIndices)
    {
        if (island < 0 || static_cast<std::size_t>(island) >= islands->m_Islands.size())
        {
            return "island " + std::to_string(island) + " refused";
        }
        if (level >= 2 && !facesOverlap(mesh, islands->m_Islands[static_cast<std::size_t>(island)]))
        {
            return "island " + std::to_string(island) + " refused, though no two of its faces overlap";
        }
    }
    return {};
}

struct OptionsT
{
    int level;
    int lockMode;
    float margin;
};

// Runs the opcode on the mesh and judges its answer.
RunT runOperation(UvMeshFixture& mesh, int opcode, const OptionsT& options, bool outlinesBuilt)
{
    CapturingHandler handler;
    NelOperationInputT input = handledRecord(opcode, handler);
    input.m_pDeviceId = "cpu";
    input.m_ThreadCount = 1;
    input.m_TopoAnalysisLevel = options.level;
    input.m_Precision = 100;
    input.m_Margin = options.margin;
    input.m_LockOverlappingMode = options.lockMode;
    input.m_SimilarityThreshold = 0.5f;
    input.m_UvData = mesh.data();
    RunT run;
    run.result = NelOperationT(input).entry();
    // The answers each operation gives for such input: islands whose outline cannot be built are
    // refused, validation needs the slow path that level 0 refuses with an error, and a pack whose
    // layout is divided into the box afterwards finds room for every island.
    const bool refusesValidation = opcode == OP_VALIDATE_UVS && options.level == 0;
    const bool answered =
        refusesValidation ? run.result == GENERAL_ERROR : run.result == SUCCESS || run.result == INVALID_ISLANDS;
    if (!answered)
    {
        run.failure = "result " + std::to_string(run.result);
        return run;
    }
    if (run.result == INVALID_ISLANDS)
    {
        run.failure = refusalFailure(mesh, handler, options.level, outlinesBuilt);
        return run;
    }
    if (run.result != SUCCESS || (opcode != OP_PACK && opcode != OP_ALIGN_SIMILAR))
    {
        return run;
    }
    const auto* islands = findMessage<NelIslandsMessageT>(handler);
    const auto* solution = findMessage<NelPackSolutionMessageT>(handler);
    if (islands == nullptr || solution == nullptr)
    {
        run.failure = "a success without islands or solution";
        return run;
    }
    run.islands = islands->m_Islands;
    run.solution = solution->m_IslandSolutions;
    if (opcode == OP_PACK)
    {
        run.failure = layoutFailure(mesh, run.islands, run.solution, options.margin, options.lockMode != 0);
    }
    return run;
}

// The mesh with the placements of Align Similar applied to its islands' vertices (an island's
// vertices are its own).
UvMeshFixture aligned(const UvMeshFixture& mesh, const RunT& align)
{
    UvMeshFixture result = mesh;
    std::vector<char> moved(mesh.verts.size(), 0);
    for (const NelIslandPackSolutionT& record : align.solution)
    {
        for (int f : align.islands[static_cast<std::size_t>(record.m_IslandIndex)])
        {
            for (int v : mesh.faces[static_cast<std::size_t>(f)].m_VertIndices)
            {
                if (!moved[static_cast<std::size_t>(v)])
                {
                    moved[static_cast<std::size_t>(v)] = 1;
                    const auto& uv = mesh.verts[static_cast<std::size_t>(v)].m_UvCoords;
                    const std::array<double, 2> p = placePoint(record, uv[0], uv[1]);
                    result.verts[static_cast<std::size_t>(v)].m_UvCoords = {
                        {static_cast<float>(p[0]), static_cast<float>(p[1])}};
                }
            }
        }
    }
    return result;
}

// The outlines of every island, in order, as built with or without the loop index.
std::vector<std::vector<PolygonT>> outlines(UvMeshFixture& mesh, int level, bool indexed)
{
    CapturingHandler handler;
    NelOperationInputT input = handledRecord(OP_OVERLAP_CHECK, handler);
    input.m_TopoAnalysisLevel = level;
    input.m_ThreadCount = 1;
    input.m_UvData = mesh.data();
    OperationContextT context(input);
    TopologyAnalysisT analysis(context.params(), input.m_UvData, context.topologyOptions());
    TopologyProcessorT processor(context.cancelFlag(), analysis, context.connection(), level, false);
    processor.setIndexedMergeFaces(indexed ? 0 : static_cast<std::size_t>(-1));
    processor.setIndexedSplitEdges(indexed ? 0 : static_cast<std::size_t>(-1));
    IslandSetT islands(context.params());
    std::vector<int> invalid;
    processor.run(islands, invalid, nullptr);
    context.connection().stop();
    std::vector<std::vector<PolygonT>> result;
    for (std::size_t i = 0; i < islands.islands().size(); ++i)
    {
        const bool failed = std::find(invalid.begin(), invalid.end(), static_cast<int>(i)) != invalid.end();
        result.push_back(failed ? std::vector<PolygonT>{} : islands.islands()[i].m_Polygons.polygons());
    }
    return result;
}

bool sameOutlines(const std::vector<std::vector<PolygonT>>& a, const std::vector<std::vector<PolygonT>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].size() != b[i].size())
            return false;
        for (std::size_t k = 0; k < a[i].size(); ++k)
        {
            if (!boost::geometry::equals(a[i][k], b[i][k]) || a[i][k].outer().size() != b[i][k].outer().size())
                return false;
        }
    }
    return true;
}

} // namespace

TEST(TopologyFuzz, TheLoopIndexBuildsTheSameOutlines)
{
    // Random meshes, random grids with holes, shuffled faces and mixed triangles, single faces
    // that wind two or three times round a wobbly circle, and combs of uneven teeth whose closing
    // edge runs back along the teeth's bottoms (a loop that sheds one tooth per split, each piece
    // split again): the merge through the loop index, and the split of a self-crossing loop
    // through an index of its edges, must give exactly what walking the loops gives. The last
    // seeds make loops that outgrow their first grid (grids of up to 22 x 22 quads) and loops
    // that lie over one another (grids stacked a hair apart on one shared corner).
    const int threadsBefore = omp_get_max_threads();
    omp_set_num_threads(1);  // islands this small gain nothing from a team
    int failures = 0;
    for (unsigned seed = 1; seed <= 480 && failures < 3; ++seed)
    {
        std::mt19937 random(seed);
        UvMeshFixture mesh;
        const bool growing = seed > 400;
        if (growing && seed % 2 == 0)
        {
            const int layers = 2 + static_cast<int>(random() % 6);
            const int size = 3 + static_cast<int>(random() % 10);
            std::uniform_real_distribution<float> hair(0.0f, 1e-4f);
            const int corner = mesh.addVertex(0.0f, 0.0f);
            for (int layer = 0; layer < layers; ++layer)
            {
                std::vector<int> at;
                for (int j = 0; j <= size; ++j)
                    for (int i = 0; i <= size; ++i)
                        at.push_back(i + j == 0 ? corner
                                                : mesh.addVertex(static_cast<float>(i) / size + hair(random),
                                                                 static_cast<float>(j) / size + hair(random)));
                auto vertex = [&](int i, int j) { return at[static_cast<std::size_t>(j * (size + 1) + i)]; };
                for (int j = 0; j < size; ++j)
                    for (int i = 0; i < size; ++i)
                    {
                        if (random() % 2 == 0)
                        {
                            mesh.addFace({vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1)});
                            mesh.addFace({vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)});
                        }
                        else
                            mesh.addFace({vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1)});
                    }
            }
            std::shuffle(mesh.faces.begin(), mesh.faces.end(), random);
        }
        else if (!growing && seed % 10 == 5)
        {
            const int teeth = 3 + static_cast<int>(random() % 40);
            std::uniform_real_distribution<float> share(0.2f, 1.0f);
            UvFaceT& face = mesh.addFace({});
            float x = 0.0f;
            for (int t = 0; t < teeth; ++t)
            {
                const float width = share(random) / static_cast<float>(teeth);
                const float height = share(random);
                const std::pair<float, float> corners[] = {{x, 0.0f}, {x, height}, {x + width, height}, {x + width, 0.0f}};
                for (const auto& [u, v] : corners)
                {
                    face.m_VertIndices.pushBack(mesh.addVertex(u, v));
                }
                x += width + share(random) / static_cast<float>(teeth);
            }
        }
        else if (!growing && seed % 5 == 0)
        {
            const int corners = 7 + static_cast<int>(random() % 150);
            const int turns = 2 + static_cast<int>(random() % 2);
            std::uniform_real_distribution<float> wobble(0.8f, 1.0f);
            UvFaceT& face = mesh.addFace({});
            for (int k = 0; k < corners; ++k)
            {
                const float angle = 6.2831853f * static_cast<float>(turns * k) / static_cast<float>(corners);
                const float radius = 0.5f * wobble(random);
                face.m_VertIndices.pushBack(mesh.addVertex(0.5f + radius * std::cos(angle), 0.5f + radius * std::sin(angle)));
            }
        }
        else if (!growing && seed % 2 == 0)
        {
            mesh = randomMesh(random);
        }
        else
        {
            const int size = growing ? 12 + static_cast<int>(random() % 11) : 2 + static_cast<int>(random() % 7);
            std::vector<std::pair<int, int>> skip;
            for (int j = 0; j < size; ++j)
                for (int i = 0; i < size; ++i)
                    if (random() % 4 == 0)
                        skip.emplace_back(i, j);
            mesh.addGrid(size, size, 0, 0, 1.0f / static_cast<float>(size), skip);
            std::vector<UvFaceT> faces;
            for (UvFaceT& face : mesh.faces)
            {
                std::vector<int> corners(face.m_VertIndices.begin(), face.m_VertIndices.end());
                std::rotate(corners.begin(), corners.begin() + static_cast<long>(random() % 4), corners.end());
                if (random() % 5 == 0)
                    std::reverse(corners.begin(), corners.end());
                std::vector<std::vector<int>> pieces{corners};
                if (random() % 2 == 0)
                    pieces = {{corners[0], corners[1], corners[2]}, {corners[0], corners[2], corners[3]}};
                for (const std::vector<int>& piece : pieces)
                {
                    faces.emplace_back(static_cast<int>(faces.size()));
                    for (int index : piece)
                        faces.back().m_VertIndices.pushBack(index);
                }
            }
            std::shuffle(faces.begin(), faces.end(), random);
            mesh.faces = std::move(faces);
        }
        if (mesh.faces.empty())
            continue;
        const int level = 1 + static_cast<int>(random() % 3);
        if (!sameOutlines(outlines(mesh, level, true), outlines(mesh, level, false)))
        {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", level " << level << "\n" << objText(mesh);
        }
    }
    omp_set_num_threads(threadsBefore);
}

TEST(TopologyFuzz, OutlinesBuiltOnEightThreadsAreTheOnesOfOneThread)
{
    // Each thread keeps its own extra vertices while it splits loops: the islands must not notice.
    int failures = 0;
    for (unsigned seed = 1; seed <= 30 && failures < 3; ++seed)
    {
        std::mt19937 random(seed);
        UvMeshFixture mesh = randomMesh(random);
        if (mesh.faces.empty())
            continue;
        const int level = 1 + static_cast<int>(random() % 3);
        std::vector<std::vector<PolygonT>> serial;
        std::vector<std::vector<PolygonT>> parallel;
        {
            LoopThreadsScopeT threads(1);
            serial = outlines(mesh, level, true);
        }
        {
            LoopThreadsScopeT threads(8);
            parallel = outlines(mesh, level, true);
        }
        if (!sameOutlines(serial, parallel))
        {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", level " << level << "\n" << objText(mesh);
        }
    }
}

TEST(TopologyFuzz, RandomSmallMeshesGetTheirAnswersAndPackApartInsideTheBox)
{
    // The least share of the packs (plain and after Align Similar moved islands) that sound
    // behaviour packs, by analysis level. Where outlines are split at their crossings (levels 2
    // and 3), every island of these meshes packs. The fast path alone (level 0) refuses most of
    // them and a merge that splits nothing (level 1) a quarter: 86 of 386 and 433 of 584 pack.
    // Each share lies just under that, so an engine that refuses a few more fails here (one that
    // gives up the outline of flat faces again packs a third at level 1), whatever it answers.
    constexpr double kLeastPackedShare[] = {0.21, 0.72, 0.99, 0.99};
    // The seeds of failing cases are printed; set firstSeed to one and caseCount to 1 to replay
    // that case alone (its shares then say nothing).
    const unsigned firstSeed = 1;
    const unsigned caseCount = 1500;
    std::vector<std::string> failures;
    std::string seeds;
    int packs[4] = {};
    int packed[4] = {};
    for (unsigned seed = firstSeed; seed < firstSeed + caseCount; ++seed)
    {
        std::mt19937 random(seed);
        UvMeshFixture mesh = randomMesh(random);
        const OptionsT options{static_cast<int>(random() % 4), static_cast<int>(random() % 2),
                               random() % 2 == 0 ? 0.003f : 0.0f};
        std::string failure;
        auto judge = [&](const char* what, const RunT& run) {
            if (failure.empty() && !run.failure.empty())
            {
                failure = std::string(what) + ": " + run.failure;
            }
        };
        // The overlap check builds every island's outline or refuses the islands it cannot build
        // one for; the operations after it must take the islands it took.
        auto checkAndPack = [&](const char* what, UvMeshFixture& target) {
            const RunT overlaps = runOperation(target, OP_OVERLAP_CHECK, options, false);
            judge(what, overlaps);
            const RunT run = runOperation(target, OP_PACK, options, overlaps.result == SUCCESS);
            judge(what, run);
            ++packs[options.level];
            packed[options.level] += run.result == SUCCESS ? 1 : 0;
            return overlaps.result == SUCCESS;
        };
        const bool outlinesBuilt = checkAndPack("pack", mesh);
        judge("validate", runOperation(mesh, OP_VALIDATE_UVS, options, false));
        const RunT align = runOperation(mesh, OP_ALIGN_SIMILAR, options, outlinesBuilt);
        judge("align", align);
        if (align.result == SUCCESS && align.solution.size() > 0)
        {
            UvMeshFixture alignedMesh = aligned(mesh, align);
            checkAndPack("pack after align", alignedMesh);
        }
        if (!failure.empty())
        {
            seeds += ' ' + std::to_string(seed);
            failures.push_back("seed " + std::to_string(seed) + ", level " + std::to_string(options.level) +
                               ", lock " + std::to_string(options.lockMode) + ", margin " +
                               std::to_string(options.margin) + ", " + failure + "\n" + objText(mesh));
        }
    }
    if (!failures.empty())
    {
        std::string shown;
        for (std::size_t i = 0; i < std::min<std::size_t>(failures.size(), 3); ++i)
        {
            shown += failures[i];
        }
        ADD_FAILURE() << failures.size() << " failing cases, seeds" << seeds << "\n" << shown;
    }
    for (int level = 0; level < 4; ++level)
    {
        EXPECT_GE(packed[level], kLeastPackedShare[level] * packs[level])
            << "level " << level << ": " << packed[level] << " of " << packs[level] << " packs succeeded";
    }
}

TEST(TopologyFuzz, AMirroredStripPacksInsideTheBoxAndTheFlagsAgreeWithTheFaces)
{
    // A strip mapped twice with mirrored winding over the same four vertices, beside 30 small
    // squares: its outline once left a corner out, which then landed up to 0.003 outside the box
    // while no island was flagged.
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        SCOPED_TRACE(seed);
        UvMeshFixture mesh;
        mesh.addMirroredStrip();
        std::mt19937 random(seed);
        for (int k = 0; k < 30; ++k)
        {
            mesh.addGrid(1, 1, static_cast<float>(random() % 800) / 1000.0f, static_cast<float>(random() % 800) / 1000.0f,
                         0.05f);
        }
        CapturingHandler handler;
        NelOperationInputT input = handledRecord(OP_PACK, handler);
        input.m_pDeviceId = "cpu";
        input.m_ThreadCount = 2;
        input.m_UvData = mesh.data();
        NelOperationT operation(input);
        ASSERT_EQ(operation.entry(), SUCCESS);
        const auto* islands = findMessage<NelIslandsMessageT>(handler);
        const auto* solution = findMessage<NelPackSolutionMessageT>(handler);
        const auto* flags = findMessage<NelIslandFlagsMessageT>(handler);
        ASSERT_TRUE(islands != nullptr && solution != nullptr && flags != nullptr);
        const PackedLayoutT layout = PackedLayoutT::fromSolutions(mesh.verts.data(), mesh.verts.size(),
                                                                  mesh.faces.data(), mesh.faces.size(),
                                                                  islands->m_Islands, solution->m_IslandSolutions);
        EXPECT_LE(layout.farthestOutside(), kBoxTolerance);
        EXPECT_TRUE(layout.overlappingIslands().empty());
        for (int flag : flags->m_IslandFlags)
        {
            EXPECT_EQ(flag & (ISLAND_FLAG_OVERLAPPING | ISLAND_FLAG_OUTSIDE_TARGET_BOX), 0);
        }
    }
}
