// Visibility of the engine's programming interface. Modules are built with hidden visibility;
// everything marked NELCORE_API stays visible so callers of the module reach it.
#pragma once

#define NELCORE_API __attribute__((visibility("default")))
