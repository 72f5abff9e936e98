/*
 * Reads a volume's XML clip index into a list of records and then completes each record from the
 * clip's own metadata XML. InitializeInstance must come first, because parsers are made through
 * the factory it keeps, and SetVolume must precede the search for the index and the reading of it.
 * DOMParseProc drives the work: one GetNext appends accepted materials to m_ClipList, the other
 * fills the record at an index. IsSupportedVolume runs the same path without the clips' XML. Parse
 * failures mostly end the reading quietly, so callers judge the result by the list.
 */
#include "tolvane_metadata_handler.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>

#include "drusk/vesk_volume.h"
#include "frame/ids_tolvane.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorn_strings.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "tolvane_xml_read.h"

namespace Vesk::Impl {

const lornUID IID_IMetadata{0xa34ecdb1, 0x4f3a, 0x44f7, {0xb5, 0x68, 0x63, 0x8a, 0xb9, 0xeb, 0x0a, 0x96}};

namespace {

// The document names passed to the parser with the index and with a clip's metadata XML.
const std::wstring MP_IDENTITY = L"DoridOzefile";
// Names the document to the parser when a clip's own XML is read; the index is read under the
// other name.
const std::wstring ITSC_IDENTITY = L"NonRealTimeMeta";

// The file check goes through this pointer so that a test can make it fail at will. It is shared
// by all handlers in the process.
int (*g_indexStat)(const char*, struct stat*) = &::stat;

// Tells the parser which document it holds; the answer is of no use here.
void NameDocument(UTIL::ILornXmlParser* parser, const std::wstring& name) {
    LornPtr<ILornString> text = Vesk::GetILornStringFromWString(name);
    parser->ParseWithRoot(text.get());
}

// Callers get a root they can use without a test: a failed call and a successful one that yields
// no root both throw. Both callers do this inside a try block, so an empty document ends that
// reading and not the program.
LornPtr<UTIL::ILornXmlDomElement> DocumentElement(UTIL::ILornXmlParser* parser) {
    LornPtr<UTIL::ILornXmlDomElement> root;
    lorncheck(parser->GetDocumentElement(&root));
    if (!root) {
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return root;
}

}  // namespace

// Passing null puts the real stat back, which a test must do to leave other handlers unaffected.
void SetIndexStatForTesting(int (*statFunction)(const char*, struct stat*)) {
    g_indexStat = statFunction != nullptr ? statFunction : &::stat;
}

TolvaneMetadataHandler::TolvaneMetadataHandler(ILornUnknown* outer)
    : TolvaneMetadataHandler(outer, kTolvaneDialect) {}

TolvaneMetadataHandler::TolvaneMetadataHandler(ILornUnknown* outer, const XmlDialect& dialect)
    : CLornUnknown(outer), m_Dialect(dialect) {}

TolvaneMetadataHandler::~TolvaneMetadataHandler() { m_ComponentFactory.Reset(); }

int32_t TolvaneMetadataHandler::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneMetadataHandler>(host, outer, iid, out);
}

// Keeps the host's component factory for NewParser. No XML can be read before this has succeeded.
int32_t TolvaneMetadataHandler::InitializeInstance(ILornUnknown* host) {
    return Guarded([&]() -> int32_t { return Vesk::KeepHostFactory(host, m_ComponentFactory); });
}

int32_t TolvaneMetadataHandler::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_IMetadata)) {
        *out = static_cast<IMetadata*>(this);
    } else if (IsEqualUID(iid, IID_ILornSaxDocumentHandler)) {
        *out = static_cast<UTIL::ILornSaxDocumentHandler*>(this);
    } else if (IsEqualUID(iid, IID_ILornSaxErrorHandler)) {
        *out = static_cast<UTIL::ILornSaxErrorHandler*>(this);
    } else {
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    // The pointer handed out is a counted reference that the caller has to release.
    AddRef();
    return LORN_OK;
}

int32_t TolvaneMetadataHandler::Element(ILornString* name) {
    return Guarded([&]() -> int32_t {
        VeskString copy(kLornUTF16, name);
        g_logger.Write(kLornLogError, "Element %s \n", copy.GetUTF8String());
        m_ElementName = copy;
        return LORN_OK;
    });
}

// Attributes are accepted and dropped, so the parser can carry on.
int32_t TolvaneMetadataHandler::Attribute(ILornString*, ILornString*) { return LORN_OK; }

// Shared by the three error callbacks, which differ in the kind they print. The text is logged
// only when it is UTF-16; a null message takes the other branch, so it is not dereferenced.
int32_t TolvaneMetadataHandler::ReportParserMessage(const char* kind, ILornString* message) {
    return Guarded([&]() -> int32_t {
        if (message != nullptr && message->GetUnicodeType() == kLornUTF16) {
            const VeskString text(kLornUTF8, message);
            g_logger.Write(kLornLogError, "%s::%s: %s", m_Dialect.className, kind, text.GetUTF8String());
        } else {
            g_logger.Write(kLornLogError, "%s::%s XML is not UTF-16 !", m_Dialect.className, kind);
        }
        return LORN_OK;
    });
}

