// The host's object identity and reference machinery: class ids, heap operators, animatables,
// reference makers and targets, change notifications and the enumeration of dependents.
#pragma once

#include <hostsdk/geom.h>
#include <hostsdk/win32.h>

#include <cstddef>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

// Identity of a plug-in class: two 32-bit parts.
class Class_ID
{
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : m_A(a), m_B(b) {}
    constexpr ULONG PartA() const { return m_A; }
    constexpr ULONG PartB() const { return m_B; }
    constexpr bool operator==(const Class_ID& o) const { return m_A == o.m_A && m_B == o.m_B; }
    constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
    constexpr bool operator<(const Class_ID& o) const { return m_A < o.m_A || (m_A == o.m_A && m_B < o.m_B); }

private:
    ULONG m_A = 0xFFFFFFFF;
    ULONG m_B = 0xFFFFFFFF;
};

// Super class ids: the family a class belongs to.
using SClass_ID = ULONG;
constexpr SClass_ID BASENODE_CLASS_ID = 0x1;
constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x2;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;
constexpr SClass_ID OSM_CLASS_ID = 0x810;
constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
// Addresses a notification to dependents of every super class.
constexpr SClass_ID NOTIFY_ALL = static_cast<SClass_ID>(-16);

// Messages of change notifications.
using RefMessage = unsigned int;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x20;
constexpr RefMessage REFMSG_CHANGE = 0x50;
constexpr RefMessage REFMSG_BEGIN_EDIT = 0x90;
constexpr RefMessage REFMSG_END_EDIT = 0xA0;
constexpr RefMessage REFMSG_MOD_DISPLAY_ON = 0xF2;
constexpr RefMessage REFMSG_MOD_DISPLAY_OFF = 0xF3;

// Parts of an object a change concerns; the same bits name the channels of a pipeline object.
using PartID = ULONG;
using ChannelMask = ULONG;
constexpr PartID PART_TOPO = 0x1;
constexpr PartID PART_GEOM = 0x2;
constexpr PartID PART_TEXMAP = 0x4;
constexpr PartID PART_MTL = 0x8;
constexpr PartID PART_SELECT = 0x10;
constexpr PartID PART_GLOBMTL = 0x80000000;
constexpr PartID PART_ALL = 0x800037FF;
constexpr ChannelMask TOPO_CHANNEL = PART_TOPO;
constexpr ChannelMask GEOM_CHANNEL = PART_GEOM;
constexpr ChannelMask TEXMAP_CHANNEL = PART_TEXMAP;
constexpr ChannelMask MTL_CHANNEL = PART_MTL;
constexpr ChannelMask SELECT_CHANNEL = PART_SELECT;
constexpr ChannelMask GLOBMTL_CHANNEL = PART_GLOBMTL;

enum RefResult
{
    REF_FAIL = 0,
    REF_SUCCEED = 1,
    REF_DONTCARE = 2,
    REF_STOP = 3,
};

// Flag of Animatable's flag word: the modifier is being edited in the command panel.
constexpr DWORD A_MOD_BEING_EDITED = 0x40;

// Allocation through the host's heap. Objects that the host deletes are allocated with these.
// The nothrow form answers null when the heap refuses (hostsim::HostApp can make it refuse).
class MaxHeapOperators
{
public:
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
};

class ReferenceTarget;
class IParamBlock2;

// Base of every scene entity: identity, sub-animatables, parameter blocks and flags.
class Animatable : public MaxHeapOperators
{
public:
    virtual ~Animatable();

    virtual Class_ID ClassID() { return Class_ID(); }
    virtual SClass_ID SuperClassID() = 0;
    // The class name shown to users.
    virtual void GetClassName(std::wstring& name) { name.clear(); }
    // Deletes the object (the host calls this instead of delete).
    virtual void DeleteThis() { delete this; }
    // Interfaces by number; none by default.
    virtual void* GetInterface(ULONG id) { (void)id; return nullptr; }

    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int i) { (void)i; return nullptr; }
    virtual std::wstring SubAnimName(int i) { (void)i; return std::wstring(); }

    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int i) { (void)i; return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(short id) { (void)id; return nullptr; }

    void SetAFlag(DWORD mask) { m_Flags |= mask; }
    void ClearAFlag(DWORD mask) { m_Flags &= ~mask; }
    bool TestAFlag(DWORD mask) const { return (m_Flags & mask) != 0; }

private:
    DWORD m_Flags = 0;
};

