// The files a run writes, written all or nothing: a run that cannot write one of them leaves every
// path as it was.
#pragma once

#include <string>
#include <vector>

namespace nelhost
{

struct OutputFileT
{
    std::string path;
    std::string text;
};

// Writes each text into a new temporary file beside its path and, once every one is complete,
// puts each in its path's place. Throws std::runtime_error ("cannot write PATH: why") when a
// folder stands at a path or a temporary file cannot be made or written; then every temporary
// file is removed and no path has changed. Should a rename fail after all of that succeeded (the
// folder changed under the run), the message also names the files already in place.
void writeAllOrNothing(const std::vector<OutputFileT>& files);

} // namespace nelhost
