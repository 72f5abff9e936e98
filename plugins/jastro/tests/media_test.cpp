// The media model: picture and sound parameters, sample runs and cutting a track.
#include <gtest/gtest.h>

#include "mxf/mm_media.h"
#include "test_mxf_writer.h"

using namespace MXF;
using jastro_test::Bytes;
using jastro_test::LocalSet;

namespace {

// Writes the low n bytes of v, highest first, so Be(10, 8) gives seven zero bytes and 0a. Bits
// above n bytes are dropped without notice.
Bytes Be(uint64_t v, int n) {
    Bytes b;
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// Turns the id into the same 16 bytes that a set carries under tag 0x3c0a, which is how MXTrack
// finds that set in the pool.
MXKey16 Ref(uint8_t id) {
    Bytes u = jastro_test::Uuid(id);
    return MXKey16(kUUID, u.data(), 16);
}

// A source track at a rate with one SourceClip, and a descriptor set, read from bytes.
struct Source {
    // Declared first and so destroyed last: the sets in pool and descriptor are given its address.
    MXPrimerPack primer;
    MXGroup pool;
    std::unique_ptr<MXTrack> track;
    std::unique_ptr<MXKLV> descriptor;

    // Track set 1 names clip set 2 directly, and building the MXTrack follows that reference
    // through the pool. The descriptor stays out of the pool because the media constructors take
    // it as an argument of their own. The clip's length of 10 becomes the media duration that the
    // cut test relies on.
    Source(const char* dataDef, uint32_t rateN, uint32_t rateD, const std::vector<jastro_test::Item>& descriptorItems) {
        auto add = [&](const Bytes& b) { pool.Add(std::make_unique<MXKLV>(b.data(), b.size(), &primer)); };
        add(LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.3b.00",
                     {{0x3c0a, jastro_test::Uuid(1)}, {0x4801, Be(2, 4)}, {0x4804, Be(0x16010101, 4)},
                      {0x4b01, jastro_test::Rational(rateN, rateD)}, {0x4b02, Be(0, 8)}, {0x4803, jastro_test::Uuid(2)}}));
        add(LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.11.00",
                     {{0x3c0a, jastro_test::Uuid(2)}, {0x0201, jastro_test::Key(dataDef)}, {0x0202, Be(10, 8)},
                      {0x1201, Be(0, 8)}}));
        track = std::make_unique<MXTrack>(pool, Ref(1));
        Bytes d = LocalSet("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.28.00", descriptorItems);
        descriptor = std::make_unique<MXKLV>(d.data(), d.size(), &primer);
    }
};

const char* kPicture = "06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00";
const char* kSound = "06.0e.2b.34.04.01.01.01.01.03.02.02.02.00.00.00";

// Entry count, entry size 4, then the lines. An empty list still gives an item of 8 bytes with
// count 0, which layout 0 accepts and layout 1 refuses.
Bytes LineMap(std::vector<int32_t> lines) {
    Bytes b = Be(lines.size(), 4);
    jastro_test::Append(b, Be(4, 4));
    for (int32_t l : lines) jastro_test::Append(b, Be(uint32_t(l), 4));
    return b;
}

// The stored height stays 540 for every layout, so the tests can tell a display height taken as it
// is from one that was doubled.
std::vector<jastro_test::Item> Picture(uint8_t layout, int32_t yOffset, std::vector<int32_t> lines, uint32_t an, uint32_t ad) {
    return {{0x3203, Be(1920, 4)}, {0x3202, Be(540, 4)}, {0x320c, Be(layout, 1)}, {0x320b, Be(uint32_t(yOffset), 4)},
            {0x320d, LineMap(lines)}, {0x320e, jastro_test::Rational(an, ad)},
            {0x3201, jastro_test::Key("06.0e.2b.34.04.01.01.01.04.01.02.02.71.16.00.00")},
            {0x3004, jastro_test::Key("06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.01.00")}};
}

std::vector<jastro_test::Item> Sound(const char* container) {
    return {{0x3d03, jastro_test::Rational(48000, 1)}, {0x3d07, Be(2, 4)}, {0x3d01, Be(24, 4)},
            {0x3004, jastro_test::Key(container)}};
}

const char* kBwfFrame = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00";

}  // namespace

