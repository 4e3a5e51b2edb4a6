/*
 * Implements the modifier stack. A DerivedObject holds reference 0 to the object below and
 * reference 1 + i to the modifier of stack entry i, and each entry owns its ModContext. Entry 0 is
 * the top of the stack: Evaluate starts from a copy of the base object (or a nested derived
 * object's result) and applies the last entry first and entry 0 last. NotifyRefChanged passes a
 * change to the entries above the changed one. EnumGeomPipeline reports each level's modifiers
 * from the top and then descends into the object below.
 */
#include <hostsdk/modifier.h>

#include <algorithm>

// Deep-copies the matrix and the local data through Clone, so each context owns its own; a null
// member stays null.
ModContext::ModContext(const ModContext& other)
    : tm(other.tm ? new Matrix3(*other.tm) : nullptr),
      localData(other.localData ? other.localData->Clone() : nullptr)
{
}

ModContext::~ModContext()
{
    delete tm;
    delete localData;
}

DerivedObject::DerivedObject(Object* object)
{
    ReplaceReference(0, object);
}

DerivedObject::~DerivedObject()
{
    DeleteAllRefs();
}

int DerivedObject::IsMappable()
{
    return m_Object ? m_Object->IsMappable() : 0;
}

Modifier* DerivedObject::GetModifier(int i) const
{
    return i >= 0 && i < NumModifiers() ? m_Stack[static_cast<std::size_t>(i)].mod : nullptr;
}

ModContext* DerivedObject::GetModContext(int i) const
{
    return i >= 0 && i < NumModifiers() ? m_Stack[static_cast<std::size_t>(i)].mc.get() : nullptr;
}

void DerivedObject::AddModifier(Modifier* mod, ModContext* mc, int before)
{
    // Clamps the position. On a two-entry stack, before = 5 inserts at 2 (the bottom) and a
    // negative value inserts at 0 (the top).
    before = std::max(0, std::min(before, NumModifiers()));
    StackEntry entry;
    // The entry takes ownership of mc; a null one gets a fresh default context.
    entry.mc.reset(mc ? mc : new ModContext);
    // The entry must exist before ReplaceReference, because SetReference writes the modifier into
    // m_Stack[i - 1] and ignores slots past the stack's end.
    m_Stack.insert(m_Stack.begin() + before, std::move(entry));
    ReplaceReference(1 + before, mod);
}

void DerivedObject::DeleteModifier(int i)
{
    if (i < 0 || i >= NumModifiers())
    {
        return;
    }
    // The reference is released while the entry still exists, so GetReference still finds the old
    // modifier; erasing first would shift the next entry into slot 1 + i.
    ReplaceReference(1 + i, nullptr);
    m_Stack.erase(m_Stack.begin() + i);
}

Object* DerivedObject::Evaluate(TimeValue t, INode* node, Interval& validity)
{
    Object* result = nullptr;
    // A nested derived object is evaluated recursively and sets its own validity. Otherwise
    // evaluation starts from a copy of the base object, valid forever until narrowed below.
    if (auto* below = dynamic_cast<DerivedObject*>(m_Object))
    {
        result = below->Evaluate(t, node, validity);
    }
    else
    {
        validity = FOREVER;
        result = m_Object ? m_Object->CopyForEval() : nullptr;
    }
    if (result == nullptr)
    {
        return nullptr;
    }
    // Highest index first: the entry next to the object modifies first, and entry 0 modifies last.
    for (int i = NumModifiers() - 1; i >= 0; --i)
    {
        StackEntry& entry = m_Stack[static_cast<std::size_t>(i)];
        if (entry.mod == nullptr)
        {
            continue;
        }
        const Class_ID wanted = entry.mod->InputType();
        // defObjectClassID accepts any input. Otherwise the result is converted, and a modifier
        // whose input type cannot be produced is skipped without narrowing the validity.
        if (wanted != defObjectClassID && !result->IsSubClassOf(wanted))
        {
            Object* converted = result->CanConvertToType(wanted) ? result->ConvertToType(t, wanted) : nullptr;
            if (converted == nullptr)
            {
                continue; // the modifier cannot work on this object
            }
            // ConvertToType may return the same object; only a new object replaces the old copy
            // and frees it.
            if (converted != result)
            {
                result->DeleteThis();
                result = converted;
            }
        }
        ObjectState os(result);
        entry.mod->ModifyObject(t, *entry.mc, &os, node);
        // A modifier may put a different object into os; the previous copy is then freed. A null
        // os.obj keeps the current result.
        if (os.obj != nullptr && os.obj != result)
        {
            result->DeleteThis();
            result = os.obj;
        }
        validity &= entry.mod->LocalValidity(t);
    }
    validity &= result->ObjectValidity(t);
    return result;
}

