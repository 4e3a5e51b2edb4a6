/*
 * Gives UV faces and vertices their initial values and lets vertices serve as keys of hash
 * containers. Equality compares the control id and both UV coordinates, and the hash mixes an
 * FNV-1a hash of each of those three values in turn, so the 3D coordinates affect neither.
 */
#include <nelcore/uv_data.h>

#include <cstdint>
#include <cstring>

namespace nelcore
{

UvFaceT::UvFaceT(int faceId)
    : m_FaceId(faceId), m_VertIndices(), m_InputFlags(0), m_GroupId(0), m_RotationStep(0), m_LockGroupId(0)
{
}

UvVertT::UvVertT() : m_ControlId(0), m_UvCoords{{0.0f, 0.0f}}, m_Vert3dCoords{{0.0f, 0.0f, 0.0f}} {}

UvVertT::UvVertT(float u, float v) : m_ControlId(0), m_UvCoords{{u, v}}, m_Vert3dCoords{{0.0f, 0.0f, 0.0f}} {}

UvDataT::UvDataT() : m_FaceCount(0), m_pFaceArray(nullptr), m_VertCount(0), m_pVertArray(nullptr) {}

bool UvVertEqualT::operator()(const UvVertT& a, const UvVertT& b) const
{
    return a.m_ControlId == b.m_ControlId && a.m_UvCoords[0] == b.m_UvCoords[0] &&
           a.m_UvCoords[1] == b.m_UvCoords[1];
}

namespace
{

// 64-bit FNV-1a over the value's four bytes in little-endian order.
std::uint64_t fnv1a(std::uint32_t bits)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 4; ++i)
    {
        hash ^= (bits >> (8 * i)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint32_t floatBits(float value)
{
    // Equal floats must hash alike, and -0.0 == +0.0.
    if (value == 0.0f)
    {
        // Assigning positive zero turns -0.0 into +0.0, whose bit pattern differs; every other
        // value, NaN included, keeps its bits.
        value = 0.0f;
    }
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void combine(std::uint64_t& seed, std::uint64_t hash)
{
    // The seed's own shifted bits enter each step, so the order of the fields matters: swapping u
    // and v generally changes the result.
    seed ^= hash + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t UvVertHashT::operator()(const UvVertT& vert) const
{
    std::uint64_t seed = 0;
    // The id is hashed by its bit pattern, so a negative id hashes as its unsigned conversion.
    combine(seed, fnv1a(static_cast<std::uint32_t>(vert.m_ControlId)));
    combine(seed, fnv1a(floatBits(vert.m_UvCoords[0])));
    combine(seed, fnv1a(floatBits(vert.m_UvCoords[1])));
    return static_cast<std::size_t>(seed);
}

} // namespace nelcore
