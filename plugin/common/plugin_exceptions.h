// The plug-in's failures that callers tell apart by type. Each has a fixed text and is copyable.
// VersionNotSupportedExceptionT lives with the version map (data_version.h).
#pragma once

#include <hostsdk/save_load.h>

#include <exception>
#include <stdexcept>

namespace nelmora
{

// A scene write or read that the host did not answer with IO_OK. Text "IO error".
struct IOErrorT : std::runtime_error
{
    // result: the host's answer of the failing call, which Save and Load hand back to the host.
    explicit IOErrorT(IOResult result);
    IOResult result;
};

// Scene data that is not what its version writes: a chunk where another is required, a value
// outside its range, a count larger than its chunk, an index out of range. Text
// "Invalid data format".
struct InvalidDataFormatExceptionT : std::runtime_error
{
    InvalidDataFormatExceptionT();
};

// The user chose to halt an engine that stopped answering. Text "Hang detected".
struct HangDetectedExceptionT : std::exception
{
    const char* what() const noexcept override;
};

} // namespace nelmora
