// How the modifier opens the objects it reads and writes.
#pragma once

#include <hostsdk/object.h>
#include <hostsdk/object_wrapper.h>

namespace nelmora
{

// True for a triangle mesh, a polygon mesh or a patch object.
bool isMeshObject(Object* object);

// True for an object the modifier works on: a mesh object, or one that converts to a triangle
// mesh.
bool isReadableObject(Object* object);

// Opens the object of `os` at the host's current time, as it is or converted to a triangle mesh.
// A converted object replaces os.obj (the pipeline then owns it). Returns whether an object is
// open.
bool openObject(ObjectWrapper& wrapper, ObjectState& os);

} // namespace nelmora
