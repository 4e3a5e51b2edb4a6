/*
 * Gives each plug-in exception its fixed text: two through runtime_error, the hang error through
 * what().
 */
#include "plugin_exceptions.h"

namespace nelmora
{

IOErrorT::IOErrorT(IOResult ioResult) : std::runtime_error("IO error"), result(ioResult) {}

InvalidDataFormatExceptionT::InvalidDataFormatExceptionT() : std::runtime_error("Invalid data format") {}

const char* HangDetectedExceptionT::what() const noexcept
{
    return "Hang detected";
}

} // namespace nelmora
