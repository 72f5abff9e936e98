// AVC index entries: the bit reader, hand-made access units with their failures, and x264 streams
// against ffprobe's frames.
#include <gtest/gtest.h>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "probed_frames.h"
#include "trelkit/klv/util.h"
#include "trelkit/mxf/avc_indexer.h"

namespace {

using namespace klv_test;

// Writes bits most significant first, with exp-Golomb codes, into NAL units behind start codes.
class BitWriter {
public:
    // Holds whole bytes only: the bits of an unfinished byte wait in m_Byte, so a caller must take
    // its result from finish(), which pads and flushes them.
    Bytes bytes;
    BitWriter& bits(uint64_t value, unsigned count) {
        // Counts down from the highest wanted bit; a count of 0 writes nothing, which ue(0) relies
        // on for its empty run of zeros.
        for (unsigned i = count; i-- > 0;) bit((value >> i) & 1);
        return *this;
    }
    BitWriter& ue(uint64_t value) {
        // The code is value + 1 in binary behind one zero fewer than it has digits. For 7 that is
        // 8, or 1000b: length becomes 3, so three zeros and then the four bits give 0001000. For 0
        // it is the single bit 1.
        const uint64_t coded = value + 1;
        unsigned length = 0;
        while ((coded >> length) > 1) ++length;
        bits(0, length);
        return bits(coded, length + 1);
    }
    // Signed values interleave into the unsigned codes: 1 becomes 1, -1 becomes 2, 2 becomes 3 and
    // -2 becomes 4, while 0 stays 0.
    BitWriter& se(int64_t value) { return ue(value > 0 ? uint64_t(2 * value - 1) : uint64_t(-2 * value)); }
    // rbsp trailing bits
    Bytes finish() {
        // The stop bit is written even when the bits already end on a byte boundary; the payload
        // then gains a whole 0x80 byte.
        bit(1);
        while (m_Count != 0) bit(0);
        return bytes;
    }

private:
    void bit(uint64_t b) {
        m_Byte = uint8_t(m_Byte << 1 | b);
        if (++m_Count == 8) {
            bytes.push_back(m_Byte);
            m_Byte = 0;
            m_Count = 0;
        }
    }
    uint8_t m_Byte = 0;
    unsigned m_Count = 0;
};

// The header byte holds nal_ref_idc above the five type bits: 3 and 7 give 0x67. The payload is
// copied as it stands, with no emulation prevention bytes added, so one that held 00 00 01 would
// read as another start code.
Bytes Nal(unsigned refIdc, unsigned type, const Bytes& payload) {
    Bytes b = {0, 0, 0, 1, uint8_t(refIdc << 5 | type)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Main profile, frame_num of 4 bits, order counts of type 0 with 8-bit lsb (or the given values).
Bytes Sps(uint64_t log2FrameNum = 0, uint64_t log2Lsb = 4) {
    BitWriter w;
    // Both arguments are coded as the length minus 4: the defaults 0 and 4 mean 4 and 8 bits, the
    // widths Slice() writes. A test that passes other values can't expect Slice() to be parsed to
    // its end.
    w.bits(77, 8).bits(0, 8).bits(40, 8).ue(0).ue(log2FrameNum).ue(0).ue(log2Lsb);
    // The size is 120 by 68 macroblocks, 1920x1088. The 1 after it is frame_mbs_only_flag, which
    // is why Slice() writes no field flag between frame_num and the order count.
    w.ue(2).bits(0, 1).ue(119).ue(67).bits(1, 1).bits(1, 1).bits(0, 1).bits(0, 1);
    return Nal(3, 7, w.finish());
}
// Order counts of type 1 with `cycle` reference-frame offsets of 1 each.
Bytes SpsWithCycle(uint64_t cycle) {
    BitWriter w;
    w.bits(77, 8).bits(0, 8).bits(40, 8).ue(0).ue(0).ue(1).bits(1, 1).se(0).se(0).ue(cycle);
    // The number of offsets must match the count coded just before, or every later field would be
    // read from the wrong bit.
    for (uint64_t i = 0; i < cycle; ++i) w.se(1);
    w.ue(2).bits(0, 1).ue(119).ue(67).bits(1, 1).bits(1, 1).bits(0, 1).bits(0, 1);
    return Nal(3, 7, w.finish());
}
Bytes Pps() {
    BitWriter w;
    // The zero flags keep the slice header short: no bottom-field order count, no weighting tables
    // and no redundant picture count, none of which Slice() writes.
    w.ue(0).ue(0).bits(0, 1).bits(0, 1).ue(0).ue(0).ue(0).bits(0, 1).bits(0, 2).se(0).se(0).se(0).bits(0, 1).bits(0, 1).bits(0, 1);
    return Nal(3, 8, w.finish());
}
// A slice: type 2 I, 0 P, 1 B; an IDR when `idr`.
Bytes Slice(unsigned sliceType, bool idr, bool reference, unsigned frameNum, unsigned pocLsb) {
    BitWriter w;
    w.ue(0).ue(sliceType).ue(0).bits(frameNum, 4);
    // idr_pic_id stands in IDR slices only and comes before the order count, so leaving it out or
    // adding it elsewhere would shift pocLsb.
    if (idr) w.ue(0);
    w.bits(pocLsb, 8);
    // direct_spatial_mv_pred_flag, present in B slices only.
    if (sliceType == 1) w.bits(1, 1);
    if (sliceType != 2) w.bits(0, 1);        // num_ref_idx_active_override_flag
    if (sliceType != 2) w.bits(0, 1);        // ref_pic_list_modification_flag_l0
    if (sliceType == 1) w.bits(0, 1);        // ..._l1
    if (reference) w.bits(0, idr ? 2 : 1);  // dec_ref_pic_marking
    w.se(0);
    w.bits(0xA5, 8);  // slice data
    // The reference marking above and nal_ref_idc here must agree: a parser expects
    // dec_ref_pic_marking just when nal_ref_idc isn't 0.
    return Nal(reference ? 2 : 0, idr ? 5 : 1, w.finish());
}
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(AVCBitReader, BitsCodesAndEmulationPrevention) {
    // In NAL mode the 03 behind two zero bytes is dropped, so 24 bits read as 00 00 01 and the
    // next four are the A of A5. In plain mode the 03 counts, and 32 bits read as 00 00 03 01.
    // Both leave bits unread, so ended() must still be false.
    const Bytes bytes = {0x00, 0x00, 0x03, 0x01, 0xA5};
    for (bool nal : {true, false}) {
        AVCByteSource source{bytes.data(), bytes.data() + bytes.size()};
        AVCBitReader in(source);
        in.setNAL(nal);
        if (nal) {
            EXPECT_EQ(in.read(24), 0x000001u);
            EXPECT_EQ(in.read(4), 0xAu);
        } else {
            EXPECT_EQ(in.read(32), 0x00000301u);
        }
        EXPECT_FALSE(in.ended());
    }
    // ue(v): 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3, 0001000 -> 7; se(v) of 2, 3, 4: -1, 2, -2.
    BitWriter w;
    w.bits(0b1010011, 7).bits(0b00100, 5).bits(0b0001000, 7).bits(0b011, 3).bits(0b00100, 5).bits(0b00101, 5);
    const Bytes codes = w.finish();
    AVCByteSource source{codes.data(), codes.data() + codes.size()};
    AVCBitReader in(source);
    EXPECT_EQ(in.readUE(), 0u);
    EXPECT_EQ(in.readUE(), 1u);
    EXPECT_EQ(in.readUE(), 2u);
    EXPECT_EQ(in.readUE(), 3u);
    EXPECT_EQ(in.readUE(), 7u);
    EXPECT_EQ(in.readSE(), -1);
    EXPECT_EQ(in.readSE(), 2);
    EXPECT_EQ(in.readSE(), -2);
    EXPECT_FALSE(in.ended());
    // The eight codes fill exactly 32 bits, so only the 0x80 byte from finish() is left. A 16-bit
    // read runs past it and gives 0, not the bits that remained, and only then does ended() turn
    // true.
    EXPECT_EQ(in.read(16), 0u);
    EXPECT_TRUE(in.ended());
    EXPECT_EQ(in.readUE(), 0u);  // ends at the end, however many zeros

    // 31 leading zeros still decode; 32 are no code of any syntax element.
    BitWriter longCode;
    // The first code is 31 zeros, a 1 and 31 ones: 2^32 - 1, less 1, is the expected 2^32 - 2. The
    // second begins with 32 zeros and must fail although a 1 follows.
    longCode.bits(0, 31).bits(1, 1).bits(0x7FFFFFFF, 31).bits(0, 32).bits(1, 1);
    const Bytes longBytes = longCode.finish();
    AVCByteSource longSource{longBytes.data(), longBytes.data() + longBytes.size()};
    AVCBitReader longIn(longSource);
    EXPECT_EQ(longIn.readUE(), (uint64_t(1) << 32) - 2);
    EXPECT_EQ(Failure([&] { longIn.readUE(); }), "assertion failure: valid AVC NAL");
}

// The checked fields of an index entry as plain ints, so that a failed comparison prints them as
// numbers.
struct AVCEntry {
    int temporal, key, flags;
    bool operator==(const AVCEntry& o) const { return temporal == o.temporal && key == o.key && flags == o.flags; }
};
std::ostream& operator<<(std::ostream& out, const AVCEntry& e) { return out << "(" << e.temporal << "," << e.key << "," << e.flags << ")"; }

// Stands behind the indexer as both its structure handler and its essence handler, and counts the
// pictures passed on, so a test can see that indexing doesn't swallow them.
class Next : public DullGCStructureHandler, public MXFGCEssenceHandler {
public:
    int pictures = 0;
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t) override { ++pictures; }
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}
};

struct AVCDriven {
    MXFIndexTableSegment segment;
    Next next;
    InputLocator locator;
    // Declared last because it is built from the members above, and members are initialised in
    // order of declaration. It goes on using them: later locator positions reach its entries,
    // which appear in segment.
    MXFAVCIndexer indexer{next, next, locator, segment};

