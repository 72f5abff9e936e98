// A bundle's registration table and the six entry functions the frame builds over it.
// Each bundle names its table once with LORN_BUNDLE_TABLE; the frame supplies everything else.
#pragma once

#include "drusk/vesk_logger.h"
#include "frame/lornunknown.h"
#include "lorn/lorn_definition.h"

namespace Vesk {

struct ComponentAttribute {
    const lornUID* attributeId;
    const lornUID* valueTypeId;
    const void* value;
    int32_t size;  // bytes, or -1 for NUL-terminated wide text
};

struct ComponentEntry {
    const lornUID* componentId;
    const lornUID* componentType;
    uint32_t major;
    uint32_t minor;
    const lornUID* classId;
    const wchar_t* name;
    const ComponentAttribute* attributes;  // set in this order, before the component is defined
    uint32_t attributeCount;
};

struct ClassEntry {
    const lornUID* classId;
    LornCreateFunc creator;
};

struct BundleTable {
    const lornUID* pluginId;
    uint32_t major;
    uint32_t minor;
    const wchar_t* displayName;  // also the logger's name
    const lornUID* vendorId;
    const wchar_t* vendorName;
    const wchar_t* description;
    const ComponentEntry* components;  // index order
    uint32_t componentCount;
    const ClassEntry* classes;  // in the order LornGetClassFactory compares them
    uint32_t classCount;
    // Start-up writes this record (level 16) when set, else the version record with the folder.
    const char* loadedRecord;
    // Shutdown writes an unload record (level 4): unloadRecord, or the display name and " Unloaded".
    bool writeUnloadRecord;
    const char* unloadRecord;
};

// Defined by each bundle through LORN_BUNDLE_TABLE.
const BundleTable& GetBundleTable();

}  // namespace Vesk

// The bundle's one logger, constructed unnamed at load and named by LornStartup.
extern VeskLogger g_logger;

#define LORN_EXPORT __attribute__((visibility("default")))

extern "C" {
LORN_EXPORT int32_t LornStartup(ILornUnknown* host);
LORN_EXPORT int32_t LornShutdown();
LORN_EXPORT int32_t LornRegisterPlugin(ILornUnknown* host, ILornPluginDefinition** out);
LORN_EXPORT int32_t LornRegisterComponent(ILornUnknown* host, uint32_t index, ILornComponentDefinition** out);
LORN_EXPORT int32_t LornGetClassFactory(ILornUnknown* host, const lornUID& classId, const lornUID& interfaceId,
                                        void** out);
LORN_EXPORT int32_t LornCanUnloadNow(ILornUnknown* host);
}

// Defines the bundle's table accessor and keeps a reference to the entry functions, so the linker
// takes them from the frame library into the bundle.
#define LORN_BUNDLE_TABLE(table)                                                      \
    const Vesk::BundleTable& Vesk::GetBundleTable() { return table; }                  \
    [[gnu::used]] static const void* const kLornEntryFunctions[] = {                   \
        reinterpret_cast<const void*>(&LornStartup), reinterpret_cast<const void*>(&LornShutdown)}