TEST(JastroMedia, PictureParametersFromTheDescriptor) {
    struct Case {
        uint8_t layout;
        int32_t yOffset;
        uint32_t an, ad;
        uint32_t height, dominance, aspect;
    };
    // Layouts 1 and 3 double the stored 540 lines to 1080, while layout 0 keeps them. With layout
    // 1, an offset of 1 instead of 0 moves the dominance from 2 to 3. The aspect holds the
    // numerator in the upper 16 bits: 16:9 is 16 << 16 | 9 = 0x100009. 14:9 is expected as 1:1.
    const Case cases[] = {
        {1, 0, 16, 9, 1080, 2, 0x100009},
        {1, 1, 14, 9, 1080, 3, 0x10001},
        {0, 0, 32, 18, 540, 1, 0x100009},  // 32:18 reduces to 16:9
        {3, 0, 4, 3, 1080, 2, 0x40003},
    };
    for (const Case& c : cases) {
        Source s(kPicture, 25, 1, Picture(c.layout, c.yOffset, {21, 584}, c.an, c.ad));
        MMPictureMedia m(*s.track, s.descriptor.get(), 1);
        EXPECT_EQ(m.GetDisplayHeight(), c.height) << int(c.layout);
        EXPECT_EQ(m.GetFieldDominance(), c.dominance) << int(c.layout);
        EXPECT_EQ(m.GetAspectRatio(), c.aspect) << int(c.layout);
        // From here on the expected values are the same in all cases: layout, offset and aspect
        // must not affect them.
        EXPECT_EQ(m.GetCoding(), 12u);
        EXPECT_EQ(m.FixedFrameSize(), 1835008u);
        EXPECT_EQ(m.Wrapping(), 1u);
        EXPECT_EQ(m.GetEssenceKind(), 7u);
    }
    // Refused descriptors: a segmented frame, an interlaced picture without line map, none at all.
    struct Refused {
        uint8_t layout;
        std::vector<int32_t> lines;
        bool descriptor;
        const char* text;
    };
    for (const Refused& r : {Refused{4, {21, 584}, true, "Unknown Frame Layout"}, Refused{1, {}, true, "No VideoLineMap"},
                             Refused{0, {}, false, "No descriptor found"}}) {
        Source s(kPicture, 25, 1, Picture(r.layout, 0, r.lines, 16, 9));
        try {
            MMPictureMedia m(*s.track, r.descriptor ? s.descriptor.get() : nullptr, 1);
            // Reached only if the constructor did not throw. ADD_FAILURE records this and lets the
            // loop go on to the remaining descriptors, where FAIL would leave the test.
            ADD_FAILURE() << r.text;
        } catch (const MXError& e) {
            EXPECT_EQ(e.Tag(), "MM_PM_const");
            EXPECT_EQ(e.Text(), r.text);
        }
    }
}

TEST(JastroMedia, SoundCadenceAndContainers) {
    struct Case {
        uint32_t n, d;
        const char* container;
        uint32_t cadence;
        bool usable;
    };
    // The cadence is the number of edit units after which the sample count is whole. At 25/1 a
    // unit has 48000 / 25 = 1920 samples, so 1. At 30000/1001 it has 1601.6, and 5 units make
    // 8008. At 48000/1 a unit is a single sample, and 0 is expected.
    const Case cases[] = {
        {25, 1, kBwfFrame, 1, true},
        {30000, 1001, kBwfFrame, 5, true},
        {48000, 1, kBwfFrame, 0, true},
        {25, 1, "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.06.03.00", 1, false},  // AES3 label of a later version
        {25, 1, "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.02.00", 1, false},  // clip-wrapped BWF
    };
    for (const Case& c : cases) {
        Source s(kSound, c.n, c.d, Sound(c.container));
        MMSoundMedia m(*s.track, s.descriptor.get(), 1);
        EXPECT_EQ(m.GetCadenceLength(), c.cadence) << c.n;
        EXPECT_EQ(m.IsUsable(), c.usable) << c.container;
        if (c.usable) {
            // 2 channels of 24 bits take 2 * 3 = 6 bytes.
            EXPECT_EQ(m.GetBlockAlign(), 6u);
        }
    }
    Source s(kSound, 25, 1, Sound(kBwfFrame));
    MMSoundMedia m(*s.track, s.descriptor.get(), 1);
    EXPECT_THROW(m.GetFormatCode(), MXError);
}