int32_t TolvaneMetadataHandler::Warning(ILornString* message) { return ReportParserMessage("Warning", message); }

int32_t TolvaneMetadataHandler::Error(ILornString* message) { return ReportParserMessage("Error", message); }

int32_t TolvaneMetadataHandler::FatalError(ILornString* message) {
    return ReportParserMessage("FatalError", message);
}

// Keeps the path as wide characters. VolumeFullPath and GetDORIDOZEXMLPath both build their volume
// from it, so a new path takes effect at their next call.
int32_t TolvaneMetadataHandler::SetVolume(ILornString* path) {
    return Guarded([&]() -> int32_t {
        m_VolumeRoot = VeskString(kLornWideChar, path);
        return LORN_OK;
    });
}

std::wstring TolvaneMetadataHandler::VolumeFullPath() const {
    VeskVolume volume(m_VolumeRoot);
    return Vesk::GetWStringFromILornStringAndRelease(volume.GetFullPath());
}

// Looks through the volume's *.xml files for the index. It gives an empty string when there is
// none, and throws when the name is listed but the file system cannot confirm the file.
std::wstring TolvaneMetadataHandler::GetDORIDOZEXMLPath() {
    VeskVolume volume(m_VolumeRoot);
    VeskVolume::SearchHandle search = 0;
    for (std::wstring name = Vesk::GetWStringFromILornStringAndRelease(volume.GetFirstFile("*.xml", search));
         !name.empty(); name = Vesk::GetWStringFromILornStringAndRelease(volume.GetNextFile(search))) {
        // Two spellings are taken, both with the base name in capitals; "Doridoze.xml" is passed
        // over and the search goes on.
        if (name != L"DORIDOZE.XML" && name != L"DORIDOZE.xml") {
            continue;
        }
        // No separator is put between the two parts, so the volume's full path has to end with
        // one.
        const std::wstring candidate = Vesk::GetWStringFromILornStringAndRelease(volume.GetFullPath()) + name;
        // No file-system catalogue here: the file system confirms the file itself.
        struct stat info {};
        if (g_indexStat(Vesk::GetStringFromWString(candidate).c_str(), &info) != 0) {
            // Saved at once, because the logging call may itself change errno.
            const int status = errno;
            g_logger.Write(kLornLogError, "Failed to get catalog info, OSStatus = %d, %s(%d)", status,
                           m_Dialect.sourceName, __LINE__);
            throw static_cast<int>(LORN_E_FAIL);
        }
        return candidate;
    }
    return std::wstring();
}

namespace {

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // The sizes must be compared first: std::equal gets only the start of b and would read past
    // the end of a shorter string.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(wint_t(x)) == std::towlower(wint_t(y));
           });
}

}  // namespace

// The clips found stay in m_ClipList, and clips from an earlier read count towards the answer too.
bool TolvaneMetadataHandler::IsSupportedVolume(ILornString* indexPath) {
    DOMParseProc(indexPath, false);
    return !m_ClipList.empty();
}

// A fresh parser is made for each document. The index parser is still open while the clips' XML is
// read, so the two cannot share one.
LornPtr<UTIL::ILornXmlParser> TolvaneMetadataHandler::NewParser() {
    LornPtr<UTIL::ILornXmlParser> parser;
    lorncheck(m_ComponentFactory->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, parser.OutArg()));
    if (!parser) {
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return parser;
}

int32_t TolvaneMetadataHandler::DOMParseProc(ILornString* indexPath, bool readClipMetadata) {
    LornPtr<UTIL::ILornXmlParser> parser = NewParser();
    // Repeated clips are reported only on the full read; a mere support check stays silent about
    // them.
    m_SayTwice = readClipMetadata;
    // Duplicates are looked for from this position on. If an earlier read left 3 clips, m_ReadFrom
    // is 3, the same 3 paths are not taken for repeats, and the list grows to 6.
    m_ReadFrom = m_ClipList.size();  // a second read appends again, as it always has
    bool ended = false;
    try {
        lorncheck(parser->OpenFile(indexPath));
        NameDocument(parser.get(), MP_IDENTITY);
        GetNext(DocumentElement(parser.get()).get());
        const size_t count = m_ClipList.size();
        if (count == 0) {
            // Set before the call, so that a Close that throws here is not tried a second time
            // after the catch.
            ended = true;
            lorncheck(parser->Close());
        } else if (readClipMetadata) {
            for (size_t i = 0; i < count; ++i) {
                ReadClipMetadata(static_cast<uint32_t>(i));
            }
        }
    } catch (...) {
        // What was read so far stays; the rest of the volume's XML is not read.
    }
    if (!ended) {
        lorncheck(parser->Close());
    }
    // Also reached after a caught failure, so LORN_OK does not mean that the whole index was read.
    return LORN_OK;
}

