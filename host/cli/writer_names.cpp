#include "writer_names.h"

namespace nelhost
{

const std::string writerMark = ".nelhost-";
const std::string keptMark = ".old";

std::optional<WriterNameT> writerOf(const std::string& name, const std::string& target)
{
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
    const std::size_t dash = numbers.find('-');
    const auto allDigits = [](const std::string& text) {
        return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !allDigits(numbers.substr(0, dash)) || !allDigits(numbers.substr(dash + 1)))
    {
        return std::nullopt;
    }
    made.writer = static_cast<pid_t>(std::stol(numbers.substr(0, dash)));
    return made;
}

} // namespace nelhost
