/*
 * Reads fixed-size DV and AVC-Intra frames from an MXF file and extracts the timecode, user bits,
 * UMID and CLF they carry. ReadHeader has to succeed first: the base class parses the header, then
 * SetVideoFormat turns the essence container label into a frame size, video standard, compression
 * type and duration. Frame positions are computed from that frame size, with no index lookup.
 * Queries then split on mx_avci: DV reads a DIF frame and parses it with CDIFFrame, AVC-Intra
 * reads the SEI data at the start of a frame and parses it with CAVCIFrame.
 */
#include "vardo/read_mxf_video.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "ByteOrder.h"
#include "LocalPiece.h"
#include "MXFLog.h"
#include "mostel/mutex.h"
#include "pirrow/avc_frame.h"
#include "pirrow/dif_frame.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "wendal/file_io.h"
#include "yorrin/timecode.h"

using namespace vardo;

namespace {

constexpr const char* kSource = "ReadMXFVideo";

struct DVFormat {
    const MXFKEYTag* container;
    // Distance in bytes from one frame to the next in the essence; FrameStart and the duration
    // both depend on it.
    unsigned int frameSize;
    unsigned int standard;  // 0: from SampleRate
    // 0x4E00 marks the two 720-line rows. GetDIFData and WithDIFFrame test for that value to
    // handle frames in pairs, so a change here has to be made there too.
    unsigned int compType;
    // Copied to mx_consumerDV, which makes GetDIFUMID return without reading a frame.
    bool consumer;
};

// SetVideoFormat takes the first row whose container label matches. Frame sizes must stay nonzero,
// because the data size is divided by them.
const DVFormat kDVFormats[] = {
    {&LABEL_DV25_60I, 120000, 0x0100007C, 0x0400, false},
    {&LABEL_DV25_50I, 144000, 0x010000B2, 0x0400, false},
    {&LABEL_DV50_60I, 240000, 0x0100007C, 0x4800, false},
    {&LABEL_DV50_50I, 288000, 0x010000B2, 0x4800, false},
    {&LABEL_DV25_CO_60I, 120000, 0x0100007C, 0x0400, true},
    {&LABEL_DV25_CO_50I, 144000, 0x010000B2, 0x0400, true},
    {&LABEL_DVHD_1080_60I, 480000, 0x0100007C, 0x4D00, false},
    {&LABEL_DVHD_1080_50I, 576000, 0x010000B2, 0x4D00, false},
    {&LABEL_DVHD_720_60P, 240000, 0, 0x4E00, false},
    {&LABEL_DVHD_720_50P, 288000, 0, 0x4E00, false},
};

// One row per format byte. sizes and compTypes share the same class index, so their columns must
// stay in the same order.
struct AVCIFormat {
    unsigned char format;      // last byte of the picture-coding label
    unsigned int sizes[3];     // class 50, 100, 200
    unsigned int compTypes[3];
    unsigned int standard;     // 0: from SampleRate
};

// Example: a coding label ending in 0x31, 0x01 selects class index 1 in the 0x01 row, giving
// 472064 bytes per frame, compression type 0xCD00 and standard 0x0100007C.
const AVCIFormat kAVCIFormats[] = {
    {0x08, {116224, 236032, 476160}, {0xCA00, 0xCE00, 0xD200}, 0},
    {0x09, {140288, 284160, 571904}, {0xCA00, 0xCE00, 0xD200}, 0},
    {0x01, {232448, 472064, 952320}, {0xC900, 0xCD00, 0xD100}, 0x0100007C},
    {0x02, {280576, 568320, 1143808}, {0xC900, 0xCD00, 0xD100}, 0x010000B2},
    {0x03, {232448, 472064, 952320}, {0xC900, 0xCD00, 0xD100}, 0},
    {0x04, {280576, 568320, 1143808}, {0xC900, 0xCD00, 0xD100}, 0},
};

// A descriptor or item the format needs is missing: a format error, kept apart from the empty
// essence (0xFFF8FFF9), after which the file stays open.
long MissingIsFormatError(long result) { return result == kMXFNothing ? kMXFFormatError : result; }

// Decides whether GetDIFDataSize counts two stored frames as one DIF frame. Among the DV rows only
// the 720-line ones can get here with such a standard, since the others have fixed values that are
// not in this list.
bool IsProgressiveStandard(unsigned int standard) {
    return standard == 0x02000058 || standard == 0x0200005E || standard == 0x0200007C || standard == 0x02000099 ||
           standard == 0x020000B2;
}

}  // namespace

