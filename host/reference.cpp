/*
 * Reference graph. Each ReferenceMaker lists its targets and each ReferenceTarget lists its
 * dependents, and addDependent and removeDependent keep both lists in step. ReplaceReference swaps
 * the target in a slot and deletes a target that loses its last dependent. A target being
 * destroyed tells each dependent and clears its slots. Notification and dependent enumeration walk
 * up through dependents recursively. The heap operators back allocation, and a host-state flag
 * makes the next nothrow allocation fail.
 */
#include "host_state.h"

#include <hostsdk/reference.h>

#include <algorithm>
#include <cstdlib>

void* MaxHeapOperators::operator new(std::size_t size)
{
    // A zero-size request gets one byte, so every allocation returns its own pointer.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

void* MaxHeapOperators::operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // exchange reads and clears the flag in one step, so one set of the flag fails only the next
    // nothrow allocation; throwing new ignores it.
    if (hostsim::hostState().failNextAllocation.exchange(false))
    {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void MaxHeapOperators::operator delete(void* p) noexcept
{
    std::free(p);
}

void MaxHeapOperators::operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

Animatable::~Animatable() = default;

ReferenceMaker::~ReferenceMaker()
{
    // The list is moved out first, because removeDependent erases from m_Targets during the loop.
    const std::vector<ReferenceTarget*> targets = std::move(m_Targets);
    for (ReferenceTarget* target : targets)
    {
        // A target whose last dependent was this maker is deleted.
        if (target->removeDependent(this))
        {
            target->DeleteThis();
        }
    }
}

RefResult ReferenceMaker::NotifyRefChanged(const Interval&, RefTargetHandle, PartID, RefMessage, BOOL)
{
    return REF_SUCCEED;
}

RefResult ReferenceMaker::ReplaceReference(int i, RefTargetHandle target, BOOL deleteOld)
{
    if (i < 0 || i >= NumRefs())
    {
        return REF_FAIL;
    }
    RefTargetHandle old = GetReference(i);
    // Replacing a target with itself changes nothing.
    if (old == target)
    {
        return REF_SUCCEED;
    }
    if (target != nullptr)
    {
        // addDependent ignores a maker already listed, so a target held in two slots is listed
        // once.
        target->addDependent(this);
    }
    SetReference(i, target);
    if (old == nullptr)
    {
        return REF_SUCCEED;
    }
    // An old target still held through another slot keeps its dependency and stays alive.
    for (int j = 0; j < NumRefs(); ++j)
    {
        if (GetReference(j) == old)
        {
            return REF_SUCCEED; // still referred to through another slot
        }
    }
    // The old target is deleted only when this maker was its last dependent and deleteOld is set;
    // otherwise only the dependency is dropped.
    if (old->removeDependent(this) && deleteOld)
    {
        old->DeleteThis();
    }
    return REF_SUCCEED;
}

void ReferenceMaker::DeleteAllRefs()
{
    for (int i = NumRefs() - 1; i >= 0; --i)
    {
        ReplaceReference(i, nullptr);
    }
}

void ReferenceMaker::DropReferencesTo(RefTargetHandle target)
{
    for (int i = 0; i < NumRefs(); ++i)
    {
        if (GetReference(i) == target)
        {
            // SetReference rather than ReplaceReference: the target is being destroyed, so it is
            // neither told of the change nor deleted again.
            SetReference(i, nullptr);
        }
    }
    m_Targets.erase(std::remove(m_Targets.begin(), m_Targets.end(), target), m_Targets.end());
}

ReferenceTarget::~ReferenceTarget()
{
    // The list is moved out and cleared, so reactions of the dependents find this target with no
    // dependents.
    const std::vector<ReferenceMaker*> dependents = std::move(m_Dependents);
    m_Dependents.clear();
    for (ReferenceMaker* maker : dependents)
    {
        // Each dependent first gets REFMSG_TARGET_DELETED, then loses its slots and its list entry
        // for this target.
        maker->NotifyRefChanged(FOREVER, this, PART_ALL, REFMSG_TARGET_DELETED, FALSE);
        maker->DropReferencesTo(this);
    }
}

void ReferenceTarget::addDependent(ReferenceMaker* maker)
{
    if (std::find(m_Dependents.begin(), m_Dependents.end(), maker) == m_Dependents.end())
    {
        m_Dependents.push_back(maker);
        maker->m_Targets.push_back(this);
    }
}

bool ReferenceTarget::removeDependent(ReferenceMaker* maker)
{
    const auto it = std::find(m_Dependents.begin(), m_Dependents.end(), maker);
    if (it == m_Dependents.end())
    {
        return false;
    }
    m_Dependents.erase(it);
    auto& targets = maker->m_Targets;
    targets.erase(std::remove(targets.begin(), targets.end(), this), targets.end());
    // True only when this removal left no dependents, and the caller then decides on deletion; a
    // maker that was not listed gives false.
    return m_Dependents.empty();
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate)
{
    // A copy of the list is walked, so handlers may add or remove dependents.
    const std::vector<ReferenceMaker*> dependents = m_Dependents;
    for (ReferenceMaker* maker : dependents)
    {
        // A dependent that an earlier one's handling removed is not called any more.
        if (std::find(m_Dependents.begin(), m_Dependents.end(), maker) == m_Dependents.end())
        {
            continue;
        }
        // NOTIFY_ALL reaches every dependent; any other value reaches only dependents of that
        // superclass, at every level.
        if (sclass != NOTIFY_ALL && maker->SuperClassID() != sclass)
        {
            continue;
        }
        const RefResult result = maker->NotifyRefChanged(changeInt, this, partID, message, propagate);
        // With propagate set, a dependent that is itself a target passes the message on to its own
        // dependents, unless it answered REF_STOP.
        if (propagate && result != REF_STOP)
        {
            if (auto* target = dynamic_cast<ReferenceTarget*>(maker))
            {
                target->NotifyDependents(changeInt, partID, message, sclass, propagate);
            }
        }
    }
    return REF_SUCCEED;
}

int ReferenceTarget::DoEnumDependents(DependentEnumProc* proc)
{
    // Depth 0 marks the outermost call, which clears the visited set. Nested calls share the set,
    // so each maker is visited once per enumeration even when several paths lead to it.
    if (proc->m_Depth == 0)
    {
        proc->m_Visited.clear();
    }
    ++proc->m_Depth;
    int halted = 0;
    const std::vector<ReferenceMaker*> dependents = m_Dependents;
    for (ReferenceMaker* maker : dependents)
    {
        if (!proc->m_Visited.insert(maker).second)
        {
            continue;
        }
        const int answer = proc->proc(maker);
        if (answer == DEP_ENUM_HALT)
        {
            halted = 1;
            break;
        }
        // DEP_ENUM_SKIP keeps the enumeration going but does not descend into that maker's
        // dependents.
        if (answer == DEP_ENUM_SKIP)
        {
            continue;
        }
        auto* target = dynamic_cast<ReferenceTarget*>(maker);
        // A halt at any depth unwinds every level, each returning 1.
        if (target != nullptr && target->DoEnumDependents(proc) != 0)
        {
            halted = 1;
            break;
        }
    }
    --proc->m_Depth;
    return halted;
}

void ReferenceTarget::BaseClone(ReferenceTarget*, ReferenceTarget*, RemapDir&)
{
}

ReferenceTarget* RemapDir::CloneRef(ReferenceTarget* target)
{
    if (target == nullptr)
    {
        return nullptr;
    }
    // Copies already made are reused, so a target reached twice is cloned once.
    const auto known = m_Copies.find(target);
    if (known != m_Copies.end())
    {
        return known->second;
    }
    ReferenceTarget* copy = target->Clone(*this);
    // The copy is recorded after Clone returns, and a null copy is recorded as well.
    m_Copies[target] = copy;
    return copy;
}
