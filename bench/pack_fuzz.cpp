// Seeded fuzz of the pack operation through the engine's public entry: each seed builds a random
// island set (the benchmark generators' shapes plus holes, slivers, needles, many-vertex islands,
// duplicate and collinear points, zero-area faces and lines, sizes from 1e-4 to 1e2 and positions up
// to 1e3, or whole maps down to 1e-11 across, some moved to (0.5, 0.5) or (100, 100)) and random
// options over every packing mode and rotation, and checks the result on its own, from the placed
// faces: the result code tells the truth, a success places every movable island once, no two
// islands overlap, every gap keeps the margin, every island lies in its box or tile, every island
// keeps its shape as float UVs keep it, and static islands stay where they were; every tenth seed
// is packed twice more on one thread and must give the same layout both times when it kept to its
// time limits. One line per seed that breaks a rule; a summary at the end.
//
// Usage: pack_fuzz [--first S] [--count N] [--threads 1|8|0] [--time-limit SECONDS] [--keep I,J,...]
//                  [--dump FILE] [--set KEY=VALUE] [--verbose]
// --dump writes the (last) set as OBJ texture faces by island and the placements as comments.
// --threads 0 (the default) draws 1 or 8 threads per seed. A seed that does not end within the time
// limit (60 s by default) is cancelled and counted as a hang; one that does not end within the limit
// after the cancel either stops the run with exit code 1.
#include "uv_cases.h"
#include "engine/pack/pack_task.h"
#include "tests/engine/pack/packed_layout.h"

#include <nelcore/codes.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace nelcore;

namespace
{

using ClockT = std::chrono::steady_clock;
using RngT = std::mt19937;

double uniform(RngT& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
int uniformInt(RngT& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool chance(RngT& rng, double p) { return std::bernoulli_distribution(p)(rng); }
double logUniform(RngT& rng, double lo, double hi) { return std::exp(uniform(rng, std::log(lo), std::log(hi))); }

// The island parameters every face of one island shares.
struct IslandTagT
{
    bool selected = true;
    int group = 0;
    int rotationStep = 90;
    int lockGroup = 0;
};

struct FuzzMeshT : bench::CaseMeshT
{
    std::string kinds;

    void face(const std::vector<int>& indices)
    {
        UvFaceT& f = addFace({});
        for (int i : indices)
        {
            f.m_VertIndices.pushBack(i);
        }
    }

    int point(double u, double v) { return vertex(u, v); }

    void fan(double cx, double cy, const std::vector<std::pair<double, double>>& ring) { addFan(cx, cy, ring); }

    // Gives the faces and vertices from the given ones on the island's parameters and 3D positions.
    void tag(std::size_t firstFace, std::size_t firstVert, const IslandTagT& tag)
    {
        for (std::size_t f = firstFace; f < faces.size(); ++f)
        {
            faces[f].m_InputFlags = tag.selected ? 1 : 0;
            faces[f].m_GroupId = tag.group;
            faces[f].m_RotationStep = tag.rotationStep;
            faces[f].m_LockGroupId = tag.lockGroup;
        }
        for (std::size_t v = firstVert; v < verts.size(); ++v)
        {
            const float u = verts[v].m_UvCoords[0], w = verts[v].m_UvCoords[1];
            verts[v].m_Vert3dCoords = {{u * 1.3f, w * 0.7f, u - w}};
        }
    }
};

constexpr double kPi = 3.141592653589793;

// One island of a random kind, about `size` across, centred at (cx, cy).
void addIsland(FuzzMeshT& mesh, RngT& rng, double size, double cx, double cy)
{
    const int kind = uniformInt(rng, 0, 9);
    mesh.kinds += static_cast<char>('a' + kind);
    const double turn = uniform(rng, 0.0, 2.0 * kPi);
    const double c = std::cos(turn), s = std::sin(turn);
    auto at = [&](double x, double y) { return std::make_pair(cx + size * (c * x - s * y), cy + size * (s * x + c * y)); };
    auto pointAt = [&](double x, double y) {
        const auto [u, v] = at(x, y);
        return mesh.point(u, v);
    };
    std::vector<std::pair<double, double>> ring;
    switch (kind)
    {
    case 0: // a star, 5 to 24 spikes
    {
        const int n = uniformInt(rng, 5, 24);
        const double inner = uniform(rng, 0.05, 0.9);
        for (int k = 0; k < n; ++k)
        {
            const double a = 2.0 * kPi * k / n;
            const double r = 0.5 * uniform(rng, inner, 1.0);
            ring.push_back(at(r * std::cos(a), r * std::sin(a)));
        }
        const auto [u, v] = at(0, 0);
        mesh.fan(u, v, ring);
        break;
    }
    case 1: // a concave ring around a hole
    {
        const int n = uniformInt(rng, 4, 20);
        const double hole = uniform(rng, 0.1, 0.45);
        const int first = static_cast<int>(mesh.verts.size());
        for (int k = 0; k < n; ++k)
        {
            const double a = 2.0 * kPi * k / n;
            const double ro = 0.5 * uniform(rng, 0.6, 1.0);
            const double ri = ro * uniform(rng, hole, hole + 0.4);
            pointAt(ro * std::cos(a), ro * std::sin(a));
            pointAt(ri * std::cos(a), ri * std::sin(a));
        }
        for (int k = 0; k < n; ++k)
        {
            const int o0 = first + 2 * k, i0 = o0 + 1;
            const int o1 = first + 2 * ((k + 1) % n), i1 = o1 + 1;
            mesh.face({i0, o0, o1});
            mesh.face({i0, o1, i1});
        }
        break;
    }
    case 2: // a sliver, 20 to 10,000 times as long as it is thick
    {
        const double t = 1.0 / logUniform(rng, 20.0, 1e4);
        mesh.face({pointAt(-0.5, 0), pointAt(0.5, 0), pointAt(0.5, t), pointAt(-0.5, t)});
        break;
    }
    case 3: // a needle: a triangle with a tip angle down to 1e-5
    {
        const double w = logUniform(rng, 1e-5, 1e-2);
        mesh.face({pointAt(-0.5, 0), pointAt(0.5, -w), pointAt(0.5, w)});
        break;
    }
    case 4: // many vertices: a wobbly disc of 100 to 1500 points
    {
        const int n = uniformInt(rng, 100, 1500);
        const double wobble = uniform(rng, 0.0, 0.3);
        for (int k = 0; k < n; ++k)
        {
            const double a = 2.0 * kPi * k / n;
            const double r = 0.5 * (1.0 - wobble * uniform(rng, 0.0, 1.0));
            ring.push_back(at(r * std::cos(a), r * std::sin(a)));
        }
        const auto [u, v] = at(0, 0);
        mesh.fan(u, v, ring);
        break;
    }
    case 5: // collinear and duplicate points: a quad with points along its edges, some doubled
    {
        std::vector<int> loop;
        const double corners[4][2] = {{-0.5, -0.3}, {0.5, -0.3}, {0.5, 0.3}, {-0.5, 0.3}};
        for (int k = 0; k < 4; ++k)
        {
            const double* a = corners[k];
            const double* b = corners[(k + 1) % 4];
            const int along = uniformInt(rng, 0, 3);
            for (int j = 0; j <= along; ++j)
            {
                const double f = static_cast<double>(j) / (along + 1);
                const int index = pointAt(a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]));
                loop.push_back(index);
                if (chance(rng, 0.3))
                {
                    loop.push_back(pointAt(a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])));
                }
            }
        }
        mesh.face(loop);
        break;
    }
    case 6: // a triangle with a zero-area face on one edge, or a lone zero-area face
    {
        const int a = pointAt(-0.5, 0), b = pointAt(0.5, 0);
        if (chance(rng, 0.7))
        {
            mesh.face({a, b, pointAt(0.0, 0.6)});
        }
        mesh.face({a, pointAt(0.1, 0.0), b});
        break;
    }
    case 7: // a grid of quads with a hole in the middle
    {
        const int columns = uniformInt(rng, 2, 6), rows = uniformInt(rng, 2, 6);
        const int base = static_cast<int>(mesh.verts.size());
        for (int j = 0; j <= rows; ++j)
        {
            for (int i = 0; i <= columns; ++i)
            {
                pointAt(static_cast<double>(i) / columns - 0.5, static_cast<double>(j) / rows - 0.5);
            }
        }
        auto v = [&](int i, int j) { return base + j * (columns + 1) + i; };
        for (int j = 0; j < rows; ++j)
        {
            for (int i = 0; i < columns; ++i)
            {
                if (i == columns / 2 && j == rows / 2 && columns > 2 && rows > 2)
                {
                    continue;
                }
                mesh.face({v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)});
            }
        }
        break;
    }
    case 9: // a line: one to three triangles whose corners all lie on one line
    {
        const int faces = uniformInt(rng, 1, 3);
        for (int f = 0; f < faces; ++f)
        {
            const double a = uniform(rng, -0.5, 0.5), b = uniform(rng, -0.5, 0.5), m = uniform(rng, -0.5, 0.5);
            mesh.face({pointAt(a, 0.0), pointAt(b, 0.0), pointAt(m, 0.0)});
        }
        break;
    }
    default: // an upright rectangle, as the cut-square pieces are
    {
        const double w = uniform(rng, 0.1, 0.5), h = uniform(rng, 0.1, 0.5);
        mesh.face({mesh.point(cx - size * w, cy - size * h), mesh.point(cx + size * w, cy - size * h),
                   mesh.point(cx + size * w, cy + size * h), mesh.point(cx - size * w, cy + size * h)});
        break;
    }
    }
}