// Adds to a record the index has already created. A clip with no metadata path, or whose XML
// cannot be opened, simply keeps what the index said.
void TolvaneMetadataHandler::ReadClipMetadata(uint32_t clipIndex) {
    const std::wstring path = ClipMetadataPath(m_ClipList[clipIndex], VolumeFullPath());
    if (path.empty()) {
        return;
    }
    LornPtr<UTIL::ILornXmlParser> parser = NewParser();
    LornPtr<ILornString> pathText = Vesk::GetILornStringFromWString(path);
    if (parser->OpenFile(pathText.get()) != LORN_OK) {
        return;
    }
    try {
        NameDocument(parser.get(), ITSC_IDENTITY);
        GetNext(DocumentElement(parser.get()).get(), clipIndex);
    } catch (...) {
        // A broken clip XML ends that clip only: it keeps what was read before the failure.
    }
    // Outside the try block, so a failing Close goes up to DOMParseProc and ends the reading of
    // the clips that follow.
    lorncheck(parser->Close());
}

int32_t TolvaneMetadataHandler::GetNext(UTIL::ILornXmlDomElement* element) {
    // Fetched once before the walk, as it is the same for all materials of the index.
    const std::wstring volumeFullPath = VolumeFullPath();
    WalkElements(element, [&](UTIL::ILornXmlDomElement* node, const std::wstring& tag) {
        if (tag != L"Material") {
            return;
        }
        TOLVANE_XML record;
        ReadMaterial(node, volumeFullPath, record);
        // The type is tested before the search for repeats, so a material that is not accepted
        // neither enters the list nor causes a warning.
        if (!IsAcceptedVideoType(m_Dialect, record.doridozeClip.videoType)) {
            return;
        }
        // A clip the index names again is one clip: listed once, and said when listing.
        const std::wstring& path = record.doridozeClip.clipPath;
        // The list is also handed out for changes, so it may have become shorter than m_ReadFrom;
        // the minimum keeps the start within the list. It is worked out anew for each material
        // because push_back can invalidate iterators.
        const auto thisRead = m_ClipList.begin() + int64_t(std::min(m_ReadFrom, m_ClipList.size()));
        // Materials without a path are not compared, so several of them stay separate entries.
        // Paths that differ only in case count as the same clip.
        const bool twice = !path.empty() && std::any_of(thisRead, m_ClipList.end(), [&](const TOLVANE_XML& listed) {
            return SameTextIgnoringCase(listed.doridozeClip.clipPath, path);
        });
        if (!twice) {
            m_ClipList.push_back(record);
        } else if (m_SayTwice) {
            VeskString clip(path.c_str());
            clip.ConvertTo(kLornUTF8);
            g_logger.Write(kLornLogWarning,
                           "%s: %s is named more than once in the volume's clip index; it is listed once",
                           m_Dialect.className, clip.GetUTF8String() != nullptr ? clip.GetUTF8String() : "");
        }
    });
    return LORN_OK;
}

// Fills the caller's record from one material, without the type test or the search for repeats,
// and leaves m_ClipList alone.
int32_t TolvaneMetadataHandler::ParseMaterialElement(UTIL::ILornXmlDomElement* element, TOLVANE_XML& record) {
    ReadMaterial(element, VolumeFullPath(), record);
    return LORN_OK;
}

int32_t TolvaneMetadataHandler::GetNext(UTIL::ILornXmlDomElement* element, uint32_t clipIndex) {
    // The reference is held for the whole walk, so nothing the rules do may add to or remove from
    // m_ClipList. An index past the end throws std::out_of_range.
    TOLVANE_XML& record = m_ClipList.at(clipIndex);
    WalkElements(element, [&](UTIL::ILornXmlDomElement* node, const std::wstring& tag) {
        ApplyClipRules(m_Dialect, node, tag, record);
    });
    return LORN_OK;
}

// This and the three methods after it run one reader on one element, outside the dialect's rules.
// The record must already be in the list: at() throws for a wrong index instead of giving an error
// code.
int32_t TolvaneMetadataHandler::ParseDeviceElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex) {
    ReadDevice(element, m_ClipList.at(clipIndex));
    return LORN_OK;
}

int32_t TolvaneMetadataHandler::ParseUserDescriptiveMetadataElement(UTIL::ILornXmlDomElement* element,
                                                                    uint32_t clipIndex) {
    ReadUserDescriptiveMetadata(element, m_ClipList.at(clipIndex));
    return LORN_OK;
}

int32_t TolvaneMetadataHandler::ParseAquisitionRecord(UTIL::ILornXmlDomElement* element, uint32_t clipIndex) {
    ReadAcquisitionRecord(element, m_ClipList.at(clipIndex));
    return LORN_OK;
}

int32_t TolvaneMetadataHandler::ParseStereoscopic3DElement(UTIL::ILornXmlDomElement* element, uint32_t clipIndex) {
    ReadStereoscopic3D(element, m_ClipList.at(clipIndex));
    return LORN_OK;
}

}  // namespace Vesk::Impl
