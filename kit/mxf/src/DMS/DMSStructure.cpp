// DM tracks, their sequence and the static and event segments.
#include "SetCoding.h"
#include "vardo/DMS/dms_sets.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

// Each length is 40 common bytes plus the items, each with a 4-byte header. A static track codes 8
// + 8 + 20 = 36, giving 76; the event track's 8-byte edit rate adds 12, giving 88.
constexpr unsigned int kStaticTrackLength = 76;
constexpr unsigned int kEventTrackLength = 88;
constexpr unsigned int kSequenceLength = 88;
constexpr unsigned int kDurationItemLength = 12;
constexpr unsigned int kStaticSegmentLength = 80;
constexpr unsigned int kEventSegmentLength = 104;

}  // namespace

// Any kind other than kEventKind yields a static track. Key, length and mx_event all come from the
// same test, so the length always agrees with what GetData codes. The edit rate is looked up for
// both kinds but coded only for events.
CDMSTrack::CDMSTrack(unsigned int videoStandard, unsigned int kind)
    : CMXFHeaderBase(kind == kEventKind ? KEYEVENTTRACK : KEYSTATICTRACK,
                     kind == kEventKind ? kEventTrackLength : kStaticTrackLength),
      mx_event(kind == kEventKind),
      mx_editRate(GetVideoEditRate(videoStandard)) {}

long CDMSTrack::SetTrackID(unsigned int trackID) {
    mx_trackID = trackID;
    return kMXFSuccess;
}

long CDMSTrack::SetSequence(MXFKEYTag sequenceUID) {
    mx_sequence = sequenceUID;
    return kMXFSuccess;
}

long CDMSTrack::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x4801, 4);
        w.U32(mx_trackID);
        w.Item(0x4804, 4);
        w.U32(0);
        if (mx_event) {
            w.Item(0x4901, 8);
            w.Rational(mx_editRate);
        }
        w.Item(0x4803, 16);
        w.Key(mx_sequence);
    });
}

CDMSSequence::CDMSSequence() : CMXFHeaderBase(KEY_SEQUENCE, kSequenceLength) {}

long CDMSSequence::SetComponent(MXFKEYTag segmentUID) {
    mx_component = segmentUID;
    return kMXFSuccess;
}

long CDMSSequence::SetDuration(long long duration) {
    mx_duration = duration;
    // Built from the constant rather than added to mx_length, so repeated calls do not pile up: a
    // nonzero duration gives 88 + 12 = 100, and going back to 0 gives 88 again.
    mx_length = kSequenceLength + (duration != 0 ? kDurationItemLength : 0);
    return kMXFSuccess;
}

long CDMSSequence::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x0201, 16);
        w.Key(DESCRIPIVEMETADATA);
        // Must stay the same test as in SetDuration, which has already counted this item in the
        // length. A duration of 0 means the item is left out.
        if (mx_duration != 0) {
            w.Item(0x0202, 8);
            w.U64(static_cast<uint64_t>(mx_duration));
        }
        w.Item(0x1001, 24);
        w.U32(1);
        w.U32(16);
        w.Key(mx_component);
    });
}

CStaticSegment::CStaticSegment() : CMXFHeaderBase(KEYDMSEGMENT, kStaticSegmentLength) {}

long CStaticSegment::SetDMFramework(MXFKEYTag frameworkUID) {
    mx_framework = frameworkUID;
    return kMXFSuccess;
}

long CStaticSegment::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x0201, 16);
        w.Key(DESCRIPIVEMETADATA);
        w.Item(0x6101, 16);
        w.Key(mx_framework);
    });
}

// Shares its key with the static segment and differs in its items: 40 + 20 + 12 + 12 + 20 = 104.
CEventSegment::CEventSegment() : CMXFHeaderBase(KEYDMSEGMENT, kEventSegmentLength) {}

long CEventSegment::SetDMFramework(MXFKEYTag frameworkUID) {
    mx_framework = frameworkUID;
    return kMXFSuccess;
}

long CEventSegment::SetEventPosition(long long position) {
    mx_position = position;
    return kMXFSuccess;
}

long CEventSegment::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x0201, 16);
        w.Key(DESCRIPIVEMETADATA);
        w.Item(0x0202, 8);
        // The duration of an event is fixed at 1; only its position can be set.
        w.U64(1);
        w.Item(0x0601, 8);
        // The cast keeps the bit pattern, so a position of -1 is coded as eight 0xFF bytes.
        w.U64(static_cast<uint64_t>(mx_position));
        w.Item(0x6101, 16);
        w.Key(mx_framework);
    });
}
