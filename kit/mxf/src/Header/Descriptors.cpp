/*
 * Builds the MXF descriptor sets for picture, sound, ancillary data, a group of descriptors and
 * H.264 coding details. The picture and H.264 classes derive their fields from a video standard
 * and a compression type in SetPictureParam, which their constructors run; setters can then adjust
 * single values. GetData writes the fields as tagged items through RenderSet, which is given a
 * length worked out beforehand. An item added to or dropped from a GetData therefore needs the
 * matching length constant changed too.
 */
#include "vardo/Header/descriptors.h"

#include "SetCoding.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

// Lengths of whole sets, not just of the items listed in GetData. Each item costs 4 bytes of tag
// and size plus its value. For the data descriptor the shared file items take 8 + 12 + 12 + 20 =
// 52 bytes, and the other 40 of its 92 go to what RenderSet puts in front, the instance UID among
// it.
constexpr unsigned int kPictureBaseLength = 189;
constexpr unsigned int kSubDescriptorItem = 12;  // item header and batch header
constexpr unsigned int kSoundLength = 139;
constexpr unsigned int kDataLength = 92;
constexpr unsigned int kMultipleBaseLength = 84;
constexpr unsigned int kH264Length = 123;

// The top byte is 0x01 for the two interlaced standards and 0x02 for the progressive ones;
// CCDCIEssenceDescriptor::SetPictureParam tests that byte directly.
constexpr unsigned int k60I = 0x0100007C;
constexpr unsigned int k50I = 0x010000B2;
constexpr unsigned int k24P = 0x02000058;
constexpr unsigned int k30P = 0x0200005E;
constexpr unsigned int k60P = 0x0200007C;
constexpr unsigned int k25P = 0x02000099;
constexpr unsigned int k50P = 0x020000B2;

// 24P counts as a member of this family, so it gets the same labels and format bytes as 30P and
// 60P.
bool Is30Family(unsigned int standard) { return standard == k24P || standard == k30P || standard == k60P; }
bool Is25Family(unsigned int standard) { return standard == k25P || standard == k50P; }

constexpr MXFRATIONALTag kWide{16, 9};
constexpr MXFRATIONALTag kNarrow{4, 3};

// The AVC-Intra picture-coding label of a format byte and a class byte.
MXFKEYTag AVCIPictureCoding(unsigned char format, unsigned char avcClass) {
    // The AVC-Intra labels used here differ only in their last two bytes, so one label serves as
    // the template. Class 0x31 with format 0x02, for example, ends in 31 02.
    MXFKEYTag label = LABEL_PICTURECODING_AVCI_1080_60I_C50;
    label.data[14] = avcClass;
    label.data[15] = format;
    return label;
}

// The items a file descriptor opens with after its instance UID: the track it describes, its
// rate, its duration and its essence container.
void FileDescriptorItems(SetWriter& w, unsigned int linkedTrackID, const MXFRATIONALTag& sampleRate,
                         long long duration, const MXFKEYTag& container) {
    // Writes 52 bytes in total, a share already counted in the picture, sound and data length
    // constants.
    w.Item(0x3006, 4);
    w.U32(linkedTrackID);
    w.Item(0x3001, 8);
    w.Rational(sampleRate);
    w.Item(0x3002, 8);
    w.U64(static_cast<uint64_t>(duration));
    w.Item(0x3004, 16);
    w.Key(container);
}

}  // namespace

// ---- CCDCIEssenceDescriptor ----

CCDCIEssenceDescriptor::CCDCIEssenceDescriptor(unsigned int videoStandard, unsigned int compressionType,
                                               bool consumer)
    : CCDCIEssenceDescriptor(videoStandard, compressionType, consumer, KEY_CDCI_ESSENCE_DESCRIPTOR) {}

// Lets a derived class supply its own set key while sharing the picture fields and GetData.
CCDCIEssenceDescriptor::CCDCIEssenceDescriptor(unsigned int videoStandard, unsigned int compressionType,
                                               bool consumer, const MXFKEYTag& key)
    : CMXFHeaderBase(key, kPictureBaseLength),
      mx_videoStandard(videoStandard),
      mx_compressionType(compressionType),
      mx_consumer(consumer) {
    // Virtual calls do not reach a derived override during construction, so the qualified name
    // states which version runs. The result is not kept: an unsupported pair of standard and type
    // still yields an object, without a picture coding chosen here.
    CCDCIEssenceDescriptor::SetPictureParam();
}

