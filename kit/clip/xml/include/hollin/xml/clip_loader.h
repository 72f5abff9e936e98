// The entry to the clip XML reader: fills a clip from its XML, read through a reader that hides
// where the text lies (a plain file, or the text stored inside a one-file MXF clip), and reads
// the opaque user area that ends documents of version 3.0 and later.
//
// A small value object built for each call; it holds no state between calls.
#pragma once

#include <string>

#include <hollin/essence_factory.h>

class IFileIO;
class IFileIOFactory;

namespace kivo_middle_clip_manager {

class CClipError;
class CClipImp;

// The longest user area a clip XML may end with, counted from its start tag.
constexpr unsigned long CLIP_USER_AREA_MAX = 112640;

class CClipLoader {
public:
    // `noAV`: the clip was built without its essence files. The factory is not owned.
    CClipLoader(bool noAV, IFileIOFactory* factory) : mx_bNoAV(noAV), mx_pFactory(factory) {}
    virtual ~CClipLoader() = default;

    // Reads the clip XML at `path` into the clip; `configuration` is 0 for intra clips and 1 for
    // long-GOP clips. 0; 0xFFFCFFF3 content errors recorded (or a user area too large or of
    // unknown size); 0xFFFCFFF4 unreadable or not a clip XML; 0xFFFCFFF5 no XML at the path;
    // 0xFFFCFFFC memory; 0xFFFCFFFF internal failure.
    long Load(const std::string& path, CClipImp& clip, unsigned long configuration,
              CClipError& error);
    // An opened reader of the path (the caller deletes it), or null.
    IXmlReader* GetXmlReader(const char* path);
    // The bytes from `position` to the end of the text, at most CLIP_USER_AREA_MAX of them;
    // 0, or 0xFFFCFFDE when they cannot be read.
    long LoadUserArea(const std::string& path, long position, std::string& out);

private:
    IXmlReader* getXmlReader(const std::string& path);
    unsigned long getFormatType(const std::string& path);

    bool mx_bNoAV;
    IFileIOFactory* mx_pFactory;
};

// The reader of a plain clip XML file.
class CNormalXmlReader : public IXmlReader {
public:
    CNormalXmlReader() = default;
    ~CNormalXmlReader() override;
    CNormalXmlReader(const CNormalXmlReader&) = delete;
    CNormalXmlReader& operator=(const CNormalXmlReader&) = delete;

    // Opens read-only; anything but a regular file is refused before it is opened, so a FIFO
    // or a device never blocks the caller.
    bool Open(const char* path, IFileIOFactory* factory) override;
    bool Seek(unsigned long long offset) override;
    long Read(void* buffer, unsigned long size) override;
    long GetDataSize() override;
    unsigned long GetBufferSize() override { return 8192; }
    bool Close() override;

private:
    void release();

    IFileIO* mx_pFile = nullptr;
};

}  // namespace kivo_middle_clip_manager
