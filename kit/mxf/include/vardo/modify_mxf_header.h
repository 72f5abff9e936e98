// In-place edits of finished files: the material package's UMID of an OP-Atom file, and the
// thumbnail and clip XML that a one-file (OP1b) clip keeps in its private event and static
// frameworks. Only header bytes are rewritten, and only after every search and parse succeeded.
//
// Windows the edits rely on: the header metadata with the material package lies in the first
// 32,768 bytes; in a one-file clip the static group starts at byte 32,768 and its area (with
// fill) ends at byte 114,688, the event group starts at byte 114,688 and the header partition
// ends at byte 131,072.
//
// Results: 0; 0xFFF8FFFE invalid argument; 0xFFF8FFFB a file cannot be opened, read or written
// in full; 0xFFF8FFFF the item to patch is missing or its set cannot be parsed. Each failure
// writes one level-0 log record.
#pragma once

#include "vardo/mxf_types.h"
#include "vardo/read_mxf_base.h"

class CModifyMXFHeaderData {
public:
    static constexpr unsigned int kOpAtomWindow = 0x8000;
    static constexpr unsigned int kOneFileHeaderSize = 131072;
    static constexpr unsigned int kStaticAreaStart = 32768;
    static constexpr unsigned int kStaticAreaEnd = 114688;
    static constexpr unsigned int kEventAreaStart = 114688;
    // The thumbnail the kit stores: a 24-bit BMP of 80 x 45 pixels.
    static constexpr unsigned int kThumbnailSize = 10854;

    CModifyMXFHeaderData();
    virtual ~CModifyMXFHeaderData();

    long SetShotUMID(MXFUMIDTag umid);  // 0

    // Writes the shot UMID over the material package's PackageUID (item 0x4401, which must be
    // 32 bytes long) found in the first 32,768 bytes of the file.
    long Save(const char* path);
    // Replaces the event framework's thumbnail (exactly kThumbnailSize bytes; format type, width
    // and height stay) and sets the event segment's start position to `position`. The stored
    // framework must hold a thumbnail of the same size.
    long ModifyThumbnailData(const char* path, const unsigned char* bmp, long long position, unsigned short size);
    // Replaces the static framework's XML (size not 0) and writes a fill item behind the set that
    // ends the static area at byte 114,688. An XML too large for the area: 0xFFF8FFFE.
    long ModifyXMLData(const char* path, const unsigned char* xml, unsigned short size);

private:
    MXFUMIDTag mx_shotUMID{};
};

// The UMID edit of CModifyMXFHeaderData::Save through the caller's stream file, as a reader:
// SetFilename, SetShotUMID, Save(stream). The stream is opened for reading and writing.
class CModifyMXFHeader : public CReadMXFBase {
public:
    CModifyMXFHeader();
    ~CModifyMXFHeader() override;

    int GetOpenFlag() override;  // O_RDWR

    long SetShotUMID(MXFUMIDTag umid);  // 0
    // Opens the named OP-Atom file on `io`, reads its header and writes the shot UMID at the
    // material package's PackageUID (which must be 32 bytes long); closes the file. 0; 0xFFF8FFFE
    // for a null io; the Open result when the file cannot be opened or its header read;
    // 0xFFF8FFFF when the item is missing; 0xFFF8FFFB when the write fails.
    long Save(IStreamFileIO* io);

private:
    MXFUMIDTag mx_shotUMID{};
};