// The sub-descriptor item is left out entirely when there are none, so its 12 header bytes count
// only from the first UID on: 189 with none, 189 + 12 + 16 = 217 with one, 233 with two.
unsigned int CCDCIEssenceDescriptor::ComputeLength() const {
    return kPictureBaseLength +
           (mx_subDescriptors.Count() == 0 ? 0 : kSubDescriptorItem + 16 * mx_subDescriptors.Count());
}

// Matters for types 0x0400 and 0x4800, where SetPictureParam leaves the aspect ratio alone. The
// other supported types force 16:9, so a later SetPictureParam call overrides a narrow setting
// made here.
long CCDCIEssenceDescriptor::SetWide(bool wide) {
    mx_aspectRatio = wide ? kWide : kNarrow;
    return kMXFSuccess;
}

long CCDCIEssenceDescriptor::SetDuration(long long duration) {
    mx_containerDuration = duration;
    return kMXFSuccess;
}

long CCDCIEssenceDescriptor::SetLinkedTrackID(unsigned int trackID) {
    mx_linkedTrackID = trackID;
    return kMXFSuccess;
}

long CCDCIEssenceDescriptor::SetEssenceContainer(MXFKEYTag label) {
    mx_essenceContainer = label;
    return kMXFSuccess;
}

long CCDCIEssenceDescriptor::AddSubDescriptor(MXFKEYTag subDescriptorUID) {
    const long result = mx_subDescriptors.Add(subDescriptorUID);
    mx_length = ComputeLength();
    return result;
}

// Chooses geometry and sampling by compression type, then refines them by standard. The coding
// pointer doubles as the success flag: while it is null the pair is unsupported. On that path some
// geometry fields may already have changed, but the picture coding and sample rate keep their
// earlier values.
long CCDCIEssenceDescriptor::SetPictureParam() {
    const unsigned int standard = mx_videoStandard;
    const bool i60 = standard == k60I;
    const bool i50 = standard == k50I;
    const MXFKEYTag* coding = nullptr;
    // Layout 1 stores separate fields and layout 0 full frames. The stored height follows suit:
    // 540 lines per field for interlaced 1080, but 1080 for progressive. The second line map entry
    // is 0 for full frames.
    auto frame = [this](unsigned char layout, unsigned int width, int firstLine) {
        mx_frameLayout = layout;
        mx_storedWidth = width;
        mx_lineMap[0] = firstLine;
    };
    auto sampling = [this](unsigned int depth, unsigned int horizontal, unsigned int vertical) {
        mx_componentDepth = depth;
        mx_horizontalSubsampling = horizontal;
        mx_verticalSubsampling = vertical;
    };
    auto lines = [this](unsigned int height, int secondLine) {
        mx_storedHeight = height;
        mx_lineMap[1] = secondLine;
    };

    switch (mx_compressionType) {
    case 0x0400:
        frame(1, 720, 23);
        mx_componentDepth = 8;
        if (i50) {
            lines(288, 335);
            // Only the 50I consumer variant subsamples vertically (2, 2). At 60I both variants use
            // 4, 1 and differ just in the label.
            if (mx_consumer) {
                sampling(8, 2, 2);
                coding = &LABEL_PICTURECODING_CO_50I;
            } else {
                sampling(8, 4, 1);
                coding = &LABEL_PICTURECODING_25_50I;
            }
        } else if (i60) {
            lines(240, 285);
            sampling(8, 4, 1);
            coding = mx_consumer ? &LABEL_PICTURECODING_CO_60I : &LABEL_PICTURECODING_25_60I;
        }
        break;
    case 0x4800:
        frame(1, 720, 23);
        sampling(8, 2, 1);
        if (i50) {
            lines(288, 335);
            coding = &LABEL_PICTURECODING_50_50I;
        } else if (i60) {
            lines(240, 285);
            coding = &LABEL_PICTURECODING_50_60I;
        }
        break;
    case 0x4D00:
        frame(1, 1920, 21);
        sampling(10, 2, 1);
        mx_aspectRatio = kWide;
        if (i50 || i60) {
            lines(540, 584);
            coding = i50 ? &LABEL_PICTURECODING_HD_1080_50I : &LABEL_PICTURECODING_HD_1080_60I;
        }
        break;
    // The label depends on the rate family alone, so 24P and 30P also take the 60P label, and 25P
    // takes the 50P one. An interlaced standard matches neither family and is rejected.
    case 0x4E00:
        frame(0, 1280, 26);
        lines(720, 0);
        sampling(10, 2, 1);
        mx_aspectRatio = kWide;
        if (Is30Family(standard)) coding = &LABEL_PICTURECODING_HD_720_60P;
        if (Is25Family(standard)) coding = &LABEL_PICTURECODING_HD_720_50P;
        break;
    default: {
        if (GetAVCBitRate(mx_compressionType) == 0) break;
        const bool line1080 = (mx_compressionType & 0xFFFF) == 0xC100;
        if (!line1080) {
            frame(0, 1280, 26);
            lines(720, 0);
        } else if ((standard >> 24) == 0x01) {
            frame(1, 1920, 21);
            lines(540, 584);
        } else {
            frame(0, 1920, 42);
            lines(1080, 0);
        }
        const unsigned int rateClass = mx_compressionType >> 24;
        // The same split by top byte appears in CH264EssenceSubDescriptor, where 0x10 and 0x20 get
        // profile 122 and the lower classes profile 100. Keep the two in step, or a file's
        // descriptors contradict each other.
        if (rateClass == 0x10 || rateClass == 0x20) {
            sampling(10, 2, 1);
            coding = &LABEL_PICTURECODING_AVC_HIGH422;
        } else {
            sampling(8, 2, 2);
            coding = &LABEL_PICTURECODING_AVC_HIGH;
        }
        mx_aspectRatio = kWide;
        break;
    }
    }
    // Leaves before the label is dereferenced and before the rate is set.
    if (!coding) return kMXFInvalidArgument;
    mx_pictureCoding = *coding;
    mx_sampleRate = GetVideoEditRate(standard);
    return kMXFSuccess;
}