CReadMXFVideo::CReadMXFVideo() = default;

CReadMXFVideo::~CReadMXFVideo() = default;

// Runs the base parser and then the format detection. Detection is called even after a failed base
// read, but the base result takes precedence when both fail.
long CReadMXFVideo::ReadHeader() {
    const long base = CReadMXFBase::ReadHeader();
    const long format = SetVideoFormat();
    // A failed base read has closed the file already; its code says more than the format's.
    if (base != kMXFSuccess) return base;
    if (format == kMXFSuccess) return base;
    VARDO_LOG(kSource, "ReadHeader", "SetVideoFormat Error.");
    FileClose();
    // SetVideoFormat raises mx_avci before it has checked the coding label, so a failure there can
    // leave it set. GetAVCIHeaderSize does not look at mx_headerRead and would go on reporting a
    // header.
    mx_avci = false;
    return format;
}

long CReadMXFVideo::Close() {
    CReadMXFBase::Close();
    // Seek treats a zero frame size or data offset as not initialised, so clearing them stops
    // frame reads until a header has been read again.
    mx_frameDataSize = 0;
    mx_dataOffset = 0;
    return kMXFSuccess;
}

// Collects the format in locals and stores size, standard and compression type only once a row has
// matched. The mx_avci flag is the exception: it is set on the way because the sample rate lookup
// depends on it.
long CReadMXFVideo::SetVideoFormat() {
    if (!mx_headerRead) return kMXFNotReady;
    mx_consumerDV = false;
    mx_avci = false;
    auto sampleRateStandard = [this](unsigned int& standard) -> long {
        // The sample rate sits in a different descriptor for each family, so mx_avci must have its
        // final value before this lambda is called.
        const MXFKEYTag& key = mx_avci ? KEY_MPEG_ESSENCE_DESCRIPTOR : KEY_CDCI_ESSENCE_DESCRIPTOR;
        unsigned char value[8];
        unsigned long length = sizeof value;
        const long result = ReadMetadata(key, 0x3001, value, &length, nullptr);
        if (result != kMXFSuccess) return MissingIsFormatError(result);
        // The rate is two 32-bit numbers, so any length other than 8 bytes is rejected before they
        // are decoded.
        if (length != sizeof value) return kMXFFormatError;
        MXFRATIONALTag rate{static_cast<int32_t>(GetU32(value)), static_cast<int32_t>(GetU32(value + 4))};
        standard = EditRateToVideoStd(rate, 0);
        return kMXFSuccess;
    };
    unsigned int frameSize = 0;
    unsigned int standard = 0;
    unsigned int compType = 0;
    bool consumer = false;
    bool found = false;
    for (const DVFormat& f : kDVFormats) {
        if (!IsContainer(mx_essenceContainer, *f.container)) continue;
        found = true;
        frameSize = f.frameSize;
        standard = f.standard;
        compType = f.compType;
        consumer = f.consumer;
        // The 720-line labels do not settle the standard in this table, so it is derived from the
        // file's sample rate.
        if (standard == 0) {
            const long result = sampleRateStandard(standard);
            if (result != kMXFSuccess) return result;
        }
        break;
    }
    // The container label only says that the essence is clip-wrapped AVC-Intra. Class and picture
    // format come from the picture coding label in the MPEG descriptor.
    if (!found && IsContainer(mx_essenceContainer, LABEL_AVCI_CLIP)) {
        mx_avci = true;
        MXFKEYTag coding{};
        unsigned long length = sizeof coding.data;
        const long result = ReadMetadata(KEY_MPEG_ESSENCE_DESCRIPTOR, 0x3201, coding.data, &length, nullptr);
        if (result != kMXFSuccess) return MissingIsFormatError(result);
        // The first 14 bytes are common to the accepted AVC-Intra labels. Byte 14 then gives the
        // class and byte 15 the picture format.
        if (length != sizeof coding.data ||
            std::memcmp(coding.data, LABEL_PICTURECODING_AVCI_1080_60I_C100.data, 14) != 0) {
            return kMXFFormatError;
        }
        // Maps the class byte to a column of kAVCIFormats: 0x21 is class 50, 0x31 is class 100 and
        // 0x32 is class 200.
        int cls = coding.data[14] == 0x21 ? 0 : coding.data[14] == 0x31 ? 1 : coding.data[14] == 0x32 ? 2 : -1;
        if (cls < 0) return kMXFFormatError;
        for (const AVCIFormat& f : kAVCIFormats) {
            if (f.format != coding.data[15]) continue;
            found = true;
            frameSize = f.sizes[cls];
            compType = f.compTypes[cls];
            standard = f.standard;
            if (standard == 0) {
                const long rate = sampleRateStandard(standard);
                if (rate != kMXFSuccess) return rate;
            }
            break;
        }
    }
    // Reached with found still false for an unknown container, and also for an AVC-Intra label
    // whose last byte has no row, such as 0x05.
    if (!found) return kMXFFormatError;
    mx_frameDataSize = frameSize;
    mx_videoStandard = standard;
    mx_compType = compType;
    mx_consumerDV = consumer;
    // The duration comes from the essence size, not from header metadata. An incomplete last frame
    // is dropped: 1250000 bytes of 120000-byte frames count as 10.
    long long frames = mx_dataSize;
    // The AVC-Intra header is stored once, ahead of the first frame, and is not part of the frame
    // size. Essence shorter than the header makes this negative, which the next step turns into 0
    // frames.
    if (mx_avci) frames -= kAVCIHeaderSize;
    frames = frames > 0 ? frames / frameSize : 0;
    // Limits the count to the 32-bit range instead of letting the cast wrap.
    mx_duration = frames > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<unsigned int>(frames);
    // The end position starts at the full duration; SetEndPosition can only move it within that.
    mx_endPosition = mx_duration;
    return kMXFSuccess;
}

