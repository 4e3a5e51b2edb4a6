// The module's face to the host: entry point, plug-in exports, texts of the string table and
// the once-per-scene error box.
#pragma once

#include <hostsdk/plugin.h>

#define NEL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

NEL_MODULE_EXPORT const wchar_t* LibDescription();
NEL_MODULE_EXPORT int LibNumberClasses();
NEL_MODULE_EXPORT ClassDesc* LibClassDesc(int i);
NEL_MODULE_EXPORT ULONG LibVersion();
NEL_MODULE_EXPORT int LibInitialize();
NEL_MODULE_EXPORT int LibShutdown();

// The module's instance handle; null until the host has called the entry point.
HINSTANCE moduleInstance();

// Text `id` of the module's string table, whole whatever its length. Each text is loaded once and
// keeps its storage until the module unloads, so callers may hold the pointer. Null when the
// module handle is not set yet or the table has no such text (callers treat null as empty).
const wchar_t* loadResourceString(int id);

// Scene file-pre-open notification: the next scene shows its first error box again.
void onFilePreOpen(void* param, NotifyInfo* info);

// Whether an error box was shown since the current scene was opened; markErrorBoxShown sets it.
bool errorBoxShownInScene();
void markErrorBoxShown();