TEST(JastroMedia, FindRunOverConstantAndVaryingRuns) {
    Source s(kSound, 30000, 1001, Sound(kBwfFrame));
    MMSoundMedia m(*s.track, s.descriptor.get(), 1);
    EXPECT_EQ(m.FindRun(0), m.RunsEnd());
    EXPECT_THROW(m.LastRun(), MXError);
    // Five runs covering 8008 samples, starting at 0, 1602, 3203, 4805 and 6406. The cases below
    // probe both sides of these starts. All runs share the position 1000, as the search goes by
    // sample counts alone.
    for (uint32_t n : {1602u, 1601u, 1602u, 1601u, 1602u}) m.AddRun(1000, n * 6, n);
    struct Case {
        int64_t sample;
        long run;  // -1: past the last
    };
    for (const Case& c : {Case{0, 0}, Case{1601, 0}, Case{1602, 1}, Case{3202, 1}, Case{3203, 2}, Case{8007, 4},
                          Case{8008, -1}, Case{-1, -1}}) {
        const Timeline::MTSampleRun* r = m.FindRun(c.sample);
        EXPECT_EQ(r == m.RunsEnd() ? -1 : long(r - m.RunsBegin()), c.run) << c.sample;
    }
    // Runs of no samples give no estimate; the search starts at the first run.
    MMSoundMedia empty(*s.track, s.descriptor.get(), 1);
    empty.AddRun(0, 0, 0);
    empty.AddRun(0, 0, 0);
    empty.AddRun(0, 6, 1);
    // The first two runs hold no samples, so sample 0 belongs to the third, at index 2.
    EXPECT_EQ(empty.FindRun(0) - empty.RunsBegin(), 2);
    EXPECT_EQ(empty.FindRun(1), empty.RunsEnd());
    // Constant runs go straight to their run.
    Source p(kPicture, 25, 1, Picture(0, 0, {}, 16, 9));
    MMPictureMedia picture(*p.track, p.descriptor.get(), 1);
    for (int i = 0; i < 10; ++i) picture.AddRun(i * 100, 100, 1);
    EXPECT_EQ(picture.FindRun(7) - picture.RunsBegin(), 7);
    EXPECT_EQ(picture.FindRun(10), picture.RunsEnd());
}

namespace {
// Sets the inherited members directly, so that Cut can be tested without reading a file. The edit
// rate is packed with the numerator in the upper 16 bits, here 25/1.
class TestTrack : public Timeline::MTTrack {
public:
    explicit TestTrack(std::vector<Timeline::MTClip> clips) {
        kind_ = 2;
        editRate_ = 25u << 16 | 1;
        clips_ = std::move(clips);
    }
};
}  // namespace

TEST(JastroMedia, CutFitsClipsToTheWindow) {
    Source p(kPicture, 25, 1, Picture(0, 0, {}, 16, 9));
    MMPictureMedia media(*p.track, p.descriptor.get(), 1);  // Duration 10
    for (int i = 0; i < 10; ++i) media.AddRun(i * 100, 100, 1);
    // The second clip needs a media object of its own, because Cut shortens the media along with
    // the clip.
    MMPictureMedia other(*p.track, p.descriptor.get(), 1);
    for (int i = 0; i < 10; ++i) other.AddRun(i * 100, 100, 1);

    Timeline::MTClip clip;
    clip.duration = 10;
    clip.media = &media;
    Timeline::MTClip after = clip;
    after.media = &other;
    TestTrack track({clip, after});
    EXPECT_EQ(track.Cut(0, 6), 0);
    EXPECT_EQ(track.Clips()[0].duration, 6);
    EXPECT_EQ(media.GetDuration(), 6);
    EXPECT_EQ(track.Clips()[1].media, nullptr);  // after the window

    Timeline::MTClip filler;
    filler.duration = 3;
    // The first track held copies, so clip still lasts 10 units, but the media it points to is now
    // cut to 6. An uncut one replaces it below.
    TestTrack late({filler, clip});
    MMPictureMedia third(*p.track, p.descriptor.get(), 1);
    for (int i = 0; i < 10; ++i) third.AddRun(i * 100, 100, 1);
    late.Clips()[1].media = &third;
    try {
        // The filler covers units 0 to 2 and the clip begins at 3, so a window from 5 would start
        // two units into it.
        late.Cut(5, 4);
        FAIL() << "a window starting inside a clip was cut";
    } catch (const MXError& e) {
        EXPECT_EQ(e.Format(), "*Error* MT_T_cT: Wrong MediaStart\n");
    }
}