struct CaseT
{
    FuzzMeshT mesh;
    NelOperationInputT input;
    int cancelAfterMs = -1; // -1: never
    std::string describe;
};

// Moves some maps away from the origin, their lower-left corner to (0.5, 0.5) or (100, 100), where
// their own floats are coarser and a placement must take each island's frame off before it scales
// it. From a generator of its own, so that every other draw of the seed stays as it was. Maps
// packed to the islands that stay stay where they are. Returns the move.
double moveAwayFromOrigin(CaseT& c, unsigned seed)
{
    RngT rng(seed ^ 0x9e3779b9u);
    if (c.input.m_PackToOthers || c.mesh.verts.empty() || !chance(rng, 0.3))
    {
        return 0.0;
    }
    const double to = chance(rng, 0.6) ? 0.5 : 100.0;
    double minU = 1e300, minV = 1e300;
    for (const UvVertT& v : c.mesh.verts)
    {
        minU = std::min(minU, static_cast<double>(v.m_UvCoords[0]));
        minV = std::min(minV, static_cast<double>(v.m_UvCoords[1]));
    }
    for (UvVertT& v : c.mesh.verts)
    {
        v.m_UvCoords = {{static_cast<float>(v.m_UvCoords[0] - minU + to),
                         static_cast<float>(v.m_UvCoords[1] - minV + to)}};
    }
    return to;
}

