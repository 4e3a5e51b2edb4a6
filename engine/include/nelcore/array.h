// The engine interface's own containers. Every record and message that crosses the interface
// is built from these, never from standard-library containers, so storage handed across the
// module boundary is always allocated and freed by the engine's own code.
#pragma once

#include <nelcore/export.h>

#include <cstddef>

namespace nelcore
{

// Growable array. Member functions are compiled into the engine for a fixed set of element
// types (see array.cpp): char, int, ArrayT<int>, IslandMetadataT, NelDeviceDescT and
// NelIslandPackSolutionT.
//
// Indices are not checked. An append to a full array grows the block to
// floor(max(capacity, 10) * 1.5) elements; reserve and resize allocate exactly what they are
// asked for.
template <typename T> class NELCORE_API ArrayT
{
public:
    ArrayT();
    // Allocates n elements; size = capacity = n. char and int elements are zeroed.
    explicit ArrayT(std::size_t n);
    // An empty source gives an empty array (nothing allocated); otherwise capacity = source size.
    ArrayT(const ArrayT& other);
    // Takes the source's block; the source is left empty and reusable.
    ArrayT(ArrayT&& other) noexcept;
    ~ArrayT();

    // Takes its argument by value and exchanges contents with it (copy-and-swap).
    ArrayT& operator=(ArrayT other) noexcept;

    T& operator[](std::size_t index);
    const T& operator[](std::size_t index) const;
    T& back();
    const T& back() const;

    T* begin();
    const T* begin() const;
    const T* cbegin() const;
    T* end();
    const T* end() const;
    const T* cend() const;
    T* data();
    const T* data() const;

    bool empty() const;
    std::size_t size() const;
    std::size_t capacity() const;

    // Appends a copy (or, for the rvalue form, the moved value). The value may be an element
    // of this very array: it is taken before the block is replaced.
    void pushBack(const T& value);
    void pushBack(T&& value);

    // Nothing when capacity >= n; otherwise moves the elements into a block of exactly n.
    // On allocation failure the array is unchanged.
    void reserve(std::size_t n);
    // Sets the element count; grows the block to exactly n when needed. No element is
    // constructed or destroyed.
    void resize(std::size_t n);

private:
    void checkCapacity();
    void swap(ArrayT& other) noexcept;

    T* m_pItems;
    std::size_t m_Size;
    std::size_t m_Capacity;
};

// A fixed number of elements held by value (2D vectors of the pack solution record).
template <typename T, std::size_t N> struct FixedArrayT
{
    T m_Values[N];

    T& operator[](std::size_t index) { return m_Values[index]; }
    const T& operator[](std::size_t index) const { return m_Values[index]; }
};

struct IslandMetadataT;
struct NelDeviceDescT;
struct NelIslandPackSolutionT;

extern template class ArrayT<char>;
extern template class ArrayT<int>;
extern template class ArrayT<ArrayT<int>>;
extern template class ArrayT<IslandMetadataT>;
extern template class ArrayT<NelDeviceDescT>;
extern template class ArrayT<NelIslandPackSolutionT>;

} // namespace nelcore
