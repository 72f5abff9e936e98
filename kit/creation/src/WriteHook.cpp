/*
 * Takes what a clip needs from its first frame: a copy of the frame, the start timecode and the
 * user bits. The first Write call with a piece does this work, stamps a filler header on AVC-Intra
 * pieces and passes the copy to the bitmap writer; later calls return at once. GetGPS works
 * afterwards from the kept copy, reading the UMID out of it and then the position out of the UMID.
 * The codec decides which frame parser is used in both phases.
 */
#include <ostwin/write_hook.h>

#include <ostwin/bitmap_writer.h>

#include <mostel/log.h>
#include <nollan/umid.h>
#include <pirrow/avc_frame.h>
#include <pirrow/dif_frame.h>
#include <wendal/file_io.h>
#include <yorrin/timecode.h>

#include <cassert>
#include <memory>

#include "CreatorError.h"

namespace kivo_middle_creator {

namespace {

constexpr const char kSource[] = "WriteHook";

// Timecode base of a nominal rate: 24, 25 (25 and 50) or 30 (every other rate).
unsigned long timecodeBase(unsigned char rate) {
    // The field rate 50 shares the base of 25, so 50 gives 25, while 60 falls through to 30.
    if (rate == 24) return 24;
    if (rate == 25 || rate == 50) return 25;
    return 30;
}

// Binds the frame, reads the subcode timecode and user bits and stores them; failures throw.
template <class Parser>
void setTcAndUb(Parser& parser, CTimecode& timecode, CUsersBit& usersBit) {
    unsigned char tc[4] = {};
    unsigned char ub[4] = {};
    OSTWIN_CHECK(parser.GetTimecode(tc, SEI_DATA_SUBCODE));
    parser.GetUsersBit(ub, SEI_DATA_SUBCODE);
    OSTWIN_CHECK(timecode.SetData(tc));
    OSTWIN_CHECK(usersBit.SetData(ub));
}

void setTcAndUbDv(CDIFFrame& parser, CTimecode& timecode, CUsersBit& usersBit) {
    unsigned char tc[4] = {};
    unsigned char ub[4] = {};
    // A frame without a timecode throws here, before either output has been touched.
    OSTWIN_CHECK(parser.GetTimecode(tc, 1));
    // User bits are optional: a frame without them records zeros, and no error.
    parser.FindUsersBit(ub, 1);
    OSTWIN_CHECK(timecode.SetData(tc));
    OSTWIN_CHECK(usersBit.SetData(ub));
}

struct UmidDeleter {
    void operator()(CUmid* umid) const { delete umid; }
};

}  // namespace

WriteHook::WriteHook(const CCodec& codec, unsigned long frameRate, BitmapWriter* bitmapWriter)
    : mx_codec(codec), mx_frameRate(frameRate), mx_bitmapWriter(bitmapWriter) {}

WriteHook::~WriteHook() = default;

void WriteHook::Write(StreamPiece* piece, bool) {
    // The start timecode doubles as the mark that the first frame was handled. A null piece does
    // not set it, so the next real piece still counts as the first.
    if (mx_startTimecode || !piece) return;
    // A copy: the caller's buffer is gone by the time the clip's metadata is read.
    const long long size = piece->GetSize();
    const unsigned char* data = piece->GetPointer();
    if (size > 0 && data) mx_frame.assign(data, data + size);
    // The order matters: the copy is taken before setFiller overwrites the start of the piece, so
    // the parsers and the bitmap writer see the frame as it was delivered.
    setTimecodeFromFrame();
    setFiller(piece);
    if (mx_bitmapWriter) mx_bitmapWriter->Write(mx_frame.data(), mx_frame.size());
}

void WriteHook::writeBitmap() {
    // Hands the kept first frame over again; before a first frame has been copied there is nothing
    // to send.
    if (mx_bitmapWriter && !mx_frame.empty()) mx_bitmapWriter->Write(mx_frame.data(), mx_frame.size());
}

void WriteHook::setTimecodeFromFrame() {
    const CFrameRate rate(static_cast<unsigned long>(mx_frameRate));
    // Both members are set before the parsing starts, so they exist even when it fails, and Write
    // does not try again with a later frame.
    mx_startTimecode = std::make_unique<CTimecode>(timecodeBase(rate.GetRate()), rate.IsDrop());
    mx_startUsersBit = std::make_unique<CUsersBit>();
    // The parsers fill copies. If the timecode is accepted but the user bits then throw, the
    // members still hold their fresh values and not half of a result.
    CTimecode timecode(*mx_startTimecode);
    CUsersBit usersBit(*mx_startUsersBit);
    try {
        unsigned char* frame = mx_frame.data();
        const unsigned long size = mx_frame.size();
        if (mx_codec.GetType() == CCodec::KIND_AVC_INTRA) {
            CAVCIFrame parser;
            OSTWIN_CHECK(parser.SetFrameData(frame, size));
            setTcAndUb(parser, timecode, usersBit);
        } else if (mx_codec.GetType() == CCodec::KIND_AVC_LONGG) {
            CAVCGFrame parser;
            OSTWIN_CHECK(parser.SetFrameData(frame, size));
            setTcAndUb(parser, timecode, usersBit);
        } else {
            CDIFFrame parser;
            OSTWIN_CHECK(parser.SetDIFData(frame, size));
            setTcAndUbDv(parser, timecode, usersBit);
        }
    } catch (const kivo_middle_common::Exception& e) {
        // The clip keeps the fresh timecode and user bits; said, since a start of zero the frame
        // never gave is a wrong fact about the clip.
        kivo_middle_common::Log record("", "setTimecodeFromFrame", kSource, __LINE__, kivo_middle_common::LOG_ERROR);
        record << "no timecode in the clip's first frame (";
        if (e.HasCode())
            record << kivo_middle_common::Hex(static_cast<unsigned long>(e.GetCode()));
        else
            record << e.GetMessage();
        record << "): the clip starts at 00:00:00:00";
        return;
    }
    *mx_startTimecode = timecode;
    *mx_startUsersBit = usersBit;
}

void WriteHook::setFiller(StreamPiece* piece) {
    assert(piece != nullptr);
    // Other codecs keep their first frame unchanged. For AVC-Intra the header replaces bytes at
    // the start of the caller's piece and inserts none, so the frame keeps its size.
    if (mx_codec.GetType() != CCodec::KIND_AVC_INTRA) return;
    piece->Write(0, kFillerHeader, sizeof kFillerHeader);
}

// The caller provides room for 64 bytes. Failure is reported by throwing, so a normal return means
// the parser delivered a UMID.
void WriteHook::getUMID(unsigned char* umid64) {
    unsigned char* frame = mx_frame.data();
    const unsigned long size = mx_frame.size();
    if (mx_codec.GetType() == CCodec::KIND_AVC_INTRA) {
        CAVCIFrame parser;
        if (parser.SetFrameData(frame, size) != 0 || parser.GetUMID(umid64) != 0)
            OSTWIN_THROW("Cannot get umid from avci");
        return;
    }
    // A long-GOP frame is no DIF frame: reading it as one would report a position it does not hold.
    if (mx_codec.GetType() == CCodec::KIND_AVC_LONGG) OSTWIN_THROW("Cannot get umid from dif");
    CDIFFrame parser;
    // The DIF path asks for a valid UMID before reading it, so a frame that parses but carries
    // none ends here.
    if (parser.SetDIFData(frame, size) != 0 || !parser.IsValidUMID())
        OSTWIN_THROW("UMID in dif is invalid");
    if (parser.GetUMID(umid64) != 0) OSTWIN_THROW("Cannot get umid from dif");
}

void WriteHook::getGPS(const unsigned char* umid64, long& altitude, double& longitude,
                       double& latitude, unsigned long& source) {
    // The position is read from the extended form, so a basic UMID is turned away first.
    if (CUmidBasic::IsBasicUmid(umid64)) OSTWIN_THROW("Umid is basic umid");
    // The instance belongs to this function, and the owning pointer frees it on the throwing paths
    // below too.
    std::unique_ptr<CUmid, UmidDeleter> umid(CUmid::GetInstanceExtended(umid64));
    if (!umid) OSTWIN_THROW("Fail to GetInstanceExtended");
    SUmidSpatialCoordinates place{};
    if (!umid->GetSptlCoord(&place))
        OSTWIN_THROW_TYPED("Fail to GetSptlCoord", kivo_middle_common::ERROR_INVALID_DATA);
    // The altitude comes as a magnitude, and the base gives its sign: 120 with base 2 becomes
    // -120, with base 1 it stays 120, and other bases throw.
    long height = static_cast<long>(place.ulAltitude);
    if (place.ulAltitudeBase == 2)
        height = -height;
    else if (place.ulAltitudeBase != 1)
        OSTWIN_THROW("Altitude is invalid");
    // The two flags work in opposite senses: a set longitude flag negates the value, a set
    // latitude flag keeps it. With both set, 139.5 and 35.6 become -139.5 and 35.6.
    const double east = place.bLongitudinalFlag ? -place.dLongitudinal : place.dLongitudinal;
    const double north = place.bLatitudeFlag ? place.dLatitude : -place.dLatitude;
    // The outputs are assigned after the last check, so a throw leaves the caller's values
    // untouched.
    altitude = height;
    longitude = east;
    latitude = north;
    // The source is shifted up by one, 0 to 1 and 1 to 2, which leaves 0 for any other value.
    source = place.uiAltInfo == 0 ? 1 : place.uiAltInfo == 1 ? 2 : 0;
}

bool WriteHook::GetGPS(long& altitude, double& longitude, double& latitude,
                       unsigned long& source) {
    // Type, class and subtype must all match for the clip to count as consumer DV, which is
    // answered with false before the frame is looked at.
    const CCodec& consumer = CCodec::CONSUMER_DV;
    if (mx_codec.GetType() == consumer.GetType() && mx_codec.GetClass() == consumer.GetClass() &&
        mx_codec.GetSubType() == consumer.GetSubType())
        return false;
    try {
        // No frame has been copied yet, or the first one had no data; the parsers are not called
        // with an empty buffer.
        if (mx_frame.empty()) OSTWIN_THROW("UMID in dif is invalid");
        unsigned char umid[64] = {};
        getUMID(umid);
        getGPS(umid, altitude, longitude, latitude, source);
        return true;
    } catch (kivo_middle_common::Exception& e) {
        e.CalledBy("", "GetGPS", kSource, __LINE__);
        return false;
    }
}

}  // namespace kivo_middle_creator
