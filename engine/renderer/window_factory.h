// Makes the preview windows of an operation. The operation bodies ask the context's factory for
// their windows, so that tests can put windows over a fake backend in place of a real display.
#pragma once

#include "../geometry/box.h"
#include "renderer.h"

#include <memory>

namespace nelcore
{

class NelParams;
class TopologyAnalysisT;

class WindowFactoryT
{
public:
    virtual ~WindowFactoryT() = default;

    // A new window for the view name (a string that outlives the window) over the operation's
    // parameters and topology, showing at least `box`; owned by the caller. Throws what the
    // RendererT constructor throws. This factory draws with GLFW and OpenGL.
    virtual std::unique_ptr<RendererT> makeRenderer(const char* viewName, const NelParams& params,
                                                    const TopologyAnalysisT& topology, const BoxT& box) const;
};

} // namespace nelcore
