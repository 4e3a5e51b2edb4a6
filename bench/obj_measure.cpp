// What the UV map of an OBJ file covers, measured from its faces alone (no engine step takes part):
// the density runs measure every layout nelhost writes with it, and the input files for their size.
//
//     obj_measure [--no-gap] FILE.obj ...
//
// One line per file: faces with UVs, islands (faces joined through shared texture coordinates),
// uv-area (the faces' own area, summed), coverage (area of the union of the faces inside the unit
// square), face-sum (the faces' area inside it, summed: above coverage where faces overlap),
// outside (face area outside it), smallest-gap (between two islands, looked for up to 20 pixels at
// 1024; 0 where islands touch or overlap) and union-failures (pairs Boost could not unite, counted
// twice: 0 in a sound figure). --no-gap leaves the gap out on large files.
#include "obj_uv_faces.h"

#include <cstdio>
#include <string>
#include <vector>

using nelcore::PointT;
using nelcore::RingT;

int main(int argc, char** argv)
{
    constexpr double kGapCap = 20.0 / 1024.0;
    bool gap = true;
    int status = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--no-gap")
        {
            gap = false;
            continue;
        }
        nelcore::bench::UvFacesT mesh;
        if (!nelcore::bench::readObjUvs(arg, mesh))
        {
            std::fprintf(stderr, "cannot read %s\n", arg.c_str());
            status = 1;
            continue;
        }
        const nelcore::bench::LayoutT layout = nelcore::bench::islandsOf(mesh);
        double uvArea = 0.0;
        for (const std::vector<RingT>& island : layout.islands)
        {
            for (const RingT& face : island)
            {
                uvArea += nelcore::bench::layout::ringArea(std::vector<PointT>(face.begin(), face.end() - 1));
            }
        }
        const nelcore::bench::LayoutMeasureT sums = nelcore::bench::measureLayout(layout, gap ? kGapCap : 0.0);
        const nelcore::bench::UnionCoverageT united = nelcore::bench::unionCoverage(layout);
        std::printf("%s faces=%zu islands=%zu uv-area=%.6g coverage=%.5f face-sum=%.5f outside=%.6f", arg.c_str(),
                    mesh.faces.size(), layout.islands.size(), uvArea, united.coverage, sums.coverage, sums.outside);
        if (gap)
        {
            std::printf(" smallest-gap=%.7g", sums.smallestGap);
        }
        std::printf(" union-failures=%zu\n", united.failures);
    }
    return status;
}