// `keep`, when not empty, lists the generated islands (in the order they were drawn) that stay in
// the set: the rest of the seed's draws are unchanged, so a failing seed shrinks to a few islands.
CaseT makeCase(unsigned seed, int threadsWanted, const std::vector<int>& keep)
{
    RngT rng(seed);
    CaseT c;
    NelOperationInputT& in = c.input;
    in.m_Opcode = OP_PACK;
    in.m_pDeviceId = "cpu";
    in.m_ThreadCount = chance(rng, 0.5) ? 1 : 8;
    if (threadsWanted > 0)
    {
        in.m_ThreadCount = threadsWanted;
    }
    in.m_Precision = static_cast<int>(std::lround(logUniform(rng, 10.0, 2000.0)));
    in.m_Margin = chance(rng, 0.2) ? 0.0f : static_cast<float>(logUniform(rng, 1e-4, 0.05));
    static const int kSteps[] = {-1, 0, 1, 2, 3, 4, 5, 7, 15, 30, 45, 90, 90, 90, 180, 360};
    in.m_RotationStep = kSteps[uniformInt(rng, 0, static_cast<int>(std::size(kSteps)) - 1)];
    in.m_UseFaceRotationStep = chance(rng, 0.1);
    in.m_PreRotationDisable = chance(rng, 0.3);
    if (chance(rng, 0.15))
    {
        in.m_PixelMargin = static_cast<float>(uniform(rng, 0.5, 8.0));
        in.m_PixelMarginTextureSize = 1 << uniformInt(rng, 6, 12);
        in.m_PixelMarginMethod = uniformInt(rng, 0, 1);
        in.m_PixelPadding = chance(rng, 0.3) ? static_cast<float>(uniform(rng, 0.0, 4.0)) : 0.0f;
    }
    in.m_FixedScale = chance(rng, 0.15);
    in.m_FixedScaleStrategy = uniformInt(rng, 0, 2);
    in.m_PackingMode = uniformInt(rng, 0, 3);
    in.m_GroupingMethod = in.m_PackingMode >= 2 ? (chance(rng, 0.85) ? 1 : 2) : (chance(rng, 0.1) ? 1 : 0);
    in.m_GroupingCompactness = static_cast<float>(uniform(rng, 0.0, 1.0));
    in.m_SimilarityThreshold = static_cast<float>(uniform(rng, 0.0, 2.0));
    in.m_TileCount = uniformInt(rng, 0, 4);
    in.m_TilesInRow = uniformInt(rng, 1, 3);
    in.m_PackToOthers = chance(rng, 0.2);
    in.m_SplitSelectedFaces = in.m_PackToOthers && chance(rng, 0.2);
    in.m_LockOverlappingMode = chance(rng, 0.1) ? uniformInt(rng, 1, 2) : 0;
    in.m_LockDistance = chance(rng, 0.5) ? static_cast<float>(logUniform(rng, 1e-4, 0.1)) : 0.0f;
    in.m_UseFaceLockGroup = chance(rng, 0.05);
    in.m_NormalizeIslands = chance(rng, 0.05);
    in.m_PreValidate = chance(rng, 0.05);
    in.m_TopoAnalysisLevel = chance(rng, 0.8) ? 3 : uniformInt(rng, 0, 2);
    if (chance(rng, 0.15))
    {
        in.m_UseTargetBox = true;
        const double x = uniform(rng, -2.0, 2.0), y = uniform(rng, -2.0, 2.0);
        const double w = logUniform(rng, 0.05, 3.0), h = logUniform(rng, 0.05, 3.0);
        in.m_TargetBox = chance(rng, 0.5) ? FixedArrayT<float, 4>{{float(x), float(y), float(x + w), float(y + h)}}
                                          : FixedArrayT<float, 4>{{float(x + w), float(y + h), float(x), float(y)}};
    }
    if (chance(rng, 0.08) && in.m_PixelMargin == 0.0f)
    {
        in.m_AspectRatio = static_cast<float>(uniform(rng, 0.5, 2.0));
    }
    if (chance(rng, 0.08))
    {
        in.m_HeuristicSearchTime = 1;
        in.m_HeuristicMaxWaitTime = uniformInt(rng, 0, 1);
        in.m_AdvancedHeuristic = chance(rng, 0.5);
    }
    if (chance(rng, 0.15))
    {
        c.cancelAfterMs = uniformInt(rng, 0, 400);
    }

    // The islands: how many, how large, where.
    const bool heavy = in.m_Precision > 800 || (in.m_RotationStep > 0 && in.m_RotationStep < 15);
    const int islands = uniformInt(rng, 1, heavy ? 12 : 40);
    // 0 all alike, 1 widely mixed, 2 about unit size, 3 a map of tiny extent (down to 1e-11).
    const int regime = chance(rng, 0.1) ? 3 : uniformInt(rng, 0, 2);
    const double base = regime == 3 ? logUniform(rng, 1e-11, 1e-3) : logUniform(rng, 1e-4, 1e2);
    const double spread = chance(rng, 0.2) ? logUniform(rng, 1.0, 1e3) : 3.0;
    const double far = chance(rng, 0.1) ? uniform(rng, -1e3, 1e3) : 0.0;
    for (int i = 0; i < islands; ++i)
    {
        const double size = regime == 0 || regime == 3 ? base * uniform(rng, 0.5, 1.5)
                          : regime == 1 ? logUniform(rng, 1e-4, 1e2)
                                        : logUniform(rng, 0.01, 1.0);
        IslandTagT tag;
        tag.selected = !in.m_PackToOthers || chance(rng, 0.7);
        tag.group = chance(rng, 0.9) ? uniformInt(rng, 0, 4) : uniformInt(rng, -2, 40);
        tag.rotationStep = kSteps[uniformInt(rng, 0, static_cast<int>(std::size(kSteps)) - 1)];
        tag.lockGroup = chance(rng, 0.5) ? 0 : uniformInt(rng, 1, 3);
        const double scatter = regime == 3 ? spread * base : regime == 0 ? spread : spread * std::max(1.0, size);
        const std::size_t firstFace = c.mesh.faces.size();
        const std::size_t firstVert = c.mesh.verts.size();
        addIsland(c.mesh, rng, size, far + uniform(rng, 0.0, scatter), far + uniform(rng, 0.0, scatter));
        c.mesh.tag(firstFace, firstVert, tag);
        if (!keep.empty() && std::find(keep.begin(), keep.end(), i) == keep.end())
        {
            c.mesh.faces.resize(firstFace);
            c.mesh.kinds.back() = '-';
        }
    }
    for (std::size_t f = 0; f < c.mesh.faces.size(); ++f)
    {
        c.mesh.faces[f].m_FaceId = static_cast<int>(f);
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "islands=%d kinds=%s size=%g/%d threads=%d precision=%d margin=%g rotation=%d face-rotation=%d "
                  "pre-rotation-off=%d pixel-margin=%g/%d/m%d/pad%g fixed=%d/%d mode=%d grouping=%d tiles=%d/%d "
                  "others=%d split=%d lock=%d/%g/%d normalize=%d prevalidate=%d topology=%d target=%d(%g,%g,%g,%g) "
                  "aspect=%g heuristic=%d/%d/%d cancel-ms=%d",
                  islands, c.mesh.kinds.c_str(), base, regime, in.m_ThreadCount, in.m_Precision,
                  double(in.m_Margin), in.m_RotationStep, in.m_UseFaceRotationStep, in.m_PreRotationDisable,
                  double(in.m_PixelMargin), in.m_PixelMarginTextureSize, in.m_PixelMarginMethod,
                  double(in.m_PixelPadding), in.m_FixedScale, in.m_FixedScaleStrategy, in.m_PackingMode,
                  in.m_GroupingMethod, in.m_TileCount, in.m_TilesInRow, in.m_PackToOthers, in.m_SplitSelectedFaces,
                  in.m_LockOverlappingMode, double(in.m_LockDistance), in.m_UseFaceLockGroup, in.m_NormalizeIslands,
                  in.m_PreValidate, in.m_TopoAnalysisLevel, in.m_UseTargetBox, double(in.m_TargetBox[0]),
                  double(in.m_TargetBox[1]), double(in.m_TargetBox[2]), double(in.m_TargetBox[3]),
                  double(in.m_AspectRatio), in.m_HeuristicSearchTime, in.m_HeuristicMaxWaitTime,
                  in.m_AdvancedHeuristic, c.cancelAfterMs);
    c.describe = text;
    c.describe += " moved-to=" + std::to_string(moveAwayFromOrigin(c, seed));
    return c;
}

