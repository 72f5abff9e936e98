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

    LornPtr<ILornComponentFactory> m_Factory;
    LornPtr<UTIL::ILornSaxDocumentHandler> m_Document;
    LornPtr<UTIL::ILornSaxErrorHandler> m_Errors;
    std::vector<VeskString> m_Clips;
    VeskString m_VolumePath;
};

}  // namespace Vesk::Impl
