// Saving and loading the stand-in host's scene: every node with its name, its mesh object and its
// modifier stack, each modifier with its own data and its local data for the node, written and
// read by the modifier through ISave and ILoad.
#pragma once

#include <hostsdk/modifier.h>

#include <functional>
#include <string>

#pragma GCC visibility push(default)

namespace hostsim
{

// Makes a modifier of the given class for loading (through its class descriptor); null when the
// class is unknown, in which case the modifier is left out of the loaded stack.
using ModifierFactory = std::function<Modifier*(SClass_ID superClass, Class_ID classId)>;

// Writes every node of the scene whose object is a triangle, polygon or patch mesh (other nodes
// are left out). Throws std::runtime_error when a write fails or a modifier's Save or
// SaveLocalData answers anything but IO_OK.
void saveScene(ISave& isave);

// Adds the nodes of a saved scene to the current scene: each node's mesh, then its modifiers from
// the bottom of the stack up, each given its own data (Load) and the node's local data
// (LoadLocalData) as it stood when saved. Throws std::runtime_error when the data is damaged or a
// modifier's Load or LoadLocalData answers anything but IO_OK; the nodes read so far stay.
void loadScene(ILoad& iload, const ModifierFactory& factory);

// saveScene into a file at path (SceneWriter's file form).
void saveSceneFile(const std::string& path);
// loadScene from a file written by saveSceneFile.
void loadSceneFile(const std::string& path, const ModifierFactory& factory);

} // namespace hostsim

#pragma GCC visibility pop
