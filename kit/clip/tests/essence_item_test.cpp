// The video and audio items: every setter's refusals as tables, sealing, the consumer-DV check
// with a registered essence service and with none, and the format records a recorder fills.
#include <hollin/audio.h>
#include <hollin/clip_status.h>
#include <hollin/video.h>

#include <mostel/log.h>
#include <wendal/file_io.h>

#include "AudioImp.h"
#include "VideoImp.h"
#include "clip_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::FakeEssenceFactory;
using testing_support::MediaTypeFactory;

// The three format types the video rows run under. With kUndetermined the codec decides what the
// item is, so setters that depend on long GOP can change their answer once a codec is set.
constexpr unsigned long kUndetermined = CVideoImp::FORMAT_UNDETERMINED;
constexpr unsigned long kLongGop = CVideoImp::FORMAT_LONG_GOP;
// Plain 0 here; the rows expect an item of this format to refuse long-GOP codecs and end
// timecodes.
constexpr unsigned long kIntra = 0;

// Builds a timecode from four packed BCD bytes, lowest unit first: frames, seconds, minutes,
// hours. Nothing is range-checked here, so the tables can build values the setters must refuse,
// such as 30 frames or 24 hours. Each argument must stay below 100 to fit two decimal digits.
CTimecode timecode(unsigned hours, unsigned minutes, unsigned seconds, unsigned frames) {
    // Tens go in the high four bits and units in the low four: 29 becomes 2 << 4 | 9, which is
    // 0x29.
    const auto bcd = [](unsigned v) { return static_cast<unsigned char>((v / 10) << 4 | v % 10); };
    // The byte order is the reverse of the parameter order. Swapping two entries would still
    // compile and give a wrong timecode, for example 30 seconds in place of 30 frames.
    const unsigned char four[4] = {bcd(frames), bcd(seconds), bcd(minutes), bcd(hours)};
    CTimecode tc;
    tc.SetData(four);
    return tc;
}

// An owner for the items under test, so their references have somewhere to go.
class Owner : public CRefer {};

// Makes an item that the test must give back with ReleaseImp. The default null factory is enough
// for setter tests; the consumer-DV check needs a real one, as its NoFileFactory row shows.
CVideoImp* newVideo(Owner& owner, unsigned long format, const std::string& file = "0001AB.MXF",
                    IFileIOFactory* factory = nullptr) {
    return new CVideoImp(format, file, owner, factory);
}

// One row of the video table: an item is built with the format, sealed if asked, then the call
// runs once and its status and log output are compared.
struct VideoCase {
    const char* name;
    // Decides which setters apply. End timecodes need long GOP, while start byte offset and data
    // size are refused on it, so a row must choose a format that lets the call reach the check it
    // is about.
    unsigned long format;
    // Seal is called before the tested call. A bad argument is still reported first:
    // SealedInvalidFrameRate expects CLIP_ERR_INVALID_ARG, not CLIP_ERR_ACCESS.
    bool sealed;
    // Receives the fresh item and returns the status to compare. A row that needs several steps
    // does them inside the lambda and returns the last answer.
    std::function<long(CVideoImp&)> call;
    long status;
    // Null does not mean success. Several sealed setters answer CLIP_ERR_ACCESS without writing a
    // record, while the timecode setters, the valid-audio setter and the clearing operations do
    // write one.
    const char* message;  // the one record written, or null for none
};

// Test names say which case failed; the parameter prints as its name.
void PrintTo(const VideoCase& c, std::ostream* out) { *out << c.name; }