// Checks the header before the pointer, so a null pointer on an unread file gives kMXFNotReady,
// not kMXFInvalidArgument.
#define VARDO_HEADER_GETTER(name, value)                  \
    long CReadMXFVideo::name(unsigned long* out) {        \
        if (!mx_headerRead) return kMXFNotReady;          \
        if (!out) return kMXFInvalidArgument;             \
        *out = (value);                                   \
        return kMXFSuccess;                               \
    }
// GetCompType and GetDVType report the same value. GetTotalFrame gives the full duration and is
// not affected by SetEndPosition.
VARDO_HEADER_GETTER(GetVideoStandard, mx_videoStandard)
VARDO_HEADER_GETTER(GetCompType, mx_compType)
VARDO_HEADER_GETTER(GetDVType, mx_compType)
VARDO_HEADER_GETTER(GetFrameDataSize, mx_frameDataSize)
VARDO_HEADER_GETTER(GetTotalFrame, mx_duration)
#undef VARDO_HEADER_GETTER

long CReadMXFVideo::GetAVCIHeaderSize(unsigned long* out) {
    // Does not require a header; the answer depends on mx_avci alone and is 0 for DV.
    if (!out) return kMXFInvalidArgument;
    *out = mx_avci ? kAVCIHeaderSize : 0;
    return kMXFSuccess;
}

// Takes a frame count, not an index, and limits it to the duration. With 100 frames, a request for
// 250 is stored as 100 and the GetEnd methods then read frame 99.
long CReadMXFVideo::SetEndPosition(unsigned int frames) {
    if (!mx_headerRead) return kMXFNotReady;
    mx_endPosition = frames < mx_duration ? frames : mx_duration;
    return kMXFSuccess;
}

// A progressive DIF frame is made of two stored frames, so 240000-byte 720-line frames give 480000
// here. AVC-Intra has no DIF data and is refused.
long CReadMXFVideo::GetDIFDataSize(unsigned long* out) {
    if (!mx_headerRead) return kMXFNotReady;
    if (!out) return kMXFInvalidArgument;
    if (mx_avci) return kMXFFormatError;
    *out = IsProgressiveStandard(mx_videoStandard) ? 2ul * mx_frameDataSize : mx_frameDataSize;
    return kMXFSuccess;
}

long long CReadMXFVideo::FrameStart(unsigned int frame) const {
    // Widened before multiplying because large files pass 32 bits: frame 40000 at 120000 bytes
    // starts 4800000000 bytes into the essence.
    long long start = static_cast<long long>(mx_dataOffset) + static_cast<long long>(frame) * mx_frameDataSize;
    if (mx_avci) start += kAVCIHeaderSize;
    return start;
}

