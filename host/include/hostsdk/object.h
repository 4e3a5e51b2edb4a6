// Pipeline objects: the base of objects and modifiers, objects with their channels and validity,
// and the host's mesh objects (triangle, polygon and patch objects with map channels, face
// selection, hidden faces and material ids), a shape and a parametric object.
#pragma once

#include <hostsdk/reference.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#pragma GCC visibility push(default)

class Interface;
using IObjParam = Interface;

// Base of objects and modifiers: what the command panel shows and edits.
class BaseObject : public ReferenceTarget
{
public:
    // The name shown for the object in the modifier stack; null means none.
    virtual const wchar_t* GetObjectName() { return nullptr; }
    // The object becomes (Begin) or stops being (End) the one edited in the command panel.
    virtual void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
    {
        (void)ip; (void)flags; (void)prev;
    }
    virtual void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
    {
        (void)ip; (void)flags; (void)next;
    }
};

// Channel numbers of Object::ChannelValidity.
constexpr int TOPO_CHAN_NUM = 0;
constexpr int GEOM_CHAN_NUM = 1;
constexpr int TEXMAP_CHAN_NUM = 2;
constexpr int MTL_CHAN_NUM = 3;
constexpr int SELECT_CHAN_NUM = 4;
constexpr int NUM_OBJ_CHANS = 5;

// Class ids of the host's objects. Modifiers that accept any object answer defObjectClassID.
constexpr Class_ID defObjectClassID(0x00000000, 0x00000001);
constexpr Class_ID triObjectClassID(0x00000009, 0x00000000);
constexpr Class_ID polyObjectClassID(0x5D21369A, 0x00000000);
constexpr Class_ID patchObjectClassID(0x00001030, 0x00000000);
constexpr Class_ID shapeObjectClassID(0x00001040, 0x00000000);
constexpr Class_ID parametricObjectClassID(0x00001050, 0x00000000);
constexpr Class_ID derivObjClassID(0x00000002, 0x00000000);

// An object of the geometry pipeline. Each object keeps one validity interval per channel.
class Object : public BaseObject
{
public:
    Object();

    // Nonzero when the object carries texture coordinates that modifiers may read and change.
    virtual int IsMappable() { return 0; }
    // True when the object is of class `id` (the host's objects have no subclasses).
    virtual BOOL IsSubClassOf(Class_ID id) { return ClassID() == id; }
    // Nonzero when ConvertToType can make an object of class `id`.
    virtual int CanConvertToType(Class_ID id) { return ClassID() == id; }
    // An object of class `id` made from this one: this object itself when it is of that class,
    // else a new object the caller owns; null when the conversion is not possible.
    virtual Object* ConvertToType(TimeValue t, Class_ID id);
    // A copy for one evaluation of the pipeline (data and channel validity); the caller owns it.
    virtual Object* CopyForEval() = 0;
    // The copy of a copied node's object: the same as CopyForEval.
    ReferenceTarget* Clone(RemapDir& remap) override;

    // Validity of channel `channel` (TOPO_CHAN_NUM ..); NEVER for an unknown channel.
    virtual Interval ChannelValidity(TimeValue t, int channel);
    void SetChannelValidity(int channel, const Interval& validity);
    // Narrows the validity of `channel` to its intersection with `validity`.
    void UpdateValidity(int channel, const Interval& validity);
    // The intersection of every channel's validity.
    Interval ObjectValidity(TimeValue t);
    // Takes over every channel validity of `other`.
    void CopyValidityFrom(const Object& other);

private:
    Interval m_Validity[NUM_OBJ_CHANS];
};

// The state of an object as it leaves a stage of the pipeline.
class ObjectState
{
public:
    ObjectState() = default;
    explicit ObjectState(Object* object) : obj(object) {}
    Object* obj = nullptr;
};

using MtlID = std::uint16_t;

// One map channel: map vertices and, per face, the map vertex of each corner.
struct MapChannel
{
    std::vector<UVVert> verts;
    std::vector<std::vector<int>> faces;
};

// The data of the host's mesh objects: faces with their corners (vertex indices), material ids,
// face selection, hidden flags and map channels (1 .. 99; 0 is vertex colour). A channel holds
// one map face per face when it is in use.
struct MeshData
{
    std::vector<Point3> verts;
    std::vector<std::vector<int>> faces;
    std::vector<MtlID> mtlIds;
    std::vector<bool> hidden;
    BitArray faceSel;
    std::map<int, MapChannel> maps;

    // Appends a face with material id 0, visible and not selected; returns its index.
    int addFace(const std::vector<int>& corners);
    // Checks that every index is in range and every per-face table has one entry per face;
    // returns false for a mesh that is not consistent.
    bool isConsistent() const;
};

// Base of the triangle, polygon and patch objects: a mappable object over MeshData.
class MeshObject : public Object
{
public:
    int IsMappable() override { return 1; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }

    MeshData mesh;
};

class TriObject : public MeshObject
{
public:
    Class_ID ClassID() override { return triObjectClassID; }
    Object* CopyForEval() override;
};

class PolyObject : public MeshObject
{
public:
    Class_ID ClassID() override { return polyObjectClassID; }
    Object* CopyForEval() override;
};

class PatchObject : public MeshObject
{
public:
    Class_ID ClassID() override { return patchObjectClassID; }
    Object* CopyForEval() override;
};

// A spline shape: mappable, but no mesh, and it converts to nothing.
class ShapeObject : public Object
{
public:
    int IsMappable() override { return 1; }
    SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
    Class_ID ClassID() override { return shapeObjectClassID; }
    Object* CopyForEval() override;
};

// A parametric object: not a mesh itself, but it converts to a triangle mesh (its `mesh`).
class ParametricObject : public Object
{
public:
    int IsMappable() override { return 1; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return parametricObjectClassID; }
    int CanConvertToType(Class_ID id) override;
    Object* ConvertToType(TimeValue t, Class_ID id) override;
    Object* CopyForEval() override;

    MeshData mesh;
};

#pragma GCC visibility pop