RefTargetHandle DerivedObject::GetReference(int i)
{
    if (i == 0)
    {
        return m_Object;
    }
    return GetModifier(i - 1);
}

void DerivedObject::SetReference(int i, RefTargetHandle target)
{
    if (i == 0)
    {
        m_Object = dynamic_cast<Object*>(target);
    }
    else if (i - 1 < NumModifiers())
    {
        m_Stack[static_cast<std::size_t>(i - 1)].mod = dynamic_cast<Modifier*>(target);
    }
}

RefResult DerivedObject::NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID partID,
                                          RefMessage message, BOOL)
{
    // A deletion notice is not passed up the stack.
    if (message == REFMSG_TARGET_DELETED)
    {
        return REF_SUCCEED;
    }
    // Modifiers above the one that changed (all of them when the object below changed) see
    // their input change, from the bottom of the stack up.
    int changed = NumModifiers();
    // changed stays NumModifiers() when the base object changed or the target is no modifier of
    // this stack, so every modifier is told.
    if (target != m_Object)
    {
        for (int i = 0; i < NumModifiers(); ++i)
        {
            if (m_Stack[static_cast<std::size_t>(i)].mod == target)
            {
                changed = i;
                break;
            }
        }
    }
    // Runs from the entry just above the changed one up to entry 0.
    for (int i = changed - 1; i >= 0; --i)
    {
        StackEntry& entry = m_Stack[static_cast<std::size_t>(i)];
        if (entry.mod != nullptr)
        {
            entry.mod->NotifyInputChanged(changeInt, partID, message, entry.mc.get());
        }
    }
    return REF_SUCCEED;
}

ReferenceTarget* DerivedObject::Clone(RemapDir& remap)
{
    // The base object is cloned through remap, so targets that are shared get one copy. The clone
    // fails with null if that gives no Object.
    auto* object = dynamic_cast<Object*>(remap.CloneRef(m_Object));
    if (object == nullptr)
    {
        return nullptr;
    }
    auto* copy = new DerivedObject(object);
    // Walking from the bottom and inserting each entry at 0 rebuilds the same order. For [A, B], B
    // is added first and then A on top of it.
    for (int i = NumModifiers() - 1; i >= 0; --i)
    {
        const StackEntry& entry = m_Stack[static_cast<std::size_t>(i)];
        auto* mod = dynamic_cast<Modifier*>(remap.CloneRef(entry.mod));
        // A modifier that remap does not clone is shared with the copy rather than dropped; its
        // context is deep-copied.
        copy->AddModifier(mod ? mod : entry.mod, new ModContext(*entry.mc), 0);
    }
    BaseClone(this, copy, remap);
    return copy;
}

int EnumGeomPipeline(GeomPipelineEnumProc* proc, ReferenceTarget* start)
{
    ReferenceTarget* current = start;
    while (current != nullptr)
    {
        auto* derived = dynamic_cast<DerivedObject*>(current);
        if (derived == nullptr)
        {
            // A non-derived object ends the walk: it is reported once, with no derived object and
            // index 0.
            return proc->proc(current, nullptr, 0) == PIPE_ENUM_STOP ? PIPE_ENUM_STOP : PIPE_ENUM_CONTINUE;
        }
        for (int i = 0; i < derived->NumModifiers(); ++i)
        {
            // Any PIPE_ENUM_STOP ends the whole walk at once, including the levels below.
            if (proc->proc(derived->GetModifier(i), derived, i) == PIPE_ENUM_STOP)
            {
                return PIPE_ENUM_STOP;
            }
        }
        current = derived->GetObjRef();
    }
    return PIPE_ENUM_CONTINUE;
}