// Positions the file at the start of a frame. Any failure here also closes the file, unlike a
// failed read in ReadFrameBytes.
long CReadMXFVideo::Seek(unsigned int frame) {
    Mutex::Guard lock(mx_mutex);
    if (mx_dataOffset == 0 || mx_frameDataSize == 0) {
        FileClose();
        VARDO_LOG(kSource, "Seek", "Not Init.");
        return kMXFNotReady;
    }
    const long long start = FrameStart(frame);
    if (!mx_io || mx_io->Seek(static_cast<unsigned long long>(start), SEEK_SET) != start) {
        FileClose();
        VARDO_LOG(kSource, "Seek", "Seek Error.");
        return kMXFIOError;
    }
    return kMXFSuccess;
}

// Shared by the frame, DIF and SEI readers: seeks, allocates, and reads size bytes from the start
// of the frame. Only on full success is *out written, and the caller then owns the buffer and must
// hand it to the matching Release method.
long CReadMXFVideo::ReadFrameBytes(unsigned int frame, unsigned long size, unsigned long bufferSize,
                                   const char* function, const char* allocateMessage, unsigned char** out) {
    long result = Seek(frame);
    if (result != kMXFSuccess) {
        VARDO_LOG(kSource, function, "Seek Error.");
        return result;
    }
    // The frame is read straight into the buffer handed out; a DIF buffer longer than the
    // frame keeps zeros behind it.
    auto* buffer = static_cast<unsigned char*>(bufferSize > size ? std::calloc(bufferSize, 1) : std::malloc(size));
    if (!buffer) {
        VARDO_LOG(kSource, function, "Error.");
        return kMXFAllocationFailed;
    }
    // The piece only wraps the buffer for the read. Freeing it leaves the buffer alone, which is
    // why the error paths free the buffer separately.
    StreamPiece* piece = wendal::BorrowStreamPiece(buffer, size);
    if (!piece) {
        std::free(buffer);
        VARDO_LOG(kSource, function, allocateMessage);
        return kMXFAllocationFailed;
    }
    const long long read = mx_io->Read(piece);
    wendal::FreeBorrowedPiece(piece);
    // A short read, for instance at the end of the file, counts as an error, so a partly filled
    // frame is never handed out.
    if (read != static_cast<long long>(size)) {
        std::free(buffer);
        VARDO_LOG(kSource, function, "Read Error.");
        return kMXFIOError;
    }
    *out = buffer;
    return kMXFSuccess;
}

// Returns one stored frame. For AVC-Intra, frame 0 begins after the header, so the header bytes
// are not included.
long CReadMXFVideo::GetFrameData(unsigned int frame, unsigned char** out) {
    if (!mx_headerRead || !out || !mx_io) {
        VARDO_LOG(kSource, "GetFrameData", "Error.");
        return kMXFFormatError;
    }
    return ReadFrameBytes(frame, mx_frameDataSize, mx_frameDataSize, "GetFrameData", "Allocate Error.", out);
}

// Returns a buffer of kDIFBufferSize bytes whatever the format; GetDIFDataSize tells how many of
// them are frame data.
long CReadMXFVideo::GetDIFData(unsigned int frame, unsigned char** out) {
    if (!mx_headerRead || !out || mx_avci || !mx_io) {
        VARDO_LOG(kSource, "GetDIFData", "Error.");
        return kMXFFormatError;
    }
    unsigned long size = 0;
    // The result needs no check: the header, pointer and format conditions it tests have already
    // been met above.
    GetDIFDataSize(&size);
    if (size > kDIFBufferSize) {
        VARDO_LOG(kSource, "GetDIFData", "Error.");
        return kMXFFormatError;
    }
    // Stored 720-line frames form pairs that start on an even number. Frame 7 is therefore read
    // from frame 6, and its data is the second half of the buffer.
    if (mx_compType == 0x4E00 && (frame & 1u)) --frame;
    return ReadFrameBytes(frame, size, kDIFBufferSize, "GetDIFData", "Allocte Error.", out);
}

// Reads only the first kSEIDataSize bytes of the frame, enough for the metadata queries without
// loading the picture. It does not check the format; the GetAVCI methods do that before they get
// here.
long CReadMXFVideo::GetSEIData(unsigned int frame, unsigned char** out) {
    if (!mx_headerRead || !out || !mx_io) {
        VARDO_LOG(kSource, "GetSEIData", "Error.");
        return kMXFFormatError;
    }
    return ReadFrameBytes(frame, kSEIDataSize, kSEIDataSize, "GetSEIData", "Allocate Error.", out);
}