// What the operation sent, gathered on its message thread.
struct OutcomeT
{
    std::mutex mutex;
    std::int64_t movable = -1;
    std::vector<std::vector<int>> islands;
    std::vector<NelIslandPackSolutionT> solution;
    int solutionMessages = 0;
    std::vector<int> flags;
    bool sawDone = false;
    std::string failureText;

    static void handle(void* data, NelMessageT* message)
    {
        auto* self = static_cast<OutcomeT*>(data);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            if (auto* m = dynamic_cast<NelIslandsMessageT*>(message))
            {
                self->movable = m->m_MovableIslandCount;
                self->islands.clear();
                for (const ArrayT<int>& faces : m->m_Islands)
                {
                    self->islands.emplace_back(faces.begin(), faces.end());
                }
            }
            else if (auto* m = dynamic_cast<NelPackSolutionMessageT*>(message))
            {
                self->solution.assign(m->m_IslandSolutions.begin(), m->m_IslandSolutions.end());
                ++self->solutionMessages;
            }
            else if (auto* m = dynamic_cast<NelIslandFlagsMessageT*>(message))
            {
                self->flags.assign(m->m_IslandFlags.begin(), m->m_IslandFlags.end());
            }
            else if (auto* m = dynamic_cast<NelProgressReportMessageT*>(message))
            {
                self->sawDone = self->sawDone || m->m_ProgressCode == DONE;
            }
        }
        NelMessageT::destroy(message);
    }
};

struct FindingT
{
    std::string rule;
    std::string detail;
};

// Whether the run keeps the islands inside the box at a fixed or searched scale, rather than
// dividing the packed layout into it afterwards: a fixed scale, packing to others, a tile grid of
// other than one tile, or a pixel margin kept by searching the scale.
bool limitsToBox(const NelOperationInputT& in)
{
    if (in.m_FixedScale)
    {
        return true;
    }
    const bool pixelMargin = in.m_PixelMargin / static_cast<float>(in.m_PixelMarginTextureSize) > 0.0f;
    return in.m_PackToOthers || (in.m_PackingMode == 1 && in.m_TileCount != 1) ||
           (pixelMargin && (in.m_PackingMode == 2 || in.m_PixelMarginMethod == 1));
}

// The tile of a group in packing mode 3: column and row are the integer remainder and quotient of
// the group id by the tiles in a row, so negative ids fall in tiles left of or below the box.
std::pair<long, long> groupTile(int group, int tilesInRow)
{
    return {static_cast<long>(group % tilesInRow), static_cast<long>(group / tilesInRow)};
}