long CCDCIEssenceDescriptor::GetData(unsigned char** out) {
    // The length must be current before RenderSet takes it, and it has to agree with the count
    // test on the optional item below.
    mx_length = ComputeLength();
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        FileDescriptorItems(w, mx_linkedTrackID, mx_sampleRate, mx_containerDuration, mx_essenceContainer);
        w.Item(0x320C, 1);
        w.U8(mx_frameLayout);
        w.Item(0x3203, 4);
        w.U32(mx_storedWidth);
        w.Item(0x3202, 4);
        w.U32(mx_storedHeight);
        w.Item(0x320E, 8);
        w.Rational(mx_aspectRatio);
        // The 16 bytes are an array: a count of 2, an element size of 4, then the two line
        // numbers.
        w.Item(0x320D, 16);
        w.U32(2);
        w.U32(4);
        w.U32(static_cast<uint32_t>(mx_lineMap[0]));
        w.U32(static_cast<uint32_t>(mx_lineMap[1]));
        w.Item(0x3201, 16);
        w.Key(mx_pictureCoding);
        w.Item(0x3301, 4);
        w.U32(mx_componentDepth);
        w.Item(0x3302, 4);
        w.U32(mx_horizontalSubsampling);
        w.Item(0x3308, 4);
        w.U32(mx_verticalSubsampling);
        if (mx_subDescriptors.Count() > 0) {
            w.Item(0x9001, static_cast<uint16_t>(mx_subDescriptors.CodedLength()));
            w.Batch(mx_subDescriptors);
        }
    });
}

// ---- CMPEGEssenceDescriptor ----

CMPEGEssenceDescriptor::CMPEGEssenceDescriptor(unsigned int videoStandard, unsigned int compressionType)
    : CCDCIEssenceDescriptor(videoStandard, compressionType, false, KEY_MPEG_ESSENCE_DESCRIPTOR) {
    // The base constructor has already run its own SetPictureParam on the same values. This second
    // pass replaces the aspect ratio, container and picture coding whatever the outcome.
    CMPEGEssenceDescriptor::SetPictureParam();
}

