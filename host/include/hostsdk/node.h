// Scene nodes and materials.
#pragma once

#include <hostsdk/modifier.h>

#include <memory>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

// A material; a multi-material holds numbered sub-materials (slots may be empty).
class Mtl : public ReferenceTarget
{
public:
    explicit Mtl(std::wstring name, int subMaterialSlots = -1);

    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    const wchar_t* GetName() const { return m_Name.c_str(); }
    // True for a material made with sub-material slots.
    bool IsMultiMtl() const { return m_Multi; }
    int NumSubMtls() const { return static_cast<int>(m_Subs.size()); }
    // Null for an empty slot or i out of range.
    Mtl* GetSubMtl(int i) const;
    // Ignored for i out of range.
    void SetSubMtl(int i, Mtl* material);

private:
    std::wstring m_Name;
    bool m_Multi;
    std::vector<Mtl*> m_Subs;
};

// A node of the scene: a name, a selection state, the object it shows (reference 0) and a
// material. It caches the result of its pipeline until a change notification reaches it or the
// result's validity no longer holds.
class INode : public ReferenceTarget
{
public:
    explicit INode(std::wstring name);
    ~INode() override;

    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    const wchar_t* GetName() const { return m_Name.c_str(); }
    void SetName(std::wstring name) { m_Name = std::move(name); }
    // Nonzero when the node is selected in the scene.
    int Selected() const { return m_Selected ? 1 : 0; }
    void SetSelected(bool selected) { m_Selected = selected; }

    // The object the node refers to: a derived object when modifiers were applied.
    Object* GetObjectRef() const { return m_Object; }
    void SetObjectRef(Object* object) { ReplaceReference(0, object); }
    // The world-space derived object on top of the pipeline. The stand-in host has no
    // world-space modifiers, so there is none.
    DerivedObject* GetWSMDerivedObject() const { return nullptr; }

    Mtl* GetMtl() const { return m_Mtl; }
    void SetMtl(Mtl* material) { m_Mtl = material; }

    // The result of the node's pipeline at t: the cached one when it is valid at t, else a new
    // evaluation (which calls ModifyObject of each modifier). The state stays valid until the
    // next evaluation of this node.
    const ObjectState& EvalWorldState(TimeValue t);
    // True when a change notification arrived since the last evaluation.
    bool NeedsEvaluation() const { return !m_CacheValid; }
    // How many times the pipeline was run.
    int EvaluationCount() const { return m_Evaluations; }

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    // Any change of the object or its pipeline invalidates the cached result.
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID partID,
                               RefMessage message, BOOL propagate) override;

protected:
    void SetReference(int i, RefTargetHandle target) override;

private:
    std::wstring m_Name;
    bool m_Selected = false;
    Object* m_Object = nullptr;
    Mtl* m_Mtl = nullptr;
    std::unique_ptr<Object> m_World;
    ObjectState m_State;
    Interval m_Validity;
    bool m_CacheValid = false;
    int m_Evaluations = 0;
};

#pragma GCC visibility pop
