// The MXF value record of a salvage (durations, clip types, essence-type codes, timecode drop
// flag, dates from the frames' UMIDs), the essence factory hook, and the play information.
#include <hollin/clip_play_info.h>
#include <hollin/essence_factory.h>
#include <hollin/mxf_data.h>

#include <mostel/datetime.h>
#include <mostel/log.h>
#include <nollan/umid.h>

#include "clip_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::FakeEssenceFactory;
using testing_support::MediaTypeFactory;

// The minimum starts at the highest value and the maximum at 0, so the first duration sets both
// without a special case.
TEST(MxfData, InitialValuesAndDurationRange) {
    CMxfData record;
    EXPECT_EQ(record.mx_ulMinDuration, ~0ULL);
    EXPECT_EQ(record.mx_ulMaxDuration, 0u);
    EXPECT_EQ(record.mx_lMxfVideoStandard, 0x0100007C);
    EXPECT_FALSE(record.mx_bWide);
    EXPECT_EQ(record.mx_sAudioKind, 2);
    EXPECT_TRUE(record.mx_vecAudio.empty());
    // The order is deliberate: 300 sets both ends, 298 lowers the minimum, and 299 lies between
    // them and must change neither.
    record.SetDuration(300);
    record.SetDuration(298);
    record.SetDuration(299);
    EXPECT_EQ(record.mx_ulMinDuration, 298u);
    EXPECT_EQ(record.mx_ulMaxDuration, 300u);
}

// The accepted codes are 0x10000, plus 0x100 with video, plus the channel count: video with 4
// channels gives 0x10104. Counts other than 0, 1, 2, 4 and 8 appear here as refused, and so does a
// clip with neither video nor audio.
TEST(MxfData, ClipTypes) {
    struct Row {
        bool video;
        unsigned long channels;
        bool accepted;
        unsigned long long code;
    } rows[] = {
        {true, 0, true, 0x10100},  {false, 0, false, 0},      {false, 1, true, 0x10001},
        {true, 1, true, 0x10101},  {false, 2, true, 0x10002}, {true, 2, true, 0x10102},
        {false, 4, true, 0x10004}, {true, 4, true, 0x10104},  {false, 8, true, 0x10008},
        {true, 8, true, 0x10108},  {true, 3, false, 0},       {false, 16, false, 0},
    };
    for (const Row& row : rows) {
        kivo_middle_common::LogCapture capture;
        CMxfData record;
        EXPECT_EQ(record.SetClipType(row.video, row.channels), row.accepted)
            << row.video << " " << row.channels;
        // A refused combination leaves the code at 0.
        EXPECT_EQ(record.mx_ulClipType, row.code);
        EXPECT_EQ(capture.HasMessage("Fail to salvage clip."), !row.accepted);
    }
}

// For video the frame count is rounded down to what the standard allows: 0x02000058 to a multiple
// of four (303 gives 300, 304 stays), the other 720-line rows to an even number (51 gives 50), and
// the rest are left as they are. Without video the result fits 1601.6 per frame with the fraction
// dropped: 30 frames give 48048, and 301 give 482081 from 482081.6.
TEST(MxfData, Durations) {
    struct Row {
        unsigned long standard;
        bool video;
        unsigned long frames;
        unsigned long duration;
    } rows[] = {
        {0x0200007C, true, 301, 300}, {0x8200007C, true, 301, 300}, {0x02000058, true, 301, 300},
        {0x02000058, true, 303, 300}, {0x02000058, true, 304, 304}, {0x010000B2, true, 301, 301},
        {0x8100007C, true, 301, 301}, {0x02000099, true, 25, 24},   {0x020000B2, true, 51, 50},
        {0x4200005E, true, 31, 30},   {0x0200007C, false, 30, 48048},
        {0x010000B2, false, 301, 482081}, {0x0200007C, false, 0, 0},
    };
    for (const Row& row : rows) {
        CMxfData record;
        // The standard and the clip type must both be set before getDuration, which depends on
        // them. The codec is the same for all rows, so it can't explain a difference.
        record.SetVideoInfo(row.standard, CCodec::AvcI(100, 1080));
        ASSERT_TRUE(record.SetClipType(row.video, row.video ? 0 : 2));
        EXPECT_EQ(record.getDuration(row.frames), row.duration)
            << std::hex << row.standard << std::dec << " " << row.frames;
    }
}

