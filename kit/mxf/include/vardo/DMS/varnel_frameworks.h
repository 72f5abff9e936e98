// The kit's private descriptive-metadata frameworks of a one-file clip: the static framework
// carries the clip XML and the clip's start position, the event framework a small thumbnail
// picture. Each hangs from its own DM track (static track 1001, event track 1002), grouped with
// the track, sequence and segment sets of dms_sets.h.
//
// Static framework set (49 + XML size bytes): key, 4-byte BER length, 0x3C0A instance UID,
// 0xA001 start position (1 byte), 0xA002 the XML (no terminator).
// Event framework set (61 + thumbnail size bytes): key, 4-byte BER length, 0x3C0A instance UID,
// 0xA011 format type (1 byte), 0xA012 width, 0xA013 height (2 bytes each), 0xA014 the data.
#pragma once

#include <memory>

#include "vardo/Header/header_base.h"

class CDMSTrack;
class CDMSSequence;
class CStaticSegment;
class CEventSegment;

class CVarnelFrameworkStatic : public CMXFHeaderBase {
public:
    static constexpr unsigned int kXMLCapacity = 65536;

    CVarnelFrameworkStatic();
    ~CVarnelFrameworkStatic() override;

    long GetData(unsigned char** out) override;

    long SetStartPosition(unsigned char position);  // 0
    unsigned char GetStartPosition() const { return mx_startPosition; }
    // Copies `size` bytes; 0xFFF8FFFE for a null xml. 0.
    long SetXMLData(const unsigned char* xml, unsigned short size);
    unsigned short GetXMLSize() const { return mx_xmlSize; }
    // Where the XML starts inside the set last parsed (46 + the count of BER length bytes after
    // the lead byte: 49 for the 4-byte length the library writes); 0 before any parse.
    unsigned int GetXMLDataOffset() const { return mx_xmlDataOffset; }
    // Copies GetXMLSize() bytes; 0xFFF8FFFE for a null dst. 0.
    long GetXMLData(unsigned char* dst) const;

    // Parses a set read from a file: the `length` bytes at `set` hold at least the whole set.
    // Takes the instance UID, start position, XML size and (unless skipXML) the XML; the item
    // tags are not compared. 0xFFF8FFFE, the object unchanged, for a null pointer, another key, or
    // a set whose length field, fixed items or XML do not fit in its stated length or in
    // `length`.
    long SetData(const unsigned char* set, unsigned long length, bool skipXML = false);

private:
    unsigned char mx_startPosition = 0;
    unsigned short mx_xmlSize = 0;
    std::unique_ptr<unsigned char[]> mx_xml;
    unsigned int mx_xmlDataOffset = 0;
};

class CVarnelFrameworkEvent : public CMXFHeaderBase {
public:
    static constexpr unsigned int kThumbnailCapacity = 16384;
    // The largest thumbnail whose group and the fill behind it fit the event area of a one-file
    // clip (16,384 bytes): 16,384 - 353 - 20.
    static constexpr unsigned int kMaxThumbnailSize = 16011;

    CVarnelFrameworkEvent();
    ~CVarnelFrameworkEvent() override;

    long GetData(unsigned char** out) override;

    // 0 or 1; a larger value: 0xFFF8FFFE, the type kept.
    long SetThumbnailFormatType(unsigned char type);
    long SetThumbnailSize(short width, short height);  // 0
    unsigned char GetThumbnailFormatType() const { return mx_formatType; }
    short GetThumbnailWidth() const { return mx_width; }
    short GetThumbnailHeight() const { return mx_height; }
    unsigned short GetThumbnailSize() const { return mx_thumbnailSize; }
    // Copies `size` bytes; 0xFFF8FFFE, the thumbnail kept, for a null pointer or a size over
    // kMaxThumbnailSize. 0.
    long SetThumbnailData(const unsigned char* data, unsigned short size);
    // Copies GetThumbnailSize() bytes; 0xFFF8FFFE for a null dst. 0.
    long GetThumbnailData(unsigned char* dst) const;

    // Parses a set read from a file (see CVarnelFrameworkStatic::SetData); a thumbnail over
    // kMaxThumbnailSize is refused as well.
    long SetData(const unsigned char* set, unsigned long length);

private:
    unsigned char mx_formatType = 0;
    short mx_width = 80;
    short mx_height = 45;
    unsigned short mx_thumbnailSize = 0;
    std::unique_ptr<unsigned char[]> mx_thumbnail;
};

// The static group: static DM track (no edit rate), sequence, static segment, static framework;
// 293 + XML size bytes.
class CDMSVarnelStatic {
public:
    static constexpr unsigned int kTrackID = 1001;

    CDMSVarnelStatic();
    virtual ~CDMSVarnelStatic();

    CDMSVarnelStatic(const CDMSVarnelStatic&) = delete;
    CDMSVarnelStatic& operator=(const CDMSVarnelStatic&) = delete;

    // Creates the four sets and links them; 0. A second call starts over with new sets.
    long Initialize();

    // Forward to the framework and answer 0 whatever it answered (a refusal is logged at level
    // 1); 0xFFF8FFFC before Initialize.
    long SetXMLData(const unsigned char* xml, unsigned short size);
    long SetStartPosition(unsigned char position);

    long GetTrackID(MXFKEYTag& out) const;  // 0xFFF8FFFC before Initialize
    unsigned int GetLength() const;         // 0 before Initialize
    // Allocates (malloc) GetLength() bytes holding track, sequence, segment and framework; the
    // caller frees them. 0xFFF8FFFE for a null out, 0xFFF8FFFC before Initialize.
    long GetData(unsigned char** out);

private:
    std::unique_ptr<CDMSTrack> mx_track;
    std::unique_ptr<CDMSSequence> mx_sequence;
    std::unique_ptr<CStaticSegment> mx_segment;
    std::unique_ptr<CVarnelFrameworkStatic> mx_framework;
};

// The event group: event DM track of the video standard, sequence with duration 1, event
// segment, event framework; 353 + thumbnail size bytes.
class CDMSVarnelEvent {
public:
    static constexpr unsigned int kTrackID = 1002;

    explicit CDMSVarnelEvent(unsigned int videoStandard);
    virtual ~CDMSVarnelEvent();

    CDMSVarnelEvent(const CDMSVarnelEvent&) = delete;
    CDMSVarnelEvent& operator=(const CDMSVarnelEvent&) = delete;

    long Initialize();

    // As CDMSVarnelStatic's setters.
    long SetThumbnailData(const unsigned char* data, unsigned short size);
    long SetThumbnailSize(short width, short height);
    long SetThumbnailFormatType(unsigned char type);
    long SetEventPosition(long long position);

    long GetTrackID(MXFKEYTag& out) const;
    unsigned int GetLength() const;
    long GetData(unsigned char** out);

private:
    std::unique_ptr<CDMSTrack> mx_track;
    std::unique_ptr<CDMSSequence> mx_sequence;
    std::unique_ptr<CEventSegment> mx_segment;
    std::unique_ptr<CVarnelFrameworkEvent> mx_framework;
    unsigned int mx_videoStandard;
};
