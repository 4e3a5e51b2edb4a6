/*
 * Maps a writer's version to the data revision whose reader reads it, by exact match of all three
 * numbers against a fixed table. Several versions can share a revision. The local-data revision is
 * derived from the same lookup, so an unlisted version fails both.
 */
#include "data_version.h"

namespace nelmora
{

namespace
{

struct VersionRevisionT
{
    VersionT version;
    int revision;
};

// Only these exact triples are readable.
constexpr VersionRevisionT versionRevisions[] = {
    {{2, 0, 0}, 1},
    {{2, 1, 0}, 2},
    {{2, 1, 5}, 3},
    {{2, 2, 0}, 3},
    {{2, 2, 1}, 4},
    {{2, 2, 5}, 5},
    {{2, 3, 0}, 6},
    {{2, 3, 1}, 6},
    {{2, 3, 2}, 7},
    {{2, 3, 3}, 8},
    {{2, 4, 0}, 9},
    {{2, 4, 1}, 9},
    {{2, 5, 0}, 9},
    {{2, 5, 1}, 10},
    {{2, 5, 2}, 10},
    {{2, 5, 3}, 10},
};

} // namespace

VersionNotSupportedExceptionT::VersionNotSupportedExceptionT()
    : std::runtime_error("The scene was saved with a newer version of the Nelmora plugin - update the "
                         "plugin before modifing the scene!")
{
}

int dataRevisionForVersion(const VersionT& version)
{
    for (const VersionRevisionT& entry : versionRevisions)
    {
        if (entry.version.versionMajor == version.versionMajor &&
            entry.version.versionMinor == version.versionMinor &&
            entry.version.versionPatch == version.versionPatch)
        {
            return entry.revision;
        }
    }
    // Reached for any unlisted triple, such as 2.3.4 or 2.6.0.
    throw VersionNotSupportedExceptionT();
}

int localDataRevisionForVersion(const VersionT& version)
{
    // Local data changed its form with 2.2.0, which shares options revision 3 with 2.1.5.
    const int revision = dataRevisionForVersion(version);
    // Example: 2.1.5 maps to revision 3 with minor 1, giving 1; 2.2.0 maps to 3 with minor 2,
    // giving 2.
    return revision <= 2 || (revision == 3 && version.versionMinor == 1) ? 1 : 2;
}

} // namespace nelmora
