// A small UV scene for preview window tests: two square islands over the unit packing box, with
// the operation parameters and topology a window is built from.
#pragma once

#include "engine/geometry/box.h"
#include "engine/operation/operation_params.h"
#include "engine/topology/topology_analysis.h"
#include "engine/topology/topology_options.h"
#include "tests/engine/operation/uv_mesh_fixture.h"

#include <nelcore/codes.h>

#include <functional>
#include <memory>

namespace nelcore::testing
{

struct RendererScene
{
    UvMeshFixture mesh;
    NelOperationInputT input;
    std::unique_ptr<NelParams> params;
    std::unique_ptr<TopologyOptionsT> options;
    std::unique_ptr<TopologyAnalysisT> topology;

    // Island 0: the square (0, 0)-(0.2, 0.2); island 1: the square (0.5, 0.5)-(0.7, 0.7). Each is
    // one quad face.
    explicit RendererScene(const std::function<void(NelOperationInputT&)>& configure = {})
    {
        mesh.addGrid(1, 1, 0.0f, 0.0f, 0.2f);
        mesh.addGrid(1, 1, 0.5f, 0.5f, 0.2f);
        input.m_Opcode = OP_DISPLAY_UVS;
        if (configure)
        {
            configure(input);
        }
        input.m_UvData = mesh.data();
        params = createOperationParams(input);
        options = std::make_unique<TopologyOptionsT>(input);
        topology = std::make_unique<TopologyAnalysisT>(*params, input.m_UvData, *options);
    }
};

// Content far out in UV space, with the unit packing box: a view 1890 times wider than high, and
// one of 1e8 units each way.
struct FarOutContentT
{
    const char* name;
    BoxT content;
};
inline constexpr FarOutContentT farOutContents[] = {{"u 2000..2001", BoxT{2000.0, 0.0, 2001.0, 1.0}},
                                                    {"at (1e8, 1e8)", BoxT{1e8, 1e8, 1e8 + 1.0, 1e8 + 1.0}}};

} // namespace nelcore::testing
