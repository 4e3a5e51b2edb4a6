/*
 * Checks how plugin versions map to stored data revisions. A table pins each accepted version to
 * its option-data revision, and a list of versions must each be refused with
 * VersionNotSupportedExceptionT and its message. A third test pins the local-data revision, which
 * takes one of two values depending on the version.
 */
#include "plugin/persistence/data_version.h"

#include <gtest/gtest.h>

using namespace nelmora;

TEST(DataVersion, EveryListedVersionHasItsRevision)
{
    struct CaseT
    {
        VersionT version;
        int revision;
    };
    // Revisions only grow along this list, and several versions share one: 2.1.5 and 2.2.0 both
    // give 3, and 2.4.0 through 2.5.0 all give 9.
    const CaseT cases[] = {
        {{2, 0, 0}, 1}, {{2, 1, 0}, 2}, {{2, 1, 5}, 3}, {{2, 2, 0}, 3},  {{2, 2, 1}, 4},  {{2, 2, 5}, 5},
        {{2, 3, 0}, 6}, {{2, 3, 1}, 6}, {{2, 3, 2}, 7}, {{2, 3, 3}, 8},  {{2, 4, 0}, 9},  {{2, 4, 1}, 9},
        {{2, 5, 0}, 9}, {{2, 5, 1}, 10}, {{2, 5, 2}, 10}, {{2, 5, 3}, 10},
    };
    for (const CaseT& c : cases)
    {
        EXPECT_EQ(dataRevisionForVersion(c.version), c.revision)
            << c.version.versionMajor << "." << c.version.versionMinor << "." << c.version.versionPatch;
    }
    // Ties the constants to the table, so the current version must map to the current revision.
    EXPECT_EQ(dataRevisionForVersion(currentDataVersion), currentDataRevision);
}

TEST(DataVersion, OtherVersionsAreNotSupported)
{
    // The refused versions include a gap between listed versions (2.1.1), one past the last
    // (2.5.4), other majors and a negative major.
    const VersionT refused[] = {{2, 1, 1}, {2, 5, 4}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 6, 0}, {-2, 5, 3}};
    for (const VersionT& version : refused)
    {
        try
        {
            dataRevisionForVersion(version);
            // Reached only when no exception is thrown; an exception of any other type escapes the
            // try and fails the test.
            ADD_FAILURE() << version.versionMajor << "." << version.versionMinor << "." << version.versionPatch;
        }
        catch (const VersionNotSupportedExceptionT& error)
        {
            // Every refusal carries this one message, including refusals of versions older than
            // any listed one.
            EXPECT_STREQ(error.what(), "The scene was saved with a newer version of the Nelmora plugin - update the "
                                       "plugin before modifing the scene!");
        }
    }
}

TEST(DataVersion, LocalDataChangedItsFormWithTwoTwoZero)
{
    const VersionT first[] = {{2, 0, 0}, {2, 1, 0}, {2, 1, 5}};
    const VersionT second[] = {{2, 2, 0}, {2, 2, 1}, {2, 2, 5}, {2, 3, 0}, {2, 3, 1}, {2, 3, 2}, {2, 3, 3}, {2, 4, 0},
                               {2, 4, 1}, {2, 5, 0}, {2, 5, 1}, {2, 5, 2}, {2, 5, 3}};
    for (const VersionT& version : first)
    {
        EXPECT_EQ(localDataRevisionForVersion(version), 1) << version.versionMinor << "." << version.versionPatch;
    }
    for (const VersionT& version : second)
    {
        EXPECT_EQ(localDataRevisionForVersion(version), 2) << version.versionMinor << "." << version.versionPatch;
    }
    // Versions missing from the table are refused by the local-data mapping too.
    EXPECT_THROW(localDataRevisionForVersion({2, 1, 1}), VersionNotSupportedExceptionT);
    EXPECT_THROW(localDataRevisionForVersion({2, 5, 4}), VersionNotSupportedExceptionT);
}
