// The modifier's published functions: the commands of its Operators rollup by name, for the
// host's scripting layer (the command-line host runs the modifier through them).
#pragma once

#include <hostsdk/function_publishing.h>

class NelModT;

namespace nelmora
{

// Functions and their arguments:
//   packUvs, alignSimilarUvs               no argument
//   displayUvs                             "0" original, "1" aligned, "2" packed
//   copyFromPrevious, resetToDefaults      no argument
//   discardUvs                             "1" aligned, "2" packed
//   openPreset                             the preset file's path
// copyFromPrevious, resetToDefaults and discardUvs answer FPS_NOT_DONE when they did not do their
// work (declined at their question, no previous modifier, no object with data).
class NelModCommandsT : public FPInterface
{
public:
    explicit NelModCommandsT(NelModT* modifier) : m_pModifier(modifier) {}

    std::vector<std::wstring> FunctionNames() const override;
    int Invoke(const std::wstring& name, const std::vector<std::wstring>& args) override;

private:
    NelModT* m_pModifier; // not owned; owns this
};

} // namespace nelmora
