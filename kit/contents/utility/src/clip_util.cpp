/*
 * Values come from two places: the frame rate from the clip's metadata, all others from the video
 * file itself. The constructor obtains one stream I/O that every later reader shares, and the
 * destructor releases it. An operation that needs the file has openVideo build a new reader, takes
 * its values, closes the reader and lets the smart pointer delete it, so no reader outlives a
 * call. A failed constructor sets an error flag, which is tested before any file is opened.
 */
#include "gorran/clip_util.h"

#include <cassert>
#include <memory>
#include <string>

#include <hollin/clip.h>
#include <hollin/video.h>
#include <mostel/log.h>
#include <tevish/av_rw_factory.h>
#include <vardo/mxf_types.h>
#include <wendal/file_io.h>
#include <yorrin/timecode.h>

using kivo_middle_clip_manager::CVideoGetting;
using kivo_middle_clip_manager::IClip;

namespace {

constexpr long kNothing = vardo::kMXFNothing;  // the file holds no such value
// Cannot collide with a real result: the four absence bits together give only 0x1010101.
constexpr unsigned long kFailed = 0xFFFFFFFF;
constexpr unsigned long k23_98p = 0x02000058;

void writeLog(const char* function, int level, long line, const char* message = "Error!")
{
    kivo_middle_common::Log record("", function, "ClipUtil", line, level);
    record.SetMessage("%s", message);
}

}  // namespace

// Records name the calling operation and the line of the failure; errors default to "Error!".
#define CLIPUTIL_LOG_AT(function, level, message) writeLog((function), (level), __LINE__, (message))
// A macro, because __LINE__ must expand where the failure is noticed. __VA_OPT__ drops the comma
// when no message is given, so writeLog's default text applies.
#define CLIPUTIL_LOG_ERROR(function, ...) \
    writeLog((function), kivo_middle_common::LOG_ERROR, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// A shooting frame rate is a BCD value from 0x01 to 0x60.
bool isShootingFrameRate(unsigned char rate)
{
    // The upper bound also limits the tens digit, so only the units digit needs its own test: 0x24
    // passes, 0x2A and 0x61 do not.
    return rate != 0 && rate <= 0x60 && (rate & 0x0F) <= 9;
}

struct ReaderDeleter {
    void operator()(IReadVideo* reader) const { delete reader; }
};
using Reader = std::unique_ptr<IReadVideo, ReaderDeleter>;

}  // namespace

// A null clip does not set mx_error, so the public operations test the pointer separately.
CClipUtil::CClipUtil(IClip* clip) : mx_error(false), mx_clip(clip)
{
    if (mx_clip == nullptr) {
        return;
    }
    mx_factory = mx_clip->GetFileIOFactory();
    if (mx_factory == nullptr) {
        CLIPUTIL_LOG_ERROR(__func__, "GetFileIOFactory() Error!");
        mx_error = true;
        return;
    }
    mx_streamIO = mx_factory->GetStreamFileIO(0);
    if (mx_streamIO == nullptr) {
        CLIPUTIL_LOG_ERROR(__func__, "GetStreamFileIO() Error!");
        mx_error = true;
    }
    // The file-kind record the stream I/O could take is not used by this platform's stream I/O.
}

CClipUtil::~CClipUtil()
{
    if (mx_streamIO != nullptr) {
        mx_streamIO->Release();
    }
}

