// The six functions every plug-in bundle exports, as the host calls them.
#pragma once

#include "lorn/lorn_definition.h"

extern "C" {
typedef int32_t (*LornStartupFunc)(ILornUnknown* host);
typedef int32_t (*LornShutdownFunc)();
typedef int32_t (*LornRegisterPluginFunc)(ILornUnknown* host, ILornPluginDefinition** out);
typedef int32_t (*LornRegisterComponentFunc)(ILornUnknown* host, uint32_t index,
                                             ILornComponentDefinition** out);
// Asks by class id, not component id: DefineComponent is given both, and callers of
// ILornComponentFactory name only the component id. The interface id says which interface the
// returned pointer must be.
typedef int32_t (*LornGetClassFactoryFunc)(ILornUnknown* host, const lornUID& classId,
                                           const lornUID& interfaceId, void** out);
typedef int32_t (*LornCanUnloadNowFunc)(ILornUnknown* host);
}