// ReadFrameBytes allocates with malloc or calloc, so free is the matching release for all three
// kinds of buffer. A null pointer is accepted.
long CReadMXFVideo::ReleaseFrameData(unsigned char* data) {
    std::free(data);
    return kMXFSuccess;
}
long CReadMXFVideo::ReleaseDIFData(unsigned char* data) {
    std::free(data);
    return kMXFSuccess;
}
long CReadMXFVideo::ReleaseSEIData(unsigned char* data) {
    std::free(data);
    return kMXFSuccess;
}

// For DV, reads just a few bytes at a fixed offset in the frame instead of loading the whole DIF
// frame as GetDIFTimecode does. AVC-Intra is passed on to the SEI path.
long CReadMXFVideo::GetTimecode(unsigned int frame, CTimecode* out) {
    if (!mx_io || !mx_headerRead) return kMXFNotReady;
    if (!out) return kMXFInvalidArgument;
    if (mx_avci) return GetAVCITimecode(frame, out);
    // Set before anything is read, so out already has the new standard even if the read fails or
    // no timecode is found.
    out->SetVideoStd(ConvertTCVideoStd(mx_videoStandard));
    // Byte 110 of the frame holds the pack's identifier, followed by its four data bytes. No
    // AVC-Intra header is added because that format has already left this path.
    const long long d = static_cast<long long>(frame) * mx_frameDataSize + mx_dataOffset + 110;
    // The read starts on a multiple of 4 and the remainder is skipped afterwards. With d = 1002 it
    // starts at 1000, and the pack occupies bytes 2 to 6 of the 8-byte window.
    const long long start = d & ~3LL;
    const unsigned long window = (d % 4) == 3 ? 12 : 8;
    LocalPiece piece(mx_io, window);
    if (!piece.Get()) {
        VARDO_LOG(kSource, "GetTimecode", "Allocate Error.");
        return kMXFIOError;
    }
    if (mx_io->Seek(static_cast<unsigned long long>(start), SEEK_SET) != start ||
        mx_io->Read(piece.Get()) != static_cast<long long>(window)) {
        VARDO_LOG(kSource, "GetTimecode", "Read Error.");
        return kMXFIOError;
    }
    const unsigned char* bytes = piece.Get()->GetPointer() + (d % 4);
    // An identifier of 0xFF marks an empty pack: the frame was read correctly but has no timecode.
    if (bytes[0] == 0xFF) return kMXFNothing;
    return out->SetData(bytes + 1);
}

namespace {

// Runs `query` on the DIF frame of `frame`; maps "pack absent" to 0xFFF8FFF9.
template <typename Query>
long WithDIFFrame(CReadMXFVideo& reader, unsigned int frame, const char* function, const char* queryMessage,
                  Query query) {
    unsigned char* data = nullptr;
    long result = reader.GetDIFData(frame, &data);
    if (result != kMXFSuccess) {
        VARDO_LOG(kSource, function, "GetDIFData Error.");
        return result;
    }
    unsigned long size = 0;
    reader.GetDIFDataSize(&size);
    CDIFFrame parser;
    result = parser.SetDIFData(data, size);
    // Has to mirror the pairing in GetDIFData: for 720-line frame 7 the buffer holds frames 6 and
    // 7, so the parser is told to look in half 2. Other formats use 1.
    const unsigned long half = (reader.GetCompType() == 0x4E00 && (frame & 1u)) ? 2 : 1;
    if (result == FRAME_OK) result = query(parser, half);
    // Released only after the query has run, whether or not it succeeded.
    reader.ReleaseDIFData(data);
    if (result == FRAME_ERR_EMPTY_PACK) return kMXFNothing;
    if (result != FRAME_OK) VARDO_LOG(kSource, function, queryMessage);
    // Parser codes other than the empty pack go back unchanged. Callers such as GetStartUMID
    // compare the result with kMXFSuccess, so FRAME_OK has to have the same value.
    return result;
}

// SEI counterpart of WithDIFFrame. Frames are not paired here, so the query gets no half. A null
// queryMessage suppresses the log entry for a failed query.
template <typename Query>
long WithSEIData(CReadMXFVideo& reader, unsigned int frame, const char* function, const char* queryMessage,
                 Query query) {
    unsigned char* data = nullptr;
    long result = reader.GetSEIData(frame, &data);
    if (result != kMXFSuccess) {
        VARDO_LOG(kSource, function, "GetSEIData Error.");
        return result;
    }
    CAVCIFrame parser;
    result = parser.SetSEIData(data);
    if (result == FRAME_OK) result = query(parser);
    reader.ReleaseSEIData(data);
    if (result == FRAME_ERR_EMPTY_PACK) return kMXFNothing;
    if (result != FRAME_OK && queryMessage) VARDO_LOG(kSource, function, queryMessage);
    return result;
}

}  // namespace