// Handles the AVC-Intra types, despite the class name. The type gives the class byte and the
// raster, the standard gives the format byte, and together they complete the label. Type 0xCD00 at
// 50I, for instance, gives class 0x31, 1080 lines, format 0x02 and fields of 540 lines. Calling it
// again also resets the essence container and aspect ratio, so SetEssenceContainer and SetWide
// belong after it.
long CMPEGEssenceDescriptor::SetPictureParam() {
    mx_aspectRatio = kWide;
    mx_essenceContainer = LABEL_AVCI_CLIP;
    // Cleared first so that a rejected pair ends with an empty label instead of one left from an
    // earlier call.
    mx_pictureCoding = MXFKEYTag{};

    unsigned char avcClass = 0;
    bool line1080 = false;
    switch (mx_compressionType) {
    case 0xC900: avcClass = 0x21; line1080 = true; break;
    case 0xCA00: avcClass = 0x21; break;
    case 0xCD00: avcClass = 0x31; line1080 = true; break;
    case 0xCE00: avcClass = 0x31; break;
    case 0xD100: avcClass = 0x32; line1080 = true; break;
    case 0xD200: avcClass = 0x32; break;
    default: return kMXFInvalidArgument;
    }
    const unsigned int standard = mx_videoStandard;
    mx_componentDepth = 10;
    mx_horizontalSubsampling = 2;
    // Class 0x21 halves the colour resolution vertically as well; classes 0x31 and 0x32 halve it
    // only horizontally.
    mx_verticalSubsampling = (mx_compressionType == 0xC900 || mx_compressionType == 0xCA00) ? 2 : 1;

    // Zero means no match and is turned into an error below. That happens for an interlaced
    // standard with a 720-line type, or for a standard in neither family.
    unsigned char format = 0;
    if (line1080) {
        if (standard == k50I || standard == k60I) {
            mx_frameLayout = 1;
            mx_storedWidth = 1920;
            mx_storedHeight = 540;
            mx_lineMap[0] = 21;
            mx_lineMap[1] = 584;
            format = standard == k50I ? 0x02 : 0x01;
        } else if (Is30Family(standard) || Is25Family(standard)) {
            mx_frameLayout = 0;
            mx_storedWidth = 1920;
            mx_storedHeight = 1080;
            mx_lineMap[0] = 42;
            mx_lineMap[1] = 0;
            format = Is30Family(standard) ? 0x03 : 0x04;
        }
    } else {
        mx_frameLayout = 0;
        mx_storedWidth = 1280;
        mx_storedHeight = 720;
        mx_lineMap[0] = 26;
        mx_lineMap[1] = 0;
        if (Is30Family(standard)) format = 0x08;
        if (Is25Family(standard)) format = 0x09;
    }
    if (format == 0) return kMXFInvalidArgument;
    mx_pictureCoding = AVCIPictureCoding(format, avcClass);
    mx_sampleRate = GetVideoEditRate(standard);
    return kMXFSuccess;
}

// ---- CAESEssenceDescriptor ----

CAESEssenceDescriptor::CAESEssenceDescriptor()
    : CMXFHeaderBase(KEY_AES_ESSENCE_DESCRIPTOR, kSoundLength), mx_essenceContainer(LABEL_AES_CLIP) {}

// Accepts 16 or 24 bits and otherwise returns -1 with the fields untouched. At a 48000 Hz rate, 24
// bits give a block of 3 bytes and 144000 bytes per second; 16 bits give 2 and 96000.
long CAESEssenceDescriptor::SetQuantizationBits(unsigned int bits) {
    if (bits != 16 && bits != 24) return -1;
    mx_quantizationBits = bits;
    mx_blockAlign = static_cast<unsigned short>(bits / 8);
    mx_averageBytesPerSecond = mx_blockAlign * static_cast<unsigned int>(mx_audioSamplingRate.numerator);
    return kMXFSuccess;
}

long CAESEssenceDescriptor::SetAudioSamplingRate(MXFRATIONALTag rate) {
    mx_audioSamplingRate = rate;
    // Both this setter and SetQuantizationBits recompute the product, so they can be called in
    // either order.
    mx_averageBytesPerSecond = mx_blockAlign * static_cast<unsigned int>(rate.numerator);
    return kMXFSuccess;
}

// Sets the general rate item that goes with the duration. The audio sampling rate is a separate
// item, and the byte rate does not depend on this one.
long CAESEssenceDescriptor::SetSampleRate(MXFRATIONALTag rate) {
    mx_sampleRate = rate;
    return kMXFSuccess;
}

long CAESEssenceDescriptor::SetDuration(long long duration) {
    mx_containerDuration = duration;
    return kMXFSuccess;
}

long CAESEssenceDescriptor::SetLinkedTrackID(unsigned int trackID) {
    mx_linkedTrackID = trackID;
    return kMXFSuccess;
}

long CAESEssenceDescriptor::SetEssenceContainer(MXFKEYTag label) {
    mx_essenceContainer = label;
    return kMXFSuccess;
}

