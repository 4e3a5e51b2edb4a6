/*
 * Checks nelcore::ArrayT's capacity rules (growth on append, exact sizing on count construction,
 * copy, resize and reserve), moves that empty the source, appending an element of the array
 * itself, and allocation failure.
 */
#include <nelcore/array.h>
#include <nelcore/records.h>

#include <gtest/gtest.h>

#include <vector>

using nelcore::ArrayT;

TEST(ArrayT, DefaultIsEmptyWithNoBlock)
{
    ArrayT<int> array;
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_TRUE(array.empty());
    EXPECT_EQ(array.begin(), nullptr);
    EXPECT_EQ(array.end(), nullptr);
}

// Growth multiplies max(capacity, 10) by 1.5, truncated: 0→15, 15→22, 22→33, and so on up to
// 109→163. The 110th append is the first to need 163.
TEST(ArrayT, AppendsGrowByHalfOfAtLeastTen)
{
    ArrayT<int> array;
    std::vector<std::size_t> capacities;
    for (int i = 0; i < 110; ++i)
    {
        array.pushBack(i);
        if (capacities.empty() || capacities.back() != array.capacity())
        {
            capacities.push_back(array.capacity());
        }
    }
    EXPECT_EQ(capacities, (std::vector<std::size_t>{15, 22, 33, 49, 73, 109, 163}));
    for (int i = 0; i < 110; ++i)
    {
        ASSERT_EQ(array[i], i);
    }
}

TEST(ArrayT, CountConstructedArrayIsFullAtOnce)
{
    struct Row
    {
        std::size_t count;
        std::size_t capacityAfterAppend;
    };
    // A count-built array is exactly full, so the next append grows it. For example, 4 grows
    // through max(4, 10) to 15, 20 grows to 30, and 0 grows to 15.
    for (Row row : {Row{4, 15}, Row{20, 30}, Row{0, 15}})
    {
        ArrayT<int> array(row.count);
        EXPECT_EQ(array.size(), row.count);
        EXPECT_EQ(array.capacity(), row.count);
        array.pushBack(7);
        EXPECT_EQ(array.capacity(), row.capacityAfterAppend) << "count " << row.count;
        EXPECT_EQ(array.back(), 7);
    }
}

TEST(ArrayT, CopyTakesOnlyTheSizeAndMoveEmptiesTheSource)
{
    ArrayT<int> source;
    for (int i = 0; i < 3; ++i)
    {
        source.pushBack(i + 1);
    }
    // The copy's capacity is 3, the size, not the source's 15.
    ArrayT<int> copy(source);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(copy[2], 3);
    EXPECT_NE(copy.data(), source.data());

    ArrayT<int> empty;
    ArrayT<int> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);

    ArrayT<int> moved(std::move(source));
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_EQ(source.capacity(), 0u);
    source.pushBack(42);  // the moved-from array is usable again
    EXPECT_EQ(source[0], 42);
}

TEST(ArrayT, ResizeAllocatesExactlyAndShrinkKeepsTheBlock)
{
    ArrayT<int> array;
    array.pushBack(1);
    ASSERT_EQ(array.capacity(), 15u);
    // Resizing past capacity allocates exactly 100, not a multiple of 15. Shrinking, and then
    // reserving below capacity, keep the 100-slot block.
    array.resize(100);
    EXPECT_EQ(array.size(), 100u);
    EXPECT_EQ(array.capacity(), 100u);
    EXPECT_EQ(array[0], 1);
    array.resize(5);
    EXPECT_EQ(array.size(), 5u);
    EXPECT_EQ(array.capacity(), 100u);
    array.reserve(50);
    EXPECT_EQ(array.capacity(), 100u);
}

TEST(ArrayT, AppendingItsOwnElementSurvivesGrowth)
{
    ArrayT<int> ints(10);
    for (int i = 0; i < 10; ++i)
    {
        ints[i] = 100 + i;
    }
    // The array is full at 10, so the argument refers into the block that growth replaces; the
    // test catches a value read after that block is freed.
    ints.pushBack(ints[3]);
    EXPECT_EQ(ints.back(), 103);

    ArrayT<ArrayT<int>> nested(1);
    nested[0].pushBack(5);
    nested[0].pushBack(6);
    nested.pushBack(nested[0]);  // a copy while the block is replaced
    ASSERT_EQ(nested.size(), 2u);
    ASSERT_EQ(nested[1].size(), 2u);
    EXPECT_EQ(nested[1][1], 6);
    EXPECT_EQ(nested[0].size(), 2u);
}

TEST(ArrayT, GrowingMovesNestedArraysAndRvalueAppendEmptiesTheSource)
{
    ArrayT<ArrayT<int>> nested;
    for (int i = 0; i < 16; ++i)
    {
        ArrayT<int> inner;
        inner.pushBack(i);
        nested.pushBack(std::move(inner));
        EXPECT_TRUE(inner.empty());
    }
    // Sixteen appends grow through 15 to 22.
    ASSERT_EQ(nested.capacity(), 22u);
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_EQ(nested[i][0], i);
    }
}

TEST(ArrayT, DeviceRecordsAreDeepCopiedOnGrowth)
{
    ArrayT<nelcore::NelDeviceDescT> devices;
    for (int i = 0; i < 20; ++i)
    {
        // The fourth argument sets m_SupportsGroupsTogether, which is false for i = 19.
        devices.pushBack(nelcore::NelDeviceDescT("cpu", "Cpu", true, i % 2 == 0));
    }
    ArrayT<nelcore::NelDeviceDescT> copy(devices);
    EXPECT_STREQ(copy[19].m_Name.c_str(), "Cpu");
    // Distinct buffers show the name string was duplicated, not shared.
    EXPECT_NE(copy[19].m_Name.c_str(), devices[19].m_Name.c_str());
    EXPECT_FALSE(copy[19].m_SupportsGroupsTogether);
}

TEST(ArrayT, HugeCountFailsAsAnAllocationFailure)
{
    EXPECT_THROW(ArrayT<int>(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
    ArrayT<int> array;
    array.pushBack(1);
    // A failed reserve must leave both the capacity and the contents as they were.
    EXPECT_THROW(array.reserve(static_cast<std::size_t>(-1) / 2), std::bad_alloc);
    EXPECT_EQ(array.capacity(), 15u);
    EXPECT_EQ(array[0], 1);
}
