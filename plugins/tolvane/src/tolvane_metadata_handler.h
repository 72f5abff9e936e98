// TolvaneMetadataHandler: reads the XML of a Tolvane volume with the host's DOM parser. It finds
// the media-profile index, turns every accepted Material of it into a clip record (TOLVANE_XML),
// and on request completes each record from the clip's non-real-time metadata XML. The volume
// test asks it whether a folder is a Tolvane volume; the master clips keep it and read its list.
//
// The document walks and element parsers live in tolvane_xml_read.h as free functions over one
// record, so another bundle's handler can drive them with its own tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_xml.h"
#include "tolvane_xml.h"

namespace Vesk::Impl {

struct XmlDialect;

extern const lornUID IID_IMetadata;

// Tests replace how the index file is confirmed (null restores stat).
void SetIndexStatForTesting(int (*statFunction)(const char* path, struct stat* info));

// The handler's id only: callers that hold it cast to TolvaneMetadataHandler.
class IMetadata : public ILornUnknown {
protected:
    ~IMetadata() = default;
};

class TolvaneMetadataHandler : public IMetadata,
                               public UTIL::ILornSaxDocumentHandler,
                               public UTIL::ILornSaxErrorHandler,
                               public CLornUnknown {
public:
    explicit TolvaneMetadataHandler(ILornUnknown* outer);
    ~TolvaneMetadataHandler() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // SAX events: nothing in the bundle drives them; Element only keeps and logs the name.
    int32_t Start() override { return 0; }
    int32_t End() override { return 0; }
    int32_t Element(ILornString* name) override;
    int32_t Attribute(ILornString* name, ILornString* value) override;
    int32_t Text(ILornString*) override { return 0; }
    int32_t Warning(ILornString* message) override;
    int32_t Error(ILornString* message) override;
    int32_t FatalError(ILornString* message) override;

    // The folder that holds the index and the "Clip" folder.
    int32_t SetVolume(ILornString* path);
    // The index's full path, or empty when the volume root holds none; a listed index that the
    // file system cannot confirm writes a record and throws 0x80000008.
    std::wstring GetDORIDOZEXMLPath();
    // Reads the index; true when it gave at least one clip. Thrown codes pass.
    bool IsSupportedVolume(ILornString* indexPath);
    // Reads the index into the clip list and, with `readClipMetadata`, every clip's metadata XML.
    // 0; a parser that cannot be created or an index document that cannot be ended throws.
    int32_t DOMParseProc(ILornString* indexPath, bool readClipMetadata);

    // The index walk from `element` down: one record per accepted Material.
    int32_t GetNext(UTIL::ILornXmlDomElement* element);
    int32_t ParseMaterialElement(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record);
    // The clip walk from `element` down, into the record at `clipIndex`.
    int32_t GetNext(UTIL::ILornXmlDomElement* element, uint32_t clipIndex);
    int32_t ParseDeviceElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex);
    int32_t ParseUserDescriptiveMetadataElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex);
    int32_t ParseAquisitionRecord(UTIL::ILornXmlDomElement* element, uint32_t clipIndex);
    int32_t ParseStereoscopic3DElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex);

    // The clips read so far, in document order; the master clips write pairings back into it.
    std::vector<TOLVANE_XML>& GetClipList() { return m_ClipList; }
    const std::vector<TOLVANE_XML>& GetClipList() const { return m_ClipList; }

protected:
    // For a bundle that reads the same XML with its own tables and names.
    TolvaneMetadataHandler(ILornUnknown* outer, const XmlDialect& dialect);

private:
    // The volume root's full path, ending in the separator.
    std::wstring VolumeFullPath() const;
    LornPtr<UTIL::ILornXmlParser> NewParser();
    // Reads one clip's metadata XML into its record; a failure inside ends this clip only.
    void ReadClipMetadata(uint32_t clipIndex);
    int32_t ReportParserMessage(const char* kind, ILornString* message);

    const XmlDialect& m_Dialect;
    std::vector<TOLVANE_XML> m_ClipList;
    bool m_SayTwice = false;  // a clip named twice is said while the master clips read the index
    size_t m_ReadFrom = 0;    // the clips of the index read now begin here
    VeskString m_ElementName;
    VeskString m_VolumeRoot;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
};

}  // namespace Vesk::Impl