// The extent (u times the aspect ratio, as the engine sees it) of each island the operation
// described.
std::vector<double> islandExtents(const CaseT& c, const OutcomeT& out)
{
    std::vector<double> extents;
    for (const std::vector<int>& island : out.islands)
    {
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (int f : island)
        {
            for (int v : c.mesh.faces[static_cast<std::size_t>(f)].m_VertIndices)
            {
                const auto& uv = c.mesh.verts[static_cast<std::size_t>(v)].m_UvCoords;
                const double x = static_cast<double>(uv[0] * c.input.m_AspectRatio), y = uv[1];
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        extents.push_back(std::max(maxX - minX, maxY - minY));
    }
    return extents;
}

// The largest extent of the islands the operation described; 0 before it described any.
double largestIslandExtent(const CaseT& c, const OutcomeT& out)
{
    double largest = 0.0;
    for (const double extent : islandExtents(c, out))
    {
        largest = std::max(largest, extent);
    }
    return largest;
}

// Whether the operation refused, as it may, an island so much smaller than the largest that float
// UVs cannot hold its shape once packed beside it.
bool refusedSpeckBesideALargeIsland(const CaseT& c, const OutcomeT& out)
{
    if (out.failureText.rfind("The UV islands are too small", 0) != 0)
    {
        return false;
    }
    double smallest = 1e300, largest = 0.0;
    for (const double extent : islandExtents(c, out))
    {
        if (extent > 0.0)
        {
            smallest = std::min(smallest, extent);
            largest = std::max(largest, extent);
        }
    }
    return smallest < 1e-3 * largest;
}

// A map whose islands are all this small may be refused: a margin in its own UV units, the scan
// step or the engine's tolerances can make every island a speck of the box that float UVs cannot
// keep the shape of.
constexpr double kTinyMapExtent = 1e-3;

// How far from a similarity an island comes back, as float UVs keep it: the leftover of the best
// similarity from its points to their placed points, as a share of its placed extent; and what its
// own float UVs could hold of it, as the same share.
struct ShapeKeptT
{
    double bent = 0.0;
    double inputRounding = 0.0;
    int island = -1;

    // Float UVs keep an island's shape to a thousandth of its size, or as well as its own UVs did.
    double excess() const { return bent / std::max(2e-3, 8.0 * inputRounding); }
};

ShapeKeptT islandShape(const CaseT& c, const NelIslandPackSolutionT& r, const std::vector<int>& faces)
{
    ShapeKeptT result;
    result.island = r.m_IslandIndex;
    std::vector<std::complex<double>> from, to;
    double area = 0.0;
    for (int f : faces)
    {
        const std::size_t first = from.size();
        for (int v : c.mesh.faces[static_cast<std::size_t>(f)].m_VertIndices)
        {
            const auto& uv = c.mesh.verts[static_cast<std::size_t>(v)].m_UvCoords;
            from.emplace_back(static_cast<double>(uv[0] * c.input.m_AspectRatio), uv[1]);
            const auto p = testing::receivedPoint(r, c.input.m_AspectRatio, uv[0], uv[1]);
            to.emplace_back(p[0], p[1]);
        }
        double twice = 0.0;
        for (std::size_t i = first + 1; i + 1 < from.size(); ++i)
        {
            twice += std::imag(std::conj(from[i] - from[first]) * (from[i + 1] - from[first]));
        }
        area += 0.5 * std::fabs(twice);
    }
    double extent = 0.0, reach = 0.0;
    std::complex<double> fromCentre;
    for (const std::complex<double>& p : from)
    {
        fromCentre += p / static_cast<double>(from.size());
    }
    for (const std::complex<double>& p : from)
    {
        extent = std::max(extent, std::abs(p - fromCentre));
        reach = std::max({reach, std::fabs(p.real()), std::fabs(p.imag())});
    }
    const double placedExtent = extent * static_cast<double>(r.m_Scale) / static_cast<double>(r.m_Divisor);
    if (!(extent > 0.0) || !(placedExtent > 0.0))
    {
        return result;
    }
    result.inputRounding = 0x1p-24 * reach / extent;
    // An island no wider than its own UVs' rounding (a point, a line) has no shape to keep.
    if (area > result.inputRounding * extent * extent)
    {
        result.bent = testing::similarityMisfit(from, to) / placedExtent;
    }
    return result;
}

// The placed island whose shape float UVs keep worst, measured against what it may lose.
ShapeKeptT worstIslandShape(const CaseT& c, const OutcomeT& out)
{
    ShapeKeptT worst;
    for (const NelIslandPackSolutionT& r : out.solution)
    {
        const ShapeKeptT shape = islandShape(c, r, out.islands.at(static_cast<std::size_t>(r.m_IslandIndex)));
        if (worst.island < 0 || shape.excess() > worst.excess())
        {
            worst = shape;
        }
    }
    return worst;
}

// Checks one finished operation; returns every broken rule.
std::vector<FindingT> check(const CaseT& c, int code, const OutcomeT& out)
{
    std::vector<FindingT> found;
    auto add = [&](const char* rule, std::string detail = {}) { found.push_back({rule, std::move(detail)}); };
    const NelOperationInputT& in = c.input;
    if (!out.sawDone)
    {
        add("no-done");
    }
    static const int kHonest[] = {SUCCESS, NO_SPACE, CANCELLED, INVALID_ISLANDS, NO_SELECTED_UVS, PRE_VALIDATION_FAILED,
                                  MAX_GROUP_COUNT_EXCEEDED, NO_VALID_STATIC_ISLAND, DEVICE_DOESNT_SUPPORT_GROUPS_TOGETHER};
    // Validation and face areas need the slow path, which topology level 0 refuses with an error.
    const bool refused = in.m_TopoAnalysisLevel == 0 && (in.m_PreValidate || in.m_NormalizeIslands);
    // A map too small for float UVs to hold once packed is refused, with no layout sent.
    const bool tooSmall =
        code == GENERAL_ERROR && out.solutionMessages == 0 && !out.islands.empty() &&
        (largestIslandExtent(c, out) < kTinyMapExtent || refusedSpeckBesideALargeIsland(c, out));
    const bool honest = refused ? code == GENERAL_ERROR
                                : tooSmall || std::find(std::begin(kHonest), std::end(kHonest), code) != std::end(kHonest);
    if (!honest)
    {
        add("error-code", std::to_string(code));
        return found;
    }
    if (code != SUCCESS && code != NO_SPACE)
    {
        return found;
    }
    // A searched scale that must fall below its floor ends the run with no layout to send.
    const bool scaleFloorReached = code == NO_SPACE && limitsToBox(in) && !in.m_FixedScale;
    if (out.solutionMessages == 0)
    {
        if (!scaleFloorReached)
        {
            add("no-solution");
        }
        return found;
    }
    const std::size_t movable = static_cast<std::size_t>(std::max<std::int64_t>(out.movable, 0));
    std::vector<int> seen(movable, 0);
    for (const NelIslandPackSolutionT& s : out.solution)
    {
        const float values[] = {s.m_Scale, s.m_Angle, s.m_Pivot[0], s.m_Pivot[1], s.m_Offset[0],
                                s.m_Offset[1], s.m_Divisor, s.m_PostOffset[0], s.m_PostOffset[1]};
        if (std::any_of(std::begin(values), std::end(values), [](float v) { return !std::isfinite(v); }) ||
            !(s.m_Divisor > 0.0f) || !(s.m_Scale > 0.0f))
        {
            add("non-finite", std::to_string(s.m_IslandIndex));
            return found;
        }
        if (s.m_IslandIndex < 0 || static_cast<std::size_t>(s.m_IslandIndex) >= movable)
        {
            add("static-or-unknown-island-placed", std::to_string(s.m_IslandIndex));
            return found;
        }
        ++seen[static_cast<std::size_t>(s.m_IslandIndex)];
    }
    const auto twice = std::count_if(seen.begin(), seen.end(), [](int n) { return n > 1; });
    const auto missing = std::count(seen.begin(), seen.end(), 0);
    if (twice > 0)
    {
        add("placed-twice", std::to_string(twice));
    }
    if (code == SUCCESS && missing > 0)
    {
        add("success-but-missing", std::to_string(missing) + " of " + std::to_string(movable));
    }
    // A pixel margin that no layout keeps ends with NO_SPACE over every island placed; the gaps
    // then need not reach it.
    const bool pixelMarginUnkept = code == NO_SPACE && missing == 0 && in.m_PixelMargin > 0.0f;
    if (code == NO_SPACE && missing == 0 && !pixelMarginUnkept)
    {
        add("no-space-but-all-placed");
    }
    if (out.solution.empty())
    {
        return found;
    }
    // Every island keeps its shape as float UVs hold it, as far as its own UVs held it.
    const ShapeKeptT shape = worstIslandShape(c, out);
    if (shape.excess() > 1.0)
    {
        char text[120];
        std::snprintf(text, sizeof text, "island %d bent by %g of its size", shape.island, shape.bent);
        add("shape-lost", text);
    }

    // Locked islands share one transform and count as one.
    const std::vector<NelIslandPackSolutionT>& records = out.solution;
    std::vector<int> owner(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        owner[i] = records[i].m_IslandIndex;
        if (in.m_LockOverlappingMode != 0 || in.m_UseFaceLockGroup)
        {
            for (std::size_t j = 0; j < i; ++j)
            {
                if (testing::sameTransform(records[i], records[j]))
                {
                    owner[i] = owner[j];
                    break;
                }
            }
        }
    }
    const double aspect = static_cast<double>(in.m_AspectRatio);
    // Placement records place points of the engine's frame, whose u is the caller's times the
    // aspect ratio as a float: at a scale in the thousands the product's rounding is a margin.
    auto frameU = [&](float u) { return static_cast<double>(u * in.m_AspectRatio); };
    auto placedFaces = [&](std::size_t i, auto visit) {
        for (int f : out.islands.at(static_cast<std::size_t>(records[i].m_IslandIndex)))
        {
            std::vector<std::array<double, 2>> corners;
            for (int v : c.mesh.faces[static_cast<std::size_t>(f)].m_VertIndices)
            {
                const auto& uv = c.mesh.verts[static_cast<std::size_t>(v)].m_UvCoords;
                corners.push_back(testing::placePoint(records[i], frameU(uv[0]), uv[1]));
            }
            visit(corners);
        }
    };

    // Every placed island lies in the packing box or one of its tiles; each tile is a layout of its own.
    double x1 = 0.0, y1 = 0.0, x2 = 1.0, y2 = 1.0;
    if (in.m_UseTargetBox)
    {
        x1 = std::min(in.m_TargetBox[0], in.m_TargetBox[2]);
        x2 = std::max(in.m_TargetBox[0], in.m_TargetBox[2]);
        y1 = std::min(in.m_TargetBox[1], in.m_TargetBox[3]);
        y2 = std::max(in.m_TargetBox[1], in.m_TargetBox[3]);
    }
    const double w = x2 - x1, h = y2 - y1;
    const bool tiled = in.m_PackingMode == 1 || in.m_PackingMode == 3;
    // Groups to tiles by the faces' group ids: each island in the tile of its group, or with
    // locking (a locked island takes the group of one of its members) in the tile of some group.
    const bool tileByGroup = in.m_PackingMode == 3 && in.m_GroupingMethod == 1;
    const bool locked = in.m_LockOverlappingMode != 0 || in.m_UseFaceLockGroup;
    auto islandGroup = [&](int island) {
        return c.mesh.faces[static_cast<std::size_t>(out.islands.at(static_cast<std::size_t>(island)).front())].m_GroupId;
    };
    std::set<std::pair<long, long>> groupTiles;
    if (tileByGroup)
    {
        for (std::size_t island = 0; island < movable; ++island)
        {
            groupTiles.insert(groupTile(islandGroup(static_cast<int>(island)), in.m_TilesInRow));
        }
    }
    std::map<std::pair<long, long>, std::vector<std::size_t>> tiles;
    std::map<int, double> slack;  // by owner
    double worst = 0.0;
    double worstBeyond = 0.0;
    int worstIsland = -1;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        placedFaces(i, [&](const std::vector<std::array<double, 2>>& corners) {
            for (const auto& p : corners)
            {
                minX = std::min(minX, p[0]);
                maxX = std::max(maxX, p[0]);
                minY = std::min(minY, p[1]);
                maxY = std::max(maxY, p[1]);
            }
        });
        double col = 0.0, row = 0.0;
        if (tiled)
        {
            auto inGrid = [&](double c, double r) {
                const std::pair<long, long> tile{static_cast<long>(c), static_cast<long>(r)};
                return tileByGroup ? (locked ? groupTiles.count(tile) > 0
                                             : tile == groupTile(islandGroup(records[i].m_IslandIndex), in.m_TilesInRow))
                                   : c >= 0.0 && r >= 0.0 && c < in.m_TilesInRow &&
                                         (in.m_PackingMode != 1 || in.m_TileCount <= 0 ||
                                          r * in.m_TilesInRow + c < in.m_TileCount);
            };
            // The tile of the island's centre; a flat island along a tile's edge has its centre on
            // that edge, where the float record may put it a rounding step over: it counts in the
            // tile on either side that the grid allows, by the tolerance of the outside-box rule.
            const double cx = ((minX + maxX) * 0.5 - x1) / w, cy = ((minY + maxY) * 0.5 - y1) / h;
            const double near = 1e-4 * std::max(w, h);
            col = std::floor(cx);
            row = std::floor(cy);
            for (const double c : {std::floor(cx - near / w), std::floor(cx + near / w)})
            {
                for (const double r : {std::floor(cy - near / h), std::floor(cy + near / h)})
                {
                    if (!inGrid(col, row) && inGrid(c, r))
                    {
                        col = c;
                        row = r;
                    }
                }
            }
            if (!inGrid(col, row))
            {
                add("outside-tiles", std::to_string(records[i].m_IslandIndex));
                return found;
            }
        }
        tiles[{static_cast<long>(col), static_cast<long>(row)}].push_back(i);
        const double bx1 = x1 + col * w, by1 = y1 + row * h;
        const double islandSlack =
            testing::transportSlack(records[i], std::hypot(maxX - minX, maxY - minY));
        slack[owner[i]] = std::max(slack[owner[i]], islandSlack);
        const double beyond = std::max({bx1 - minX, by1 - minY, maxX - (bx1 + w), maxY - (by1 + h)});
        if (beyond - islandSlack > worst)
        {
            worst = beyond - islandSlack;
            worstBeyond = beyond;
            worstIsland = records[i].m_IslandIndex;
        }
    }
    if (aspect == 1.0 && worst > 1e-4 * std::max(w, h))
    {
        char text[120];
        std::snprintf(text, sizeof text, "island %d by %g", worstIsland, worstBeyond);
        add("outside-box", text);
    }

    // Normalising scales each island by its own factor on top of the scale the layout was packed
    // at, and the margin is not: it keeps that scale. The factors are the square roots of the mean
    // of the islands' UV to 3D area ratios over each one's own, so the smallest is at most 1 and
    // the smallest island scale is a bound of the layout's from below (islands of no area bring
    // factors of their areas' rounding).
    double smallestScale = std::numeric_limits<double>::infinity();
    for (const NelIslandPackSolutionT& r : records)
    {
        smallestScale = std::min(smallestScale, static_cast<double>(r.m_Scale));
    }
    for (const auto& [tile, members] : tiles)
    {
        testing::PackedLayoutT layout;
        for (std::size_t i : members)
        {
            placedFaces(i, [&](const std::vector<std::array<double, 2>>& corners) { layout.addFace(owner[i], corners); });
        }
        if (in.m_PackToOthers)
        {
            for (std::size_t island = movable; island < out.islands.size(); ++island)
            {
                for (int f : out.islands[island])
                {
                    std::vector<std::array<double, 2>> corners;
                    for (int v : c.mesh.faces[static_cast<std::size_t>(f)].m_VertIndices)
                    {
                        const auto& uv = c.mesh.verts[static_cast<std::size_t>(v)].m_UvCoords;
                        corners.push_back({frameU(uv[0]), uv[1]});
                    }
                    // Static islands may lie over each other as the caller left them: one id for
                    // all of them keeps their own pairs out of the checks.
                    layout.addFace(static_cast<int>(movable), corners);
                }
            }
        }
        // The margin in the layout's units. A pixel margin is absolute. A search that keeps the
        // islands inside the box (a fixed or searched scale) grows them by the margin after scaling,
        // so the margin holds in box units. Otherwise the layout is divided into the box afterwards
        // and the margin scales with the islands: margin x scale / divisor.
        const NelIslandPackSolutionT& first = records[members.front()];
        const double divisor = static_cast<double>(first.m_Divisor);
        const double scale = limitsToBox(in) ? 1.0 : in.m_NormalizeIslands ? smallestScale : static_cast<double>(first.m_Scale);
        const double required = in.m_PixelMargin > 0.0f
                                    ? static_cast<double>(in.m_PixelMargin / static_cast<float>(in.m_PixelMarginTextureSize))
                                    : static_cast<double>(in.m_Margin) * scale / divisor;
        // Static islands stay where they are: nothing of theirs is rounded.
        auto allowance = [&](int a, int b) {
            const auto slackOf = [&](int island) {
                const auto found = slack.find(island);
                return found == slack.end() ? 0.0 : found->second;
            };
            return slackOf(a) + slackOf(b);
        };
        const auto overlapping = layout.overlappingIslands(1e-10 * std::max(1.0, required), allowance);
        if (!overlapping.empty())
        {
            add("overlap", std::to_string(overlapping.size()) + " pairs, first " +
                               std::to_string(overlapping.begin()->first) + "/" +
                               std::to_string(overlapping.begin()->second));
        }
        else if (required > 0.0 && !pixelMarginUnkept)
        {
            const testing::LayoutGapT gap = layout.smallestGap(2.0 * required, allowance);
            if (gap.distance + gap.allowance < required * (1.0 - 1e-3))
            {
                char text[200];
                std::snprintf(text, sizeof text, "%g of %g (%.4f) islands %d/%d scale %g divisor %g", gap.distance,
                              required, gap.distance / required, gap.islandA, gap.islandB,
                              static_cast<double>(first.m_Scale), divisor);
                add(gap.islandA >= static_cast<int>(movable) || gap.islandB >= static_cast<int>(movable) ? "static-gap"
                                                                                                          : "gap",
                    text);
            }
        }
    }
    return found;
}

// The set as OBJ texture coordinates with one face line per face, and each island's placement.
void dump(const CaseT& c, const OutcomeT& out, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
    {
        return;
    }
    for (const UvVertT& v : c.mesh.verts)
    {
        std::fprintf(file, "vt %.9g %.9g\n", double(v.m_UvCoords[0]), double(v.m_UvCoords[1]));
    }
    for (std::size_t island = 0; island < out.islands.size(); ++island)
    {
        std::fprintf(file, "g island%zu%s\n", island, static_cast<std::int64_t>(island) < out.movable ? "" : "-static");
        for (int f : out.islands[island])
        {
            std::fprintf(file, "f");
            for (int v : c.mesh.faces[static_cast<std::size_t>(f)].m_VertIndices)
            {
                std::fprintf(file, " %d/%d", v + 1, v + 1);
            }
            std::fprintf(file, "\n");
        }
    }
    for (const NelIslandPackSolutionT& s : out.solution)
    {
        std::fprintf(file, "# placed %d scale %.9g angle %.9g pivot %.9g %.9g offset %.9g %.9g divisor %.9g post %.9g %.9g\n",
                     s.m_IslandIndex, double(s.m_Scale), double(s.m_Angle), double(s.m_Pivot[0]), double(s.m_Pivot[1]),
                     double(s.m_Offset[0]), double(s.m_Offset[1]), double(s.m_Divisor), double(s.m_PostOffset[0]),
                     double(s.m_PostOffset[1]));
    }
    std::fclose(file);
}

std::string gDumpPath;

// --set KEY=VALUE overrides one drawn option after the draws, to find which option a fault needs.
std::vector<std::pair<std::string, double>> gOverrides;

void applyOverrides(NelOperationInputT& in)
{
    for (const auto& [key, value] : gOverrides)
    {
        const int n = static_cast<int>(value);
        if (key == "precision") in.m_Precision = n;
        else if (key == "margin") in.m_Margin = static_cast<float>(value);
        else if (key == "rotation") in.m_RotationStep = n;
        else if (key == "mode") in.m_PackingMode = n;
        else if (key == "fixed") in.m_FixedScale = n != 0;
        else if (key == "others") in.m_PackToOthers = n != 0;
        else if (key == "pixel-margin") in.m_PixelMargin = static_cast<float>(value);
        else if (key == "pre-rotation-off") in.m_PreRotationDisable = n != 0;
        else if (key == "topology") in.m_TopoAnalysisLevel = n;
        else if (key == "heuristic") in.m_HeuristicSearchTime = n;
        else if (key == "target") in.m_UseTargetBox = n != 0;
        else if (key == "lock") in.m_LockOverlappingMode = n;
        else std::fprintf(stderr, "unknown option %s\n", key.c_str());
    }
}

struct RunT
{
    int code = GENERAL_ERROR;
    double seconds = 0.0;
    bool hung = false;
    std::vector<FindingT> findings;
    std::size_t placed = 0;
    std::vector<NelIslandPackSolutionT> solution;
};

// A seed that has not ended after timeLimit is cancelled and counts as a hang; one that does not
// end within as long again after the cancel ignores it, and ends the whole run: nothing else would.
// The reported run writes its set to --dump; the repeats of checkRepeatable leave that file alone.
RunT runCase(unsigned seed, CaseT& c, double timeLimit, bool dumpIt = true)
{
    OutcomeT out;
    c.input.m_pMessageHandler = OutcomeT::handle;
    c.input.m_pMessageHandlerData = &out;
    c.input.m_UvData = c.mesh.data();
    RunT run;
    NelOperationT operation(c.input);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool hung = false;
    std::thread watcher([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (c.cancelAfterMs >= 0 &&
            !finished.wait_for(lock, std::chrono::milliseconds(c.cancelAfterMs), [&] { return done; }))
        {
            operation.cancel();
        }
        if (!finished.wait_for(lock, std::chrono::duration<double>(timeLimit), [&] { return done; }))
        {
            hung = true;
            operation.cancel();
            if (!finished.wait_for(lock, std::chrono::duration<double>(timeLimit), [&] { return done; }))
            {
                std::printf("FAIL seed=%u rule=hang-past-cancel not ended %g s after the cancel | %s\n", seed,
                            timeLimit, c.describe.c_str());
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
    });
    const auto start = ClockT::now();
    run.code = operation.entry();
    run.seconds = std::chrono::duration<double>(ClockT::now() - start).count();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    watcher.join();
    run.hung = hung;
    std::lock_guard<std::mutex> lock(out.mutex);
    run.placed = out.solution.size();
    run.solution = out.solution;
    out.failureText = operation.failureText();
    run.findings = check(c, run.code, out);
    if (dumpIt && !gDumpPath.empty())
    {
        dump(c, out, gDumpPath);
    }
    if (hung)
    {
        run.findings.push_back({"hang", std::to_string(run.seconds) + " s"});
    }
    return run;
}


// Every so many seeds are packed twice more on one thread, each time with the engine's draws seeded
// alike: a pack that ended within its time limits must send the same layout both times. A search
// whose limit is its end (the heuristic search) and a seed cancelled on a timer are left out, as is
// a pair in which either pack used up the pixel-margin adjustment's time.
constexpr unsigned kRepeatEvery = 10;

bool samePlacements(const std::vector<NelIslandPackSolutionT>& a, const std::vector<NelIslandPackSolutionT>& b)
{
    auto same = [](const NelIslandPackSolutionT& x, const NelIslandPackSolutionT& y) {
        return x.m_IslandIndex == y.m_IslandIndex && x.m_Scale == y.m_Scale && x.m_Angle == y.m_Angle &&
               x.m_Pivot[0] == y.m_Pivot[0] && x.m_Pivot[1] == y.m_Pivot[1] && x.m_Offset[0] == y.m_Offset[0] &&
               x.m_Offset[1] == y.m_Offset[1] && x.m_Divisor == y.m_Divisor &&
               x.m_PostOffset[0] == y.m_PostOffset[0] && x.m_PostOffset[1] == y.m_PostOffset[1];
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

std::vector<FindingT> checkRepeatable(unsigned seed, const std::vector<int>& keep, double timeLimit)
{
    if (seed % kRepeatEvery != 0)
    {
        return {};
    }
    CaseT first = makeCase(seed, 1, keep);
    applyOverrides(first.input);
    const NelOperationInputT& in = first.input;
    if (in.m_HeuristicSearchTime >= 0 || first.cancelAfterMs >= 0)
    {
        return {};
    }
    const double budget = in.m_PixelMargin > 0.0f ? in.m_PixelMarginAdjustTime : timeLimit;
    CaseT second = makeCase(seed, 1, keep);
    applyOverrides(second.input);
    seedEngineRandomness(seed);
    const RunT a = runCase(seed, first, timeLimit, false);
    seedEngineRandomness(seed);
    const RunT b = runCase(seed, second, timeLimit, false);
    if (a.hung || b.hung || a.seconds >= budget || b.seconds >= budget)
    {
        return {};
    }
    if (a.code != b.code || !samePlacements(a.solution, b.solution))
    {
        return {{"repeat", "one thread, seeded alike: codes " + std::to_string(a.code) + " / " +
                               std::to_string(b.code) + ", " + std::to_string(a.solution.size()) + " / " +
                               std::to_string(b.solution.size()) + " placements, not the same layout"}};
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    unsigned first = 1;
    unsigned count = 100;
    int threads = 0;
    double timeLimit = 60.0;
    bool verbose = false;
    std::vector<int> keep;
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        if (flag == "--verbose")
            verbose = true;
        else if (!hasValue)
        {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return 2;
        }
        else if (flag == "--first")
            first = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (flag == "--count")
            count = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (flag == "--threads")
            threads = std::atoi(argv[++i]);
        else if (flag == "--keep")
        {
            for (const char* p = argv[++i]; *p;)
            {
                char* end = nullptr;
                keep.push_back(static_cast<int>(std::strtol(p, &end, 10)));
                p = *end == ',' ? end + 1 : end;
            }
        }
        else if (flag == "--set")
        {
            const std::string pair = argv[++i];
            const std::size_t eq = pair.find('=');
            gOverrides.emplace_back(pair.substr(0, eq), std::atof(pair.c_str() + eq + 1));
        }
        else if (flag == "--dump")
            gDumpPath = argv[++i];
        else if (flag == "--time-limit")
            timeLimit = std::atof(argv[++i]);
        else
        {
            std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
            return 2;
        }
    }
    std::map<int, int> codes;
    std::map<std::string, int> rules;
    int failing = 0;
    for (unsigned seed = first; seed < first + count; ++seed)
    {
        CaseT c = makeCase(seed, threads, keep);
        applyOverrides(c.input);
        // The engine's own draws (searched scales, margins, shuffles) from the seed too: with one
        // thread a seed packs alike every time.
        seedEngineRandomness(seed);
        RunT run = runCase(seed, c, timeLimit);
        for (FindingT& f : checkRepeatable(seed, keep, timeLimit))
        {
            run.findings.push_back(std::move(f));
        }
        ++codes[run.code];
        if (!run.findings.empty())
        {
            ++failing;
        }
        for (const FindingT& f : run.findings)
        {
            ++rules[f.rule];
            std::printf("FAIL seed=%u rule=%s %s | code=%d placed=%zu time=%.3f | %s\n", seed, f.rule.c_str(),
                        f.detail.c_str(), run.code, run.placed, run.seconds, c.describe.c_str());
        }
        if (verbose && run.findings.empty())
        {
            std::printf("ok seed=%u code=%d placed=%zu time=%.3f | %s\n", seed, run.code, run.placed, run.seconds,
                        c.describe.c_str());
        }
        std::fflush(stdout);
    }
    std::printf("seeds %u..%u: %d failing;", first, first + count - 1, failing);
    for (const auto& [code, n] : codes)
    {
        std::printf(" code %d x%d;", code, n);
    }
    for (const auto& [rule, n] : rules)
    {
        std::printf(" %s x%d;", rule.c_str(), n);
    }
    std::printf("\n");
    return failing == 0 ? 0 : 1;
}