// Loads and parses the complete DIF frame, and so can pick the right half of a 720-line pair. out
// is changed only once a timecode has been found.
long CReadMXFVideo::GetDIFTimecode(unsigned int frame, CTimecode* out) {
    if (!mx_headerRead || !out || mx_avci) {
        VARDO_LOG(kSource, "GetDIFTimecode", "Error.");
        return kMXFFormatError;
    }
    const unsigned int standard = mx_videoStandard;
    return WithDIFFrame(*this, frame, "GetDIFTimecode", "GetTimecode Error.",
                        [&](CDIFFrame& parser, unsigned long half) -> long {
                            unsigned char tc[4];
                            const long r = parser.GetTimecode(tc, half);
                            if (r != FRAME_OK) return r;
                            out->SetVideoStd(ConvertTCVideoStd(standard));
                            out->SetData(tc);
                            return FRAME_OK;
                        });
}

// kind is passed to the parser to choose which user bits are read. out keeps its old value on any
// failure.
long CReadMXFVideo::GetDIFUsersBit(unsigned int frame, CUsersBit* out, eSEIDataType kind) {
    if (!mx_headerRead || !out || mx_avci) {
        VARDO_LOG(kSource, "GetDIFUsersBit", "Error.");
        return kMXFFormatError;
    }
    return WithDIFFrame(*this, frame, "GetDIFUsersBit", "GetUsersBit Error.",
                        [&](CDIFFrame& parser, unsigned long half) -> long {
                            unsigned char ub[4];
                            const long r = parser.GetUsersBit(ub, kind, half);
                            if (r != FRAME_OK) return r;
                            out->SetData(ub);
                            return FRAME_OK;
                        });
}

long CReadMXFVideo::GetDIFUMID(unsigned int frame, unsigned char* out) {
    if (!mx_headerRead || !out || mx_avci) {
        VARDO_LOG(kSource, "GetDIFUMID", "Error.");
        return kMXFFormatError;
    }
    // Consumer DV reports success without reading the frame or writing to out, so the buffer still
    // holds whatever the caller put there.
    if (mx_consumerDV) return kMXFSuccess;
    // The half is ignored: the UMID query is made on the DIF frame as a whole, so both frames of a
    // 720-line pair give the same answer.
    return WithDIFFrame(*this, frame, "GetDIFUMID", "GetUMID Error.",
                        [&](CDIFFrame& parser, unsigned long) -> long { return parser.GetUMID(out); });
}

long CReadMXFVideo::GetDIFCLF(unsigned int frame, unsigned char* out) {
    if (!mx_headerRead || !out || mx_avci) {
        VARDO_LOG(kSource, "GetDIFCLF", "Error.");
        return kMXFFormatError;
    }
    return WithDIFFrame(*this, frame, "GetDIFCLF", "GetCLF Error.",
                        [&](CDIFFrame& parser, unsigned long half) -> long { return parser.GetCLF(out, half); });
}

// Always asks for the subcode timecode, whereas GetAVCIUsersBit lets the caller choose the source.
long CReadMXFVideo::GetAVCITimecode(unsigned int frame, CTimecode* out) {
    if (!mx_headerRead || !out || !mx_avci) {
        VARDO_LOG(kSource, "GetAVCITimecode", "Error.");
        return kMXFFormatError;
    }
    const unsigned int standard = mx_videoStandard;
    return WithSEIData(*this, frame, "GetAVCITimecode", "GetTimecode Error.", [&](CAVCIFrame& parser) -> long {
        unsigned char tc[4];
        const long r = parser.GetTimecode(tc, SEI_DATA_SUBCODE);
        if (r != FRAME_OK) return r;
        out->SetVideoStd(ConvertTCVideoStd(standard));
        out->SetData(tc);
        return FRAME_OK;
    });
}

