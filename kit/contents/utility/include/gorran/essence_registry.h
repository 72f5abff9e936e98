// The essence registry: the implementation behind the clip model's CEssenceFactory hook, through
// which the clip model reaches the MXF, WAVE and thumbnail libraries for salvage, duration reset,
// the consumer-DV test, one-file clips and thumbnails. CContUtilLib::Init registers it once per
// process; until then the hook answers null.
//
// The nested service classes are defined beside their implementations: Essence, ThumbnailData,
// ThumbnailDataInMxf and CMXFOp1bSalvageCallback in essence.h; XmlReader, CompoundWriter and
// XmlModifier in the one-file clip headers of this library.
#pragma once

#include <string>

#include "hollin/essence_factory.h"

class IFileIOFactory;

namespace kivo_middle_contents_utility {

class CContUtilLib {
public:
    // Builds the registry on the first call (thread-safe); later calls do nothing.
    static void Init();
};

class CEssenceRegistry : public kivo_middle_clip_manager::CEssenceFactory {
public:
    // Thrown only by the compound writer's constructor; never leaves createWriter.
    class Exception {};

    class Essence;
    class XmlReader;
    class CompoundWriter;
    class XmlModifier;
    class ThumbnailData;
    class ThumbnailDataInMxf;

    // Registers itself with the clip model's hook. The destructor does not unregister: the
    // registry lives until the process ends.
    CEssenceRegistry();
    ~CEssenceRegistry() override;

    // Null for a null factory.
    kivo_middle_clip_manager::IEssence* create(IFileIOFactory* factory) override;
    // An XmlModifier when `modify`, else a CompoundWriter of the clip; null when the compound
    // writer's parameters cannot be set.
    kivo_middle_clip_manager::ICompoundWriter* createWriter(kivo_middle_clip_manager::IClip& clip,
                                                            bool modify) override;
    kivo_middle_clip_manager::IXmlReader* createXmlReader() override;
    // Null for a null factory; the thumbnail inside a one-file clip when `inMxf`, else an 80x60
    // BMP file.
    kivo_middle_clip_manager::IThumbnailData* createThumbnailData(const std::string& path, IFileIOFactory* factory,
                                                                  bool inMxf) override;
};

}  // namespace kivo_middle_contents_utility