// The MXF standard is the given one without its leading 0x80 or 0x40 bit, so 0x8100007C becomes
// 0x0100007C. An unknown standard becomes 0x0200007C. The type depends on codec and line count
// together, and 0 stands for a combination without a code, such as AVC-Intra 200 or AVC-LongG.
TEST(MxfData, VideoStandardsAndEssenceTypes) {
    struct Row {
        unsigned long standard;
        CCodec codec;
        long long mxfStandard;
        unsigned long type;
    } rows[] = {
        {0x8100007C, CCodec::DVCPROHD, 0x0100007C, 0x4D00},   // 1080 lines
        {0x4200007C, CCodec::DVCPROHD, 0x0200007C, 0x4E00},   // 720 lines
        {0x010000B2, CCodec::DVCPROHD, 0x010000B2, 0x4D00},
        {0x020000B2, CCodec::DVCPROHD, 0x020000B2, 0x4E00},
        {0x8100007C, CCodec::DVCPRO25, 0x0100007C, 0x0400},
        {0x010000B2, CCodec::CONSUMER_DV, 0x010000B2, 0x0400},
        {0x4100007C, CCodec::DVCPRO50, 0x0100007C, 0x4800},
        {0x8200005E, CCodec::AvcI(100, 1080), 0x0200005E, 0xCD00},
        {0x02000058, CCodec::AvcI(50, 1080), 0x02000058, 0xC900},
        {0x02000099, CCodec::AvcI(100, 720), 0x02000099, 0xCE00},
        {0x4200007C, CCodec::AvcI(50, 720), 0x0200007C, 0xCA00},
        {0x8100007C, CCodec::AvcI(200, 1080), 0x0100007C, 0},
        {0x8100007C, CCodec::AvcLongG(50, 1080), 0x0100007C, 0},
        {0x12345678, CCodec(), 0x0200007C, 0},
    };
    for (const Row& row : rows) {
        CMxfData record;
        EXPECT_EQ(record.SetVideoInfo(row.standard, row.codec), row.type)
            << std::hex << row.standard << " " << int(row.codec.GetType()) << "/"
            << int(row.codec.GetClass());
        EXPECT_EQ(record.mx_ulDvType, row.type);
        // The standard is also kept as passed, even an unknown one; only the MXF value is reduced.
        EXPECT_EQ(record.mx_lVideoStandard, static_cast<long long>(row.standard));
        EXPECT_EQ(record.mx_lMxfVideoStandard, row.mxfStandard);
    }
}

// One start timecode serves all rows, so a differing drop flag can come only from the standard
// stored in the record.
TEST(MxfData, TimecodeTakesTheStandardsDropFlag) {
    CTimecode start;
    ASSERT_EQ(start.SetVideoStd(0x0200007C), 0);
    ASSERT_EQ(start.SetTotalFrame(1800), 0);
    struct Row {
        unsigned long standard;
        bool accepted;
        unsigned char drop;
    } rows[] = {
        {0x8100007C, true, 1}, {0x4100007C, true, 0}, {0x8200007C, true, 1},
        {0x010000B2, true, 0}, {0x02000058, true, 0},
        {0x82000058, true, 0},   // the 24-frame base takes no drop flag; the call still succeeds
        {0x12345678, false, 0},  // no timecode base for this standard
    };
    for (const Row& row : rows) {
        kivo_middle_common::LogCapture capture;
        CMxfData record;
        // Must come before SetTimecode, which takes the timecode base and the drop flag from this
        // standard.
        record.SetVideoInfo(row.standard, CCodec::DVCPROHD);
        EXPECT_EQ(record.SetTimecode(start), row.accepted) << std::hex << row.standard;
        if (row.accepted) {
            EXPECT_EQ(record.mx_timecode.GetDropFlag(), row.drop) << std::hex << row.standard;
        }
        EXPECT_EQ(capture.HasMessage("Fail to salvage clip."), !row.accepted);
    }
}

TEST(MxfData, UmidsAndDates) {
    CMxfData record;
    MXFUMIDTag umid{};
    // The largest value is 31 * 7 = 217, so all 32 bytes fit and differ from one another, and a
    // swapped or missing byte would show.
    for (int i = 0; i < 32; ++i) umid.data[i] = static_cast<unsigned char>(i * 7);
    record.SetUMID(umid);
    MXFUMIDTag back{};
    record.GetUMID(back);
    EXPECT_TRUE(back == umid);

    CDateTime date;
    EXPECT_FALSE(record.GetStartDate(date));  // zeros hold no date
    // Fixes the clock so that the UMIDs created below carry known times. The end lies 60 seconds
    // after the start, which tells the two dates apart. The zone is in minutes: 540 is nine hours.
    CDateTime::OverrideClock(1796203815, 0);
    CDateTime::OverrideTimezone(540);
    std::unique_ptr<CUmid> start(CUmid::CreateUmid(6, 6, UMID_LR_NONE));
    CDateTime::OverrideClock(1796203875, 0);
    std::unique_ptr<CUmid> end(CUmid::CreateUmid(6, 6, UMID_LR_NONE));
    // Undone before the first assertion that follows, since a failing one leaves the test at once
    // and the fixed clock would leak into later tests.
    CDateTime::ResetOverrides();
    ASSERT_TRUE(start && end);
    unsigned char startBytes[64];
    unsigned char endBytes[64];
    ASSERT_TRUE(start->GetExtendedUmid(startBytes));
    ASSERT_TRUE(end->GetExtendedUmid(endBytes));
    // A null pointer skips that side: the start date becomes readable while the end date still
    // holds none.
    record.SetBodyUMID(startBytes, nullptr);
    EXPECT_TRUE(record.GetStartDate(date));
    long long seconds = 0;
    ASSERT_EQ(date.GetTime(seconds), 0);
    EXPECT_EQ(seconds, 1796203815);
    EXPECT_FALSE(record.GetEndDate(date));
    record.SetBodyUMID(nullptr, endBytes);
    ASSERT_TRUE(record.GetEndDate(date));
    ASSERT_EQ(date.GetTime(seconds), 0);
    EXPECT_EQ(seconds, 1796203875);
    EXPECT_EQ(date.GetOffset(), 540);
}

