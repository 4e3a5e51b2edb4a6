/*
 * Decides which host objects the modifier can read and opens them through an ObjectWrapper,
 * keeping mesh objects in their own type and converting every other object to a triangle mesh.
 */
#include "object_access.h"

#include <hostsdk/interface.h>

namespace nelmora
{

bool isMeshObject(Object* object)
{
    return object->IsSubClassOf(triObjectClassID) || object->IsSubClassOf(polyObjectClassID) ||
           object->IsSubClassOf(patchObjectClassID);
}

bool isReadableObject(Object* object)
{
    return object != nullptr && (isMeshObject(object) || object->CanConvertToType(triObjectClassID) != 0);
}

bool openObject(ObjectWrapper& wrapper, ObjectState& os)
{
    if (os.obj == nullptr)
    {
        return false;
    }
    // Triangle, polygon and patch objects open as they are; any other object is opened converted
    // to a triangle mesh.
    const int nativeType = isMeshObject(os.obj) ? ObjectWrapper::asIs : ObjectWrapper::convertToTri;
    return wrapper.Init(GetCOREInterface()->GetTime(), os, false, ObjectWrapper::allEnable, nativeType) != FALSE;
}

} // namespace nelmora
