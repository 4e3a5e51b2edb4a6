// Copies of standard containers into the interface's ArrayT, reserving the final count first.
#pragma once

#include <nelcore/array.h>
#include <nelcore/records.h>

#include <set>
#include <vector>

namespace nelcore
{

// Ascending, as the set orders them.
ArrayT<int> listToArray(const std::set<int>& values);
ArrayT<int> listToArray(const std::vector<int>& values);
ArrayT<IslandMetadataT> listToArray(const std::vector<IslandMetadataT>& values);

} // namespace nelcore
