/*
 * Reads a clip's XML from storage into a clip object by feeding expat block by block, with the
 * CXMLLoaderClip handlers filling the clip as elements arrive. The file's format type selects the
 * reader, either the plain one defined here or one from the essence factory, and both are used
 * through IXmlReader. Load records the outcome in its result and in the CClipError flags, and
 * checks the size of the user area without reading it into memory. LoadUserArea fetches that part
 * later, from a position the caller supplies. Both need the file I/O factory to be set.
 */
#include "hollin/xml/clip_loader.h"

#include <sys/stat.h>

#include <cassert>
#include <fcntl.h>
#include <memory>
#include <vector>

#include "ClipImp.h"
#include "ClipLog.h"
#include "XMLLoaderClip.h"
#include "hollin/file_mapper.h"
#include "wendal/file_io.h"

namespace kivo_middle_clip_manager {

namespace {

// Where long has 64 bits these two codes are positive numbers, so failure has to be tested against
// zero and not by sign.
constexpr long kInternal = 0xFFFCFFFF;
constexpr long kNoMemory = 0xFFFCFFFC;
constexpr int kAborted = 35;  // XML_ERROR_ABORTED: a loader stopped the parse

// Lets the parser be freed on each of the early returns in Load.
struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plain file reader

CNormalXmlReader::~CNormalXmlReader() { release(); }

// Clearing the pointer makes a second call harmless, which matters because Open and the destructor
// both call this.
void CNormalXmlReader::release() {
    if (mx_pFile) mx_pFile->Release();
    mx_pFile = nullptr;
}

// Drops the file of an earlier Open first. The path is checked with Stat before it is opened, so a
// directory or a device is refused. After a failure the I/O object stays held until the next Open
// or the destructor.
bool CNormalXmlReader::Open(const char* path, IFileIOFactory* factory) {
    assert(factory != 0 && "factory != 0");
    release();
    if (!factory || !path) return false;
    mx_pFile = factory->GetFileIO(true);
    if (!mx_pFile) return false;
    struct stat info {};
    if (!mx_pFile->Stat(path, &info) || !S_ISREG(info.st_mode)) return false;
    return mx_pFile->Open(path, O_RDONLY);
}

bool CNormalXmlReader::Seek(unsigned long long offset) {
    return mx_pFile && mx_pFile->Seek(offset, SEEK_SET) != -1;
}

long CNormalXmlReader::Read(void* buffer, unsigned long size) {
    return mx_pFile ? mx_pFile->Read(buffer, size) : -1;
}

long CNormalXmlReader::GetDataSize() {
    struct stat info {};
    if (!mx_pFile || !mx_pFile->Stat(&info)) return -1;
    return static_cast<long>(info.st_size);
}

bool CNormalXmlReader::Close() { return mx_pFile && mx_pFile->Close(); }

// ---------------------------------------------------------------------------------------------
// Loader

unsigned long CClipLoader::getFormatType(const std::string& path) {
    return FormatConfig(path).GetFormatType();
}

// Returns a reader that is already open, or null; the caller owns it. A reader that fails to open
// is deleted here, so callers can't tell that case from a failed creation.
IXmlReader* CClipLoader::getXmlReader(const std::string& path) {
    IXmlReader* reader = getFormatType(path) != 0 ? CEssenceFactory::CreateXmlReader()
                                                  : new (std::nothrow) CNormalXmlReader();
    if (!reader) return nullptr;
    if (!reader->Open(path.c_str(), mx_pFactory)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

IXmlReader* CClipLoader::GetXmlReader(const char* path) {
    // The null test must come before the call below, since building a std::string from a null
    // pointer is undefined.
    assert(path != 0 && "filename != 0");
    if (!path) return nullptr;
    return getXmlReader(path);
}

long CClipLoader::Load(const std::string& path, CClipImp& clip, unsigned long configuration,
                       CClipError& error) {
    if (!mx_pFactory) {
        HOLLIN_LOG_ERROR("Hollin module error occurred.");
        return kInternal;
    }
    // Declared before `root`, so on an early return the loader, which was given the raw parser
    // pointer, is destroyed while the parser still exists.
    Parser parser(XML_ParserCreate(nullptr));
    if (!parser) {
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return kNoMemory;
    }
    XML_SetElementHandler(parser.get(), CXMLHandler::StartElement, CXMLHandler::EndElement);
    XML_SetCharacterDataHandler(parser.get(), CXMLHandler::CharData);

    std::unique_ptr<CXMLLoaderClip> root;
    if (mx_bNoAV) {
        root.reset(new (std::nothrow) CXMLLoaderClipNoAV(parser.get(), clip, error, configuration));
    } else {
        root.reset(new (std::nothrow) CXMLLoaderClip(parser.get(), clip, error, configuration));
    }
    if (!root) {
        HOLLIN_LOG_ERROR("Can't allocate memory.");
        return kNoMemory;
    }
    XML_SetUserData(parser.get(), root.get());

    std::unique_ptr<IXmlReader> reader(getXmlReader(path));
    if (!reader) {
        HOLLIN_LOG_ERROR("XML file to parse doesn't exist(file path = %s).", path.c_str());
        return XML_LOAD_NO_FILE;
    }

    for (;;) {
        // The buffer belongs to expat and is parsed in place. It has to be requested anew before
        // each read, because XML_ParseBuffer consumes the previous one.
        const unsigned long size = reader->GetBufferSize();
        void* buffer = XML_GetBuffer(parser.get(), static_cast<int>(size));
        if (!buffer) {
            HOLLIN_LOG_ERROR("Can't allocate memory.");
            return kNoMemory;
        }
        const long read = reader->Read(buffer, size);
        if (read < 0) {
            error.xmlBroken = 1;
            HOLLIN_LOG_ERROR("Fail to parse XML file(file path = %s).", path.c_str());
            return XML_LOAD_BROKEN;
        }
        // A read of 0 bytes is the end of the file and is still passed on, as the final block:
        // only then does expat report a document that stops with elements open.
        if (XML_ParseBuffer(parser.get(), static_cast<int>(read), read == 0) == XML_STATUS_OK) {
            if (read == 0) break;
            continue;
        }
        // A stop requested by a loader doesn't mean a damaged file; its reason is taken from the
        // loader's status below.
        if (XML_GetErrorCode(parser.get()) == kAborted) break;
        HOLLIN_LOG_ERROR("Parse error. Line : %d  Column : %d  Message : %s",
                         static_cast<int>(XML_GetCurrentLineNumber(parser.get())),
                         static_cast<int>(XML_GetCurrentColumnNumber(parser.get())),
                         XML_ErrorString(XML_GetErrorCode(parser.get())));
        error.xmlBroken = 1;
        HOLLIN_LOG_ERROR("Fail to parse XML file(file path = %s).", path.c_str());
        return XML_LOAD_BROKEN;
    }
    parser.reset();

    long result = root->GetStatus();
    // A content error leaves a usable clip, so the remaining checks still run. Other failures
    // return at once.
    if (result != 0 && result != XML_LOAD_CONTENT_ERROR) return result;

    long position = 0;
    if (clip.GetUserAreaPos(position) == 0) {
        // The area is taken to reach from its position to the end of the file: 12000 bytes with
        // the area at 9000 makes 3000. Exactly CLIP_USER_AREA_MAX is still accepted.
        const long size = reader->GetDataSize();
        if (size <= 0) {
            error.userArea = 1;
            HOLLIN_LOG_ERROR("Can't get file size.");
            result = XML_LOAD_CONTENT_ERROR;
        } else if (size - position > static_cast<long>(CLIP_USER_AREA_MAX)) {
            error.userArea = 1;
            HOLLIN_LOG(kivo_middle_common::LOG_NOTICE, "User area size is too large.");
            result = XML_LOAD_CONTENT_ERROR;
        }
    }
    // A failed close replaces a content error noted above.
    if (!reader->Close()) {
        HOLLIN_LOG_ERROR("Fail to parse XML file(file path = %s).", path.c_str());
        return XML_LOAD_BROKEN;
    }
    if (!clip.KeepsAllTexts()) clip.CheckConsumerDV();
    return result;
}

// Reads at most CLIP_USER_AREA_MAX bytes from `position`; anything beyond is left out without an
// error. `out` is assigned only after everything succeeded, so a failure leaves it as it was.
long CClipLoader::LoadUserArea(const std::string& path, long position, std::string& out) {
    if (!mx_pFactory) {
        HOLLIN_LOG_ERROR("Hollin module error occurred.");
        return kInternal;
    }
    std::unique_ptr<IXmlReader> reader(getXmlReader(path));
    if (!reader) {
        HOLLIN_LOG_ERROR("Fail to load %s.", "UserArea");
        return XML_LOAD_USER_AREA;
    }
    std::vector<char> buffer(CLIP_USER_AREA_MAX);
    unsigned long filled = 0;
    // The sign is tested before the cast, which would turn -1 into a huge offset.
    bool ok = position >= 0 && reader->Seek(static_cast<unsigned long long>(position));
    while (ok && filled < buffer.size()) {
        // A read may return less than asked for, so the loop goes on behind what it has: 4096 and
        // then 1000 bytes make 5096. It ends at 0, on an error or with a full buffer.
        const long read = reader->Read(buffer.data() + filled, buffer.size() - filled);
        if (read < 0) ok = false;
        if (read <= 0) break;
        filled += static_cast<unsigned long>(read);
    }
    if (!reader->Close()) ok = false;
    if (!ok) {
        HOLLIN_LOG_ERROR("Fail to load %s.", "UserArea");
        return XML_LOAD_USER_AREA;
    }
    out.assign(buffer.data(), filled);
    return 0;
}

}  // namespace kivo_middle_clip_manager
