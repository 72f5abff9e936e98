// MPEG-2 index entries: picture headers parsed, the GOP state on made-up streams, and ffmpeg's
// 1080-line streams against ffprobe's frames and the index ffmpeg writes.
#include <gtest/gtest.h>

#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "probed_frames.h"
#include "trelkit/klv/util.h"
#include "trelkit/mxf/mpeg_indexer.h"
#include "trelkit/mxf/reader.h"

namespace {

using namespace klv_test;

// The next handlers: counts what reaches them.
class NextHandlers : public DullGCStructureHandler, public MXFGCEssenceHandler {
public:
    std::string events;
    void startEssence(uint64_t) override { events += "essence;"; }
    void endEssence() override { events += "/essence;"; }
    void startEditUnit() override { events += "eu;"; }
    void endEditUnit() override { events += "/eu;"; }
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override {
        events += "wants;";
        return true;
    }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t size) override { events += "picture " + std::to_string(size) + ";"; }
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override { events += "sound;"; }
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override { events += "data;"; }
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override { events += "compound;"; }
    void changeBERLengthForm(uint8_t form) override { events += "form " + std::to_string(form) + ";"; }
};

// A picture element: optional sequence and GOP headers (gop -1: none, 0 open, 1 closed), the
// picture header, and a slice.
Bytes Picture(int type, int temporalReference, bool sequence, int gop) {
    Bytes b;
    if (sequence) Append(b, {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x35, 0xFF, 0xFF, 0xE0, 0x18});
    if (gop >= 0) Append(b, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, uint8_t(gop ? 0x40 : 0x00)});
    Append(b, {0, 0, 1, 0x00, uint8_t(temporalReference >> 2), uint8_t((temporalReference & 3) << 6 | type << 3), 0xFF, 0xF8});
    Append(b, {0, 0, 1, 0x01, 0x13, 0x57});
    return b;
}

struct Entry {
    int temporal, key, flags;
    bool operator==(const Entry& o) const { return temporal == o.temporal && key == o.key && flags == o.flags; }
};
std::ostream& operator<<(std::ostream& out, const Entry& e) { return out << "(" << e.temporal << "," << e.key << "," << e.flags << ")"; }

// Drives an indexer with one edit unit per element (an empty element: no picture in that edit unit).
struct Driven {
    MXFIndexTableSegment segment;
    NextHandlers next;
    InputLocator locator;
    MXFMPEGIndexer indexer{next, next, locator, segment};

    void editUnit(uint64_t position, const Bytes& element) {
        locator.setPosition(std::streamoff(position));
        indexer.startEditUnit();
        if (!element.empty()) indexer.pictureElement(mxfkeys::MPEG_PICTURE_ELEMENT, element.data(), element.size());
        indexer.endEditUnit();
    }
    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        for (const auto& e : segment.IndexEntryArray) out.push_back({e.TemporalOffset, e.KeyFrameOffset, e.Flags});
        return out;
    }
};

TEST(MXFMPEGIndexer, PictureHeaders) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* failure;  // or the fields: sequence, closed, broken, type, temporal reference
        std::vector<int> fields;
    };
    Bytes twoPictures = Picture(2, 5, false, -1);
    const Bytes second = Picture(1, 9, true, 1);
    twoPictures.insert(twoPictures.end(), second.begin(), second.end());
    Bytes broken = Picture(1, 1023, true, -1);
    broken.insert(broken.begin() + 12, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x60});
    const Case cases[] = {
        {"closed I with sequence header", Picture(1, 0, true, 1), nullptr, {1, 1, 0, 1, 0}},
        {"open GOP", Picture(1, 2, false, 0), nullptr, {0, 0, 0, 1, 2}},
        {"broken link, 1023", broken, nullptr, {1, 1, 1, 1, 1023}},
        {"B picture", Picture(3, 517, false, -1), nullptr, {0, 0, 0, 3, 517}},
        {"first of two pictures", twoPictures, nullptr, {0, 0, 0, 2, 5}},
        {"no picture", Bytes{0, 0, 1, 0xB3, 1, 2, 3, 0, 0, 1, 0xB8, 0, 0, 0, 0x40}, "valid MPEG-2 frame buffer", {}},
        {"empty", Bytes{}, "valid MPEG-2 frame buffer", {}},
        {"GOP header cut", Bytes{0, 0, 1, 0xB8, 0, 0, 0}, "valid MPEG-2 group_of_pictures_header", {}},
        {"picture header cut", Bytes{0, 0, 1, 0xB3, 0, 0, 1, 0x00, 0x00}, "valid MPEG-2 picture_header", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* begin = c.bytes.data();
        if (c.failure) {
            EXPECT_EQ(Failure([&] { MXFMPEGIndexer::parsePictureHeaders(begin, begin + c.bytes.size()); }),
                      std::string("assertion failure: ") + c.failure);
            continue;
        }
        const MPEGPictureInfo p = MXFMPEGIndexer::parsePictureHeaders(begin, begin + c.bytes.size());
        EXPECT_EQ((std::vector<int>{p.sequenceHeader, p.closedGOP, p.brokenLink, p.pictureCodingType, p.temporalReference}),
                  c.fields);
        EXPECT_EQ(p.reference, 0);
    }
}

