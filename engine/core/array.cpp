/*
 * Implements a growable array that owns one heap block of m_Capacity value-initialised elements,
 * of which the first m_Size count as contents. reserve is the only place an existing block is
 * replaced: it builds a fresh block, transfers the live elements and frees the old block only
 * after every transfer has succeeded. pushBack asks checkCapacity for room when the array is full,
 * and resize calls reserve directly. Copies are deep, moves hand the block over and leave the
 * source empty, and assignment is copy-and-swap. Only the element types instantiated at the end of
 * the file can be used.
 */
#include <nelcore/array.h>
#include <nelcore/records.h>

#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace nelcore
{

namespace
{

// Allocates a block of n value-initialised elements. A count whose byte size would overflow
// fails as an allocation failure instead of allocating a short block.
template <typename T> T* allocateBlock(std::size_t n)
{
    // A zero count gives no block; a null pointer with size 0 still makes begin equal end, and
    // delete[] on it does nothing.
    if (n == 0)
    {
        return nullptr;
    }
    // Example: with an 8-byte T, any n above max / 8 would wrap n * 8 to a small byte count.
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
    {
        throw std::bad_alloc();
    }
    return new T[n]();
}

} // namespace

template <typename T> ArrayT<T>::ArrayT() : m_pItems(nullptr), m_Size(0), m_Capacity(0) {}

template <typename T>
ArrayT<T>::ArrayT(std::size_t n) : m_pItems(allocateBlock<T>(n)), m_Size(n), m_Capacity(n)
{
}

// The block is filled before this object takes it, so a throwing element assignment frees the
// partial block and leaves this object empty. Capacity is trimmed to the source's size.
template <typename T> ArrayT<T>::ArrayT(const ArrayT& other) : m_pItems(nullptr), m_Size(0), m_Capacity(0)
{
    if (other.m_Size == 0)
    {
        return;
    }
    T* block = allocateBlock<T>(other.m_Size);
    try
    {
        for (std::size_t i = 0; i < other.m_Size; ++i)
        {
            block[i] = other.m_pItems[i];
        }
    }
    catch (...)
    {
        delete[] block;
        throw;
    }
    m_pItems = block;
    m_Size = other.m_Size;
    m_Capacity = other.m_Size;
}

// Leaves other with no block, so its destructor frees nothing and it can be reused.
template <typename T>
ArrayT<T>::ArrayT(ArrayT&& other) noexcept : m_pItems(other.m_pItems), m_Size(other.m_Size), m_Capacity(other.m_Capacity)
{
    other.m_pItems = nullptr;
    other.m_Size = 0;
    other.m_Capacity = 0;
}

template <typename T> ArrayT<T>::~ArrayT()
{
    delete[] m_pItems;
}

// other is already a copy or a moved-from value; the swap hands the old block to it, and it frees
// that block on return.
template <typename T> ArrayT<T>& ArrayT<T>::operator=(ArrayT other) noexcept
{
    swap(other);
    return *this;
}

// No bounds check: index must be below size().
template <typename T> T& ArrayT<T>::operator[](std::size_t index)
{
    return m_pItems[index];
}

template <typename T> const T& ArrayT<T>::operator[](std::size_t index) const
{
    return m_pItems[index];
}

// Requires a non-empty array; with size 0 the index wraps around.
template <typename T> T& ArrayT<T>::back()
{
    return m_pItems[m_Size - 1];
}

template <typename T> const T& ArrayT<T>::back() const
{
    return m_pItems[m_Size - 1];
}

template <typename T> T* ArrayT<T>::begin()
{
    return m_pItems;
}

template <typename T> const T* ArrayT<T>::begin() const
{
    return m_pItems;
}

template <typename T> const T* ArrayT<T>::cbegin() const
{
    return m_pItems;
}

template <typename T> T* ArrayT<T>::end()
{
    return m_pItems + m_Size;
}

template <typename T> const T* ArrayT<T>::end() const
{
    return m_pItems + m_Size;
}

template <typename T> const T* ArrayT<T>::cend() const
{
    return m_pItems + m_Size;
}

template <typename T> T* ArrayT<T>::data()
{
    return m_pItems;
}

template <typename T> const T* ArrayT<T>::data() const
{
    return m_pItems;
}

template <typename T> bool ArrayT<T>::empty() const
{
    return m_Size == 0;
}

template <typename T> std::size_t ArrayT<T>::size() const
{
    return m_Size;
}

template <typename T> std::size_t ArrayT<T>::capacity() const
{
    return m_Capacity;
}

template <typename T> void ArrayT<T>::pushBack(const T& value)
{
    if (m_Size == m_Capacity)
    {
        // value may live in the block that growing replaces: take it first.
        T copy(value);
        // Grows only here, when the array is full. Afterwards slot m_Size is a valid
        // value-initialised element that is assigned, not constructed.
        checkCapacity();
        m_pItems[m_Size] = std::move(copy);
    }
    else
    {
        m_pItems[m_Size] = value;
    }
    ++m_Size;
}

template <typename T> void ArrayT<T>::pushBack(T&& value)
{
    if (m_Size == m_Capacity)
    {
        // Moved out before growth for the same reason as in the copy overload: value may be one of
        // the elements that reserve moves away.
        T taken(std::move(value));
        checkCapacity();
        m_pItems[m_Size] = std::move(taken);
    }
    else
    {
        m_pItems[m_Size] = std::move(value);
    }
    ++m_Size;
}

template <typename T> void ArrayT<T>::reserve(std::size_t n)
{
    // Never shrinks: asking for no more than the current capacity does nothing.
    if (m_Capacity >= n)
    {
        return;
    }
    T* block = allocateBlock<T>(n);
    try
    {
        for (std::size_t i = 0; i < m_Size; ++i)
        {
            // Moves ArrayT<int> elements (leaving the old slot empty); the other element types
            // have copy operations only, or are trivially copied.
            block[i] = std::move(m_pItems[i]);
        }
    }
    catch (...)
    {
        delete[] block;
        throw;
    }
    // Reached only when every element was transferred; on a throw the old block and the counts
    // stay as they were.
    delete[] m_pItems;
    m_pItems = block;
    m_Capacity = n;
}

template <typename T> void ArrayT<T>::resize(std::size_t n)
{
    if (n == m_Size)
    {
        return;
    }
    // Growing past capacity reserves exactly n, not the 1.5 step. Shrinking, or growing within
    // capacity, only changes the count, so slots keep whatever they last held.
    if (m_Capacity < n)
    {
        reserve(n);
    }
    m_Size = n;
}

template <typename T> void ArrayT<T>::checkCapacity()
{
    if (m_Size == m_Capacity)
    {
        // Example: capacity 0 or 10 gives 15, 15 gives 22 and 22 gives 33. The floor of 10 avoids
        // 0 * 1.5 = 0, which would never grow.
        const std::size_t base = m_Capacity > 10 ? m_Capacity : 10;
        reserve(static_cast<std::size_t>(static_cast<double>(base) * 1.5));
    }
}

template <typename T> void ArrayT<T>::swap(ArrayT& other) noexcept
{
    std::swap(m_pItems, other.m_pItems);
    std::swap(m_Size, other.m_Size);
    std::swap(m_Capacity, other.m_Capacity);
}

// The definitions live in this file, so these are the only element types the array can be used
// with.
template class ArrayT<char>;
template class ArrayT<int>;
template class ArrayT<ArrayT<int>>;
template class ArrayT<IslandMetadataT>;
template class ArrayT<NelDeviceDescT>;
template class ArrayT<NelIslandPackSolutionT>;

} // namespace nelcore
