/*
 * Materials keep a fixed table of sub-material slots. Nodes cache the world-state evaluation of
 * their referenced object and reuse it until the reference is replaced, any dependency notifies
 * them, or the time leaves the cached validity.
 */
#include <hostsdk/node.h>

Mtl::Mtl(std::wstring name, int subMaterialSlots)
    : m_Name(std::move(name)), m_Multi(subMaterialSlots >= 0),
      m_Subs(static_cast<std::size_t>(subMaterialSlots > 0 ? subMaterialSlots : 0), nullptr)
{
}

Mtl* Mtl::GetSubMtl(int i) const
{
    return i >= 0 && i < NumSubMtls() ? m_Subs[static_cast<std::size_t>(i)] : nullptr;
}

void Mtl::SetSubMtl(int i, Mtl* material)
{
    if (i >= 0 && i < NumSubMtls())
    {
        m_Subs[static_cast<std::size_t>(i)] = material;
    }
}

INode::INode(std::wstring name) : m_Name(std::move(name))
{
}

INode::~INode()
{
    m_World.reset();
    DeleteAllRefs();
}

const ObjectState& INode::EvalWorldState(TimeValue t)
{
    // A cache hit returns the stored state without evaluating or counting an evaluation.
    if (m_CacheValid && m_Validity.InInterval(t))
    {
        return m_State;
    }
    // The previous world object is freed before a new evaluation, so a state returned earlier no
    // longer points at live data.
    m_World.reset();
    m_State = ObjectState();
    Object* result = nullptr;
    Interval validity = FOREVER;
    if (auto* derived = dynamic_cast<DerivedObject*>(m_Object))
    {
        result = derived->Evaluate(t, this, validity);
    }
    else if (m_Object != nullptr)
    {
        result = m_Object->CopyForEval();
        // A failed copy gets NEVER, so the next call evaluates again.
        validity = result ? result->ObjectValidity(t) : NEVER;
    }
    m_World.reset(result);
    m_State = ObjectState(result);
    m_Validity = validity;
    m_CacheValid = true;
    ++m_Evaluations;
    return m_State;
}

RefTargetHandle INode::GetReference(int i)
{
    return i == 0 ? m_Object : nullptr;
}

void INode::SetReference(int i, RefTargetHandle target)
{
    if (i == 0)
    {
        m_Object = dynamic_cast<Object*>(target);
        m_CacheValid = false;
    }
}

RefResult INode::NotifyRefChanged(const Interval&, RefTargetHandle, PartID, RefMessage, BOOL)
{
    // Any notice from the referenced object drops the cache, deletion included.
    m_CacheValid = false;
    return REF_SUCCEED;
}
