// OBJ objects in the command-line host's scene: a polygon mesh with its UVs in a map channel made
// from an object of an OBJ file, and the UVs of an evaluated object taken back into the file.
#pragma once

#include "obj_file.h"

#include <hostsdk/object.h>

#include <string>
#include <vector>

namespace nelhost
{

// The mesh of an object of `file`: its own positions, its polygons (faces of fewer than three
// corners are no polygons and stay out) and their material ids. When some of its faces have
// texture coordinates, the mesh holds only those faces, with the coordinates in map channel
// `channel`; faces without UVs stay as they are in the file. `meshFaces` receives the file face
// of each mesh face, `notes` what the user should know about faces left out (one line each).
// The caller owns the object.
PolyObject* buildMeshObject(const ObjFileT& file, const ObjObjectT& object, int channel,
                            std::vector<std::size_t>& meshFaces, std::vector<std::string>& notes);

// Gives the file faces `meshFaces` the UVs that map channel `channel` of the evaluated object
// holds for them. False (the file unchanged) when the object cannot be opened or its channel no
// longer matches its faces.
bool takeMeshUvs(ObjectState& os, int channel, const std::vector<std::size_t>& meshFaces, ObjFileT& file);

} // namespace nelhost
