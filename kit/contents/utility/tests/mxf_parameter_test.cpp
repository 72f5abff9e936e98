/*
 * Checks the translation of clip properties into the codes an MXF writer is set up with. The first
 * tests call static functions directly: frame rate to video standard, channel count to clip type,
 * codec and rate to compression type, UMID text to bytes. The later ones build an MxfParameter on
 * a clip double and read such values through its getters, which consult the clip when called, so
 * fields changed between two checks show at once. A value that cannot be read or mapped comes back
 * as a fixed fallback.
 */
#include <gorran/mxf_parameter.h>

#include <gtest/gtest.h>
#include <mostel/codec.h>

#include <cstring>

#include "clip_double.h"

namespace {

using kivo_middle_contents_utility::MxfParameter;

TEST(MxfParameterTables, VideoStandardAndTimecodeStandard)
{
    struct Case {
        unsigned long rate, standard, tcStandard;
    };
    // One of the high bits 0x40000000 or 0x80000000 is dropped: 0x4100007C and 0x8100007C both
    // give 0x0100007C, while 0xC100007C carries both bits and gets no standard. Where the standard
    // is 0, the timecode lookup still answers 0x0100007C, so it has a nonzero value for every rate
    // here.
    const Case cases[] = {
        {0x010000B2, 0x010000B2, 0x010000B2}, {0x02000058, 0x02000058, 0x02000058},
        {0x02000099, 0x02000099, 0x02000099}, {0x020000B2, 0x020000B2, 0x020000B2},
        {0x4100007C, 0x0100007C, 0x0100007C}, {0x8100007C, 0x0100007C, 0x0100007C},
        {0x4200005E, 0x0200005E, 0x0200005E}, {0x8200005E, 0x0200005E, 0x0200005E},
        {0x4200007C, 0x0200007C, 0x0200007C}, {0x8200007C, 0x0200007C, 0x0200007C},
        // The plain codes without the timecode mark are outside the writer table.
        {0x0100007C, 0, 0x0100007C}, {0x0200005E, 0, 0x0100007C}, {0, 0, 0x0100007C},
        {0xC100007C, 0, 0x0100007C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(MxfParameter::getVideoStandard(c.rate), c.standard);
        EXPECT_EQ(MxfParameter::getTcVideoStandard(c.rate), c.tcStandard);
    }
}

TEST(MxfParameterTables, ClipTypeFromChannels)
{
    // The index is the channel count. Counts 0, 1, 2, 4 and 8 give 0x10100 plus the count, the
    // others 0x1FFFF.
    const unsigned long expected[] = {0x10100, 0x10101, 0x10102, 0x1FFFF, 0x10104, 0x1FFFF,
                                      0x1FFFF, 0x1FFFF, 0x10108, 0x1FFFF, 0x1FFFF};
    for (unsigned long count = 0; count < std::size(expected); ++count) {
        EXPECT_EQ(MxfParameter::getClipType(count), expected[count]) << count;
    }
    // 16 is refused although it doubles 8, so a rule that took every power of two would fail here.
    EXPECT_EQ(MxfParameter::getClipType(16), 0x1FFFFu);
}

TEST(MxfParameterTables, CompressionType)
{
    struct Case {
        CCodec codec;
        unsigned long rate, type;
    };
    // For DVCPROHD the rate decides: codes starting with 0x01, 0x41 or 0x81 give 0x4D00, those
    // with 0x02 or 0x42 give 0x4E00. A combination without an entry gives 0, such as class 24 in
    // CCodec(3, 24, 1080), while 25 and 50 in that place have types.
    const Case cases[] = {
        {CCodec::DVCPRO25, 0x4100007C, 0x0400}, {CCodec::CONSUMER_DV, 0x010000B2, 0x0400},
        {CCodec::DVCPRO50, 0x010000B2, 0x4800}, {CCodec::DVCPROHD, 0x010000B2, 0x4D00},
        {CCodec::DVCPROHD, 0x4100007C, 0x4D00}, {CCodec::DVCPROHD, 0x8100007C, 0x4D00},
        {CCodec::DVCPROHD, 0x4200007C, 0x4E00}, {CCodec::DVCPROHD, 0x020000B2, 0x4E00},
        {CCodec::AvcI(50, 1080), 0x010000B2, 0xC900}, {CCodec::AvcI(50, 720), 0x020000B2, 0xCA00},
        {CCodec::AvcI(100, 1080), 0x010000B2, 0xCD00}, {CCodec::AvcI(100, 720), 0x020000B2, 0xCE00},
        {CCodec::AvcI(200, 1080), 0x010000B2, 0xD100}, {CCodec::AvcI(200, 720), 0x020000B2, 0xD200},
        {CCodec(3, 6, 1080), 0x010000B2, 0x0400C100}, {CCodec(3, 12, 1080), 0x010000B2, 0x0C00C100},
        {CCodec(3, 25, 720), 0x020000B2, 0x1000C100}, {CCodec(3, 50, 1080), 0x010000B2, 0x2000C100},
        {CCodec(3, 24, 1080), 0x010000B2, 0}, {CCodec(2, 75, 1080), 0x010000B2, 0},
        {CCodec(1, 75, 0), 0x010000B2, 0}, {CCodec(), 0x010000B2, 0},
    };
    for (const Case& c : cases) {
        // std::hex sticks to the stream, so the rate goes last and the codec's numbers stay
        // decimal.
        SCOPED_TRACE(testing::Message() << int(c.codec.GetType()) << "/" << int(c.codec.GetClass()) << "/"
                                        << c.codec.GetSubType() << " at " << std::hex << c.rate);
        EXPECT_EQ(MxfParameter::getVideoCompType(c.codec, c.rate), c.type);
    }
}

TEST(MxfParameterTables, BinaryUmidPairs)
{
    // The letter case is mixed: 2b and 4d must read as 0x2B and 0x4D. The 64 digits make 32 bytes.
    const std::string text = "060A2B340101010501010D4313000000"
                             "1A2b3C4d5E6F70818293A4B5C6D7E8F9";
    MXFUMIDTag umid{};
    MxfParameter::getBinaryUmid(text, umid);
    const unsigned char expected[32] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D,
                                        0x43, 0x13, 0x00, 0x00, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F,
                                        0x70, 0x81, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9};
    EXPECT_EQ(0, std::memcmp(umid.data, expected, 32));

    // A pair that is not hexadecimal gives its leading digits' value, or 0.
    MXFUMIDTag odd{};
    // 7G stops at the G and gives 7, xx has no leading digit and gives 0, and 0z gives its 0.
    MxfParameter::getBinaryUmid("7Gxx0z", odd);
    EXPECT_EQ(odd.data[0], 0x07);
    EXPECT_EQ(odd.data[1], 0x00);
    EXPECT_EQ(odd.data[2], 0x00);
}

}  // namespace

