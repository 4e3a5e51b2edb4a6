/*
 * Throws InvalidIslandsErrorT from one out-of-line function that callers share.
 */
#include <nelcore/exceptions.h>

namespace nelcore
{

void throwInvalidIslands()
{
    throw InvalidIslandsErrorT();
}

} // namespace nelcore