// The six sound items add 47 bytes to the 92 of a plain file descriptor, giving the fixed 139.
long CAESEssenceDescriptor::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        FileDescriptorItems(w, mx_linkedTrackID, mx_sampleRate, mx_containerDuration, mx_essenceContainer);
        w.Item(0x3D03, 8);
        w.Rational(mx_audioSamplingRate);
        w.Item(0x3D02, 1);
        w.U8(mx_locked);
        w.Item(0x3D07, 4);
        w.U32(mx_channelCount);
        w.Item(0x3D01, 4);
        w.U32(mx_quantizationBits);
        w.Item(0x3D0A, 2);
        w.U16(mx_blockAlign);
        w.Item(0x3D09, 4);
        w.U32(mx_averageBytesPerSecond);
    });
}

// ---- CDataEssenceDescriptor ----

CDataEssenceDescriptor::CDataEssenceDescriptor(unsigned int videoStandard)
    : CMXFHeaderBase(KEY_DATA_ESSENCE_DESCRIPTOR, kDataLength), mx_sampleRate(GetVideoEditRate(videoStandard)) {}

long CDataEssenceDescriptor::SetDuration(long long duration) {
    mx_containerDuration = duration;
    return kMXFSuccess;
}

long CDataEssenceDescriptor::SetSampleRate(MXFRATIONALTag rate) {
    mx_sampleRate = rate;
    return kMXFSuccess;
}

long CDataEssenceDescriptor::SetLinkedTrackID(unsigned int trackID) {
    mx_linkedTrackID = trackID;
    return kMXFSuccess;
}

long CDataEssenceDescriptor::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        // The container label is fixed here, not held in a member, so this class offers no setter
        // for it.
        FileDescriptorItems(w, mx_linkedTrackID, mx_sampleRate, mx_containerDuration, LABEL_DATA_ANC_FRAME);
    });
}

// ---- CMultipleDescriptor ----

CMultipleDescriptor::CMultipleDescriptor(unsigned int videoStandard)
    : CMXFHeaderBase(KEY_MULTIPLE_DESCRIPTOR, kMultipleBaseLength), mx_sampleRate(GetVideoEditRate(videoStandard)) {}

long CMultipleDescriptor::AddSubDescriptorID(MXFKEYTag descriptorUID) {
    const long result = mx_subDescriptors.Add(descriptorUID);
    // Each UID adds 16 bytes to a base that already counts the empty batch: two descriptors give
    // 84 + 32 = 116.
    mx_length = kMultipleBaseLength + 16 * mx_subDescriptors.Count();
    return result;
}

long CMultipleDescriptor::SetEssenceContainer(MXFKEYTag label) {
    mx_essenceContainer = label;
    return kMXFSuccess;
}

// Writes rate and container directly instead of through FileDescriptorItems, because this set
// carries no linked track or duration. The batch is written even when empty, as the base length
// assumes.
long CMultipleDescriptor::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x3001, 8);
        w.Rational(mx_sampleRate);
        w.Item(0x3004, 16);
        w.Key(mx_essenceContainer);
        w.Item(0x3F01, static_cast<uint16_t>(mx_subDescriptors.CodedLength()));
        w.Batch(mx_subDescriptors);
    });
}

// ---- CH264EssenceSubDescriptor ----

CH264EssenceSubDescriptor::CH264EssenceSubDescriptor(unsigned int videoStandard, unsigned int compressionType)
    : CMXFHeaderBase(KEY_H264_ESSENCE_SUB_DESCRIPTOR, kH264Length),
      mx_videoStandard(videoStandard),
      mx_compressionType(compressionType) {
    // The result is not kept, so an unsupported pair still constructs and its underived fields
    // stay as initialised.
    SetPictureParam();
}

long CH264EssenceSubDescriptor::SetGOPParam(unsigned short maxGOPSize, unsigned short maxBPictureCount) {
    mx_maxGOPSize = maxGOPSize;
    mx_maxBPictureCount = maxBPictureCount;
    return kMXFSuccess;
}

long CH264EssenceSubDescriptor::SetConstantBPictureFlag(bool constant) {
    mx_constantBPicture = constant ? 1 : 0;
    return kMXFSuccess;
}

long CH264EssenceSubDescriptor::SetMaxRefFrames(unsigned char frames) {
    mx_maxRefFrames = frames;
    return kMXFSuccess;
}

