// A message handler for tests that keeps every message it receives and releases them at the end.
#pragma once

#include <nelcore/messages.h>
#include <nelcore/operation_input.h>

#include <cstddef>
#include <vector>

struct CapturingHandler
{
    std::vector<nelcore::NelMessageT*> messages;

    static void handle(void* data, nelcore::NelMessageT* message)
    {
        static_cast<CapturingHandler*>(data)->messages.push_back(message);
    }
    ~CapturingHandler()
    {
        for (nelcore::NelMessageT* message : messages)
        {
            nelcore::NelMessageT::destroy(message);
        }
    }
    template <typename T> T& at(std::size_t index) { return dynamic_cast<T&>(*messages.at(index)); }
    // The last message of the type; null when none came.
    template <typename T> const T* last() const
    {
        const T* found = nullptr;
        for (const nelcore::NelMessageT* message : messages)
        {
            if (const auto* typed = dynamic_cast<const T*>(message))
            {
                found = typed;
            }
        }
        return found;
    }

    // The message codes in arrival order.
    std::vector<int> codes() const
    {
        std::vector<int> result;
        for (const nelcore::NelMessageT* message : messages)
        {
            result.push_back(message->m_Code);
        }
        return result;
    }
};

// A record of the opcode whose messages go to the handler; the other fields keep their defaults.
inline nelcore::NelOperationInputT handledRecord(int opcode, CapturingHandler& handler)
{
    nelcore::NelOperationInputT input;
    input.m_Opcode = opcode;
    input.m_pMessageHandler = CapturingHandler::handle;
    input.m_pMessageHandlerData = &handler;
    return input;
}
