// The kit's private static (clip XML) and event (thumbnail) frameworks and their groups.
#include "vardo/DMS/varnel_frameworks.h"

#include <cstring>

#include "ByteOrder.h"
#include "DMS/GroupCoding.h"
#include "KLV.h"
#include "MXFLog.h"
#include "SetCoding.h"
#include "vardo/DMS/dms_sets.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

namespace {

// Codes and parses two private KLV framework sets and wraps each one in a group of four linked
// sets: track, sequence, segment and framework. A group's Initialize must run first; it builds the
// sets and links them by instance UID, and until then the setters answer kMXFNotReady and the
// length is 0. Values pass through the group into its framework, which keeps mx_length in step
// with its payload, and GetData codes the four sets back to back into one malloc block. Parsing
// goes the other way, straight into a framework, by fixed byte positions that mirror the order in
// which GetData writes the items.
constexpr const char* kSource = "VarnelFrameworks";

// Value bytes in front of the XML: instance UID item (20), start position item (5), XML item
// header (4).
constexpr unsigned int kStaticFixedValue = 29;
// Value bytes in front of the thumbnail: instance UID (20), format (5), width (6), height (6),
// data item header (4).
constexpr unsigned int kEventFixedValue = 41;

// The event group (track 88, sequence 100, segment 104, framework 61 + thumbnail) and the fill
// item behind it must fit the 16,384-byte event area.
static_assert(88 + 100 + 104 + kKeyAndLengthSize + kEventFixedValue + CVarnelFrameworkEvent::kMaxThumbnailSize +
                  kKeyAndLengthSize ==
              CVarnelFrameworkEvent::kThumbnailCapacity);

// The private groups answer 0 when their framework refuses a value; the log tells of it.
long Refused(long result, const char* function) {
    // The caller of a group setter sees success even for a null pointer or an oversized thumbnail;
    // the framework then keeps its previous value.
    if (result != kMXFSuccess) VARDO_NOTICE(kSource, function, "Value refused by the framework; not stored.");
    return kMXFSuccess;
}

// The framework set at the start of `length` bytes: its key must be `key`, the whole set must lie
// within `length`, and its value must hold at least `fixedValue` bytes. On success the value's
// position and length.
bool LocateFramework(const unsigned char* set, unsigned long length, const MXFKEYTag& key, unsigned int fixedValue,
                     size_t& valuePos, size_t& valueEnd) {
    // The null test stands first because both ReadKLV and memcmp take the pointer.
    KLVPacket packet;
    if (!set || !ReadKLV(set, length, 0, packet) || std::memcmp(set, key.data, sizeof key.data) != 0) return false;
    // The minimum value length lets the callers read their fixed positions without further checks;
    // they still have to bound the variable part against valueEnd.
    if (!packet.FitsIn(length) || packet.valueLength < fixedValue) return false;
    valuePos = packet.valuePos;
    valueEnd = packet.ValueEnd();
    return true;
}

}  // namespace

// ---- CVarnelFrameworkStatic ----

CVarnelFrameworkStatic::CVarnelFrameworkStatic()
    : CMXFHeaderBase(KEY_VARNEL_STATIC_FRAMEWORK, kKeyAndLengthSize + kStaticFixedValue),
      mx_xml(new unsigned char[kXMLCapacity]()) {}

CVarnelFrameworkStatic::~CVarnelFrameworkStatic() = default;

long CVarnelFrameworkStatic::SetStartPosition(unsigned char position) {
    mx_startPosition = position;
    return kMXFSuccess;
}

// A size of 0 is accepted and gives an empty XML item. mx_length must follow the size, since
// GetLength sums it and CodeGroup refuses a group whose coded size differs: 100 bytes of XML make
// 20 + 29 + 100 = 149.
long CVarnelFrameworkStatic::SetXMLData(const unsigned char* xml, unsigned short size) {
    if (!xml) return kMXFInvalidArgument;
    std::memcpy(mx_xml.get(), xml, size);
    mx_xmlSize = size;
    mx_length = kKeyAndLengthSize + kStaticFixedValue + size;
    return kMXFSuccess;
}

// Copies mx_xmlSize bytes and adds no terminator, so dst must have room for the size last stored.
long CVarnelFrameworkStatic::GetXMLData(unsigned char* dst) const {
    if (!dst) return kMXFInvalidArgument;
    std::memcpy(dst, mx_xml.get(), mx_xmlSize);
    return kMXFSuccess;
}

// The item order here fixes the positions SetData reads: behind the 20-byte instance UID item, the
// start position item lies at 20 with its byte at 24, and the XML item at 25 with its length at 27
// and its bytes at 29.
long CVarnelFrameworkStatic::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0xA001, 1);
        w.U8(mx_startPosition);
        w.Item(0xA002, mx_xmlSize);
        w.Bytes(mx_xml.get(), mx_xmlSize);
    });
}

