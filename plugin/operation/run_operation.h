// Running an operation over the modifier's objects: the host-side enumerators that find them and
// the warnings asked before a run.
#pragma once

#include "plugin/options/packer_options.h"

#include <hostsdk/modifier.h>
#include <hostsdk/node.h>

#include <cstddef>
#include <string>
#include <vector>

namespace nelmora
{

// Collects the nodes among the dependents of a modifier; the enumeration goes no further than a
// node.
class NelModEnumProcT : public DependentEnumProc
{
public:
    int proc(ReferenceMaker* maker) override;

    std::vector<INode*> nodes;
};

// Finds the ModContext of one modifier in a geometry pipeline.
class NelModPipelineEnumT : public GeomPipelineEnumProc
{
public:
    explicit NelModPipelineEnumT(Modifier* modifier) : m_pModifier(modifier) {}

    int proc(ReferenceTarget* object, DerivedObject* derObj, int index) override;

    bool found = false;
    ModContext* modContext = nullptr;

private:
    Modifier* m_pModifier;
};

// The question shown before a run of operation `opcode` over `targetCount` objects, or empty when
// nothing calls for one: the multi-object warnings of a Process Separately run over more than one
// object (Render Result on; heuristic search, timed or not) and the groups warning of a Pack in
// Groups Together mode without heuristic search, framed by "WARNINGS:" and "Do you want to
// continue?".
std::wstring preOperationWarningText(const PackerOptionsT& options, std::size_t targetCount, int opcode,
                                     bool heuristicEnabled);

// The text of the box shown after the user halted an engine that stopped answering.
extern const wchar_t* const hangHaltedText;

} // namespace nelmora