// Tells whether the average bit rate is to be doubled; the type must pass IsAVCGOP and the
// standard be 50P or 60P.
bool CH264EssenceSubDescriptor::IsRatex2() const {
    return IsAVCGOP(mx_compressionType) && (mx_videoStandard == k60P || mx_videoStandard == k50P);
}

// Works in two stages: GOP limits from the standard, then profile, rates and level from the type.
// It returns 1 when both succeed and 0 otherwise, rather than the kMXF codes the setters use. An
// unknown standard changes nothing, while a known standard with an unknown type has already
// replaced the GOP values. A repeat call overwrites what SetGOPParam and SetMaxRefFrames stored.
long CH264EssenceSubDescriptor::SetPictureParam() {
    struct GOPRow {
        unsigned int standard;
        unsigned short gopSize;
        unsigned short bPictures;
        unsigned char refFrames;
        unsigned char delay;
    };
    static constexpr GOPRow kRows[] = {
        {k60I, 30, 4, 2, 1}, {k50I, 24, 4, 2, 1}, {k24P, 24, 2, 2, 1}, {k25P, 24, 2, 2, 1},
        {k30P, 30, 2, 2, 1}, {k60P, 60, 3, 3, 2}, {k50P, 48, 3, 3, 2},
    };
    const GOPRow* row = nullptr;
    for (const GOPRow& candidate : kRows) {
        if (candidate.standard == mx_videoStandard) row = &candidate;
    }
    if (!row) return 0;
    mx_maxGOPSize = row->gopSize;
    mx_maxBPictureCount = row->bPictures;
    mx_maxRefFrames = row->refFrames;
    mx_decodingDelay = row->delay;

    const unsigned int low = mx_compressionType & 0xFFFF;
    if (low != 0xC100 && low != 0xC200) return 0;
    // The class byte sets the nominal rate. Profile numbers are those of H.264: 100 is High and
    // 122 is High 4:2:2.
    switch (mx_compressionType >> 24) {
    case 0x04: mx_profile = 100; mx_averageBitRate = 6000000; break;
    case 0x0C: mx_profile = 100; mx_averageBitRate = 12000000; break;
    case 0x10: mx_profile = 122; mx_averageBitRate = 25000000; break;
    case 0x20: mx_profile = 122; mx_averageBitRate = 50000000; break;
    default: return 0;
    }
    // 1080 lines at 50p and 59.94p carry twice the class rate: readers halve it to find the class.
    if (IsRatex2()) mx_averageBitRate *= 2;
    mx_codingKind = IsProgressive(mx_videoStandard) ? 1 : 2;
    // Must follow the doubling, since the peak is 1.5 times the final average. Class 0x10 gives
    // 25000000 and 37500000, or 50000000 and 75000000 when doubled.
    mx_maxBitRate = mx_averageBitRate * 3 / 2;
    // H.264 levels are written as ten times their number: 4.2 for 1080 lines at 50P or 60P, and
    // 4.0 otherwise.
    mx_level = (low == 0xC100 && (mx_videoStandard == k60P || mx_videoStandard == k50P)) ? 42 : 40;
    return 1;
}

// Eleven one-byte, two two-byte and two four-byte items take 55 + 12 + 16 = 83 bytes, which with
// the 40 in front make the fixed 123. All of them are written even if SetPictureParam returned 0.
long CH264EssenceSubDescriptor::GetData(unsigned char** out) {
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x9002, 1);
        w.U8(mx_constantBPicture);
        w.Item(0x9003, 1);
        w.U8(mx_codingKind);
        w.Item(0x9004, 1);
        w.U8(mx_lowClosedGOP);
        w.Item(0x9005, 1);
        w.U8(mx_lowIdenticalGOP);
        w.Item(0x9006, 2);
        w.U16(mx_maxGOPSize);
        w.Item(0x9007, 2);
        w.U16(mx_maxBPictureCount);
        w.Item(0x9008, 4);
        w.U32(mx_maxBitRate);
        w.Item(0x9009, 1);
        w.U8(mx_profile);
        w.Item(0x900A, 1);
        w.U8(mx_profileConstraint);
        w.Item(0x900B, 1);
        w.U8(mx_level);
        w.Item(0x900C, 1);
        w.U8(mx_decodingDelay);
        w.Item(0x900D, 1);
        w.U8(mx_maxRefFrames);
        w.Item(0x900E, 1);
        w.U8(mx_spsFlag);
        w.Item(0x900F, 1);
        w.U8(mx_ppsFlag);
        w.Item(0x9014, 4);
        w.U32(mx_averageBitRate);
    });
}
