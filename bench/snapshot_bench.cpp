// Times the plug-in's reading of a UV snapshot from an object (readUvSnapshot) on one polygon face
// whose corners all use one map vertex: the snapshot must give every corner a vertex of its own.
// Prints one line per case: corners, wall time of the read, and the snapshot's vertex count.
#include "plugin/modifier/uv_snapshot.h"

#include <hostsdk/object.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace nelmora;

int main(int argc, char** argv)
{
    // --corners N (repeatable); without arguments, the standard cases.
    std::vector<int> cases;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (!std::strcmp(argv[i], "--corners"))
        {
            cases.push_back(std::atoi(argv[i + 1]));
        }
    }
    if (cases.empty())
    {
        cases = {4000, 8000, 16000, 64000, 256000};
    }
    std::printf("case corners seconds vertices\n");
    for (int corners : cases)
    {
        PolyObject object;
        std::vector<int> face;
        for (int k = 0; k < corners; ++k)
        {
            const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(corners);
            object.mesh.verts.emplace_back(std::cos(angle), std::sin(angle), 0.0f);
            face.push_back(k);
        }
        object.mesh.addFace(face);
        MapChannel& channel = object.mesh.maps[1];
        channel.verts.emplace_back(0.5f, 0.5f, 0.0f);
        channel.faces.push_back(std::vector<int>(static_cast<std::size_t>(corners), 0));
        ObjectState os(&object);

        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<UvSnapshotT> snapshot = readUvSnapshot(os, 1);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("one-map-vertex %d %.4f %zu\n", corners, seconds, snapshot->vertices.size());
        std::fflush(stdout);
    }
    return 0;
}
