// The contents utility's implementation of the clip model's essence factory: salvage and repair
// of essence files, the clip XML inside one-file clips (reader, writer, in-place modifier) and
// thumbnail data. CContUtilLib::Init registers it once per process.
#pragma once

#include <string>

#include <hollin/essence_factory.h>

class IFileIOFactory;

class CEssenceRegistry : public kivo_middle_clip_manager::CEssenceFactory {
public:
    // Thrown only by the compound writer's constructor and caught by createWriter.
    class Exception {};

    class Essence;
    class XmlReader;
    class CompoundWriter;
    class XmlModifier;
    class ThumbnailData;
    class ThumbnailDataInMxf;

    CEssenceRegistry();
    ~CEssenceRegistry() override;

    kivo_middle_clip_manager::IEssence* create(IFileIOFactory* factory) override;
    kivo_middle_clip_manager::ICompoundWriter* createWriter(kivo_middle_clip_manager::IClip& clip,
                                                            bool modify) override;
    kivo_middle_clip_manager::IXmlReader* createXmlReader() override;
    kivo_middle_clip_manager::IThumbnailData* createThumbnailData(const std::string& path,
                                                                  IFileIOFactory* factory,
                                                                  bool inMxf) override;
};

class CContUtilLib {
public:
    static void Init();
};
