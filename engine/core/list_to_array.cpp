/*
 * Copies sets and vectors into ArrayT element by element in iteration order, after reserving the
 * full count so the array grows once. An empty source yields an empty array with no block.
 */
#include "list_to_array.h"

namespace nelcore
{

namespace
{

template <typename Container, typename T> ArrayT<T> copyInto(const Container& values)
{
    ArrayT<T> result;
    result.reserve(values.size());
    for (const auto& value : values)
    {
        result.pushBack(value);
    }
    return result;
}

} // namespace

ArrayT<int> listToArray(const std::set<int>& values)
{
    return copyInto<std::set<int>, int>(values);
}

ArrayT<int> listToArray(const std::vector<int>& values)
{
    return copyInto<std::vector<int>, int>(values);
}

ArrayT<IslandMetadataT> listToArray(const std::vector<IslandMetadataT>& values)
{
    return copyInto<std::vector<IslandMetadataT>, IslandMetadataT>(values);
}

} // namespace nelcore
