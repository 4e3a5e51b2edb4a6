// The version written into scene data and option preset files, and the map from the version of
// stored data to the data revision whose reader reads it.
#pragma once

#include <stdexcept>

namespace nelmora
{

// A writer's version, major.minor.patch.
struct VersionT
{
    int versionMajor;
    int versionMinor;
    int versionPatch;
};

// The version this plug-in writes.
constexpr VersionT currentDataVersion{2, 5, 3};

// The data revision this plug-in writes.
constexpr int currentDataRevision = 10;

// Stored data comes from a version this plug-in cannot read.
struct VersionNotSupportedExceptionT : std::runtime_error
{
    VersionNotSupportedExceptionT();
};

// Gives the data revision (1..10) of data written by the given version. Throws
// VersionNotSupportedExceptionT for a version that never wrote data this plug-in reads (a
// version between two listed ones, or a newer one).
int dataRevisionForVersion(const VersionT& version);

// Gives the revision (1 or 2) of an object's local data written by the given version: 1 for
// 2.0.0, 2.1.0 and 2.1.5, 2 for the later versions of the map above. Throws
// VersionNotSupportedExceptionT for a version outside that map.
int localDataRevisionForVersion(const VersionT& version);

} // namespace nelmora
