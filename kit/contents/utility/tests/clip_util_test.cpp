// CClipUtil over DV OP-Atom files that ffmpeg encodes with a running timecode and wraps; the
// last-frame and start user-bits cases patch packs into the wrapped frames.
#include <gorran/clip_util.h>

#include <gtest/gtest.h>
#include <mostel/log.h>
#include <vesk_test/support.h>
#include <wendal/file_io.h>
#include <yorrin/timecode.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "clip_double.h"
#include "registry_test_support.h"

namespace {

using namespace gorran_test;
using Bytes = std::vector<uint8_t>;

// One ffmpeg DV family.
struct Family {
    const char* name;
    const char* source;  // lavfi size and rate
    const char* pixelFormat;
    unsigned long frameSize;
    unsigned long frameRate;  // the clip model's code
    const char* timecode;
};

const Family kNtsc = {"525", "size=720x480:rate=30000/1001", "yuv411p", 120000, 0x8100007C, "01:02:03;04"};
const Family kPal = {"625", "size=720x576:rate=25", "yuv420p", 144000, 0x010000B2, "10:59:59:20"};
const Family kHd = {"1080i", "size=1280x1080:rate=30000/1001", "yuv422p", 480000, 0x4100007C, "23:59:59:27"};
constexpr unsigned kFrames = 4;

struct Clip {
    std::string path;
    Bytes mxf;
    size_t firstFrame = 0;  // offset of frame 0's bytes in the file
};

// kFrames frames of the family, wrapped as OP-Atom by ffmpeg; ffprobe's start timecode back.
Clip MakeClip(const std::string& dir, const Family& family, std::string& probed)
{
    const std::string dv = dir + "/" + family.name + ".dv";
    Clip clip;
    clip.path = dir + "/" + family.name + ".MXF";
    const auto made = vesk_test::Run(
        std::string("ffmpeg -v error -y -f lavfi -i testsrc=") + family.source + " -frames:v " +
        std::to_string(kFrames) + " -pix_fmt " + family.pixelFormat + " -c:v dvvideo -threads 3 -timecode '" +
        family.timecode + "' -f dv " + vesk_test::ShellQuote(dv) + " && ffmpeg -v error -y -i " +
        vesk_test::ShellQuote(dv) + " -c:v copy -f mxf_opatom " + vesk_test::ShellQuote(clip.path));
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const auto probe = vesk_test::Run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1:nk=1 " +
                                      vesk_test::ShellQuote(clip.path));
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    probed = probe.output.substr(0, probe.output.find('\n'));
    clip.mxf = vesk_test::ReadFileBytes(clip.path);
    const Bytes first = vesk_test::ReadFileBytes(dv);
    const auto at = std::search(clip.mxf.begin(), clip.mxf.end(), first.begin(), first.begin() + 480);
    EXPECT_NE(at, clip.mxf.end());
    clip.firstFrame = static_cast<size_t>(at - clip.mxf.begin());
    EXPECT_EQ(clip.mxf.size() - clip.firstFrame >= kFrames * family.frameSize, true);
    return clip;
}

// Writes a five-byte pack (id and four bytes) at `offset` of frame `frame`.
void Patch(Clip& clip, const Family& family, unsigned frame, unsigned long offset, const Bytes& pack)
{
    std::copy(pack.begin(), pack.end(), clip.mxf.begin() + clip.firstFrame + frame * family.frameSize + offset);
    vesk_test::WriteFileBytes(clip.path, clip.mxf);
}

constexpr unsigned long kUserBitsPack = 118;     // subcode
constexpr unsigned long kBinaryGroupPack = 468;  // VAUX
constexpr unsigned long kSourcePack = 448;

// A clip double over one video file, with the real file access.
struct ClipOnFile {
    Owned<VideoDouble> video = Make<VideoDouble>();
    Owned<ClipDouble> clip = Make<ClipDouble>();
    registry_test::Factory factory;

    ClipOnFile(const std::string& path, unsigned long frameRate, unsigned long duration = kFrames)
    {
        video->fileName = path;
        video->frameRate = frameRate;
        clip->AttachVideo(video.get());
        clip->duration = duration;
        clip->factory = factory.f;
    }
};

// "hh:mm:ss:ff", or "hh:mm:ss.ff" for drop-frame counting.
std::string Text(const CTimecode& tc)
{
    std::string text;
    tc.GetString(text, true);
    return text;
}