TEST(MXFMPEGIndexer, EntriesFromTheGOPState) {
    // A closed GOP, then an open one whose B pictures lean on the first GOP's I picture.
    Driven closedThenOpen;
    const std::vector<Bytes> pictures = {Picture(1, 0, true, 1),  Picture(2, 3, false, -1), Picture(3, 1, false, -1),
                                         Picture(3, 2, false, -1), Picture(2, 6, false, -1), Picture(3, 4, false, -1),
                                         Picture(3, 5, false, -1), Picture(1, 2, true, 0),   Picture(3, 0, false, -1),
                                         Picture(3, 1, false, -1)};
    for (size_t i = 0; i < pictures.size(); ++i) closedThenOpen.editUnit(1000 * i, pictures[i]);
    EXPECT_EQ(closedThenOpen.entries(), (std::vector<Entry>{{0, 0, 0xC0},
                                                            {1, -1, 0x22},
                                                            {1, -2, 0x33},
                                                            {-2, -3, 0x33},
                                                            {1, -4, 0x22},
                                                            {1, -5, 0x33},
                                                            {-2, -6, 0x33},
                                                            {1, 0, 0x40},
                                                            {1, -8, 0x33},
                                                            {-2, -9, 0x33}}));
    EXPECT_EQ(closedThenOpen.segment.IndexDuration, 10);
    EXPECT_EQ(closedThenOpen.segment.IndexEntryArray[7].StreamOffset, 7000u);

    // An open GOP at the start: the B pictures depend on nothing indexed (08h); B pictures right
    // after a closed-GOP I picture predict backward only (13h); a closed GOP without a sequence
    // header is no random access point; an edit unit without a picture repeats the previous entry.
    Driven openStart;
    for (const Bytes& p : {Picture(1, 2, true, 0), Picture(3, 0, false, -1), Picture(3, 1, false, -1), Picture(1, 2, false, 1),
                           Picture(3, 0, false, -1), Bytes()}) {
        openStart.editUnit(0, p);
    }
    EXPECT_EQ(openStart.entries(),
              (std::vector<Entry>{{1, 0, 0x40}, {1, -2, 0x3B}, {-2, -3, 0x3B}, {1, 0, 0x00}, {1, -1, 0x13}, {1, -1, 0x13}}));

    // Offsets beyond 8 bits wrap: a P picture shown 200 pictures later, 199 B pictures between.
    Driven longGOP;
    longGOP.editUnit(0, Picture(1, 0, true, 1));
    longGOP.editUnit(0, Picture(2, 200, false, -1));
    for (int i = 1; i < 200; ++i) longGOP.editUnit(0, Picture(3, i, false, -1));
    EXPECT_EQ(longGOP.entries()[200], (Entry{57, 56, 0x33}));  // -199 and -200

    // Other coding types fail after the position advanced; the element is not passed on.
    Driven dPicture;
    dPicture.editUnit(0, Picture(1, 0, true, 1));
    const Bytes d = Picture(4, 1, false, -1);
    dPicture.locator.setPosition(10);
    dPicture.indexer.startEditUnit();
    EXPECT_EQ(Failure([&] { dPicture.indexer.pictureElement(mxfkeys::MPEG_PICTURE_ELEMENT, d.data(), d.size()); }),
              "assertion failure: expected MPEG-2 picture_coding_type");
    EXPECT_EQ(dPicture.indexer.getIndexer().current, 1);
    EXPECT_EQ(dPicture.indexer.getIndexer().flags, 0);
    EXPECT_EQ(dPicture.next.events, "eu;picture " + std::to_string(Picture(1, 0, true, 1).size()) + ";/eu;eu;");

    // Other keys and events are only passed on.
    Driven other;
    const Bytes garbage = {1, 2, 3};
    KLVKey otherVersion = mxfkeys::MPEG_PICTURE_ELEMENT;
    otherVersion[7] = 0x02;
    KLVKey secondPicture = mxfkeys::MPEG_PICTURE_ELEMENT;
    secondPicture[15] = 0x01;
    unsigned char* buffer = nullptr;
    other.indexer.startEssence(0);
    EXPECT_TRUE(other.indexer.wantsEssence(secondPicture, 3, buffer));
    other.indexer.pictureElement(secondPicture, garbage.data(), garbage.size());
    other.indexer.soundElement(secondPicture, garbage.data(), 3);
    other.indexer.dataElement(secondPicture, garbage.data(), 3);
    other.indexer.compoundElement(secondPicture, garbage.data(), 3);
    other.indexer.changeBERLengthForm(0x83);
    EXPECT_EQ(Failure([&] { other.indexer.pictureElement(otherVersion, garbage.data(), garbage.size()); }),
              "assertion failure: valid MPEG-2 frame buffer");
    other.indexer.endEssence();
    EXPECT_EQ(other.next.events, "essence;wants;picture 3;sound;data;compound;form 131;/essence;");
}

