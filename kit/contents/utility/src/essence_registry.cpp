/*
 * Registers the object that hands out the salvage and thumbnail services, and returns null when
 * one is requested without a file I/O factory.
 */
#include <gorran/essence_registry.h>

#include <new>

#include "essence.h"

CEssenceRegistry::CEssenceRegistry() { Register(this); }

// The registry lives until the process ends; it stays registered.
CEssenceRegistry::~CEssenceRegistry() = default;

kivo_middle_clip_manager::IEssence* CEssenceRegistry::create(IFileIOFactory* factory) {
    return factory != nullptr ? new Essence(factory) : nullptr;
}

kivo_middle_clip_manager::IThumbnailData* CEssenceRegistry::createThumbnailData(const std::string& path,
                                                                               IFileIOFactory* factory, bool inMxf) {
    if (factory == nullptr) return nullptr;
    if (inMxf) return new ThumbnailDataInMxf(path, factory);
    return new ThumbnailData(path, factory);
}

void CContUtilLib::Init() {
    // A function-local static is built on the first call, so calling Init again does not register
    // a second time.
    static CEssenceRegistry registry;
    (void)registry;
}