long CReadMXFVideo::GetAVCIUsersBit(unsigned int frame, CUsersBit* out, eSEIDataType kind) {
    if (!mx_headerRead || !out || !mx_avci) {
        VARDO_LOG(kSource, "GetAVCIUsersBit", "Error.");
        return kMXFFormatError;
    }
    return WithSEIData(*this, frame, "GetAVCIUsersBit", "GetUsersBit Error.", [&](CAVCIFrame& parser) -> long {
        unsigned char ub[4];
        const long r = parser.GetUsersBit(ub, kind);
        if (r != FRAME_OK) return r;
        out->SetData(ub);
        return FRAME_OK;
    });
}

long CReadMXFVideo::GetAVCIUMID(unsigned int frame, unsigned char* out) {
    if (!mx_headerRead || !out || !mx_avci) {
        VARDO_LOG(kSource, "GetAVCIUMID", "Error.");
        return kMXFFormatError;
    }
    // A missing or unreadable UMID is not logged at this level; GetStartUMID and GetEndUMID log it
    // themselves.
    return WithSEIData(*this, frame, "GetAVCIUMID", nullptr,
                       [&](CAVCIFrame& parser) -> long { return parser.GetUMID(out); });
}

// DV goes through the short read in GetTimecode, not the full DIF parse. A frame without a
// timecode returns kMXFNothing and is logged like an error.
long CReadMXFVideo::GetStartTimecode(CTimecode* out) {
    const long result = mx_avci ? GetAVCITimecode(0, out) : GetTimecode(0, out);
    if (result != kMXFSuccess) VARDO_LOG(kSource, "GetStartTimecode", "GetTimecode Error.");
    return result;
}

long CReadMXFVideo::GetEndTimecode(CTimecode* out) {
    // The end position is a count, so the last frame is one less: 100 gives 99. For 0 the first
    // frame is used, as subtracting would wrap to 0xFFFFFFFF.
    const unsigned int last = mx_endPosition ? mx_endPosition - 1 : 0;
    const long result = mx_avci ? GetAVCITimecode(last, out) : GetTimecode(last, out);
    if (result != kMXFSuccess) VARDO_LOG(kSource, "GetEndTimecode", "GetTimecode Error.");
    return result;
}

long CReadMXFVideo::GetStartUsersBit(CUsersBit* out, eSEIDataType kind) {
    // DV has no short read for user bits as it has for timecode, so this loads a full DIF frame.
    const long result = mx_avci ? GetAVCIUsersBit(0, out, kind) : GetDIFUsersBit(0, out, kind);
    if (result != kMXFSuccess) VARDO_LOG(kSource, "GetStartUsersBit", "GetUsersBit Error.");
    return result;
}

long CReadMXFVideo::GetEndUsersBit(CUsersBit* out, eSEIDataType kind) {
    const unsigned int last = mx_endPosition ? mx_endPosition - 1 : 0;
    const long result = mx_avci ? GetAVCIUsersBit(last, out, kind) : GetDIFUsersBit(last, out, kind);
    if (result != kMXFSuccess) VARDO_LOG(kSource, "GetEndUsersBit", "GetUsersBit Error.");
    return result;
}

long CReadMXFVideo::GetStartUMID(unsigned char* out) {
    const long result = mx_avci ? GetAVCIUMID(0, out) : GetDIFUMID(0, out);
    if (result != kMXFSuccess) VARDO_LOG(kSource, "GetStartUMID", "GetUMID Error.");
    return result;
}

// Uses the last frame before the end position. For consumer DV it returns success with out
// unchanged, as GetDIFUMID does.
long CReadMXFVideo::GetEndUMID(unsigned char* out) {
    const unsigned int last = mx_endPosition ? mx_endPosition - 1 : 0;
    const long result = mx_avci ? GetAVCIUMID(last, out) : GetDIFUMID(last, out);
    if (result != kMXFSuccess) VARDO_LOG(kSource, "GetEndUMID", "GetUMID Error.");
    return result;
}

long CReadMXFVideo::GetEndCLF(unsigned char* out) {
    // CLF is only read from DIF data, so AVC-Intra reports nothing found instead of a format
    // error.
    if (mx_avci) return kMXFNothing;
    const unsigned int last = mx_endPosition ? mx_endPosition - 1 : 0;
    const long result = GetDIFCLF(last, out);
    // A frame without CLF is an ordinary result here and is not logged, unlike in the other GetEnd
    // methods.
    if (result != kMXFSuccess && result != kMXFNothing) VARDO_LOG(kSource, "GetEndCLF", "GetCLF Error.");
    return result;
}