// ffprobe's text ("hh:mm:ss;ff" for drop frame) as a timecode of the family's base.
CTimecode Probed(const Family& family, std::string text)
{
    const bool drop = text.size() == 11 && text[8] == ';';
    if (drop) text[8] = '.';
    CTimecode tc((family.frameRate & 0xFF) == 0xB2 ? 25 : 30, drop);
    EXPECT_TRUE(tc.SetStringToTIMECODE(text)) << text;
    return tc;
}

TEST(ClipUtil, FrameTimecodesFollowTheStartTimecode)
{
    const std::string dir = vesk_test::ScratchDir();
    for (const Family* family : {&kNtsc, &kPal, &kHd}) {
        SCOPED_TRACE(family->name);
        std::string probed;
        const Clip file = MakeClip(dir, *family, probed);
        ASSERT_EQ(probed, family->timecode);
        ClipOnFile on(file.path, family->frameRate);
        CClipUtil util(on.clip.get());
        CTimecode expected = Probed(*family, probed);
        for (unsigned long n = 0; n < kFrames; ++n) {
            CTimecode tc;
            ASSERT_EQ(util.GetTimecode(n, &tc), 0) << n;
            EXPECT_EQ(Text(tc), Text(expected)) << "frame " << n;
            expected.Increment(1);
        }
        kivo_middle_common::LogCapture log;
        CTimecode tc;
        EXPECT_EQ(util.GetTimecode(kFrames, &tc), -1) << "one past the last frame";
        EXPECT_EQ(util.GetTimecode(0, nullptr), -1);
        EXPECT_EQ(log.CountMessage("Error!"), 2u);
    }
}

