// Modifiers and the geometry pipeline: per-object local data in a ModContext, the Modifier base,
// derived objects holding a stack of modifiers over an object, and pipeline enumeration.
#pragma once

#include <hostsdk/object.h>
#include <hostsdk/save_load.h>

#include <memory>
#include <vector>

#pragma GCC visibility push(default)

class INode;

// Data a modifier keeps per object in its ModContext. The host owns it and deletes it with the
// ModContext; Clone answers the copy the host keeps for a copied object.
class LocalModData : public MaxHeapOperators
{
public:
    virtual ~LocalModData() = default;
    virtual LocalModData* Clone() = 0;
    virtual void* GetInterface(ULONG id) { (void)id; return nullptr; }
};

// The context of one modifier on one derived object. Objects that share the derived object
// (instances) share the ModContext and so its local data.
class ModContext : public MaxHeapOperators
{
public:
    ModContext() = default;
    // Copies the transform and a Clone of the local data.
    ModContext(const ModContext& other);
    ModContext& operator=(const ModContext&) = delete;
    // Deletes the transform and the local data, which the context owns.
    ~ModContext();

    Matrix3* tm = nullptr;
    LocalModData* localData = nullptr;
};

// An object-space modifier. The host calls ModifyObject each time it evaluates a pipeline that
// holds the modifier and its cached result is not valid, and NotifyInputChanged when something
// below the modifier in that pipeline changes.
class Modifier : public BaseObject
{
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }

    // How long the modifier's own effect stays valid from time t.
    virtual Interval LocalValidity(TimeValue t) { (void)t; return FOREVER; }
    // The channels the modifier reads and those it changes.
    virtual ChannelMask ChannelsUsed() { return 0; }
    virtual ChannelMask ChannelsChanged() { return 0; }
    // The class of object the modifier wants; defObjectClassID accepts any object. Other
    // objects are converted first, and skipped when they cannot convert.
    virtual Class_ID InputType() { return defObjectClassID; }
    // Modifies os->obj in place. A modifier that replaces os->obj hands the old one back to the
    // host, which deletes it.
    virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) = 0;
    // Something below the modifier changed (`partID` says what) in the pipeline of `mc`.
    virtual void NotifyInputChanged(const Interval& changeInt, PartID partID, RefMessage message, ModContext* mc)
    {
        (void)changeInt; (void)partID; (void)message; (void)mc;
    }

    // Scene persistence of the modifier and of its local data.
    virtual IOResult Save(ISave* isave) { (void)isave; return IO_OK; }
    virtual IOResult Load(ILoad* iload) { (void)iload; return IO_OK; }
    virtual IOResult SaveLocalData(ISave* isave, LocalModData* data) { (void)isave; (void)data; return IO_OK; }
    virtual IOResult LoadLocalData(ILoad* iload, LocalModData** data) { (void)iload; (void)data; return IO_OK; }
};

// An object with a stack of modifiers on top: index 0 is the top of the stack. Reference slot 0
// holds the object below, slots 1 .. n the modifiers from the top.
class DerivedObject : public Object
{
public:
    // Refers to `object` (may itself be a derived object).
    explicit DerivedObject(Object* object);
    ~DerivedObject() override;

    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    Class_ID ClassID() override { return derivObjClassID; }
    int IsMappable() override;
    // A derived object is evaluated, never copied: null.
    Object* CopyForEval() override { return nullptr; }

    int NumModifiers() const { return static_cast<int>(m_Stack.size()); }
    // Null for i out of range.
    Modifier* GetModifier(int i) const;
    ModContext* GetModContext(int i) const;
    Object* GetObjRef() const { return m_Object; }

    // Puts `mod` at index `before` (0: on top; clamped to the stack) with context `mc` (a new
    // empty one when null; the derived object owns it).
    void AddModifier(Modifier* mod, ModContext* mc = nullptr, int before = 0);
    // Removes modifier i and its context; the modifier goes when nothing else refers to it.
    void DeleteModifier(int i);

    // Runs the pipeline at t: a copy of the object below, then ModifyObject of every modifier
    // from the bottom of the stack to the top. Returns the result (owned by the caller) and its
    // validity: the result's channel validity narrowed by every modifier's LocalValidity.
    Object* Evaluate(TimeValue t, INode* node, Interval& validity);

    int NumRefs() override { return 1 + NumModifiers(); }
    RefTargetHandle GetReference(int i) override;
    // Passes a change of the object below or of a modifier to NotifyInputChanged of every modifier
    // above it, then lets the notification go on to the nodes.
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID partID,
                               RefMessage message, BOOL propagate) override;
    // A derived object over the clone of the object below, with each modifier cloned through
    // `remap` (kept when it cannot clone) and each context copied.
    ReferenceTarget* Clone(RemapDir& remap) override;

protected:
    void SetReference(int i, RefTargetHandle target) override;

private:
    struct StackEntry
    {
        Modifier* mod = nullptr;
        std::unique_ptr<ModContext> mc;
    };
    Object* m_Object = nullptr;
    std::vector<StackEntry> m_Stack;
};

// Answers of GeomPipelineEnumProc::proc.
constexpr int PIPE_ENUM_CONTINUE = 0;
constexpr int PIPE_ENUM_STOP = 1;

// Callback of EnumGeomPipeline: shown each modifier with its derived object and index, then the
// object at the bottom with a null derived object and index 0.
class GeomPipelineEnumProc : public MaxHeapOperators
{
public:
    virtual ~GeomPipelineEnumProc() = default;
    virtual int proc(ReferenceTarget* object, DerivedObject* derObj, int index) = 0;
};

// Walks the pipeline from `start` (a derived object or any object) down to its base object.
// Returns PIPE_ENUM_STOP when the callback stopped it, else PIPE_ENUM_CONTINUE; nothing is
// shown for a null start.
int EnumGeomPipeline(GeomPipelineEnumProc* proc, ReferenceTarget* start);

#pragma GCC visibility pop
