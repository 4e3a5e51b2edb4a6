/*
 * Makes and recognises the names a writing process leaves beside a target file or in a folder.
 * writerOf accepts a leading part of the target's name, then the writer's mark, then "PID-N", with
 * the kept mark optionally at the end, and yields the process number. recordName and isRecordName
 * make and check names of the form mark, "PID-N", ".job". Both recognisers rely on
 * writerOfNumbers, which wants one to nine digits on each side of a dash.
 */
#include "writer_names.h"

#include <string_view>

namespace nelhost
{

const std::string writerMark = ".nelhost-";
const std::string keptMark = ".old";

namespace
{

constexpr std::string_view recordEnd = ".job";

// The process of "PID-N", when `numbers` is one: a process number and a count of the names it made.
std::optional<pid_t> writerOfNumbers(const std::string& numbers)
{
    // "1234-5" gives 1234, while "1234", "-5" and "12-3-4" give nothing. The limit of nine digits
    // keeps std::stol from overflowing.
    const std::size_t dash = numbers.find('-');
    if (dash == std::string::npos || !allDigits(numbers.substr(0, dash), 9) ||
        !allDigits(numbers.substr(dash + 1), 9))
    {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stol(numbers.substr(0, dash)));
}

} // namespace

std::optional<WriterNameT> writerOf(const std::string& name, const std::string& target)
{
    // The last mark is taken, and the part before it must begin target. For target "scene.max", a
    // cut name "scene.nelhost-1234-5.old" passes and gives writer 1234 with kept set.
    const std::size_t mark = name.rfind(writerMark);
    if (mark == std::string::npos || mark == 0 || target.compare(0, mark, name, 0, mark) != 0)
    {
        return std::nullopt;
    }
    WriterNameT made;
    std::string numbers = name.substr(mark + writerMark.size());
    if (numbers.size() > keptMark.size() &&
        numbers.compare(numbers.size() - keptMark.size(), keptMark.size(), keptMark) == 0)
    {
        numbers.resize(numbers.size() - keptMark.size());
        made.kept = true;
    }
    const std::optional<pid_t> writer = writerOfNumbers(numbers);
    if (!writer)
    {
        return std::nullopt;
    }
    made.writer = *writer;
    return made;
}

std::string recordName(pid_t writer, unsigned number)
{
    return writerMark + std::to_string(writer) + "-" + std::to_string(number) + std::string(recordEnd);
}

bool isRecordName(const std::string& name)
{
    if (name.size() <= writerMark.size() + recordEnd.size() || name.compare(0, writerMark.size(), writerMark) != 0 ||
        name.compare(name.size() - recordEnd.size(), recordEnd.size(), recordEnd) != 0)
    {
        return false;
    }
    return writerOfNumbers(name.substr(writerMark.size(), name.size() - writerMark.size() - recordEnd.size()))
        .has_value();
}

bool allDigits(const std::string& text, std::size_t most)
{
    return !text.empty() && text.size() <= most && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace nelhost
