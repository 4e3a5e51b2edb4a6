// OBJ files for the command-line host: a mesh object with its UVs in map channel 1 from an OBJ
// file, and an evaluated object written back as OBJ.
#pragma once

#include <hostsdk/object.h>

#include <string>

namespace nelhost
{

// A polygon mesh with the positions, faces (polygons kept as they are) and material ids of every
// shape of the OBJ file at `path`, and map channel 1 from its texture coordinates when every
// corner has one (otherwise the mesh has no channel 1). The caller owns the object. Throws
// std::runtime_error when the file cannot be read or holds no face.
PolyObject* readObjFile(const std::string& path);

// Writes the object of `os` as an OBJ file at `path` named `name`: positions, the UVs of map
// channel `channel` (when the object has it) and the faces. Throws std::runtime_error when the
// object cannot be opened or the file cannot be written.
void writeObjFile(const std::string& path, const std::string& name, ObjectState& os, int channel);

} // namespace nelhost
