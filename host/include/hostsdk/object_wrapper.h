// Uniform access to the faces, vertices, material ids, face selection, hidden faces and map
// channels of triangle, polygon and patch objects.
#pragma once

#include <hostsdk/object.h>

#include <memory>
#include <vector>

#pragma GCC visibility push(default)

// The corners of one face (vertex or map vertex indices); valid while the wrapped object lives
// and its face is not changed.
struct GenFace
{
    int numVerts = 0;
    const int* verts = nullptr;
};

class ObjectWrapper
{
public:
    // Object kinds that Init may accept.
    static constexpr int triEnable = 1;
    static constexpr int polyEnable = 2;
    static constexpr int patchEnable = 4;
    static constexpr int allEnable = 7;
    // Native-type argument of Init: read a triangle, polygon or patch object as it is, or
    // convert an object of another kind to a triangle mesh first.
    static constexpr int asIs = 0;
    static constexpr int convertToTri = 1;
    // Kinds reported by Type.
    static constexpr int noObject = -1;
    static constexpr int triObject = 0;
    static constexpr int polyObject = 1;
    static constexpr int patchObject = 2;

    ObjectWrapper();
    ~ObjectWrapper();
    ObjectWrapper(const ObjectWrapper&) = delete;
    ObjectWrapper& operator=(const ObjectWrapper&) = delete;

    // Opens the object of `os`. A triangle, polygon or patch object is wrapped when its kind is
    // in `enable`. Any other object is converted to a triangle mesh when `nativeType` is
    // convertToTri and the object can convert (needs triEnable): with `copy` false the converted
    // object replaces os.obj (the owner of the object state then owns it, as the pipeline does),
    // with `copy` true the wrapper keeps it. With `copy` true a mesh object is copied too, so
    // writes leave os.obj alone. Returns TRUE when an object is open, else FALSE.
    BOOL Init(TimeValue t, ObjectState& os, bool copy = false, int enable = allEnable, int nativeType = asIs);

    // The kind of the open object (triObject, polyObject, patchObject) or noObject.
    int Type() const;

    int NumFaces() const;
    // Face i; empty for i out of range.
    GenFace GetFace(int i) const;
    int NumVerts() const;
    // The vertex positions (NumVerts of them); null when nothing is open.
    Point3* Verts();
    // Material id of face i; 0 for i out of range.
    MtlID GetMtlID(int i) const;
    // The face selection (one bit per face).
    BitArray GetFaceSel() const;
    // Nonzero when face i is hidden; 0 for i out of range.
    int GetFaceHidden(int i) const;

    // TRUE when map channel `channel` is in use.
    BOOL GetChannelSupport(int channel) const;
    int NumMapVerts(int channel) const;
    // Map vertex m of the channel; (0, 0, 0) when the channel or m is out of range.
    UVVert GetMapVert(int channel, int m) const;
    // Map face i of the channel; empty when the channel or i is out of range.
    GenFace GetMapFace(int channel, int i) const;

    // Writes: turning a channel on gives it one empty map face per face; off removes it.
    void SetChannelSupport(int channel, bool on);
    // Resizes the channel's map vertices (new ones at the origin); nothing for a channel not in use.
    void SetNumMapVerts(int channel, int count);
    // Returns false when the channel or m is out of range.
    bool SetMapVert(int channel, int m, const UVVert& uv);
    // Sets the corners of map face i; false when the channel or i is out of range or the corner
    // count differs from that of face i.
    bool SetMapFace(int channel, int i, const std::vector<int>& corners);

private:
    MeshData* m_Mesh = nullptr;
    int m_Type = noObject;
    std::unique_ptr<Object> m_Owned;
};

#pragma GCC visibility pop