namespace {

using namespace gorran_test;

// Leaves a pattern where the next call's locals will lie, so a value never set shows.
__attribute__((noinline)) void DirtyStack()
{
    volatile unsigned char area[4096];
    for (unsigned char& byte : const_cast<unsigned char(&)[4096]>(area)) byte = 0xA5;
}

TEST(MxfParameterClip, ValuesOfAClip)
{
    auto video = Make<VideoDouble>();
    video->codec = CCodec::DVCPROHD;
    video->frameRate = 0x4100007C;
    auto audio = Make<AudioDouble>();
    audio->bitsPerSample = 24;
    auto clip = Make<ClipDouble>();
    clip->AttachVideo(video.get());
    clip->audio = audio.get();
    clip->audioChannels = 4;
    clip->umid = "060A2B340101010501010D43130000001A2B3C4D5E6F70818293A4B5C6D7E8F9";

    // Built once, while the doubles change under it below, so a value cached at construction would
    // fail the later checks.
    MxfParameter parameter(*clip);
    EXPECT_EQ(parameter.GetVideoStandard(), 0x0100007Cu);
    EXPECT_EQ(parameter.GetVideoCompType(), 0x4D00u);
    EXPECT_EQ(parameter.GetClipType(), 0x10104u);
    // 24 bits make 3 bytes; the 16 bits set further down make 2.
    EXPECT_EQ(parameter.GetBytesPerSample(), 3);
    // The first and last bytes together show that the text was converted over its full length.
    EXPECT_EQ(parameter.GetUmid().data[0], 0x06);
    EXPECT_EQ(parameter.GetUmid().data[31], 0xF9);
    // The period is a day of frames, which reveals the base: 30 x 86400 = 2592000.
    EXPECT_EQ(parameter.GetDefaultTimecode().GetPeriodFrame(), 30u * 86400) << "timecode base 30";

    // The plain 59.94i code is outside the writer table, yet the timecode base is 30.
    video->frameRate = 0x0100007C;
    EXPECT_EQ(parameter.GetVideoStandard(), 0u);
    EXPECT_EQ(parameter.GetDefaultTimecode().GetPeriodFrame(), 30u * 86400);
    video->frameRate = 0x020000B2;
    // 25 x 86400 = 2160000, so the base follows the new rate and is not the fallback of 30.
    EXPECT_EQ(parameter.GetDefaultTimecode().GetPeriodFrame(), 25u * 86400);

    clip->audioChannels = 3;
    EXPECT_EQ(parameter.GetClipType(), 0x1FFFFu);
    audio->bitsPerSample = 16;
    EXPECT_EQ(parameter.GetBytesPerSample(), 2);
}

TEST(MxfParameterClip, UnreadableValuesGiveNeutralAnswers)
{
    auto video = Make<VideoDouble>();
    video->codec = CCodec::DVCPRO50;
    video->frameRate = 0x010000B2;
    auto audio = Make<AudioDouble>();
    // Read normally, 24 bits would give 3 bytes, so the 2 expected below shows the fallback.
    audio->bitsPerSample = 24;
    audio->bitsStatus = kRefused;
    auto clip = Make<ClipDouble>();
    clip->audio = audio.get();
    clip->audioChannels = 2;
    // Text taken despite the refused status would give bytes of 0xFF, which the zero check below
    // would catch.
    clip->umid = std::string(64, 'F');
    clip->umidStatus = kRefused;

    MxfParameter parameter(*clip);
    // No video item.
    EXPECT_EQ(parameter.GetVideoStandard(), 0u);
    EXPECT_EQ(parameter.GetVideoCompType(), 0u);
    EXPECT_EQ(parameter.GetDefaultTimecode().GetPeriodFrame(), CTimecode().GetPeriodFrame());
    // An unreadable UMID is all zero, never what the memory held before.
    for (int round = 0; round < 2; ++round) {
        // Repeated in each round, since the calls in between can overwrite the pattern.
        DirtyStack();
        const MXFUMIDTag umid = parameter.GetUmid();
        for (unsigned char byte : umid.data) ASSERT_EQ(byte, 0);
    }
    EXPECT_EQ(parameter.GetBytesPerSample(), 2) << "bits per sample unreadable";
    clip->audio = nullptr;
    EXPECT_EQ(parameter.GetBytesPerSample(), 2) << "no audio item";
    clip->audioChannels = 0;
    EXPECT_EQ(parameter.GetBytesPerSample(), 2);

    clip->AttachVideo(video.get());
    video->codecStatus = kRefused;
    EXPECT_EQ(parameter.GetVideoCompType(), 0u);
    video->codecStatus = 0;
    // With the codec readable again the type appears, so the 0 before came from the codec status.
    EXPECT_EQ(parameter.GetVideoCompType(), 0x4800u);
    video->rateStatus = kRefused;
    // The codec is still readable here: the type needs the rate as well.
    EXPECT_EQ(parameter.GetVideoCompType(), 0u);
    EXPECT_EQ(parameter.GetVideoStandard(), 0u);
}

}  // namespace
