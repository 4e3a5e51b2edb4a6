// Include this before any RapidJSON header. RapidJSON checks its preconditions with an assert
// that aborts (or, in a release build, is compiled out and leaves undefined behaviour); here a
// broken precondition throws instead. The plug-in type-checks every value before it reads it, so
// this is a backstop that turns a missed check into an error and never into a crash.
#pragma once

#include <stdexcept>

#if defined(RAPIDJSON_RAPIDJSON_H_) && !defined(NELMORA_RAPIDJSON_CONFIGURED)
#error "plugin/options/rapidjson_config.h must be included before any RapidJSON header"
#endif
#define NELMORA_RAPIDJSON_CONFIGURED 1

namespace nelmora
{

// A RapidJSON precondition was broken: a value was read as a type it does not hold.
struct JsonUsageErrorT : std::logic_error
{
    using std::logic_error::logic_error;
};

} // namespace nelmora

#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : throw ::nelmora::JsonUsageErrorT("JSON precondition: " #x))

#include <rapidjson/fwd.h>
