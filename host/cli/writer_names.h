// The names the writer gives its own files beside a file it writes: the file's name (cut short
// where the whole would be longer than its folder allows), the writer's mark, "PID-N", and for the
// second name under which it keeps a file it replaces, the kept mark; and the name of the record it
// keeps of a write in a folder, the writer's mark, "PID-N" and ".job".
#pragma once

#include <sys/types.h>

#include <cstddef>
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

// The name of the record that the process `writer` keeps as its `number`th.
std::string recordName(pid_t writer, unsigned number);
// True when `name` is a record's name.
bool isRecordName(const std::string& name);

// True when `text` is a number of 1 to `most` decimal digits.
bool allDigits(const std::string& text, std::size_t most);

} // namespace nelhost
