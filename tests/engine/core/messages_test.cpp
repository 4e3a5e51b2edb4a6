/*
 * Checks the bytes each message type serializes to against records built separately by Bytes:
 * every record is a little-endian 32-bit length, then a 32-bit message code, then the body.
 * Further tests check the lengths of small records, that constructors copy their arrays and set
 * their code, and that destroy accepts null.
 */
#include <nelcore/messages.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace nelcore;

namespace
{

// Expected records are spelled out byte by byte, so the test does not share the writer's code.
struct Bytes
{
    std::vector<unsigned char> data;

    // Appends the four bytes of value lowest first, so 0x01020304 lands as 04 03 02 01; an int
    // such as -1 arrives as its unsigned bits, four 0xFF bytes.
    Bytes& i32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
        {
            data.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
        return *this;
    }
    // Writes the float's raw bit pattern through i32, so floats are compared bit for bit.
    Bytes& f32(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return i32(bits);
    }
    // A string goes as its length and then its characters with no terminating NUL: "cpu" takes 4 +
    // 3 = 7 bytes, an empty string only its four zero length bytes.
    Bytes& text(const char* chars)
    {
        i32(static_cast<std::uint32_t>(std::strlen(chars)));
        for (const char* c = chars; *c != '\0'; ++c)
        {
            data.push_back(static_cast<unsigned char>(*c));
        }
        return *this;
    }
};

// The full record: the length of what follows, the code, the body.
std::vector<unsigned char> record(int code, const Bytes& body)
{
    Bytes full;
    // The length counts the code and the body but not itself: a 4-byte area body gives length 8
    // and 12 bytes in all.
    full.i32(static_cast<std::uint32_t>(body.data.size() + 4)).i32(static_cast<std::uint32_t>(code));
    full.data.insert(full.data.end(), body.data.begin(), body.data.end());
    return full.data;
}

// Copies the chars into unsigned bytes so they compare element by element with the expected
// records.
std::vector<unsigned char> serialized(const NelMessageT& message)
{
    ArrayT<char> bytes = message.serialize();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

ArrayT<int> ints(std::initializer_list<int> values)
{
    ArrayT<int> array;
    for (int value : values)
    {
        array.pushBack(value);
    }
    return array;
}

} // namespace

TEST(NelMessageT, SerialisedRecords)
{
    struct Row
    {
        const char* what;
        std::function<std::unique_ptr<NelMessageT>()> make;
        std::vector<unsigned char> expected;
    };

    // Twenty values are passed, but the expected body holds only the first sixteen, with the count
    // written as 16.
    const int twenty[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    Bytes sixteen;
    sixteen.i32(PACKING).i32(16);
    for (int i = 0; i < 16; ++i)
    {
        sixteen.i32(i);
    }
    sixteen.i32(-1).i32(7);

    // The benchmark's 64-bit counts are expected as their low 32 bits only: 0x100000002 as 2 and
    // 0xffffffffff as 0xffffffff.
    const std::vector<Row> rows = {
        {"area", [] { return std::make_unique<NelAreaMessageT>(0.25f); }, record(5, Bytes().f32(0.25f))},
        {"progress with no values",
         [] { return std::make_unique<NelProgressReportMessageT>(DONE, 0, nullptr, 0, 0); },
         record(0, Bytes().i32(DONE).i32(0).i32(0).i32(0))},
        {"progress capped at 16 values",
         [&] { return std::make_unique<NelProgressReportMessageT>(PACKING, 20, twenty, -1, 7); },
         record(0, sixteen)},
        {"invalid islands",
         [] { return std::make_unique<NelInvalidIslandIndiciesMessageT>(1, 2, ints({4, 9})); },
         record(1, Bytes().i32(1).i32(2).i32(2).i32(4).i32(9))},
        {"version with devices",
         [] {
             // A device's two booleans come out as one flags word, the first as 1 and the second
             // as 2: true, true gives 3 and true, false gives 1.
             ArrayT<NelDeviceDescT> devices;
             devices.pushBack(NelDeviceDescT("cpu", "Cpu", true, true));
             devices.pushBack(NelDeviceDescT("cuda1", "", true, false));
             return std::make_unique<NelVersionMessageT>(2, 5, 7, devices);
         },
         record(2, Bytes().i32(2).i32(5).i32(7).i32(2).text("cpu").text("Cpu").i32(3).text("cuda1").text("").i32(1))},
        {"island flags", [] { return std::make_unique<NelIslandFlagsMessageT>(ints({0, 3, 1})); },
         record(3, Bytes().i32(3).i32(0).i32(3).i32(1))},
        {"pack solutions",
         [] {
             // Each solution takes 40 bytes: its int, then nine floats in argument order with each
             // pair flattened.
             ArrayT<NelIslandPackSolutionT> solutions;
             solutions.pushBack(NelIslandPackSolutionT(4, 0.5f, 1.5f, {{1, 2}}, {{3, 4}}, 2.0f, {{5, 6}}));
             solutions.pushBack(NelIslandPackSolutionT(0, 1, 0, {{0, 0}}, {{0, 0}}, 1, {{0, 0}}));
             return std::make_unique<NelPackSolutionMessageT>(solutions);
         },
         record(4, Bytes()
                       .i32(2)
                       .i32(4).f32(0.5f).f32(1.5f).f32(1).f32(2).f32(3).f32(4).f32(2).f32(5).f32(6)
                       .i32(0).f32(1).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0))},
        {"invalid faces", [] { return std::make_unique<NelInvalidFacesMessageT>(2, ints({3, 8})); },
         record(6, Bytes().i32(2).i32(2).i32(3).i32(8))},
        {"similar islands", [] { return std::make_unique<NelSimilarIslandIndiciesMessageT>(0, ArrayT<int>()); },
         record(7, Bytes().i32(0).i32(0))},
        {"benchmark with 64-bit values",
         [] { return std::make_unique<NelBenchmarkMessageT>(StringT("Cpu"), 0x100000002ull, 5, 0xffffffffffull); },
         record(8, Bytes().text("Cpu").i32(2).i32(5).i32(0xffffffffu))},
        {"benchmark with an empty name",
         [] { return std::make_unique<NelBenchmarkMessageT>(StringT(""), 1, 2, 2); },
         record(8, Bytes().i32(0).i32(1).i32(2).i32(2))},
        {"islands: count before movable count",
         [] {
             // Expected: island count 3, movable count 1, then each island as its size and
             // indices; the empty third island adds only its zero size.
             ArrayT<ArrayT<int>> islands;
             islands.pushBack(ints({0, 1}));
             islands.pushBack(ints({2}));
             islands.pushBack(ints({}));
             return std::make_unique<NelIslandsMessageT>(1, islands);
         },
         record(9, Bytes().i32(3).i32(1).i32(2).i32(0).i32(1).i32(1).i32(2).i32(0))},
        {"islands metadata: four fields only",
         [] {
             // Only index, group, rotation step and lock group are expected; scale, UV area and 3D
             // area are set but left out of the record.
             ArrayT<IslandMetadataT> metadata;
             IslandMetadataT island;
             island.m_IslandIndex = 6;
             island.m_Scale = 2.0f;
             island.m_UvArea = 0.5f;
             island.m_Area3d = 9.0f;
             island.m_GroupId = 11;
             island.m_RotationStep = 45;
             island.m_LockGroupId = 3;
             metadata.pushBack(island);
             return std::make_unique<NelIslandsMetadataMessageT>(metadata);
         },
         record(10, Bytes().i32(1).i32(6).i32(11).i32(45).i32(3))},
    };

    for (const Row& row : rows)
    {
        // Each message is built here through its row's lambda and serialized through the
        // NelMessageT base.
        std::unique_ptr<NelMessageT> message = row.make();
        EXPECT_EQ(serialized(*message), row.expected) << row.what;
    }
}

TEST(NelMessageT, RecordLengthsOfTheDocumentedExamples)
{
    const std::vector<unsigned char> area = serialized(NelAreaMessageT(1.0f));
    EXPECT_EQ(area.size(), 12u);
    EXPECT_EQ(area[0], 8);

    const std::vector<unsigned char> progress = serialized(NelProgressReportMessageT(0, 0, nullptr, 0, 0));
    EXPECT_EQ(progress.size(), 24u);
    EXPECT_EQ(progress[0], 20);

    // Two default solutions: count 4 plus 2 × 40 bytes plus code 4 gives length 88, which fits in
    // the checked first byte.
    ArrayT<NelIslandPackSolutionT> two(2);
    const std::vector<unsigned char> solutions = serialized(NelPackSolutionMessageT(two));
    EXPECT_EQ(solutions[0], 88);
}

TEST(NelMessageT, ConstructorsCopyTheirArraysAndKeepCodes)
{
    ArrayT<int> flags = ints({1, 2});
    NelIslandFlagsMessageT message(flags);
    // Changing the source after construction leaves the message's flags alone, so the constructor
    // kept its own copy.
    flags[0] = 99;
    EXPECT_EQ(message.m_IslandFlags[0], 1);
    EXPECT_EQ(message.m_Code, MSG_ISLAND_FLAGS);

    const int values[3] = {5, 6, 7};
    NelProgressReportMessageT progress(PACKING, 3, values, 12, 4);
    EXPECT_EQ(progress.m_Code, MSG_PROGRESS_REPORT);
    EXPECT_EQ(progress.m_ProgressSize, 3);
    EXPECT_EQ(progress.m_ProgressArray[2], 7);
}

TEST(NelMessageT, DestroyIgnoresNull)
{
    EXPECT_NO_THROW(NelMessageT::destroy(nullptr));
    // Released through the virtual destructor; the leak checker of the sanitizer build sees the rest.
    EXPECT_NO_THROW(NelMessageT::destroy(new NelIslandFlagsMessageT(ints({1, 2, 3}))));
}
