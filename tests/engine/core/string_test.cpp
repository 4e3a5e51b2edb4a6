/*
 * Pins StringT's storage rules: a default string has no buffer while an empty one holds a NUL, end
 * points at the NUL, assignment works from the string's own buffer, copies get separate buffers
 * and a moved-from string has none.
 */
#include <nelcore/string.h>

#include <gtest/gtest.h>

#include <string>

using nelcore::StringT;

TEST(StringT, DefaultStoresNothingAndEmptyStoresTheNul)
{
    StringT none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.c_str(), nullptr);

    StringT empty("");
    EXPECT_EQ(empty.size(), 0u);
    ASSERT_NE(empty.c_str(), nullptr);
    EXPECT_EQ(*empty.c_str(), '\0');
}

TEST(StringT, EndIsTheAddressOfTheNul)
{
    StringT abc("abc");
    EXPECT_EQ(abc.size(), 3u);
    EXPECT_EQ(abc.end(), abc.begin() + 3);
    EXPECT_EQ(*abc.end(), '\0');
    EXPECT_STREQ(abc.c_str(), "abc");
}

// Equal-length assignment must write into the existing buffer, shown by an unchanged c_str
// pointer.
TEST(StringT, AssignmentOfTheSameLengthReusesTheBlock)
{
    StringT text("abc");
    const char* block = text.c_str();
    text = "xyz";
    EXPECT_EQ(text.c_str(), block);
    EXPECT_STREQ(text.c_str(), "xyz");
    text = "a much longer text";
    EXPECT_STREQ(text.c_str(), "a much longer text");
    text = "ab";
    EXPECT_STREQ(text.c_str(), "ab");
    EXPECT_EQ(text.size(), 2u);
}

TEST(StringT, AssignmentFromItsOwnStorage)
{
    StringT text("hello world");
    // The source is a suffix of the string's own buffer, so its text must be taken before that
    // buffer changes.
    text = text.c_str() + 6;
    EXPECT_STREQ(text.c_str(), "world");
    EXPECT_EQ(text.size(), 5u);

    StringT same("same");
    same = same.c_str();
    EXPECT_STREQ(same.c_str(), "same");
}

TEST(StringT, CopyAndMoveAreIndependent)
{
    StringT original("device");
    StringT copy(original);
    EXPECT_NE(copy.c_str(), original.c_str());
    EXPECT_STREQ(copy.c_str(), "device");

    StringT assigned("x");
    assigned = original;
    EXPECT_STREQ(assigned.c_str(), "device");
    assigned = assigned;  // self copy-assignment keeps the text
    EXPECT_STREQ(assigned.c_str(), "device");

    StringT moved(std::move(original));
    EXPECT_STREQ(moved.c_str(), "device");
    EXPECT_EQ(original.c_str(), nullptr);

    StringT target("old");
    target = std::move(moved);
    EXPECT_STREQ(target.c_str(), "device");
}
