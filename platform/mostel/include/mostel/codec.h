// Codec, frame-rate and size values of the card kit.
//
// CCodec is six bytes: kind (0 consumer DV, 1 the DV-based professional family, 2 AVC-Intra,
// 3 AVC long GOP, 4 none/any), class (bit rate in Mb/s: 25, 50, 100 for DV; 50, 100, 200 for
// AVC-Intra; 6, 12, 25, 50 for AVC long GOP), a 16-bit subtype (the line count of AVC codecs,
// 0 for DV) and a further 16-bit field. Two codecs are equal when kind, class and subtype are.
//
// Frame-rate codes (the clip model's): bits 24-25 the scanning (1 interlaced, 2 progressive),
// the low byte the rate (0x7C 59.94, 0xB2 50, 0x5E 29.97, 0x99 25, 0x58 23.98), bits 30-31 the
// timecode mark (0x80000000 drop frame, 0x40000000 non-drop). Code & 0x030000FF is the kit's
// video-standard code (0x0100007C, 0x0200005E, 0x0200007C, 0x010000B2, 0x02000099,
// 0x020000B2, 0x02000058), which CFrameRate also accepts.
#pragma once

class CCodec {
public:
    enum Kind : unsigned char {
        KIND_CONSUMER_DV = 0,
        KIND_DV = 1,
        KIND_AVC_INTRA = 2,
        KIND_AVC_LONGG = 3,
        KIND_NONE = 4,
    };

    // Kind 4 (none), all other fields 0.
    constexpr CCodec() : mx_type(KIND_NONE), mx_class(0), mx_subType(0), mx_extra(0) {}
    constexpr CCodec(unsigned char type, unsigned char codecClass, unsigned short subType = 0,
                     unsigned short extra = 0)
        : mx_type(type), mx_class(codecClass), mx_subType(subType), mx_extra(extra) {}

    static const CCodec CONSUMER_DV;  // {0, 25, 0}
    static const CCodec DVCPRO25;     // {1, 25, 0}
    static const CCodec DVCPRO50;     // {1, 50, 0}
    static const CCodec DVCPROHD;     // {1, 100, 0}
    static const CCodec AVCI_1080;    // {2, 0, 1080}: any AVC-Intra class at 1080 lines
    static const CCodec AVCI_720;     // {2, 0, 720}

    // AVC-Intra of class 50, 100 or 200 at 1080 or 720 lines.
    static CCodec AvcI(unsigned char codecClass, unsigned short lines);
    // AVC long GOP of class 6, 12, 25 or 50 with its active lines.
    static CCodec AvcLongG(unsigned char codecClass, unsigned short lines);

    unsigned char GetType() const { return mx_type; }
    unsigned char GetClass() const { return mx_class; }
    unsigned short GetSubType() const { return mx_subType; }
    unsigned short GetExtra() const { return mx_extra; }
    void SetType(unsigned char type) { mx_type = type; }
    void SetClass(unsigned char codecClass) { mx_class = codecClass; }
    void SetSubType(unsigned short subType) { mx_subType = subType; }
    void SetExtra(unsigned short extra) { mx_extra = extra; }

    bool IsDV() const { return mx_type == KIND_CONSUMER_DV || mx_type == KIND_DV; }
    bool IsAvcIntra() const { return mx_type == KIND_AVC_INTRA; }
    bool IsAvcLongG() const { return mx_type == KIND_AVC_LONGG; }

    // This codec belongs to the group `group` stands for: group's kind equals this kind or is 4,
    // group's class equals this class or is 0, group's subtype equals this subtype or is 0.
    bool IsSubType(const CCodec& group) const;

    bool operator==(const CCodec& other) const {
        return mx_type == other.mx_type && mx_class == other.mx_class &&
               mx_subType == other.mx_subType;
    }
    bool operator!=(const CCodec& other) const { return !(*this == other); }

private:
    unsigned char mx_type;
    unsigned char mx_class;
    unsigned short mx_subType;
    unsigned short mx_extra;
};

class CFrameRate {
public:
    CFrameRate() = default;  // rate 0 (unknown)
    // Frame-rate code (or video-standard code); 0 or an unknown code gives rate 0.
    explicit CFrameRate(unsigned long code);

    // Nominal rate: 24, 25, 30, 50 or 60 (60 for 59.94i and 59.94p, 50 for 50i and 50p); 0 unknown.
    unsigned char GetRate() const { return mx_rate; }
    bool IsProgressive() const { return mx_progressive != 0; }
    bool IsDrop() const { return mx_drop != 0; }
    bool IsValid() const { return mx_rate != 0; }
    // The code it was made from.
    unsigned long GetCode() const { return mx_code; }
    // The kit's video-standard code (code & 0x030000FF), 0 for an unknown rate.
    unsigned long GetVideoStandard() const;
    // True for the 1000/1001 rates (59.94i, 29.97p, 59.94p, 23.98p).
    bool IsNtscRate() const;
    // Frames per second of one edit unit as a fraction (30000/1001 for 59.94i); false when unknown.
    bool GetEditRate(unsigned long& numerator, unsigned long& denominator) const;

    bool operator==(const CFrameRate& other) const {
        return mx_rate == other.mx_rate && mx_progressive == other.mx_progressive &&
               mx_drop == other.mx_drop;
    }
    bool operator!=(const CFrameRate& other) const { return !(*this == other); }

private:
    unsigned char mx_rate = 0;         // first byte: nominal rate
    unsigned char mx_progressive = 0;  // second byte: non-zero for progressive rates
    unsigned char mx_drop = 0;         // third byte: drop-frame flag
    unsigned char mx_reserved = 0;
    unsigned long mx_code = 0;
};

// Sizes of one codec at one frame rate.
class CCalcSize {
public:
    CCalcSize(const CCodec& codec, const CFrameRate& frameRate);
    explicit CCalcSize(const CFrameRate& frameRate);  // sound sizes only (no codec)

    // Bytes of one video frame; 0 when the codec has no fixed frame size at this rate.
    unsigned long GetFrameDataSize() const;
    // Audio samples that the first `frames` frames span (48 kHz; doubled at 96 kHz).
    // Cumulative: the samples of frames a..b are DurationToAudioSample(b) - DurationToAudioSample(a).
    // 0 for an unknown frame rate.
    unsigned long DurationToAudioSample(unsigned long frames,
                                        unsigned long samplingRate = 48000) const;
    // Bytes of that many samples at `bytesPerSample` bytes each (48 kHz).
    unsigned long DurationToDataSize(unsigned long frames, unsigned char bytesPerSample) const;

private:
    CCodec mx_codec;
    CFrameRate mx_frameRate;
};

// Active picture lines: 480/576 for the 25 and 50 Mb/s DV codecs, 1080 or 720 for DVCPROHD
// (interlaced or progressive), the line count of the AVC codecs. 0 when unknown.
unsigned long GetScanLine(const CCodec& codec, const CFrameRate& frameRate);
// Chroma subsampling: 411, 420 or 422; 0 when unknown.
unsigned long GetSubSampling(const CCodec& codec, const CFrameRate& frameRate);
// The MXF compression type: 0x0400, 0x4800, 0x4D00 (interlaced) or 0x4E00 (progressive) for DV;
// 0xC900, 0xCA00, 0xCD00, 0xCE00, 0xD100, 0xD200 for AVC-Intra; 0x0400C100 to 0x2000C200 for
// AVC long GOP (C200 for 720 lines). 0 for a codec that has none.
unsigned long GetCompType(const CCodec& codec, const CFrameRate& frameRate);
