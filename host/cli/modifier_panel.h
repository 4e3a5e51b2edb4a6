// The modifier's rollups in the command panel, used as the artist uses them between commands:
// setting controls, looking at an option, reading the Statistics rollup. Each opens the panel and
// closes it again.
#pragma once

#include <string>
#include <utility>
#include <vector>

class Modifier;

namespace nelhost
{

// Sets each control (id, value; see hostsim::HostApp::setControl) in order, then evaluates the
// objects again, as the host does after a change in the panel. Throws std::runtime_error naming
// the first control that is missing, disabled or refuses its value, and why: the control that
// enables a disabled one, the rows or the range that one takes.
void setControls(Modifier& mod, const std::vector<std::pair<int, std::wstring>>& controls);

// True when the heuristic search, as the Heuristic Search rollup now sets it, runs until the
// artist applies its result: on (and offered by the packing mode), with neither a time limit nor
// a maximum wait time.
bool searchEndsOnlyOnEscape(Modifier& mod);

// The number of objects whose result in the Statistics rollup is not "Done" after an operation.
// An operation that did not run (the user declined it) leaves the rollup without objects: then
// every one of the `objectCount` objects of the scene counts.
int objectsNotDone(Modifier& mod, int objectCount);

} // namespace nelhost
