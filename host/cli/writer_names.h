// The names the writer gives its own files beside a file it writes: the file's name (cut short
// where the whole would be longer than its folder allows), the writer's mark, "PID-N", and for the
// second name under which it keeps a file it replaces, the kept mark.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace nelhost
{

// What the writer puts between a file's name and the number of its process.
extern const std::string writerMark;
// What ends the second name of a file the writer replaces.
extern const std::string keptMark;

// Who made a name beside a file, and what for.
struct WriterNameT
{
    pid_t writer = 0;
    bool kept = false; // the second name of the file replaced, else the new file
};

// The process that made `name` beside `target`, if the writer made it.
std::optional<WriterNameT> writerOf(const std::string& name, const std::string& target);

} // namespace nelhost
