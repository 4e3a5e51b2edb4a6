// Little-endian writers of the message byte record, independent of the build machine's order.
#pragma once

#include <nelcore/array.h>
#include <nelcore/string.h>

#include <cstdint>
#include <ostream>

namespace nelcore
{

void writeInt32(std::ostream& out, std::int32_t value);
// 64-bit values travel as their low 32 bits.
void writeLow32(std::ostream& out, std::uint64_t value);
void writeFloat32(std::ostream& out, float value);
// An int32 count followed by the items as int32.
void writeIntArray(std::ostream& out, const ArrayT<int>& values);
// An int32 length followed by the characters, without the terminating NUL.
void writeString(std::ostream& out, const StringT& text);

} // namespace nelcore