// Each creating call answers null without a registered factory, and again once the registered one
// is gone.
TEST(EssenceFactory, NullUntilRegistered) {
    // Removes whatever an earlier test may have left, so the result does not depend on the order
    // of the tests.
    CEssenceFactory::Register(nullptr);
    MediaTypeFactory files(0);
    EXPECT_EQ(CEssenceFactory::Create(&files), nullptr);
    EXPECT_EQ(CEssenceFactory::CreateXmlReader(), nullptr);
    EXPECT_EQ(CEssenceFactory::CreateThumbnailData("/x/0001AB.BMP", &files, false), nullptr);
    alignas(void*) unsigned char storage[sizeof(void*)] = {};  // never used: nothing is registered
    EXPECT_EQ(CEssenceFactory::CreateWriter(reinterpret_cast<IClip&>(storage), false), nullptr);
    {
        // Registers itself while it exists; the end of this block withdraws it, which the last
        // check relies on.
        FakeEssenceFactory registered;
        std::unique_ptr<IEssence> essence(CEssenceFactory::Create(&files));
        ASSERT_NE(essence, nullptr);
        ASSERT_EQ(registered.createdWith.size(), 1u);
        // The file factory has to reach the registered object as the same pointer.
        EXPECT_EQ(registered.createdWith[0], &files);
        EXPECT_EQ(CEssenceFactory::Create(nullptr), nullptr);
    }
    EXPECT_EQ(CEssenceFactory::Create(&files), nullptr);
}

// SetChannel gives the number of channels and leaves them off, SetChannelOn turns on one index
// counted from 0. A record is valid once it has a channel list or video.
TEST(ClipPlayInfo, ChannelsAndValidity) {
    ClipPlayInfo info;
    EXPECT_FALSE(info.IsValid());
    EXPECT_EQ(info.GetChannel(), 0);
    EXPECT_FALSE(info.HasAudio(0));
    info.SetChannel(1);
    EXPECT_TRUE(info.IsValid());  // a channel list, even with every channel off
    EXPECT_FALSE(info.HasAudio(0));

    ClipPlayInfo found;
    found.SetChannel(3);
    found.SetChannelOn(0);
    found.SetChannelOn(2);
    found.SetChannelOn(7);  // outside the record: ignored
    EXPECT_EQ(found.GetChannel(), 3);
    EXPECT_TRUE(found.HasAudio(0));
    EXPECT_FALSE(found.HasAudio(1));
    EXPECT_TRUE(found.HasAudio(2));
    EXPECT_FALSE(found.HasAudio(3));
    EXPECT_FALSE(found.HasAudio(7));
    EXPECT_FALSE(found.HasVideo());

    ClipPlayInfo video;
    video.SetVideo();
    EXPECT_TRUE(video.HasVideo());
    EXPECT_TRUE(video.IsValid());
}

// The second path is read only when the factory is of type 3. HasAnotherXml tells whether a second
// path was given, whichever one is read, so it is true in rows that still read the first.
TEST(ClipPlayInfo, WhichClipXmlIsRead) {
    MediaTypeFactory type3(3);
    MediaTypeFactory type0(0);
    struct Row {
        IFileIOFactory* factory;
        const char* second;
        const char* read;
        bool another;
    } rows[] = {
        {&type3, "/r/CONTENTS/CLIP/001AB5CD.XML", "/r/CONTENTS/CLIP/001AB5CD.XML", true},
        {&type0, "/r/CONTENTS/CLIP/001AB5CD.XML", "/r/CONTENTS/AVCLIP/001AB5CD.MXF", true},
        {nullptr, "/r/CONTENTS/CLIP/001AB5CD.XML", "/r/CONTENTS/AVCLIP/001AB5CD.MXF", true},
        {&type3, "", "/r/CONTENTS/AVCLIP/001AB5CD.MXF", false},
    };
    for (const Row& row : rows) {
        ClipPlayInfo info;
        info.SetClipFileName("/r/CONTENTS/AVCLIP/001AB5CD.MXF", row.second, row.factory);
        EXPECT_EQ(info.GetClipFileName(), row.read);
        EXPECT_EQ(info.HasAnotherXml(), row.another);
    }
    // The real file-I/O layer's factories are never of type 3.
    IFileIOFactory* posix = CFileIOMain::GetFactory(0, nullptr, 0);
    ASSERT_NE(posix, nullptr);
    ClipPlayInfo info;
    info.SetClipFileName("a.MXF", "b.XML", posix);
    EXPECT_EQ(info.GetClipFileName(), "a.MXF");
    // The factory obtained above is counted, and this test has to give its reference back.
    posix->Release();
}

}  // namespace
}  // namespace kivo_middle_clip_manager