using RefTargetHandle = ReferenceTarget*;

// An object that refers to targets through numbered slots. The derived class stores the slots
// (NumRefs, GetReference, SetReference); the host keeps the target's list of dependents in step
// through ReplaceReference.
class ReferenceMaker : public Animatable
{
public:
    ~ReferenceMaker() override;

    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int i) { (void)i; return nullptr; }

    // Called for every notification of a target this maker refers to. Answer REF_STOP to keep the
    // notification from travelling on to this maker's own dependents.
    virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID partID,
                                       RefMessage message, BOOL propagate);

    // Makes slot i refer to `target` (may be null): the maker leaves the dependents of the old
    // target and joins those of the new one. An old target that thereby loses its last
    // dependent is deleted when `deleteOld` is TRUE. Returns REF_FAIL for a slot outside
    // 0 .. NumRefs() - 1.
    RefResult ReplaceReference(int i, RefTargetHandle target, BOOL deleteOld = TRUE);

    // Empties every slot (as ReplaceReference with null).
    void DeleteAllRefs();

    // Clears every slot that still refers to `target`; used by the host when a target goes.
    void DropReferencesTo(RefTargetHandle target);

protected:
    virtual void SetReference(int i, RefTargetHandle target) { (void)i; (void)target; }

private:
    friend class ReferenceTarget;
    // The targets whose dependent this maker is, so that a maker going away leaves them all
    // (its slots can no longer be asked from the base destructor).
    std::vector<ReferenceTarget*> m_Targets;
};

class DependentEnumProc;
class RemapDir;

// Something others refer to. Keeps the list of its dependents (the makers that refer to it).
class ReferenceTarget : public ReferenceMaker
{
public:
    // Tells every dependent REFMSG_TARGET_DELETED and clears their slots.
    ~ReferenceTarget() override;

    // Sends a change notification to the dependents (all of them with NOTIFY_ALL, else only those
    // of super class `sclass`), each of which is called with this object as the target. With
    // `propagate`, a notified dependent that answers anything but REF_STOP passes the
    // notification on to its own dependents in the same way. Returns REF_SUCCEED.
    RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                               SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE);

    // Shows every dependent, and recursively their dependents, to `proc`, each once per call; see
    // DependentEnumProc. Returns 1 when the enumeration was halted, else 0.
    int DoEnumDependents(DependentEnumProc* proc);

    // The makers that refer to this target, in the order they started to.
    const std::vector<ReferenceMaker*>& Dependents() const { return m_Dependents; }

    // A copy made for `remap`; null when the class cannot be copied.
    virtual ReferenceTarget* Clone(RemapDir& remap) { (void)remap; return nullptr; }
    // Copies the base data of `from` into `to`. The stand-in host keeps no base data (custom
    // attributes, application data), so there is nothing to copy yet.
    void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

private:
    friend class ReferenceMaker;
    void addDependent(ReferenceMaker* maker);
    // Returns true when `maker` was the last dependent.
    bool removeDependent(ReferenceMaker* maker);

    std::vector<ReferenceMaker*> m_Dependents;
};

// Answers of DependentEnumProc::proc.
constexpr int DEP_ENUM_CONTINUE = 0;
constexpr int DEP_ENUM_HALT = 1;
constexpr int DEP_ENUM_SKIP = 2;

// Callback of ReferenceTarget::DoEnumDependents. proc sees each dependent once per enumeration:
// CONTINUE goes on into the dependent's own dependents, SKIP does not, HALT ends the enumeration.
class DependentEnumProc : public MaxHeapOperators
{
public:
    virtual ~DependentEnumProc() = default;
    virtual int proc(ReferenceMaker* maker) = 0;

private:
    friend class ReferenceTarget;
    std::set<ReferenceMaker*> m_Visited;
    int m_Depth = 0;
};

// Maps originals to their copies while a group of objects is cloned, so that an object shared by
// several originals is copied once.
class RemapDir : public MaxHeapOperators
{
public:
    // The copy of `target`, made with its Clone on first request; null for null.
    ReferenceTarget* CloneRef(ReferenceTarget* target);

private:
    std::map<ReferenceTarget*, ReferenceTarget*> m_Copies;
};

// A parameter block: the host-side storage of animatable parameters. Plug-ins may be handed one
// through a reference slot.
class IParamBlock2 : public ReferenceTarget
{
public:
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    virtual short ID() = 0;
};

#pragma GCC visibility pop
