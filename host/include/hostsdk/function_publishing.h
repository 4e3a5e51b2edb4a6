// Published functions: commands of a plug-in object that the host's scripting layer calls by
// name, with text arguments, as the user would run them through the object's controls. The
// command-line host drives the modifier through them.
#pragma once

#include <hostsdk/reference.h>

#include <string>
#include <vector>

#pragma GCC visibility push(default)

// Interface number of Animatable::GetInterface that answers an FPInterface.
constexpr ULONG FP_INTERFACE_ID = 0x46500001;

// Results of FPInterface::Invoke.
constexpr int FPS_OK = 1;
constexpr int FPS_NO_SUCH_FUNCTION = -1;
constexpr int FPS_FAIL = 0; // arguments the function does not take
// The function ran but did not do its work: the user declined it at its question, or it found
// nothing to act on.
constexpr int FPS_NOT_DONE = 2;

class FPInterface
{
public:
    virtual ~FPInterface() = default;
    // The names of the functions, in the order the object lists them.
    virtual std::vector<std::wstring> FunctionNames() const = 0;
    // Calls function `name` with `args`; see the results above.
    virtual int Invoke(const std::wstring& name, const std::vector<std::wstring>& args) = 0;
};

#pragma GCC visibility pop
