// An operation context for pack input tests, with an island set built directly from polygons.
#pragma once

#include "engine/islands/island_set.h"
#include "engine/operation/operation_context.h"
#include "tests/engine/core/capturing_handler.h"
#include "tests/engine/geometry/shapes.h"

#include <nelcore/codes.h>

#include <functional>
#include <memory>

namespace nelcore::test
{

// The L of arm length 2 * size and width size, its corner at (x, y).
inline PolygonT lShape(double x, double y, double size)
{
    PolygonT polygon;
    polygon.outer() = RingT{{x, y},
                            {x, y + 2 * size},
                            {x + size, y + 2 * size},
                            {x + size, y + size},
                            {x + 2 * size, y + size},
                            {x + 2 * size, y},
                            {x, y}};
    return polygon;
}

class PackFixture
{
public:
    // Makes the context for the options the function sets on a pack input record.
    explicit PackFixture(const std::function<void(NelOperationInputT&)>& configure = {}, int opcode = OP_PACK)
    {
        input.m_Opcode = opcode;
        input.m_pMessageHandler = &CapturingHandler::handle;
        input.m_pMessageHandlerData = &handler;
        input.m_Margin = 0.0f;
        if (configure)
        {
            configure(input);
        }
        context = std::make_unique<OperationContextT>(input);
        context->makeIslandSet();
    }

    // Appends an island with its index set to its position; movable ones must come first.
    IslandT& add(PolygonArrayT polygons, bool movable = true, int groupId = 0, int rotationStep = 0)
    {
        IslandSetT& islands = context->islandSet();
        IslandT& island = islands.islands().emplace_back();
        island.m_Polygons = std::move(polygons);
        island.m_Metadata.m_IslandIndex = static_cast<int>(islands.islands().size() - 1);
        island.m_Metadata.m_GroupId = groupId;
        island.m_Metadata.m_RotationStep = rotationStep;
        if (movable)
        {
            islands.setMovableCount(islands.movableCount() + 1);
        }
        return island;
    }

    // Builds the pack input; returns the invalid island ids.
    std::vector<int> initialize(bool buildOrder = true)
    {
        std::vector<int> invalid;
        context->packInput().initialize(context->islandSet(), invalid, buildOrder);
        return invalid;
    }

    PackInputT& packInput() { return context->packInput(); }

    // Stops the message thread so that every message sent so far is in the handler.
    void drain() { context->connection().stop(); }

    CapturingHandler handler;
    NelOperationInputT input;
    std::unique_ptr<OperationContextT> context;
};

} // namespace nelcore::test
