// Runs the engine's topology on the UVs of an OBJ file through the operation entry and prints one
// line: islands, islands refused with their reason, invalid faces, result code and time.
// Usage: obj_topology FILE.obj [--opcode N] [--level L]
#include "tests/engine/core/capturing_handler.h"
#include "obj_uv_mesh.h"

#include <nelcore/codes.h>
#include <nelcore/operation.h>
#include <nelcore/uv_data.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace nelcore;

int main(int argc, char** argv)
{
    // Exit code 2 means bad usage, 1 means an unreadable file, and 0 covers every run that gets as
    // far as printing, including one with no faces.
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FILE.obj [--opcode N] [--level L]\n", argv[0]);
        return 2;
    }
    int opcode = OP_VALIDATE_UVS;
    int level = 3;
    // Options are read in pairs and any name other than --opcode sets the level, so "--x 1" sets
    // level 1; a last option without a value is ignored, and atoi turns a non-numeric value into
    // 0.
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];
        (flag == "--opcode" ? opcode : level) = std::atoi(argv[i + 1]);
    }

    testing::UvMeshFixture mesh;
    std::size_t skipped = 0;
    std::string error;
    if (!tools::loadObjUvMesh(argv[1], mesh, skipped, error))
    {
        std::printf("%s: unreadable: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<UvFaceT>& faces = mesh.faces;
    // With no faces the tool prints a line and exits 0 without running the operation.
    if (faces.empty())
    {
        std::printf("%s: no UV faces\n", argv[1]);
        return 0;
    }

    CapturingHandler handler;
    NelOperationInputT input = handledRecord(opcode, handler);
    input.m_TopoAnalysisLevel = level;
    input.m_UvData = mesh.data();
    const auto start = std::chrono::steady_clock::now();
    // Starts at GENERAL_ERROR so that the printed code has a value even if entry never assigns
    // one.
    int result = GENERAL_ERROR;
    {
        // Scoped in its own block so the operation is destroyed before the clock is read, and its
        // teardown counts toward the reported time.
        NelOperationT operation(input);
        result = operation.entry();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // A value of -1 means no message of that kind arrived; when several arrive, the last one wins.
    long long islands = -1;
    std::string refused = "none";
    long long invalidFaces = -1;
    for (NelMessageT* message : handler.messages)
    {
        if (auto* m = dynamic_cast<NelIslandsMessageT*>(message))
            islands = static_cast<long long>(m->m_Islands.size());
        if (auto* m = dynamic_cast<NelInvalidIslandIndiciesMessageT*>(message))
        {
            refused = std::to_string(m->m_IslandIndices.size()) +
                      (m->m_InvalidityKind == INVALID_TOPOLOGY ? " (invalid topology:" : " (inconsistent parameter:");
            // Lists at most the first eight refused indices and closes with " ...)" when there are
            // more.
            for (std::size_t k = 0; k < m->m_IslandIndices.size() && k < 8; ++k)
                refused += " " + std::to_string(m->m_IslandIndices[k]);
            refused += m->m_IslandIndices.size() > 8 ? " ...)" : ")";
        }
        if (auto* m = dynamic_cast<NelInvalidFacesMessageT*>(message))
            invalidFaces = m->m_InvalidFaceCount;
    }
    std::printf("%s: faces %zu (skipped %zu) islands %lld refused %s invalid-faces %lld result %d time %.3fs\n", argv[1],
                faces.size(), skipped, islands, refused.c_str(), invalidFaces, result, seconds);
    return 0;
}
