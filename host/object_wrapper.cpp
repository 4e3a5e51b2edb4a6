/*
 * Gives one face, vertex and map view over tri, poly and patch objects. Init picks the kind,
 * converts or copies if needed, and points m_Mesh at the mesh that the later accessors read and
 * write. With copy set, the wrapper owns a private object in m_Owned and the object in os is left
 * unchanged; without it, edits go into the object os holds. Accessors answer zero, null or an
 * empty value while no mesh is set.
 */
#include <hostsdk/object_wrapper.h>

namespace
{

int kindOf(Object* object)
{
    // Checked in the order tri, poly, patch. The returned constant is also the bit index that Init
    // tests in the enable mask.
    if (object->IsSubClassOf(triObjectClassID))
    {
        return ObjectWrapper::triObject;
    }
    if (object->IsSubClassOf(polyObjectClassID))
    {
        return ObjectWrapper::polyObject;
    }
    if (object->IsSubClassOf(patchObjectClassID))
    {
        return ObjectWrapper::patchObject;
    }
    return ObjectWrapper::noObject;
}

GenFace genFace(const std::vector<int>& corners)
{
    // The face points into the mesh's corner vector and stays valid only while that face is not
    // changed.
    return GenFace{static_cast<int>(corners.size()), corners.data()};
}

} // namespace

ObjectWrapper::ObjectWrapper() = default;
ObjectWrapper::~ObjectWrapper() = default;

BOOL ObjectWrapper::Init(TimeValue t, ObjectState& os, bool copy, int enable, int nativeType)
{
    // Everything is reset first, so a failed Init leaves an empty wrapper.
    m_Mesh = nullptr;
    m_Type = noObject;
    m_Owned.reset();
    if (os.obj == nullptr)
    {
        return FALSE;
    }
    Object* object = os.obj;
    int kind = kindOf(object);
    if (kind == noObject)
    {
        // Any other kind needs convertToTri requested, tri enabled and a successful conversion.
        if (nativeType != convertToTri || !(enable & triEnable) || !object->CanConvertToType(triObjectClassID))
        {
            return FALSE;
        }
        Object* converted = object->ConvertToType(t, triObjectClassID);
        if (converted == nullptr)
        {
            return FALSE;
        }
        // Without copy, the converted object replaces os.obj, so the caller's state holds it. With
        // copy, the wrapper owns it. When conversion returns the same object, nothing changes
        // hands.
        if (converted != object)
        {
            if (copy)
            {
                m_Owned.reset(converted);
            }
            else
            {
                os.obj = converted;
            }
        }
        object = converted;
        kind = triObject;
    }
    else if (!(enable & (1 << kind)))
    {
        return FALSE;
    }
    else if (copy)
    {
        m_Owned.reset(object->CopyForEval());
        object = m_Owned.get();
    }
    // Treats the chosen object as a MeshObject and keeps a pointer to its mesh.
    m_Mesh = &static_cast<MeshObject*>(object)->mesh;
    m_Type = kind;
    return TRUE;
}

int ObjectWrapper::Type() const
{
    return m_Type;
}

int ObjectWrapper::NumFaces() const
{
    return m_Mesh ? static_cast<int>(m_Mesh->faces.size()) : 0;
}

GenFace ObjectWrapper::GetFace(int i) const
{
    if (i < 0 || i >= NumFaces())
    {
        return GenFace{};
    }
    return genFace(m_Mesh->faces[i]);
}

int ObjectWrapper::NumVerts() const
{
    return m_Mesh ? static_cast<int>(m_Mesh->verts.size()) : 0;
}

Point3* ObjectWrapper::Verts()
{
    return m_Mesh ? m_Mesh->verts.data() : nullptr;
}

MtlID ObjectWrapper::GetMtlID(int i) const
{
    // The mtlIds size is checked as well, since a mesh's arrays can be shorter than its face list.
    if (i < 0 || i >= NumFaces() || static_cast<std::size_t>(i) >= m_Mesh->mtlIds.size())
    {
        return 0;
    }
    return m_Mesh->mtlIds[i];
}

BitArray ObjectWrapper::GetFaceSel() const
{
    return m_Mesh ? m_Mesh->faceSel : BitArray();
}

int ObjectWrapper::GetFaceHidden(int i) const
{
    if (i < 0 || i >= NumFaces() || static_cast<std::size_t>(i) >= m_Mesh->hidden.size())
    {
        return 0;
    }
    return m_Mesh->hidden[i] ? 1 : 0;
}

BOOL ObjectWrapper::GetChannelSupport(int channel) const
{
    return m_Mesh != nullptr && m_Mesh->maps.count(channel) != 0;
}

int ObjectWrapper::NumMapVerts(int channel) const
{
    // GetChannelSupport runs first, so at() finds the channel.
    return GetChannelSupport(channel) ? static_cast<int>(m_Mesh->maps.at(channel).verts.size()) : 0;
}

UVVert ObjectWrapper::GetMapVert(int channel, int m) const
{
    if (m < 0 || m >= NumMapVerts(channel))
    {
        return UVVert();
    }
    return m_Mesh->maps.at(channel).verts[m];
}

GenFace ObjectWrapper::GetMapFace(int channel, int i) const
{
    if (!GetChannelSupport(channel))
    {
        return GenFace{};
    }
    const auto& faces = m_Mesh->maps.at(channel).faces;
    if (i < 0 || static_cast<std::size_t>(i) >= faces.size())
    {
        return GenFace{};
    }
    return genFace(faces[i]);
}

void ObjectWrapper::SetChannelSupport(int channel, bool on)
{
    if (m_Mesh == nullptr)
    {
        return;
    }
    if (!on)
    {
        // Turning a channel off discards its map vertices and faces.
        m_Mesh->maps.erase(channel);
    }
    else if (!GetChannelSupport(channel))
    {
        // A new channel gets one empty face per geometry face and no vertices; an existing channel
        // is kept as it is.
        m_Mesh->maps[channel].faces.resize(m_Mesh->faces.size());
    }
}

void ObjectWrapper::SetNumMapVerts(int channel, int count)
{
    if (GetChannelSupport(channel) && count >= 0)
    {
        // Growing the list appends default UVs; a negative count or a missing channel changes
        // nothing.
        m_Mesh->maps[channel].verts.resize(static_cast<std::size_t>(count));
    }
}

bool ObjectWrapper::SetMapVert(int channel, int m, const UVVert& uv)
{
    if (m < 0 || m >= NumMapVerts(channel))
    {
        return false;
    }
    m_Mesh->maps[channel].verts[m] = uv;
    return true;
}

bool ObjectWrapper::SetMapFace(int channel, int i, const std::vector<int>& corners)
{
    // The corner count must match the geometry face, so a triangle takes exactly three map
    // indices. The indices themselves are stored as given.
    if (!GetChannelSupport(channel) || i < 0 || i >= NumFaces() ||
        corners.size() != m_Mesh->faces[static_cast<std::size_t>(i)].size())
    {
        return false;
    }
    auto& faces = m_Mesh->maps[channel].faces;
    // The channel's face list is aligned to the geometry face count before the face is stored.
    faces.resize(m_Mesh->faces.size());
    faces[static_cast<std::size_t>(i)] = corners;
    return true;
}