// A 1080-line file from ffmpeg: 32 pictures, GOPs of 15 with two B pictures.
const Sample kClosedGOPs = {"mpeg2_closed", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 32 "
                                            "-c:v mpeg2video -g 15 -bf 2 -flags +cgop -sc_threshold 1000000000 -f mxf %F"};
const Sample kOpenGOPs = {"mpeg2_open", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 32 "
                                        "-c:v mpeg2video -g 15 -bf 2 -f mxf %F"};

TEST(MXFMPEGIndexer, FfmpegStreamsAgainstFfprobeAndFfmpegsIndex) {
    VESK_REQUIRE_TOOL("ffprobe");
    for (const Sample& sample : {kClosedGOPs, kOpenGOPs}) {
        SCOPED_TRACE(sample.name);
        const std::string path = SampleFile(sample);
        const Bytes file = FileBytes(path);

        // The essence stream, edit units opened by their system items, into the indexer.
        Driven driven;
        std::vector<uint64_t> pictureAt;  // file offset of each edit unit's picture element
        uint64_t essenceStart = 0;
        bool open = false;
        for (const Packet& p : Walk(file)) {
            if (p.key == mxfkeys::SYSTEM_METADATA_PACK) {
                if (!essenceStart) essenceStart = p.offset;
                if (open) driven.indexer.endEditUnit();
                driven.locator.setPosition(std::streamoff(p.offset - essenceStart));
                driven.indexer.startEditUnit();
                open = true;
            } else if (open && p.key == mxfkeys::MPEG_PICTURE_ELEMENT) {
                pictureAt.push_back(p.offset);
                driven.indexer.pictureElement(p.key, &file[p.valueOffset], p.offset + p.size - p.valueOffset);
            } else if (open && mxfutil::isPartitionPackKey(p.key)) {
                driven.indexer.endEditUnit();
                open = false;
            }
        }
        const std::vector<MXFIndexTableSegment::IndexEntry>& ours = driven.segment.IndexEntryArray;
        ASSERT_EQ(ours.size(), 32u);
        ASSERT_EQ(pictureAt.size(), 32u);

        // Display order: the picture shown at n was stored at n + its temporal offset.
        const std::vector<ProbedFrame> frames = ProbeFrames(path);
        ASSERT_EQ(frames.size(), 32u);
        const char types[4] = {'I', '?', 'P', 'B'};
        std::vector<bool> shown(32, false);
        for (size_t n = 0; n < frames.size(); ++n) {
            const long long coded = static_cast<long long>(n) + ours[n].TemporalOffset;
            ASSERT_TRUE(coded >= 0 && coded < 32) << n;
            EXPECT_FALSE(shown[coded]) << n;
            shown[coded] = true;
            EXPECT_EQ(pictureAt[coded], frames[n].position) << "display " << n;
            EXPECT_EQ(types[ours[coded].Flags & 3], frames[n].type) << "display " << n;
        }
        // Key-frame offsets point at an I picture at or before the picture, the latest one for I and
        // P pictures and for B pictures of closed GOPs.
        const bool closed = std::string(sample.name) == "mpeg2_closed";
        long long lastI = -1;
        int leaningBack = 0;  // B pictures that lean on the previous GOP
        for (long long c = 0; c < 32; ++c) {
            const uint8_t type = ours[c].Flags & 3;
            if (type == 0) lastI = c;
            const long long key = c + ours[c].KeyFrameOffset;
            EXPECT_EQ(ours[key].Flags & 3, 0) << c;
            if (type != 3 || closed) { EXPECT_EQ(key, lastI) << c; }
            EXPECT_LE(key, c);
            leaningBack += type == 3 && key != lastI;
        }
        EXPECT_EQ(leaningBack, closed ? 0 : 4);

        // ffmpeg's own index: the same stream offsets, offsets and flags.
        MemoryStream in(file, true);
        MXFRandomReader reader;
        reader.open(in);
        std::vector<MXFIndexTableSegment::IndexEntry> theirs;
        for (const MXFIndexTableSegment& s : reader.getSegments()) {
            theirs.insert(theirs.end(), s.IndexEntryArray.begin(), s.IndexEntryArray.end());
        }
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].StreamOffset, theirs[i].StreamOffset) << i;
            EXPECT_EQ(int(ours[i].TemporalOffset), int(theirs[i].TemporalOffset)) << i;
            EXPECT_EQ(int(ours[i].KeyFrameOffset), int(theirs[i].KeyFrameOffset)) << i;
            EXPECT_EQ(int(ours[i].Flags), int(theirs[i].Flags)) << i;
        }
    }
}

}  // namespace