TEST(ClipUtil, WithoutFileAccessEveryReadingFails)
{
    auto clip = Make<ClipDouble>();
    clip->duration = 10;
    auto video = Make<VideoDouble>();
    video->frameRate = 0x010000B2;
    clip->AttachVideo(video.get());
    kivo_middle_common::LogCapture log;
    CClipUtil util(clip.get());
    EXPECT_TRUE(log.HasMessage("GetFileIOFactory() Error!"));
    CTimecode tc;
    EXPECT_EQ(util.GetTimecode(0, &tc), -1);
    const auto records = log.Records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.category, "");
        EXPECT_EQ(record.file, "ClipUtil");
        EXPECT_EQ(record.level, kivo_middle_common::LOG_ERROR);
    }
    EXPECT_EQ(records[0].function, "CClipUtil");
    EXPECT_EQ(records[1].function, "GetTimecode");
    EXPECT_EQ(records[1].message, "Error!");
    unsigned long flags = 77;
    EXPECT_EQ(util.GetLastFrameInfo(&tc, nullptr, nullptr, nullptr, &flags), -1);
    EXPECT_EQ(flags, 77u) << "flags are not written";
    // The frame rate needs no file at 25 frames.
    unsigned long rate = 0;
    bool flag = true;
    EXPECT_EQ(util.GetFrameRate(rate, flag), 0);
    EXPECT_EQ(rate, 0x010000B2u);
    EXPECT_FALSE(flag);

    CClipUtil none(nullptr);
    EXPECT_EQ(none.GetTimecode(0, &tc), -1);
    EXPECT_EQ(none.GetFrameRate(rate, flag), -1);
    EXPECT_EQ(none.GetLastFrameInfo(&tc, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(ClipUtil, LastFrameValuesAndAbsenceBits)
{
    const std::string dir = vesk_test::ScratchDir();
    std::string probed;
    Clip file = MakeClip(dir, kNtsc, probed);
    ClipOnFile on(file.path, kNtsc.frameRate);
    CClipUtil util(on.clip.get());
    CTimecode tc;
    CUsersBit subcode, vaux;
    unsigned char clf = 9;
    unsigned long flags = 0;

    // ffmpeg writes a timecode where the subcode user bits would be: the reading stops there.
    kivo_middle_common::LogCapture log;
    EXPECT_EQ(util.GetLastFrameInfo(&tc, &subcode, &vaux, &clf, &flags), -1);
    EXPECT_TRUE(log.HasMessage("UsersBit(Subcode)!"));
    EXPECT_TRUE(log.HasMessage("Error!"));

    // Without asking for them: the timecode and CLF of the last frame, no VAUX user bits.
    EXPECT_EQ(util.GetLastFrameInfo(&tc, nullptr, &vaux, &clf, &flags), 0);
    ASSERT_EQ(probed, kNtsc.timecode);
    CTimecode expected = Probed(kNtsc, probed);
    expected.Increment(kFrames - 1);
    EXPECT_EQ(Text(tc), Text(expected));
    EXPECT_EQ(flags, CClipUtil::kNoVauxUsersBit);
    EXPECT_LE(clf, 3);

    // User bits in both places and no source pack (so no CLF) in the last frame.
    Patch(file, kNtsc, kFrames - 1, kUserBitsPack, {0x14, 0x11, 0x22, 0x33, 0x44});
    Patch(file, kNtsc, kFrames - 1, kBinaryGroupPack, {0x64, 0x55, 0x66, 0x77, 0x88});
    Patch(file, kNtsc, kFrames - 1, kSourcePack, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(util.GetLastFrameInfo(&tc, &subcode, &vaux, &clf, &flags), 0);
    EXPECT_EQ(flags, CClipUtil::kNoClf);
    unsigned char bytes[4];
    subcode.GetData(bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    vaux.GetData(bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(Text(tc), Text(expected));

    // The clip's duration names the last frame.
    on.clip->duration = 2;
    EXPECT_EQ(util.GetLastFrameInfo(&tc, nullptr, nullptr, &clf, &flags), 0);
    EXPECT_EQ(flags, 0u);
    expected.Increment(-static_cast<long>(kFrames - 2));
    EXPECT_EQ(Text(tc), Text(expected));

    // A missing file.
    on.video->fileName = dir + "/none.MXF";
    flags = 5;
    EXPECT_EQ(util.GetLastFrameInfo(&tc, nullptr, nullptr, nullptr, &flags), -1);
    EXPECT_EQ(flags, 0u);
}

TEST(ClipUtil, ShootingFlagOf24FrameClips)
{
    const std::string dir = vesk_test::ScratchDir();
    std::string probed;
    Clip file = MakeClip(dir, kNtsc, probed);
    struct Case {
        const char* what;
        Bytes pack;          // the first frame's VAUX user bits pack; empty: leave ffmpeg's
        bool flag;
        const char* notice;  // null: none
    };
    auto sum = [](uint8_t b0, uint8_t b1, uint8_t b2) { return static_cast<uint8_t>(((b0 + b1 + b2) & 0xFF) ^ 0x55); };
    const Case cases[] = {
        {"shot above 0xDF", {0x64, 0xE0, 0x24, 0x00, 0x51}, true, nullptr},
        {"0xDF", {0x64, 0xDF, 0x24, 0x00, sum(0xDF, 0x24, 0)}, false, nullptr},
        {"0xFF at 60", {0x64, 0xFF, 0x60, 0x12, sum(0xFF, 0x60, 0x12)}, true, nullptr},
        {"rate 0x61", {0x64, 0xE0, 0x61, 0x00, sum(0xE0, 0x61, 0)}, false, "shooting framerate(61) error!"},
        {"rate 0x1A", {0x64, 0xE0, 0x1A, 0x00, sum(0xE0, 0x1A, 0)}, false, "shooting framerate(1a) error!"},
        {"rate 0", {0x64, 0xE0, 0x00, 0x00, sum(0xE0, 0, 0)}, false, "shooting framerate(0) error!"},
        {"check byte", {0x64, 0xE0, 0x24, 0x00, 0x50}, false, "check sum error!"},
        {"no pack", {}, false, "getStartUsersBit error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.pack.empty()) Patch(file, kNtsc, 0, kBinaryGroupPack, c.pack);
        else Patch(file, kNtsc, 0, kBinaryGroupPack, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        ClipOnFile on(file.path, 0x02000058);
        CClipUtil util(on.clip.get());
        kivo_middle_common::LogCapture log;
        unsigned long rate = 0;
        bool flag = !c.flag;
        EXPECT_EQ(util.GetFrameRate(rate, flag), 0);
        EXPECT_EQ(rate, 0x02000058u);
        EXPECT_EQ(flag, c.flag);
        if (c.notice) {
            EXPECT_TRUE(log.HasMessage(c.notice));
        } else {
            EXPECT_EQ(log.Count(), 0u);
        }
    }
    // Another rate reads no file: a missing one logs nothing.
    ClipOnFile on(dir + "/none.MXF", 0x4200005E);
    CClipUtil util(on.clip.get());
    kivo_middle_common::LogCapture log;
    unsigned long rate = 0;
    bool flag = true;
    EXPECT_EQ(util.GetFrameRate(rate, flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(log.Count(), 0u);
    // At 24 frames a missing file is logged and the rate still answered.
    on.video->frameRate = 0x02000058;
    flag = true;
    EXPECT_EQ(util.GetFrameRate(rate, flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(log.HasMessage("Open error!"));
    EXPECT_TRUE(log.HasMessage("getStartUsersBit error!"));
}

}  // namespace
