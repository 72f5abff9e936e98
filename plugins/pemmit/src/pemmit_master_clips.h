// The clips of a Pemmit pack: the bin list, each bin's clip list and each clip-information file
// give the clips whose video files are there; each clip's AAF file is built from its XML (through
// the clip handler) and its MXF files (through the bundle's container), then finished with the
// XML's comments, a source-file mob, no master timecode and the clip's name.
#pragma once

#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_xml.h"

namespace Vesk::Impl {

class IMetadata;
class PemmitMetadataHandler;

class PemmitMasterClips final : public IAAFClips, public CLornUnknown {
public:
    explicit PemmitMasterClips(ILornUnknown* outer) : CLornUnknown(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override;
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;
    virtual int32_t GetTextFromXML(UTIL::ILornXmlDomElement* element, const VeskString& path,
                                   std::vector<VeskString>& out);

    int32_t SetVolPath(const VeskString& path);
    void QueryMCs();
    int32_t GetSaxParser(UTIL::ILornXmlSaxParser** out);
    int32_t GetAAFFile(IMediaContainer* container, const VeskString& path, IAAFFile** out);
    int32_t GetClipName(IAAFFile* file, VeskString& name);
    int32_t SetClipName(IAAFFile* file, const VeskString& name);
    int32_t GetMediaPathList(IAAFFile* file, std::vector<VeskString>& paths);
    int32_t CloneComments2MasterMob(IAAFFile* from, IAAFFile* to);
    static int32_t MakeFilePathFromURLPath(const VeskString& url, VeskString& path);

private:
    // The texts under `xmlPath` in the file at `path`; false when the file cannot be read.
    bool CollectFromFile(const std::string& path, const char* xmlPath, std::vector<std::string>& out);
    int32_t BuildClip(IAAFFile* clipFile, IAAFFile** out);
    // The clip XML's AAF file alone, the volume cut at the entry's last "//".
    int32_t GetXmlMetadata(uint32_t index, IAAFFile** out);
    // One clip-information XML as GetXmlMetadata parses it: the entry and the volume cut from it.
    struct ClipXml {
        UTIL::ILornXmlSaxParser* parser;
        IMetadata* metadata;
        uint32_t index;
        std::string entry;
        std::string volume;
    };
    // Parses the clip's XML into `file` (null when no document completed); a volume the handler
    // does not take is written and thrown.
    void ParseClipXml(const ClipXml& clip, LornPtr<IAAFFile>& file);
    // A clip must not promise what its files do not hold: a file refused fails it, and one shorter
    // than the XML's duration has the XML parsed again, capped, with a warning. `file` is closed and
    // emptied on failure.
    int32_t HoldToFiles(const ClipXml& clip, PemmitMetadataHandler* handler, LornPtr<IAAFFile>& file);
    // How much of a clip its files hold, against what its XML gives.
    struct FilesHold {
        uint64_t clipFrames = 0;  // the XML's duration
        uint64_t frames = 0;      // the fewest frames a file holds whole (the XML's when none holds less)
        std::string file;         // that file, its own count and the count's unit
        uint64_t count = 0;
        const char* unit = "";
    };
    // Whether the sample side can read every picture and sound file the clip's AAF file locates:
    // each refused file is recorded by name and cause, and the clip is not handed out.
    int32_t CheckEssenceFiles(IAAFFile* file, FilesHold& held);
    // The samples of the file at `path` as the partner container's mapping counts them; `read` is
    // false when no container is there to ask (the file is there). A refused file is recorded.
    int32_t CountSamples(const VeskString& path, bool& read, uint64_t& count);
    // The most of the clip's `clipFrames` whose sound `samples` hold whole.
    static uint64_t FramesOfSamples(uint64_t samples, uint64_t clipFrames, const aafRational_t& sampleRate,
                                    const aafRational_t& editRate);

    LornPtr<ILornComponentFactory> m_Factory;
    LornPtr<UTIL::ILornSaxDocumentHandler> m_Document;
    LornPtr<UTIL::ILornSaxErrorHandler> m_Errors;
    std::vector<VeskString> m_Clips;
    VeskString m_VolumePath;
};

}  // namespace Vesk::Impl