// The clip must not be null here; callers check that first. The reader stays in a smart pointer
// until the last step has succeeded, so a failing step deletes it.
IReadVideo* CClipUtil::openVideo(const char* function, int level, bool stepMessages)
{
    auto fail = [&](const char* message) -> IReadVideo* {
        if (stepMessages) {
            CLIPUTIL_LOG_AT(function, level, message);
        }
        return nullptr;
    };
    CVideoGetting video;
    if (mx_clip->GetVideoGetting(video) != 0) {
        return fail("GetVideoGetting error!");
    }
    std::string name;
    if (video.GetFileName(name) != 0) {
        return fail("GetFileName error!");
    }
    Reader reader(CAVRWFactory::CreateReadVideoInstance(mx_clip->IsLongGop() ? CAVRWFactory::kOp1b
                                                                              : CAVRWFactory::kOpAtom));
    if (!reader) {
        return fail("CreateReadVideoInstance error!");
    }
    if (reader->SetFilename(name.c_str()) != 0) {
        return fail("SetFilename error!");
    }
    if (reader->Open(mx_streamIO, true) != 0) {
        return fail("Open error!");
    }
    return reader.release();
}

long CClipUtil::GetTimecode(unsigned long frame, CTimecode* tc)
{
    unsigned long duration = 0;
    // The order matters: the pointers are tested before the clip is used, and the duration is read
    // before it is compared. With a duration of 100, frame 99 is the last one accepted.
    if (mx_clip == nullptr || tc == nullptr || mx_error || mx_clip->GetDuration(duration) != 0 ||
        frame >= duration) {
        CLIPUTIL_LOG_ERROR(__func__);
        return -1;
    }
    Reader reader(openVideo(__func__, kivo_middle_common::LOG_ERROR, false));
    if (!reader) {
        CLIPUTIL_LOG_ERROR(__func__);
        return -1;
    }
    const long read = reader->GetTimecode(frame, tc);
    // Closed before either status is judged, so a failed read still closes the file. A failed
    // close gives -1 even though tc may already be filled.
    const long closed = reader->Close();
    if (read != 0 || closed != 0) {
        CLIPUTIL_LOG_ERROR(__func__);
        return -1;
    }
    return 0;
}

// Logs at notice level because its caller, GetFrameRate, treats a failure as "flag not set" and
// still succeeds.
long CClipUtil::getStartUsersBit(CUsersBit& ub)
{
    const int notice = kivo_middle_common::LOG_NOTICE;
    if (mx_error) {
        CLIPUTIL_LOG_AT(__func__, notice, "Open error!");
        return -1;
    }
    Reader reader(openVideo(__func__, notice, true));
    if (!reader) {
        return -1;
    }
    if (reader->GetStartUsersBit(&ub, SEI_DATA_VAUX) != 0) {
        CLIPUTIL_LOG_AT(__func__, notice, "GetStartUsersBit error!");
        reader->Close();
        return -1;
    }
    if (reader->Close() != 0) {
        CLIPUTIL_LOG_AT(__func__, notice, "Close error!");
        return -1;
    }
    return 0;
}

long CClipUtil::GetFrameRate(unsigned long& frameRate, bool& flag)
{
    if (mx_clip == nullptr) {
        CLIPUTIL_LOG_ERROR(__func__);
        return -1;
    }
    CVideoGetting video;
    if (mx_clip->GetVideoGetting(video) != 0) {
        CLIPUTIL_LOG_ERROR(__func__, "GetVideoGetting error!");
        return -1;
    }
    if (video.GetFrameRate(frameRate) != 0) {
        CLIPUTIL_LOG_ERROR(__func__, "GetFrameRate error!");
        return -1;
    }
    // Set before the early returns below, so each of them reports false; on a -1 above, flag is
    // left untouched.
    flag = false;
    if (frameRate != k23_98p) {
        return 0;
    }
    // A failed check of the start user bits is no failure of the operation: the rate stands.
    const int notice = kivo_middle_common::LOG_NOTICE;
    CUsersBit ub;
    if (getStartUsersBit(ub) != 0) {
        CLIPUTIL_LOG_AT(__func__, notice, "getStartUsersBit error!");
        return 0;
    }
    unsigned char b[4];
    if (ub.GetData(b) != 0) {
        CLIPUTIL_LOG_AT(__func__, notice, "GetData error!");
        return 0;
    }
    // The last byte checks the low eight bits of the sum of the first three, XORed with 0x55. For
    // E0 24 00 the sum is 0x104, and 0x04 ^ 0x55 gives 0x51. The XOR makes four zero bytes fail.
    if (b[3] != (((b[0] + b[1] + b[2]) & 0xFF) ^ 0x55)) {
        CLIPUTIL_LOG_AT(__func__, notice, "check sum error!");
        return 0;
    }
    if (!isShootingFrameRate(b[1])) {
        kivo_middle_common::Log record("", __func__, "ClipUtil", __LINE__, notice);
        record.SetMessage("shooting framerate(%x) error!", b[1]);
        return 0;
    }
    // True for 0xE0 to 0xFF, that is, when the top three bits are all set.
    flag = b[0] > 0xDF;
    return 0;
}