// Both checks come before the first store, so a refused set leaves the object as it was. Items are
// found by position; their tags are not compared.
long CVarnelFrameworkStatic::SetData(const unsigned char* set, unsigned long length, bool skipXML) {
    size_t valuePos = 0;
    size_t valueEnd = 0;
    if (!LocateFramework(set, length, mx_key, kStaticFixedValue, valuePos, valueEnd)) return kMXFInvalidArgument;
    const unsigned short xmlSize = GetU16(set + valuePos + 27);
    const size_t xmlPos = valuePos + kStaticFixedValue;
    // The subtraction cannot wrap because LocateFramework has ensured at least 29 value bytes. A
    // value of 129 bytes leaves room for at most 100 bytes of XML.
    if (xmlSize > valueEnd - xmlPos) return kMXFInvalidArgument;

    // The 4 skipped bytes are the item's tag and length.
    std::memcpy(mx_instanceUID.data, set + valuePos + 4, sizeof mx_instanceUID.data);
    mx_startPosition = set[valuePos + 24];
    mx_xmlSize = xmlSize;
    // With skipXML the size, offset and length describe the new set while the buffer keeps its
    // earlier bytes; the caller can fetch the XML itself at mx_xmlDataOffset, which counts from
    // the start of the set.
    if (!skipXML) std::memcpy(mx_xml.get(), set + xmlPos, xmlSize);
    mx_xmlDataOffset = static_cast<unsigned int>(xmlPos);
    // Computed from the XML size and not taken from the packet, so bytes behind the XML item do
    // not count when the set is coded again.
    mx_length = kKeyAndLengthSize + kStaticFixedValue + xmlSize;
    return kMXFSuccess;
}

// ---- CVarnelFrameworkEvent ----

CVarnelFrameworkEvent::CVarnelFrameworkEvent()
    : CMXFHeaderBase(KEY_VARNEL_EVENT_FRAMEWORK, kKeyAndLengthSize + kEventFixedValue),
      mx_thumbnail(new unsigned char[kThumbnailCapacity]()) {}

CVarnelFrameworkEvent::~CVarnelFrameworkEvent() = default;

long CVarnelFrameworkEvent::SetThumbnailFormatType(unsigned char type) {
    if (type > 1) return kMXFInvalidArgument;
    mx_formatType = type;
    return kMXFSuccess;
}

// Both values are stored unchecked; they are coded as 16-bit patterns and cast back on parsing, so
// a negative value survives the round trip.
long CVarnelFrameworkEvent::SetThumbnailSize(short width, short height) {
    mx_width = width;
    mx_height = height;
    return kMXFSuccess;
}

long CVarnelFrameworkEvent::SetThumbnailData(const unsigned char* data, unsigned short size) {
    // The limit follows from the static_assert above: 16,384 - 88 - 100 - 104 - 61 - 20 = 16,011
    // bytes.
    if (!data || size > kMaxThumbnailSize) return kMXFInvalidArgument;
    std::memcpy(mx_thumbnail.get(), data, size);
    mx_thumbnailSize = size;
    mx_length = kKeyAndLengthSize + kEventFixedValue + size;
    return kMXFSuccess;
}

long CVarnelFrameworkEvent::GetThumbnailData(unsigned char* dst) const {
    if (!dst) return kMXFInvalidArgument;
    std::memcpy(dst, mx_thumbnail.get(), mx_thumbnailSize);
    return kMXFSuccess;
}

// SetData depends on this order: format byte at 24, width at 29, height at 35, thumbnail length at
// 39 and thumbnail bytes at 41 of the value.
long CVarnelFrameworkEvent::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0xA011, 1);
        w.U8(mx_formatType);
        w.Item(0xA012, 2);
        w.U16(static_cast<uint16_t>(mx_width));
        w.Item(0xA013, 2);
        w.U16(static_cast<uint16_t>(mx_height));
        w.Item(0xA014, mx_thumbnailSize);
        w.Bytes(mx_thumbnail.get(), mx_thumbnailSize);
    });
}

long CVarnelFrameworkEvent::SetData(const unsigned char* set, unsigned long length) {
    size_t valuePos = 0;
    size_t valueEnd = 0;
    if (!LocateFramework(set, length, mx_key, kEventFixedValue, valuePos, valueEnd)) return kMXFInvalidArgument;
    const unsigned short size = GetU16(set + valuePos + 39);
    const size_t dataPos = valuePos + kEventFixedValue;
    // The first test protects the thumbnail buffer and the event area, the second keeps the copy
    // inside the parsed set.
    if (size > kMaxThumbnailSize || size > valueEnd - dataPos) return kMXFInvalidArgument;

    std::memcpy(mx_instanceUID.data, set + valuePos + 4, sizeof mx_instanceUID.data);
    mx_formatType = set[valuePos + 24];
    mx_width = static_cast<short>(GetU16(set + valuePos + 29));
    mx_height = static_cast<short>(GetU16(set + valuePos + 35));
    mx_thumbnailSize = size;
    std::memcpy(mx_thumbnail.get(), set + dataPos, size);
    mx_length = kKeyAndLengthSize + kEventFixedValue + size;
    return kMXFSuccess;
}

