/*
 * Writes integers, floats, int arrays and strings to a stream as little-endian 32-bit fields,
 * building each field byte by byte so the host's byte order never matters.
 */
#include "byte_writer.h"

#include <cstring>

namespace nelcore
{

void writeInt32(std::ostream& out, std::int32_t value)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    const char bytes[4] = {static_cast<char>(bits & 0xffu), static_cast<char>((bits >> 8) & 0xffu),
                           static_cast<char>((bits >> 16) & 0xffu), static_cast<char>((bits >> 24) & 0xffu)};
    out.write(bytes, 4);
}

void writeLow32(std::ostream& out, std::uint64_t value)
{
    // Example: 2^32 + 5 is written as 5.
    writeInt32(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xffffffffu)));
}

void writeFloat32(std::ostream& out, float value)
{
    std::uint32_t bits;
    // memcpy reads the float's bit pattern without breaking aliasing rules.
    std::memcpy(&bits, &value, sizeof(bits));
    writeInt32(out, static_cast<std::int32_t>(bits));
}

void writeIntArray(std::ostream& out, const ArrayT<int>& values)
{
    writeLow32(out, values.size());
    for (int value : values)
    {
        writeInt32(out, value);
    }
}

void writeString(std::ostream& out, const StringT& text)
{
    writeLow32(out, text.size());
    out.write(text.begin(), static_cast<std::streamsize>(text.size()));
}

} // namespace nelcore