long CClipUtil::GetLastFrameInfo(CTimecode* tc, CUsersBit* subcodeUsersBit, CUsersBit* vauxUsersBit,
                                 unsigned char* clf, unsigned long* flags)
{
    if (mx_clip == nullptr || mx_error) {
        CLIPUTIL_LOG_ERROR(__func__);
        return -1;
    }
    unsigned long absent = 0;
    // Stays true when no reader could be opened.
    bool failed = true;
    if (Reader reader{openVideo(__func__, kivo_middle_common::LOG_ERROR, false)}) {
        absent = getLastFrameInfo(reader.get(), tc, subcodeUsersBit, vauxUsersBit, clf);
        const long closed = reader->Close();
        failed = absent == kFailed || closed != 0;
    }
    // Written on failure too: 0 when the file did not open, 0xFFFFFFFF when a read failed, the
    // real bits when only closing failed. The bits therefore count only with a return of 0.
    if (flags != nullptr) {
        *flags = absent;
    }
    if (failed) {
        CLIPUTIL_LOG_ERROR(__func__);
        return -1;
    }
    return 0;
}

unsigned long CClipUtil::getLastFrameInfo(IReadVideo* readVideo, CTimecode* tc, CUsersBit* subcodeUsersBit,
                                          CUsersBit* vauxUsersBit, unsigned char* clf)
{
    assert(readVideo != 0 && "readVideo != 0");
    unsigned long duration = 0;
    mx_clip->GetDuration(duration);
    readVideo->SetEndPosition(duration);

    unsigned long absent = 0;
    // Status 0 fills the value, "nothing there" sets the bit, anything else ends the reading.
    auto take = [&](long status, unsigned long bit, const char* message) {
        if (status == kNothing) {
            absent |= bit;
        } else if (status != 0) {
            // The name is spelled out because __func__ inside a lambda names the lambda's call
            // operator.
            CLIPUTIL_LOG_ERROR("getLastFrameInfo", message);
            return false;
        }
        return true;
    };
    // A null pointer skips its read and sets no bit, so a clear bit promises a value only for
    // pointers that were passed. A file lacking just the timecode and the CLF value gives
    // 0x1000001 when both are asked for. The first real error ends the sequence, leaving earlier
    // values filled.
    if (tc != nullptr && !take(readVideo->GetEndTimecode(tc), kNoTimecode, "Timecode!")) {
        return kFailed;
    }
    if (subcodeUsersBit != nullptr &&
        !take(readVideo->GetEndUsersBit(subcodeUsersBit, SEI_DATA_SUBCODE), kNoSubcodeUsersBit,
              "UsersBit(Subcode)!")) {
        return kFailed;
    }
    if (vauxUsersBit != nullptr &&
        !take(readVideo->GetEndUsersBit(vauxUsersBit, SEI_DATA_VAUX), kNoVauxUsersBit, "UsersBit(VAUX)!")) {
        return kFailed;
    }
    if (clf != nullptr && !take(readVideo->GetEndCLF(clf), kNoClf, "UsersBit(CLF)!")) {
        return kFailed;
    }
    return absent;
}
