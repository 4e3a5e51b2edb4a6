// The UV mesh a caller hands to the engine. The caller owns the arrays; they must stay alive
// and unchanged until NelOperationT::entry returns.
#pragma once

#include <nelcore/array.h>
#include <nelcore/export.h>

#include <cstddef>

namespace nelcore
{

// One UV face: its vertex indices in boundary order and the island parameters of its island.
struct NELCORE_API UvFaceT
{
    explicit UvFaceT(int faceId = 0);

    int m_FaceId;               // the caller's id, unique within the mesh
    ArrayT<int> m_VertIndices;  // at least 3, all distinct
    int m_InputFlags;           // bit 0: selected
    int m_GroupId;              // island parameter 0, "Group"
    int m_RotationStep;         // island parameter 1, "Rotation Step" (degrees)
    int m_LockGroupId;          // island parameter 2, "Lock Group"
};

enum NEL_FACE_INPUT_FLAG
{
    FACE_INPUT_FLAG_SELECTED = 1,
};

struct NELCORE_API UvVertT
{
    UvVertT();
    UvVertT(float u, float v);

    int m_ControlId;                   // extra identity key (the plug-in stores an object's vertex offset)
    FixedArrayT<float, 2> m_UvCoords;  // u, v
    FixedArrayT<float, 3> m_Vert3dCoords; // x, y, z; not set by the constructors
};

struct NELCORE_API UvDataT
{
    UvDataT();

    std::size_t m_FaceCount;
    UvFaceT* m_pFaceArray;  // may be null only when m_FaceCount is 0
    std::size_t m_VertCount;
    UvVertT* m_pVertArray;  // may be null only when m_VertCount is 0
};

// Equality for hash containers: equal control ids and float-equal u and v (NaN never equal).
struct NELCORE_API UvVertEqualT
{
    bool operator()(const UvVertT& a, const UvVertT& b) const;
};

// Hash over the control id, u and v; a zero of either sign hashes as +0.0.
struct NELCORE_API UvVertHashT
{
    std::size_t operator()(const UvVertT& vert) const;
};

} // namespace nelcore