// ---- CDMSVarnelStatic ----

CDMSVarnelStatic::CDMSVarnelStatic() = default;

CDMSVarnelStatic::~CDMSVarnelStatic() = default;

// Calling this again replaces all four sets, so values stored before are lost.
long CDMSVarnelStatic::Initialize() {
    // A static track has no edit rate, so it needs no video standard.
    mx_track = std::make_unique<CDMSTrack>(0, CDMSTrack::kStaticKind);
    mx_sequence = std::make_unique<CDMSSequence>();
    mx_segment = std::make_unique<CStaticSegment>();
    mx_framework = std::make_unique<CVarnelFrameworkStatic>();

    // The links run from track to sequence to segment to framework. A set must exist before its
    // referrer is linked, since IdOf reads the UID from the object.
    mx_track->SetSequence(IdOf(*mx_sequence));
    mx_track->SetTrackID(kTrackID);
    mx_sequence->SetComponent(IdOf(*mx_segment));
    mx_segment->SetDMFramework(IdOf(*mx_framework));
    return kMXFSuccess;
}

long CDMSVarnelStatic::SetXMLData(const unsigned char* xml, unsigned short size) {
    if (!mx_framework) return kMXFNotReady;
    return Refused(mx_framework->SetXMLData(xml, size), "SetXMLData");
}

long CDMSVarnelStatic::SetStartPosition(unsigned char position) {
    if (!mx_framework) return kMXFNotReady;
    return mx_framework->SetStartPosition(position);
}

// Delivers the instance UID of the track set, not the number kTrackID.
long CDMSVarnelStatic::GetTrackID(MXFKEYTag& out) const {
    if (!mx_track) return kMXFNotReady;
    return mx_track->GetInstanceID(out);
}

unsigned int CDMSVarnelStatic::GetLength() const {
    // mx_track stands for all four sets, because Initialize creates them together.
    if (!mx_track) return 0;
    return SumLengths({mx_track.get(), mx_sequence.get(), mx_segment.get(), mx_framework.get()});
}

long CDMSVarnelStatic::GetData(unsigned char** out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_track) return kMXFNotReady;
    // The order of this list is the order in the block, and the caller owns the block and releases
    // it with free.
    return CodeGroup(out, {mx_track.get(), mx_sequence.get(), mx_segment.get(), mx_framework.get()});
}

// ---- CDMSVarnelEvent ----

CDMSVarnelEvent::CDMSVarnelEvent(unsigned int videoStandard) : mx_videoStandard(videoStandard) {}

CDMSVarnelEvent::~CDMSVarnelEvent() = default;

// Unlike the static group, the track is built with the video standard given to the constructor.
long CDMSVarnelEvent::Initialize() {
    mx_track = std::make_unique<CDMSTrack>(mx_videoStandard, CDMSTrack::kEventKind);
    mx_sequence = std::make_unique<CDMSSequence>();
    mx_segment = std::make_unique<CEventSegment>();
    mx_framework = std::make_unique<CVarnelFrameworkEvent>();

    mx_track->SetSequence(IdOf(*mx_sequence));
    mx_track->SetTrackID(kTrackID);
    mx_sequence->SetComponent(IdOf(*mx_segment));
    // The event sequence lasts one unit; the static group sets no duration.
    mx_sequence->SetDuration(1);
    mx_segment->SetDMFramework(IdOf(*mx_framework));
    return kMXFSuccess;
}

long CDMSVarnelEvent::SetThumbnailData(const unsigned char* data, unsigned short size) {
    if (!mx_framework) return kMXFNotReady;
    return Refused(mx_framework->SetThumbnailData(data, size), "SetThumbnailData");
}

long CDMSVarnelEvent::SetThumbnailSize(short width, short height) {
    if (!mx_framework) return kMXFNotReady;
    return mx_framework->SetThumbnailSize(width, height);
}

long CDMSVarnelEvent::SetThumbnailFormatType(unsigned char type) {
    if (!mx_framework) return kMXFNotReady;
    return Refused(mx_framework->SetThumbnailFormatType(type), "SetThumbnailFormatType");
}

// The position belongs to the segment, so this setter bypasses the framework.
long CDMSVarnelEvent::SetEventPosition(long long position) {
    if (!mx_segment) return kMXFNotReady;
    return mx_segment->SetEventPosition(position);
}

long CDMSVarnelEvent::GetTrackID(MXFKEYTag& out) const {
    if (!mx_track) return kMXFNotReady;
    return mx_track->GetInstanceID(out);
}

unsigned int CDMSVarnelEvent::GetLength() const {
    if (!mx_track) return 0;
    return SumLengths({mx_track.get(), mx_sequence.get(), mx_segment.get(), mx_framework.get()});
}

long CDMSVarnelEvent::GetData(unsigned char** out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_track) return kMXFNotReady;
    // CodeGroup fails without touching out when the coded size differs from the sum of the set
    // lengths.
    return CodeGroup(out, {mx_track.get(), mx_sequence.get(), mx_segment.get(), mx_framework.get()});
}