    void editUnit(uint64_t position, const Bytes& element) {
        // Set before the unit starts, since this position becomes the entry's StreamOffset.
        locator.setPosition(std::streamoff(position));
        indexer.startEditUnit();
        indexer.pictureElement(mxfkeys::MPEG_PICTURE_ELEMENT, element.data(), element.size());
        indexer.endEditUnit();
    }
    std::vector<AVCEntry> entries() const {
        std::vector<AVCEntry> out;
        for (const auto& e : segment.IndexEntryArray) out.push_back({e.TemporalOffset, e.KeyFrameOffset, e.Flags});
        return out;
    }
};

TEST(MXFAVCIndexer, HierarchicalBatchFollowsDisplayOrder) {
    AVCDriven d;
    // Coded I0 P4 B2 B1 B3 (order counts 0, 8, 4, 2, 6 in lsb units of 2), only I0 and P4 reference.
    d.editUnit(100, Concat({Sps(), Pps(), Slice(2, true, true, 0, 0)}));
    d.editUnit(200, Slice(0, false, true, 1, 16));
    EXPECT_TRUE(d.segment.IndexEntryArray.empty()) << "the first IDR waits for the next order count 0";
    // The three B pictures share frame_num 2: it moves on only after a reference picture, and the
    // two before them were I0 and P4.
    d.editUnit(300, Slice(1, false, false, 2, 8));
    d.editUnit(400, Slice(1, false, false, 2, 4));
    d.editUnit(500, Slice(1, false, false, 2, 12));
    EXPECT_TRUE(d.segment.IndexEntryArray.empty());
    d.editUnit(600, Concat({Sps(), Pps(), Slice(2, true, true, 0, 0)}));
    // TemporalOffset belongs to the display position, the other fields to the coded one. The
    // second picture shown is B1, coded at index 3, so entry 1 holds 3 - 1 = 2; the last shown is
    // P4, coded at index 1, so entry 4 holds 1 - 4 = -3. KeyFrameOffset counts back to I0 at index
    // 0.
    EXPECT_EQ(d.entries(), (std::vector<AVCEntry>{{0, 0, 0xC4}, {2, -1, 0x26}, {0, -2, 0x33}, {1, -3, 0x33}, {-3, -4, 0x33}}));
    EXPECT_EQ(d.segment.IndexDuration, 5);
    EXPECT_EQ(d.segment.IndexEntryArray[4].StreamOffset, 500u);
    // The second IDR picture closed the batch but isn't part of it; it stays queued until flush().
    EXPECT_EQ(d.indexer.getQueue().pictures.size(), 1u);
    d.indexer.flush();
    ASSERT_EQ(d.segment.IndexEntryArray.size(), 6u);
    EXPECT_EQ(d.entries()[5], (AVCEntry{0, 0, 0xC4}));
    EXPECT_EQ(d.segment.IndexEntryArray[5].StreamOffset, 600u);
    d.indexer.flush();  // nothing queued: nothing added
    EXPECT_EQ(d.segment.IndexEntryArray.size(), 6u);
    EXPECT_EQ(d.next.pictures, 6);

    // A reference B picture gets 37h; a delimiter of I slices makes a picture of slice type 10 an I picture.
    AVCDriven r;
    r.editUnit(0, Concat({Sps(), Pps(), Slice(2, true, true, 0, 0)}));
    r.editUnit(0, Slice(0, false, true, 1, 8));
    r.editUnit(0, Slice(1, false, true, 2, 4));
    r.editUnit(0, Concat({Nal(0, 9, {0x10}), Slice(10, true, true, 0, 0)}));
    r.indexer.flush();
    ASSERT_EQ(r.segment.IndexEntryArray.size(), 4u);
    EXPECT_EQ(r.entries()[2].flags, 0x37);
    EXPECT_EQ(r.entries()[3].flags & 3, 0);

    // An edit unit without a new picture.
    AVCDriven empty;
    empty.indexer.startEditUnit();
    EXPECT_EQ(Failure([&] { empty.indexer.endEditUnit(); }), "assertion failure: has picture element");
}

TEST(MXFAVCIndexer, AccessUnitFailures) {
    const Bytes sps = Sps(), pps = Pps(), idr = Slice(2, true, true, 0, 0);
    Bytes forbidden = sps;
    // Index 4 is the NAL header behind the four-byte start code; its top bit must be 0 in a valid
    // stream.
    forbidden[4] |= 0x80;
    // Nine bytes are the start code, the header and four payload bytes. The fourth ends exactly
    // with the order-count length (1, 1, 1, 00101), so the next field has nothing to read.
    Bytes cut(sps.begin(), sps.begin() + 9);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* failure;
    };
    // The rows named "taken" prove a limit from its inside: without a slice they can fail only as
    // an incomplete access unit, so the SPS itself was accepted. Coded 12 means 16 bits and
    // passes, 13 means 17 and is refused; likewise 255 offsets pass and 256 don't.
    const Case cases[] = {
        {"no slice", Concat({sps, pps}), "valid AVC access unit"},
        {"nothing", Bytes{}, "valid AVC access unit"},
        {"forbidden bit", Concat({forbidden, pps, idr}), "valid AVC NAL"},
        {"slice before its PPS", Concat({sps, idr, pps}), "found picture parameter set for slice"},
        {"cut SPS", cut, "successful read()"},
        {"start code at the end", Concat({sps, pps, Bytes{0, 0, 1}}), "successful read()"},
        {"frame_num of 17 bits", Concat({Sps(13), pps, idr}), "valid AVC NAL"},
        {"order-count lsb of 17 bits", Concat({Sps(0, 13), pps, idr}), "valid AVC NAL"},
        {"32 leading zeros", Nal(3, 7, {77, 0, 40, 0, 0, 0, 0, 0x80, 0xFF}), "valid AVC NAL"},
        {"frame_num and order-count lsb of 16 bits taken", Concat({Sps(12, 12), pps}), "valid AVC access unit"},
        {"256 reference-frame offsets", Concat({SpsWithCycle(256), pps, idr}), "valid AVC NAL"},
        {"255 reference-frame offsets taken", Concat({SpsWithCycle(255), pps}), "valid AVC access unit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser for each case, as parameter sets outlive a call and would otherwise let a
        // later case find those of an earlier one.
        AVCParser parser;
        EXPECT_EQ(Failure([&] { parser.parseAccessUnit(c.bytes.data(), c.bytes.data() + c.bytes.size()); }),
                  std::string("assertion failure: ") + c.failure);
    }
    // Parameter sets before a failure stay; four-byte and three-byte start codes alike.
    AVCParser parser;
    const Bytes sets = Concat({sps, pps});
    EXPECT_EQ(Failure([&] { parser.parseAccessUnit(sets.data(), sets.data() + sets.size()); }),
              "assertion failure: valid AVC access unit");
    Bytes threeByte = idr;
    // Dropping the first zero turns 00 00 00 01 into the three-byte start code.
    threeByte.erase(threeByte.begin());
    const AVCPictureInfo info = parser.parseAccessUnit(threeByte.data(), threeByte.data() + threeByte.size());
    // The slice parses with the sets of the failed call, yet spsPresent is 0: it tells of this
    // access unit alone.
    EXPECT_EQ((std::vector<int>{info.spsPresent, info.idr, info.reference, info.pictureType, info.pictureOrderCount}),
              (std::vector<int>{0, 1, 1, 1, 0}));
}

// x264 streams of 20 pictures, an IDR picture every 8: small pictures for the GOP forms, and the
// interlaced one (B pyramid by default) at 1080 lines.
#define KLV_TEST_X264(size, options)                                                                          \
    "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=" size ":rate=25 -frames:v 20 -pix_fmt yuv420p -f rawvideo - | " \
    "x264 --quiet --preset veryfast --keyint 8 --min-keyint 8 --demuxer raw --input-res " size " --fps 25 " options \
    " -o %F -"
// The test below picks out the stream without B pictures by its name, avc_no_b, so renaming it
// here means changing that comparison too.
const Sample kX264[] = {
    {"avc_pyramid_none", KLV_TEST_X264("320x176", "--bframes 3 --b-pyramid none")},
    {"avc_pyramid_strict", KLV_TEST_X264("320x176", "--bframes 3 --b-pyramid strict")},
    {"avc_pyramid_normal", KLV_TEST_X264("320x176", "--bframes 3 --b-pyramid normal")},
    {"avc_open_gop", KLV_TEST_X264("320x176", "--bframes 3 --open-gop")},
    {"avc_no_b", KLV_TEST_X264("320x176", "--bframes 0")},
    {"avc_tff_1080", KLV_TEST_X264("1920x1080", "--bframes 3 --tff")},
};

struct ProbedPacket {
    uint64_t position, size;
};

std::vector<ProbedPacket> ProbePackets(const std::string& path) {
    std::vector<ProbedPacket> packets;
    std::istringstream lines(
        vesk_test::Run("ffprobe -v error -show_entries packet=pos,size -of csv=p=0 " + vesk_test::ShellQuote(path)).output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        // csv gives the fields in the order ffprobe keeps them: size, then pos.
        packets.push_back({std::stoull(line.substr(comma + 1)), std::stoull(line.substr(0, comma))});
    }
    return packets;
}

TEST(MXFAVCIndexer, X264StreamsAgainstFfprobe) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffprobe");
    for (const Sample& sample : kX264) {
        SCOPED_TRACE(sample.name);
        const std::string path = SampleFile(sample);
        const Bytes file = FileBytes(path);
        const std::vector<ProbedPacket> packets = ProbePackets(path);
        const std::vector<ProbedFrame> frames = ProbeFrames(path);
        ASSERT_EQ(packets.size(), 20u);
        ASSERT_EQ(frames.size(), packets.size());

        AVCDriven d;
        // ffprobe lists packets in coded order, the order in which the indexer must receive its
        // edit units.
        for (const ProbedPacket& p : packets) {
            ASSERT_LE(p.position + p.size, file.size());
            d.editUnit(p.position, Bytes(file.begin() + p.position, file.begin() + p.position + p.size));
        }
        d.indexer.flush();
        const auto& entries = d.segment.IndexEntryArray;
        ASSERT_EQ(entries.size(), packets.size());
        // Indexed by the low two flag bits: 0 for I, 2 for P, 3 for B. The value 1 maps to a
        // character that matches no picture type and so fails the test.
        const char types[4] = {'I', '?', 'P', 'B'};
        std::vector<bool> shown(entries.size(), false);
        int bPictures = 0;
        for (size_t n = 0; n < frames.size(); ++n) {
            // Entry n's TemporalOffset leads from display position n to the coded picture shown
            // there, whose own entry holds the offset and flags to compare.
            const long long coded = static_cast<long long>(n) + entries[n].TemporalOffset;
            ASSERT_TRUE(coded >= 0 && coded < 20) << n;
            EXPECT_FALSE(shown[coded]) << n;
            // Twenty indexes, all in range and none repeated, make the offsets a permutation:
            // every coded picture is shown exactly once.
            shown[coded] = true;
            EXPECT_EQ(entries[coded].StreamOffset, frames[n].position) << "display " << n;
            EXPECT_EQ(types[entries[coded].Flags & 3], frames[n].type) << "display " << n;
            bPictures += frames[n].type == 'B';
        }
        for (long long c = 0; c < 20; ++c) {
            const long long key = c + entries[c].KeyFrameOffset;
            ASSERT_TRUE(key >= 0 && key <= c) << c;
            EXPECT_EQ(entries[key].Flags & 3, 0) << c;
        }
        EXPECT_EQ(bPictures > 0, std::string(sample.name) != "avc_no_b");
        EXPECT_EQ(entries[0].Flags, 0xC4);  // the first IDR picture with its SPS
    }
}

}  // namespace
