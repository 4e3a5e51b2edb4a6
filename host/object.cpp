/*
 * Base object behaviour. Per-channel validity intervals start as FOREVER and are then narrowed,
 * set or copied, and an object's overall validity is their intersection. MeshData keeps its
 * per-face arrays and map channels aligned with the face list. The concrete classes give
 * CopyForEval copies that duplicate mesh and validity, and the parametric object converts itself
 * to a TriObject.
 */
#include <hostsdk/object.h>

Object::Object()
{
    for (Interval& validity : m_Validity)
    {
        validity = FOREVER;
    }
}

Object* Object::ConvertToType(TimeValue, Class_ID id)
{
    // Converts only to its own class, and then returns itself rather than a copy; callers compare
    // the result with the original before freeing anything.
    return ClassID() == id ? this : nullptr;
}

ReferenceTarget* Object::Clone(RemapDir&)
{
    // Ignores the remap and returns an evaluation copy.
    return CopyForEval();
}

Interval Object::ChannelValidity(TimeValue, int channel)
{
    // An out-of-range channel gives NEVER, which empties any intersection it enters.
    return channel >= 0 && channel < NUM_OBJ_CHANS ? m_Validity[channel] : NEVER;
}

void Object::SetChannelValidity(int channel, const Interval& validity)
{
    if (channel >= 0 && channel < NUM_OBJ_CHANS)
    {
        m_Validity[channel] = validity;
    }
}

void Object::UpdateValidity(int channel, const Interval& validity)
{
    if (channel >= 0 && channel < NUM_OBJ_CHANS)
    {
        // Narrows the stored interval by intersection instead of replacing it.
        m_Validity[channel] &= validity;
    }
}

Interval Object::ObjectValidity(TimeValue t)
{
    Interval validity = FOREVER;
    for (int channel = 0; channel < NUM_OBJ_CHANS; ++channel)
    {
        validity &= ChannelValidity(t, channel);
    }
    return validity;
}

void Object::CopyValidityFrom(const Object& other)
{
    for (int channel = 0; channel < NUM_OBJ_CHANS; ++channel)
    {
        m_Validity[channel] = other.m_Validity[channel];
    }
}

int MeshData::addFace(const std::vector<int>& corners)
{
    // The new face gets material id 0 and is not hidden, and the selection grows to cover it.
    // Every existing map channel gets an empty face entry, so per-channel face counts stay equal
    // to the geometry's.
    faces.push_back(corners);
    mtlIds.push_back(0);
    hidden.push_back(false);
    faceSel.SetSize(faces.size());
    for (auto& channel : maps)
    {
        channel.second.faces.emplace_back();
    }
    // The new face's index: the first face added to an empty mesh gets 0.
    return static_cast<int>(faces.size()) - 1;
}

namespace
{

bool indicesBelow(const std::vector<std::vector<int>>& faces, std::size_t count)
{
    for (const auto& face : faces)
    {
        for (int index : face)
        {
            // Negative and too-large indices both fail: with three vertices, index 3 fails.
            if (index < 0 || static_cast<std::size_t>(index) >= count)
            {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool MeshData::isConsistent() const
{
    if (mtlIds.size() != faces.size() || hidden.size() != faces.size() || !indicesBelow(faces, verts.size()))
    {
        return false;
    }
    for (const auto& channel : maps)
    {
        if (channel.second.faces.size() != faces.size() || !indicesBelow(channel.second.faces, channel.second.verts.size()))
        {
            return false;
        }
        // Each map face must have exactly as many corners as its geometry face.
        for (std::size_t i = 0; i < faces.size(); ++i)
        {
            if (channel.second.faces[i].size() != faces[i].size())
            {
                return false;
            }
        }
    }
    return true;
}

namespace
{

// A copy of a mesh-carrying object of class T, with its data and channel validity.
template <typename T>
Object* copyWithMesh(T& object)
{
    auto* copy = new T;
    copy->mesh = object.mesh;
    copy->CopyValidityFrom(object);
    return copy;
}

} // namespace

Object* TriObject::CopyForEval()
{
    return copyWithMesh(*this);
}

Object* PolyObject::CopyForEval()
{
    return copyWithMesh(*this);
}

Object* PatchObject::CopyForEval()
{
    return copyWithMesh(*this);
}

Object* ShapeObject::CopyForEval()
{
    // A shape copy carries validity only, no geometry.
    auto* copy = new ShapeObject;
    copy->CopyValidityFrom(*this);
    return copy;
}

int ParametricObject::CanConvertToType(Class_ID id)
{
    // The only target classes offered are TriObject and the object's own class.
    return id == triObjectClassID || id == parametricObjectClassID;
}

Object* ParametricObject::ConvertToType(TimeValue t, Class_ID id)
{
    if (id != triObjectClassID)
    {
        // Other ids go to the base rule, which returns this object for its own class and null
        // otherwise.
        return Object::ConvertToType(t, id);
    }
    auto* tri = new TriObject;
    tri->mesh = mesh;
    // The TriObject takes the parametric object's validity of each channel at time t.
    for (int channel = 0; channel < NUM_OBJ_CHANS; ++channel)
    {
        tri->SetChannelValidity(channel, ChannelValidity(t, channel));
    }
    return tri;
}

Object* ParametricObject::CopyForEval()
{
    return copyWithMesh(*this);
}
