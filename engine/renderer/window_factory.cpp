/*
 * Builds each preview window over a new GLFW backend, so that the renderer it returns draws with
 * GLFW and OpenGL.
 */
#include "window_factory.h"

#include "renderer/glfw_backend.h"

namespace nelcore
{

std::unique_ptr<RendererT> WindowFactoryT::makeRenderer(const char* viewName, const NelParams& params,
                                                        const TopologyAnalysisT& topology,
                                                        const BoxT& box) const
{
    return std::make_unique<RendererT>(viewName, params, topology, box, std::make_unique<GlfwBackendT>());
}

} // namespace nelcore
