// The registration point of the essence services.
#include <hollin/essence_factory.h>

namespace kivo_middle_clip_manager {

// Forwards each creation request to the one factory held in a static pointer; while that pointer
// is null, before Register or after Register(nullptr), all four creation calls return null.
CEssenceFactory* CEssenceFactory::mxs_pFactory = nullptr;

// Only the pointer is stored, so the factory must stay alive while registered; a later call
// replaces it.
void CEssenceFactory::Register(CEssenceFactory* factory) { mxs_pFactory = factory; }

IEssence* CEssenceFactory::Create(IFileIOFactory* factory) {
    return mxs_pFactory ? mxs_pFactory->create(factory) : nullptr;
}

ICompoundWriter* CEssenceFactory::CreateWriter(IClip& clip, bool flag) {
    return mxs_pFactory ? mxs_pFactory->createWriter(clip, flag) : nullptr;
}

IXmlReader* CEssenceFactory::CreateXmlReader() {
    return mxs_pFactory ? mxs_pFactory->createXmlReader() : nullptr;
}

IThumbnailData* CEssenceFactory::CreateThumbnailData(const std::string& path,
                                                     IFileIOFactory* factory, bool inMxf) {
    return mxs_pFactory ? mxs_pFactory->createThumbnailData(path, factory, inMxf) : nullptr;
}

}  // namespace kivo_middle_clip_manager