// Logged arguments are decimal, so 0x0200007C appears as 33554556 and 0x100000 as 1048576. For a
// VFR ratio the record names one number: (0, 24, 0) logs 0, (60, 0, 0) logs the first value 60
// although the second is the zero, and (60, 24, 2) logs the state 2. SealedEndTimecode uses
// kLongGop because on kIntra the setter would answer CLIP_ERR_NOT_AVAILABLE and the seal would not
// be what is tested.
const VideoCase kVideoCases[] = {
    {"FrameRate59.94pWithoutKind", kIntra, false,
     [](CVideoImp& v) { return v.SetFrameRate(0x0200007C); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 33554556)."},
    {"FrameRate59.94pNonDrop", kIntra, false,
     [](CVideoImp& v) { return v.SetFrameRate(0x4200007C); }, CLIP_SUCCESS, nullptr},
    {"FrameRate50i", kIntra, false, [](CVideoImp& v) { return v.SetFrameRate(0x010000B2); },
     CLIP_SUCCESS, nullptr},
    {"VfrZeroFirst", kIntra, false, [](CVideoImp& v) { return v.SetVFRRatio(0, 24, 0); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 0)."},
    {"VfrZeroSecond", kIntra, false, [](CVideoImp& v) { return v.SetVFRRatio(60, 0, 0); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 60)."},
    {"VfrState2", kIntra, false, [](CVideoImp& v) { return v.SetVFRRatio(60, 24, 2); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 2)."},
    {"VfrVariable", kIntra, false, [](CVideoImp& v) { return v.SetVFRRatio(60, 24, 1); },
     CLIP_SUCCESS, nullptr},
    {"CodecKind4", kUndetermined, false, [](CVideoImp& v) { return v.SetCodec(CCodec()); },
     CLIP_ERR_INVALID_ARG, "Invalid argument."},
    {"LongGopCodecOnIntra", kIntra, false,
     [](CVideoImp& v) { return v.SetCodec(CCodec::AvcLongG(50, 1080)); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument."},
    {"IntraCodecOnLongGop", kLongGop, false,
     [](CVideoImp& v) { return v.SetCodec(CCodec::AvcI(100, 1080)); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument."},
    {"LongGopCodecOnLongGop", kLongGop, false,
     [](CVideoImp& v) { return v.SetCodec(CCodec::AvcLongG(50, 1080)); }, CLIP_SUCCESS, nullptr},
    {"AnyCodecUndetermined", kUndetermined, false,
     [](CVideoImp& v) { return v.SetCodec(CCodec::DVCPRO50); }, CLIP_SUCCESS, nullptr},
    {"EndTimecodeUndeterminedWithoutCodec", kUndetermined, false,
     [](CVideoImp& v) { return v.SetEndTimecode(timecode(1, 0, 0, 0)); }, CLIP_ERR_NOT_AVAILABLE,
     "Cannot call this function."},
    {"EndTimecodeUndeterminedAfterLongGopCodec", kUndetermined, false,
     [](CVideoImp& v) {
         // The codec must come first: it turns the undetermined item into a long-GOP one, and
         // without it the same end timecode is refused, as the row before shows. EXPECT is used
         // because ASSERT cannot return from a lambda that yields a value.
         EXPECT_EQ(v.SetCodec(CCodec::AvcLongG(25, 1080)), CLIP_SUCCESS);
         return v.SetEndTimecode(timecode(1, 0, 0, 0));
     },
     CLIP_SUCCESS, nullptr},
    {"EndTimecodeOffLongGop", kIntra, false,
     [](CVideoImp& v) { return v.SetEndTimecode(timecode(1, 0, 0, 0)); }, CLIP_ERR_NOT_AVAILABLE,
     "Cannot call this function."},
    {"EndTimecodeLongGop", kLongGop, false,
     [](CVideoImp& v) { return v.SetEndTimecode(timecode(23, 59, 59, 29)); }, CLIP_SUCCESS,
     nullptr},
    {"EndTimecodeLongGopInvalid", kLongGop, false,
     [](CVideoImp& v) { return v.SetEndTimecode(timecode(0, 60, 0, 0)); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 00:60:00:00)."},
    {"StartTimecode29Frames", kIntra, false,
     [](CVideoImp& v) { return v.SetStartTimecode(timecode(0, 0, 0, 29)); }, CLIP_SUCCESS, nullptr},
    {"StartTimecode30Frames", kIntra, false,
     [](CVideoImp& v) { return v.SetStartTimecode(timecode(0, 0, 0, 30)); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 00:00:00:30)."},
    {"StartTimecode24Hours", kIntra, false,
     [](CVideoImp& v) { return v.SetStartTimecode(timecode(24, 0, 0, 0)); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 24:00:00:00)."},
    {"StartTimecode60Seconds", kIntra, false,
     [](CVideoImp& v) { return v.SetStartTimecode(timecode(0, 0, 60, 0)); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 00:00:60:00)."},
    {"Pulldown2:3", kIntra, false, [](CVideoImp& v) { return v.SetPulldown(0x80000); },
     CLIP_SUCCESS, nullptr},
    {"PulldownUnknown", kIntra, false, [](CVideoImp& v) { return v.SetPulldown(0x100000); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 1048576)."},
    {"Aspect16:9", kIntra, false, [](CVideoImp& v) { return v.SetAspectRatio(0x20000); },
     CLIP_SUCCESS, nullptr},
    {"AspectUnknown", kIntra, false, [](CVideoImp& v) { return v.SetAspectRatio(0x30000); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 196608)."},
    {"UnusedOffsetZero", kIntra, false, [](CVideoImp& v) { return v.SetUnusedOffset(0); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 0)."},
    {"StartByteOffsetZero", kIntra, false, [](CVideoImp& v) { return v.SetStartByteOffset(0); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 0)."},
    {"StartByteOffsetLongGop", kLongGop, false,
     [](CVideoImp& v) { return v.SetStartByteOffset(4096); }, CLIP_ERR_NOT_AVAILABLE,
     "Cannot call this function."},
    {"StartByteOffsetUndetermined", kUndetermined, false,
     [](CVideoImp& v) { return v.SetStartByteOffset(4096); }, CLIP_SUCCESS, nullptr},
    {"DataSizeZero", kIntra, false, [](CVideoImp& v) { return v.SetDataSize(0); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 0)."},
    {"DataSizeLongGop", kLongGop, false,
     [](CVideoImp& v) { return v.SetDataSize(1ULL << 33); }, CLIP_ERR_NOT_AVAILABLE,
     "Cannot call this function."},
    {"DataSizeBeyond32Bits", kIntra, false,
     [](CVideoImp& v) {
         // 1ULL << 33 is 8589934592, whose low 32 bits are all zero. If the size were cut to 32
         // bits anywhere on the way, it would read back as 0 and the row would return
         // CLIP_ERR_INTERNAL.
         EXPECT_EQ(v.SetDataSize(1ULL << 33), CLIP_SUCCESS);
         unsigned long long size = 0;
         EXPECT_EQ(v.GetDataSize(size), CLIP_SUCCESS);
         return size == 1ULL << 33 ? CLIP_SUCCESS : CLIP_ERR_INTERNAL;
     },
     CLIP_SUCCESS, nullptr},
    // Sealed: every setter and clearing operation is refused.
    {"SealedCodec", kIntra, true, [](CVideoImp& v) { return v.SetCodec(CCodec::DVCPRO25); },
     CLIP_ERR_ACCESS, nullptr},
    {"SealedFrameRate", kIntra, true, [](CVideoImp& v) { return v.SetFrameRate(0x010000B2); },
     CLIP_ERR_ACCESS, nullptr},
    {"SealedInvalidFrameRate", kIntra, true,
     [](CVideoImp& v) { return v.SetFrameRate(0x0200007C); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 33554556)."},
    {"SealedVfr", kIntra, true, [](CVideoImp& v) { return v.SetVFRRatio(60, 24, 1); },
     CLIP_ERR_ACCESS, nullptr},
    {"SealedStartTimecode", kIntra, true,
     [](CVideoImp& v) { return v.SetStartTimecode(timecode(0, 0, 0, 0)); }, CLIP_ERR_ACCESS,
     "Can't access object."},
    {"SealedEndTimecode", kLongGop, true,
     [](CVideoImp& v) { return v.SetEndTimecode(timecode(0, 0, 0, 0)); }, CLIP_ERR_ACCESS,
     "Can't access object."},
    {"SealedBinaryGroup", kIntra, true, [](CVideoImp& v) { return v.SetStartBinaryGroup(5); },
     CLIP_ERR_ACCESS, nullptr},
    {"SealedPulldown", kIntra, true, [](CVideoImp& v) { return v.SetPulldown(0x40000); },
     CLIP_ERR_ACCESS, nullptr},
    {"SealedAspect", kIntra, true, [](CVideoImp& v) { return v.SetAspectRatio(0x10000); },
     CLIP_ERR_ACCESS, nullptr},
    {"SealedUnusedOffset", kIntra, true, [](CVideoImp& v) { return v.SetUnusedOffset(3); },
     CLIP_ERR_ACCESS, nullptr},
    {"SealedStartByteOffset", kIntra, true,
     [](CVideoImp& v) { return v.SetStartByteOffset(3); }, CLIP_ERR_ACCESS, nullptr},
    {"SealedDataSize", kIntra, true, [](CVideoImp& v) { return v.SetDataSize(3); },
     CLIP_ERR_ACCESS, nullptr},
    {"SealedValidAudio", kIntra, true, [](CVideoImp& v) { return v.SetValidAudioFlag(true); },
     CLIP_ERR_ACCESS, "Can't access object."},
    {"SealedClearBinaryGroup", kIntra, true,
     [](CVideoImp& v) { return v.ClearStartBinaryGroup(); }, CLIP_ERR_ACCESS,
     "Can't access object."},
    {"SealedClearPulldown", kIntra, true, [](CVideoImp& v) { return v.ClearPulldown(); },
     CLIP_ERR_ACCESS, "Can't access object."},
    {"SealedClearAspect", kIntra, true, [](CVideoImp& v) { return v.ClearAspectRatio(); },
     CLIP_ERR_ACCESS, "Can't access object."},
    {"SealedClearUnusedOffset", kIntra, true, [](CVideoImp& v) { return v.ClearUnusedOffset(); },
     CLIP_ERR_ACCESS, "Can't access object."},
};

// Empty fixture; it exists only to give the test body its VideoCase through GetParam.
class VideoSetters : public testing::TestWithParam<VideoCase> {};

// Runs one row on a fresh item, so no row can depend on values or a seal left by another.
TEST_P(VideoSetters, Answer) {
    const VideoCase& c = GetParam();
    // On the heap because it is counted and given up through Release at the end, not by leaving
    // scope.
    Owner* owner = new Owner;
    CVideoImp* video = newVideo(*owner, c.format);
    // Sealing comes before the log capture opens, so the capture covers the tested call alone.
    if (c.sealed) video->Seal();
    {
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(c.call(*video), c.status);
        const auto records = capture.Records();
        if (c.message) {
            // ASSERT stops the test here when the count is wrong, which keeps records[0] below
            // from reading an empty list.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].message, c.message);
            EXPECT_EQ(records[0].level, 0);
        } else {
            // The streamed records[0] is evaluated only when the expectation fails, and then the
            // list is not empty.
            EXPECT_TRUE(records.empty()) << records[0].message;
        }
    }
    // The item goes first, while the owner it was built with is still held by the test.
    video->ReleaseImp();
    owner->Release();
}

INSTANTIATE_TEST_SUITE_P(Refusals, VideoSetters, testing::ValuesIn(kVideoCases),
                         [](const testing::TestParamInfo<VideoCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and names must be unique in the suite.
                             // "Pulldown2:3" becomes Pulldown2_3 and "FrameRate59.94pNonDrop"
                             // becomes FrameRate59_94pNonDrop. A new row with another special
                             // character needs it added to this loop.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == ':' || ch == '.') ch = '_';
                             }
                             return name;
                         });

// A refused setter changes nothing; values read back through a handle as they were set.
TEST(VideoItem, ValuesThroughHandles) {
    Owner* owner = new Owner;
    CVideoImp* video = newVideo(*owner, kIntra);
    CVideoSetting setting;
    CVideoGetting getting;
    // Both handles are attached to the same item, so what goes in through setting must come out
    // through getting.
    ASSERT_TRUE(setting.SetImp(video, video));
    ASSERT_TRUE(getting.SetImp(video, video));

    unsigned long value = 0;
    // A value never set is reported by the status, so callers must look at that before using the
    // output.
    EXPECT_EQ(getting.GetFrameRate(value), CLIP_ERR_NOT_SET);
    ASSERT_EQ(setting.SetFrameRate(0x8100007C), CLIP_SUCCESS);
    // The refusal comes after a good value is stored, so the two checks below prove that
    // 0x8100007C survives it.
    EXPECT_EQ(setting.SetFrameRate(0x0200007C), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(getting.GetFrameRate(value), CLIP_SUCCESS);
    EXPECT_EQ(value, 0x8100007Cu);

    ASSERT_EQ(setting.SetPulldown(0xC0000), CLIP_SUCCESS);
    // Clearing returns the field to the same state as one never set, which the getter shows as
    // CLIP_ERR_NOT_SET.
    ASSERT_EQ(setting.ClearPulldown(), CLIP_SUCCESS);
    EXPECT_EQ(getting.GetPulldown(value), CLIP_ERR_NOT_SET);

    // Only the state of the VFR ratio decides the answer.
    unsigned long first = 1;
    unsigned long second = 2;
    unsigned long state = 3;
    // The output variables start at 1, 2 and 3, unlike the 60, 24 and 1 expected later, so the
    // later checks cannot pass on leftovers.
    EXPECT_EQ(getting.GetVFRRatio(first, second, state), CLIP_ERR_NOT_SET);
    EXPECT_EQ(setting.SetVFRRatio(60, 24, 1), CLIP_SUCCESS);
    EXPECT_EQ(getting.GetVFRRatio(first, second, state), CLIP_SUCCESS);
    EXPECT_EQ(first, 60u);
    EXPECT_EQ(second, 24u);
    EXPECT_EQ(state, 1u);

    CTimecode tc;
    EXPECT_EQ(getting.GetStartTimecode(tc), CLIP_ERR_NOT_SET);
    // 29 is the highest frame number the setter takes; the table above shows 30 refused.
    ASSERT_EQ(setting.SetStartTimecode(timecode(10, 20, 30, 29)), CLIP_SUCCESS);
    ASSERT_EQ(getting.GetStartTimecode(tc), CLIP_SUCCESS);
    EXPECT_EQ(tc.GetHours(), 10);
    EXPECT_EQ(tc.GetFrames(), 29);

    // Starts true so that the false below must have been written by the getter. This flag has a
    // default and answers CLIP_SUCCESS without ever being set.
    bool flag = true;
    EXPECT_EQ(getting.GetValidAudioFlag(flag), CLIP_SUCCESS);
    EXPECT_FALSE(flag);
    std::string name;
    EXPECT_EQ(getting.GetFileName(name), CLIP_SUCCESS);
    EXPECT_EQ(name, "0001AB.MXF");

    // Forbidden: getters refuse too.
    video->ForbidAccess();
    // Opened after access is forbidden, so the record found below comes from the refused calls.
    kivo_middle_common::LogCapture capture;
    EXPECT_EQ(getting.GetFrameRate(value), CLIP_ERR_ACCESS);
    EXPECT_EQ(getting.GetFileName(name), CLIP_ERR_ACCESS);
    // This call returns a bool and has no status to carry the refusal, so a forbidden item simply
    // answers false.
    EXPECT_FALSE(getting.IsConsumerDV());
    EXPECT_TRUE(capture.HasMessage("Can't access object."));

    // The handles let go of the item before the test gives up its own hold with ReleaseImp, and
    // the owner goes last.
    setting.release();
    getting.release();
    video->ReleaseImp();
    owner->Release();
}

// Checks that a determined format settles the answer alone, and that the codec counts only when
// the format is undetermined. An unknown format such as 7 is not long GOP.
TEST(VideoItem, LongGopTest) {
    struct Row {
        unsigned long format;
        CCodec codec;
        bool longGop;
    } rows[] = {
        {kUndetermined, CCodec(), false},
        {kUndetermined, CCodec::AvcLongG(50, 1080), true},
        {kUndetermined, CCodec::AvcI(100, 1080), false},
        {kLongGop, CCodec(), true},
        {kIntra, CCodec(), false},
        {7, CCodec(), false},
    };
    for (const Row& row : rows) {
        Owner* owner = new Owner;
        CVideoImp* video = newVideo(*owner, row.format);
        // SetCodec refuses a codec of kind none, so rows with a default CCodec leave the item
        // without one.
        if (row.codec.GetType() != CCodec::KIND_NONE) {
            ASSERT_EQ(video->SetCodec(row.codec), CLIP_SUCCESS);
        }
        EXPECT_EQ(video->IsLongGop(), row.longGop) << row.format;
        // This method looks at the format alone. For the undetermined row with an AvcLongG codec,
        // IsLongGop is true while this one is false.
        EXPECT_EQ(video->isLongGopFormat(), row.format == kLongGop);
        video->ReleaseImp();
        owner->Release();
    }
}

// The consumer-DV check as loading and salvage call it directly, with and without a registered
// essence service.
TEST(VideoItem, ConsumerDVCheck) {
    // Shared by the rows that pass a factory; declared outside the loop so it outlives every item
    // that points to it.
    MediaTypeFactory files(0);
    struct Row {
        const char* name;
        CCodec codec;
        unsigned long frameRate;
        const char* file;
        IFileIOFactory* factory;
        bool registered;
        // What the fake service answers when asked. It has no effect in rows where the check stops
        // earlier or nothing is registered.
        bool essenceSays;
        // Zero means the check gave up before asking the service: wrong codec or frame rate, no
        // file name or no file factory. One with consumerDV false means the service was asked and
        // said no.
        int essencesMade;
        bool consumerDV;
    } rows[] = {
        {"ConsumerDV", CCodec::DVCPRO25, 0x8100007C, "0001AB.MXF", &files, true, true, 1, true},
        {"NonDrop", CCodec::DVCPRO25, 0x4100007C, "0001AB.MXF", &files, true, true, 1, true},
        {"ReallyDVCPRO", CCodec::DVCPRO25, 0x8100007C, "0001AB.MXF", &files, true, false, 1, false},
        {"NothingRegistered", CCodec::DVCPRO25, 0x8100007C, "0001AB.MXF", &files, false, true, 0,
         false},
        {"FiftyI", CCodec::DVCPRO25, 0x010000B2, "0001AB.MXF", &files, true, true, 0, false},
        {"DVCPRO50", CCodec::DVCPRO50, 0x8100007C, "0001AB.MXF", &files, true, true, 0, false},
        {"NoFileName", CCodec::DVCPRO25, 0x8100007C, "", &files, true, true, 0, false},
        {"NoFileFactory", CCodec::DVCPRO25, 0x8100007C, "0001AB.MXF", nullptr, true, true, 0,
         false},
        {"FourthFieldNotCompared", CCodec(1, 25, 0, 77), 0x8100007C, "0001AB.MXF", &files, true,
         true, 1, true},
    };
    for (const Row& row : rows) {
        // Lives for one pass of the loop, so each row starts without the fake of the row before.
        // Left null, it gives the case with no service.
        std::unique_ptr<FakeEssenceFactory> registered;
        if (row.registered) {
            registered = std::make_unique<FakeEssenceFactory>();
            registered->log.consumerDV = row.essenceSays;
        }
        Owner* owner = new Owner;
        CVideoImp* video = newVideo(*owner, kUndetermined, row.file, row.factory);
        ASSERT_EQ(video->SetCodec(row.codec), CLIP_SUCCESS);
        ASSERT_EQ(video->SetFrameRate(row.frameRate), CLIP_SUCCESS);
        // Codec and frame rate must be set by now, since both decide whether the service is asked:
        // the two 7C rates with DVCPRO25 get there, 0x010000B2 and DVCPRO50 do not.
        video->CheckConsumerDV();
        CCodec codec;
        ASSERT_EQ(video->GetCodec(codec), CLIP_SUCCESS);
        EXPECT_EQ(codec == CCodec::CONSUMER_DV, row.consumerDV) << row.name;
        if (row.consumerDV) {
            // Matters most for the row with CCodec(1, 25, 0, 77): the 77 does not stop it from
            // matching DVCPRO25, and it must not remain in the new codec.
            EXPECT_EQ(codec.GetExtra(), 0) << row.name;  // all fields replaced
        }
        EXPECT_EQ(video->IsConsumerDV(), row.consumerDV) << row.name;
        if (registered) {
            EXPECT_EQ(registered->log.essencesMade, row.essencesMade) << row.name;
            // Every essence made for the check must also be deleted, whether the answer was yes or
            // no.
            EXPECT_EQ(registered->log.essencesDeleted, row.essencesMade) << row.name;
            if (row.essencesMade) {
                // Guarded by the count, because the list of files has no first entry when the
                // service was not asked.
                EXPECT_EQ(registered->log.consumerDVFiles[0], row.file);
            }
        }
        video->ReleaseImp();
        owner->Release();
    }
}

// Through public operations the lazy check never fires: a codec given while the item is being
// built marks the check as done, and setting the codec is refused once sealed.
TEST(VideoItem, LazyCheckNeverRunsForACodecSetWhileEditable) {
    FakeEssenceFactory registered;
    // The fake would say yes, so a codec that stays DVCPRO25 shows the service was not asked,
    // rather than asked and answering no.
    registered.log.consumerDV = true;
    MediaTypeFactory files(0);
    Owner* owner = new Owner;
    CVideoImp* video = newVideo(*owner, kUndetermined, "0001AB.MXF", &files);
    ASSERT_EQ(video->SetCodec(CCodec::DVCPRO25), CLIP_SUCCESS);
    ASSERT_EQ(video->SetFrameRate(0x8100007C), CLIP_SUCCESS);
    // Sealed before reading, to show that neither GetCodec nor IsConsumerDV starts the check on a
    // finished item.
    video->Seal();
    CCodec codec;
    ASSERT_EQ(video->GetCodec(codec), CLIP_SUCCESS);
    EXPECT_TRUE(codec == CCodec::DVCPRO25);
    EXPECT_FALSE(video->IsConsumerDV());
    EXPECT_EQ(registered.log.essencesMade, 0);
    // The direct call of salvage does not look at the done mark.
    video->CheckConsumerDV();
    // The direct call replaces the codec even though the item is sealed, and the count of one
    // shows that reading the result does not ask again.
    EXPECT_TRUE(video->IsConsumerDV());
    EXPECT_EQ(registered.log.essencesMade, 1);
    video->ReleaseImp();
    owner->Release();
}

// The audio counterpart of VideoCase; the index type takes the place of the format in deciding
// which calls apply.
struct AudioCase {
    const char* name;
    // INDEX_DEFAULT takes a start offset of 0, INDEX_ZERO_FORBIDDEN refuses it, and INDEX_ONE_FILE
    // refuses offset and size altogether. Sampling rate is still accepted on INDEX_ONE_FILE.
    CAudioImp::IndexType type;
    bool sealed;
    std::function<long(CAudioImp&)> call;
    long status;
    const char* message;
};

// Test names say which case failed; the parameter prints as its name.
void PrintTo(const AudioCase& c, std::ostream* out) { *out << c.name; }

// Pairs of rows fix which refusal wins. A rate of 44100 is CLIP_ERR_INVALID_ARG whether sealed or
// not, and offset 0 on INDEX_ONE_FILE is CLIP_ERR_NOT_AVAILABLE rather than an invalid argument. A
// data size of 0 is refused even on INDEX_DEFAULT, where an offset of 0 is fine.
const AudioCase kAudioCases[] = {
    {"Rate44100", CAudioImp::INDEX_DEFAULT, false,
     [](CAudioImp& a) { return a.SetSamplingRate(44100); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 44100)."},
    {"Rate44100Sealed", CAudioImp::INDEX_DEFAULT, true,
     [](CAudioImp& a) { return a.SetSamplingRate(44100); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 44100)."},
    {"Rate48000", CAudioImp::INDEX_DEFAULT, false,
     [](CAudioImp& a) { return a.SetSamplingRate(48000); }, CLIP_SUCCESS, nullptr},
    {"Rate48000Sealed", CAudioImp::INDEX_DEFAULT, true,
     [](CAudioImp& a) { return a.SetSamplingRate(48000); }, CLIP_ERR_ACCESS, nullptr},
    {"Bits20", CAudioImp::INDEX_DEFAULT, false, [](CAudioImp& a) { return a.SetBitsPerSample(20); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 20)."},
    {"Bits20Sealed", CAudioImp::INDEX_DEFAULT, true,
     [](CAudioImp& a) { return a.SetBitsPerSample(20); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 20)."},
    {"Bits24", CAudioImp::INDEX_DEFAULT, false, [](CAudioImp& a) { return a.SetBitsPerSample(24); },
     CLIP_SUCCESS, nullptr},
    {"OffsetZeroType0", CAudioImp::INDEX_DEFAULT, false,
     [](CAudioImp& a) { return a.SetStartByteOffset(0); }, CLIP_SUCCESS, nullptr},
    {"OffsetZeroType1", CAudioImp::INDEX_ZERO_FORBIDDEN, false,
     [](CAudioImp& a) { return a.SetStartByteOffset(0); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 0)."},
    {"OffsetType1", CAudioImp::INDEX_ZERO_FORBIDDEN, false,
     [](CAudioImp& a) { return a.SetStartByteOffset(8192); }, CLIP_SUCCESS, nullptr},
    {"OffsetType2", CAudioImp::INDEX_ONE_FILE, false,
     [](CAudioImp& a) { return a.SetStartByteOffset(8192); }, CLIP_ERR_NOT_AVAILABLE,
     "Cannot call this function."},
    {"OffsetZeroType2", CAudioImp::INDEX_ONE_FILE, false,
     [](CAudioImp& a) { return a.SetStartByteOffset(0); }, CLIP_ERR_NOT_AVAILABLE,
     "Cannot call this function."},
    {"SizeZeroType0", CAudioImp::INDEX_DEFAULT, false, [](CAudioImp& a) { return a.SetDataSize(0); },
     CLIP_ERR_INVALID_ARG, "Invalid argument(arg = 0)."},
    {"SizeZeroType1", CAudioImp::INDEX_ZERO_FORBIDDEN, false,
     [](CAudioImp& a) { return a.SetDataSize(0); }, CLIP_ERR_INVALID_ARG,
     "Invalid argument(arg = 0)."},
    {"SizeType2", CAudioImp::INDEX_ONE_FILE, false,
     [](CAudioImp& a) { return a.SetDataSize(100); }, CLIP_ERR_NOT_AVAILABLE,
     "Cannot call this function."},
    {"Rate48000Type2", CAudioImp::INDEX_ONE_FILE, false,
     [](CAudioImp& a) { return a.SetSamplingRate(48000); }, CLIP_SUCCESS, nullptr},
    {"OffsetSealed", CAudioImp::INDEX_DEFAULT, true,
     [](CAudioImp& a) { return a.SetStartByteOffset(10); }, CLIP_ERR_ACCESS, nullptr},
    {"SizeSealed", CAudioImp::INDEX_DEFAULT, true, [](CAudioImp& a) { return a.SetDataSize(10); },
     CLIP_ERR_ACCESS, nullptr},
};

class AudioSetters : public testing::TestWithParam<AudioCase> {};

// Follows the same steps as the video test: seal, capture, one call, compare, release. The
// record's level is not compared here.
TEST_P(AudioSetters, Answer) {
    const AudioCase& c = GetParam();
    Owner* owner = new Owner;
    auto* audio = new CAudioImp(2, "0001AB02.MXF", *owner, c.type);
    if (c.sealed) audio->Seal();
    {
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(c.call(*audio), c.status);
        const auto records = capture.Records();
        if (c.message) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].message, c.message);
        } else {
            EXPECT_TRUE(records.empty());
        }
    }
    audio->ReleaseImp();
    owner->Release();
}

INSTANTIATE_TEST_SUITE_P(Refusals, AudioSetters, testing::ValuesIn(kAudioCases),
                         [](const testing::TestParamInfo<AudioCase>& info) {
                             // Used unchanged, so audio case names must hold only letters, digits
                             // and underscores.
                             return std::string(info.param.name);
                         });

TEST(AudioItem, ValuesThroughHandles) {
    Owner* owner = new Owner;
    auto* audio = new CAudioImp(5, "0001AB05.MXF", *owner, CAudioImp::INDEX_ZERO_FORBIDDEN);
    // A second item with an empty file name, needed only to show that GetFileName then answers
    // CLIP_ERR_NOT_SET instead of handing back an empty string.
    auto* empty = new CAudioImp(1, "", *owner, CAudioImp::INDEX_DEFAULT);
    CAudioGetting getting;
    CAudioSetting setting;
    ASSERT_TRUE(getting.SetImp(audio, audio));
    ASSERT_TRUE(setting.SetImp(audio, audio));
    unsigned long value = 0;
    ASSERT_EQ(getting.GetChannelNo(value), CLIP_SUCCESS);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(getting.GetSamplingRate(value), CLIP_ERR_NOT_SET);
    ASSERT_EQ(setting.SetSamplingRate(48000), CLIP_SUCCESS);
    ASSERT_EQ(setting.SetBitsPerSample(16), CLIP_SUCCESS);
    // 1ULL << 35 is 34359738368 and would become 0 in 32 bits, so reading it back proves the full
    // width is kept.
    ASSERT_EQ(setting.SetDataSize(1ULL << 35), CLIP_SUCCESS);
    EXPECT_EQ(getting.GetBitsPerSample(value), CLIP_SUCCESS);
    EXPECT_EQ(value, 16u);
    unsigned long long size = 0;
    EXPECT_EQ(getting.GetDataSize(size), CLIP_SUCCESS);
    EXPECT_EQ(size, 1ULL << 35);
    std::string name;
    EXPECT_EQ(getting.GetFileName(name), CLIP_SUCCESS);
    EXPECT_EQ(name, "0001AB05.MXF");
    EXPECT_EQ(empty->GetFileName(name), CLIP_ERR_NOT_SET);

    audio->ForbidAccess();
    kivo_middle_common::LogCapture capture;
    EXPECT_EQ(getting.GetChannelNo(value), CLIP_ERR_ACCESS);
    EXPECT_EQ(getting.GetSamplingRate(value), CLIP_ERR_ACCESS);
    EXPECT_EQ(setting.SetSamplingRate(48000), CLIP_ERR_ACCESS);
    // Three calls are refused above but just one of them writes the record. The exact count would
    // catch a logging call added to, or dropped from, these paths.
    EXPECT_EQ(capture.CountMessage("Can't access object."), 1u);

    getting.release();
    setting.release();
    empty->ReleaseImp();
    audio->ReleaseImp();
    owner->Release();
}

// The format record is a plain local object with no owner, seal or handles, so its setters can
// refuse only on the argument.
TEST(FormatRecords, VideoFormat) {
    CVideoFormat format;
    CCodec codec;
    unsigned long value = 0;
    unsigned long first = 0;
    unsigned long second = 0;
    unsigned long state = 0;
    EXPECT_EQ(format.GetCodec(codec), CLIP_ERR_NOT_SET);
    EXPECT_EQ(format.GetFrameRate(value), CLIP_ERR_NOT_SET);
    EXPECT_EQ(format.GetVFRRatio(first, second, state), CLIP_ERR_NOT_SET);
    EXPECT_EQ(format.SetCodec(CCodec()), CLIP_ERR_INVALID_ARG);
    // No format-type rule here: any family but "none" is taken.
    EXPECT_EQ(format.SetCodec(CCodec::AvcLongG(50, 1080)), CLIP_SUCCESS);
    // A second codec overwrites the first without any clearing in between.
    EXPECT_EQ(format.SetCodec(CCodec::DVCPRO25), CLIP_SUCCESS);
    EXPECT_EQ(format.GetCodec(codec), CLIP_SUCCESS);
    EXPECT_TRUE(codec == CCodec::DVCPRO25);
    // This rate and the accepted one below share the top byte 0x02 and differ in the low byte, 7C
    // against 58, so the combination is what gets checked.
    EXPECT_EQ(format.SetFrameRate(0x0200007C), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(format.SetFrameRate(0x02000058), CLIP_SUCCESS);
    EXPECT_EQ(format.SetVFRRatio(0, 24, 0), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(format.SetVFRRatio(60, 24, 2), CLIP_ERR_INVALID_ARG);
    // State 0 is a real setting, not a mark for "unset": the getter succeeds after it and fails
    // again only after ClearVFRRatio.
    EXPECT_EQ(format.SetVFRRatio(60, 24, 0), CLIP_SUCCESS);
    EXPECT_EQ(format.GetVFRRatio(first, second, state), CLIP_SUCCESS);
    EXPECT_EQ(first, 60u);
    EXPECT_EQ(second, 24u);
    format.ClearVFRRatio();
    EXPECT_EQ(format.GetVFRRatio(first, second, state), CLIP_ERR_NOT_SET);
    EXPECT_EQ(format.SetPulldown(0x140000), CLIP_SUCCESS);
    EXPECT_EQ(format.SetPulldown(1), CLIP_ERR_INVALID_ARG);
    format.ClearPulldown();
    EXPECT_EQ(format.GetPulldown(value), CLIP_ERR_NOT_SET);
    EXPECT_EQ(format.SetAspectRatio(0x10000), CLIP_SUCCESS);
    EXPECT_EQ(format.GetAspectRatio(value), CLIP_SUCCESS);
    EXPECT_EQ(value, 0x10000u);
    // Starts true, so the false that follows shows the record's default being written out.
    bool flag = true;
    format.GetValidAudioFlag(flag);
    EXPECT_FALSE(flag);
    format.SetValidAudioFlag(true);
    format.GetValidAudioFlag(flag);
    EXPECT_TRUE(flag);
}

TEST(FormatRecords, AudioFormat) {
    CAudioFormat format;
    unsigned long value = 0;
    EXPECT_EQ(format.GetSamplingRate(value), CLIP_ERR_NOT_SET);
    EXPECT_EQ(format.GetBitsPerSample(value), CLIP_ERR_NOT_SET);
    EXPECT_EQ(format.SetSamplingRate(44100), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(format.SetBitsPerSample(20), CLIP_ERR_INVALID_ARG);
    // Neither refused call may leave a value behind, so the rate still reads as not set.
    EXPECT_EQ(format.GetSamplingRate(value), CLIP_ERR_NOT_SET);
    EXPECT_EQ(format.SetSamplingRate(48000), CLIP_SUCCESS);
    EXPECT_EQ(format.SetBitsPerSample(24), CLIP_SUCCESS);
    EXPECT_EQ(format.GetBitsPerSample(value), CLIP_SUCCESS);
    EXPECT_EQ(value, 24u);
}

}  // namespace
}  // namespace kivo_middle_clip_manager
