// The OP1b reader on one-file clips that are cut short or carry absurd or missing values: every
// open fails with its message and every query with an error, without reading past what the
// file holds or allocating what it claims.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "KLV.h"
#include "mostel/log.h"
#include "op1b_source.h"
#include "test_files.h"
#include "vardo/read_mxf_op1b.h"
#include "vesk_test/support.h"

using namespace op1b_test;
using kivo_middle_common::LogCapture;
using mxf_test::Stream;

namespace {

Op1bClip PlainClip() { return ClipOf(PlainFrames(kFrames), PlainChannels(kFrames)); }

// Overwrites eight bytes in place, so the file keeps its length and every other position worked
// out from the good file stays valid.
void PutU64At(Bytes& bytes, size_t at, uint64_t value) { vardo::PutU64(bytes.data() + at, value); }
void PutU32At(Bytes& bytes, size_t at, uint32_t value) { vardo::PutU32(bytes.data() + at, value); }

// Byte position of random index entry `index`'s offset field.
size_t RipEntry(const Op1bFile& file, size_t index) {
    // The last four bytes of the file hold the whole length of the random index pack, so counting
    // back from the end finds its start. From there 20 bytes of key and length, 12 bytes for each
    // earlier entry and the 4-byte stream number are skipped: entry 2 has its offset at 20 + 24 +
    // 4 = 48.
    const size_t length = vardo::GetU32(file.bytes.data() + file.bytes.size() - 4);
    return file.bytes.size() - length + 20 + 12 * index + 4;
}

// Replaces the random index pack with one listing `entries`.
void ReplaceRip(Op1bFile& file, const std::vector<MXF_PARTITION_INFOTag>& entries) {
    // The old length has to be read before the resize, since it sits in the bytes that are cut
    // off. The new pack is then appended where the old one began, and the partitions themselves do
    // not move.
    const size_t length = vardo::GetU32(file.bytes.data() + file.bytes.size() - 4);
    file.bytes.resize(file.bytes.size() - length);
    CRandomIndex rip;
    for (const MXF_PARTITION_INFOTag& e : entries) rip.AddPartitionInfo(e);
    Append(file.bytes, mxf_test::Coded(rip));
}

// Value position of item `tag` in the first set with `key` at or after `from`.
size_t ItemAt(const Bytes& bytes, const MXFKEYTag& key, size_t from, uint16_t tag) {
    // The position returned is that of the value, behind the item's 2-byte tag and 2-byte length.
    // A search that finds nothing fails the test but does not stop it, because gtest's ASSERT
    // macros need a function returning void; the position is then 0.
    vardo::KLVPacket set;
    EXPECT_TRUE(vardo::FindKLV(bytes.data(), kHeaderRegion, key, from, set));
    size_t pos = 0;
    uint16_t length = 0;
    EXPECT_TRUE(vardo::FindLocalItem(bytes.data(), set.valuePos, set.ValueEnd(), tag, pos, length));
    return pos;
}

class Op1bHostile : public mxf_test::ScratchTest {
protected:
    // Each call writes a file of its own, clip0.mxf, clip1.mxf and so on, and opens it with the
    // same reader. State left behind by a refused file would therefore show up in the next open.
    long Open(const Bytes& bytes) {
        const std::string path = Path("clip" + std::to_string(count_++) + ".mxf");
        vesk_test::WriteFileBytes(path, bytes);
        reader_.Close();
        return reader_.Open(path.c_str(), stream_.io);
    }

    int count_ = 0;
    // Stands before reader_ because members are destroyed in reverse order: the reader, which was
    // given stream_.io, goes first.
    Stream stream_;
    CReadMXFOp1b reader_;
};

// Runs a table of single faults, then files cut short, then null arguments. Every table case
// starts from the same good file, so the one edit is what makes the open fail.
TEST_F(Op1bHostile, OpenRefusesBrokenFiles) {
    const Op1bFile good = BuildOp1bFile(PlainClip());
    // Entry 0 is the header partition and entry 2 the first block's video index. In its partition
    // pack the key and length take 20 bytes and the fields before the header byte count 32, which
    // puts that count at 52 and the index byte count at 60.
    const size_t videoIndex = static_cast<size_t>(good.partitions[2].byteOffset);
    // The index segment follows directly after the partition pack. Its duration value lies at 68:
    // 20 for key and length, 20 for the instance id item, 12 each for edit rate and start
    // position, and 4 for the duration's own tag and length.
    const size_t segment = videoIndex + good.packLength;
    struct Case {
        const char* name;
        std::function<void(Op1bFile&)> spoil;
        long result;
        std::string message;
    };
    // The message tells at which stage the open gave up, so a case that fails for another reason
    // is noticed even when the result code is the same. The value 0x00400001 is one byte over the
    // 4 MiB limit, and the offset 30 bytes before the end leaves too little room for a partition
    // pack.
    const std::vector<Case> cases = {
        {"random index length 0", [](Op1bFile& f) { PutU32At(f.bytes, f.bytes.size() - 4, 0); }, 0xFFF8FFFF,
         "GetRandomIndex Error."},
        {"random index over 4 MiB", [](Op1bFile& f) { PutU32At(f.bytes, f.bytes.size() - 4, 0x00400001); },
         0xFFF8FFFF, "GetRandomIndex Error."},
        {"random index longer than the file",
         [](Op1bFile& f) { PutU32At(f.bytes, f.bytes.size() - 4, static_cast<uint32_t>(f.bytes.size() + 1)); },
         0xFFF8FFFF, "GetRandomIndex Error."},
        {"absurd index byte count",
         [&](Op1bFile& f) { PutU64At(f.bytes, videoIndex + 60, 0x7FFFFFFFFFFFFFFFull); }, 0xFFF8FFFF,
         "GetStartVideoIndex Error."},
        {"index byte count past the file end",
         [&](Op1bFile& f) { PutU64At(f.bytes, videoIndex + 60, f.bytes.size()); }, 0xFFF8FFFF,
         "GetStartVideoIndex Error."},
        {"index byte count 0", [&](Op1bFile& f) { PutU64At(f.bytes, videoIndex + 60, 0); }, 0xFFF8FFFF,
         "GetStartVideoIndex Error."},
        {"index duration 0", [&](Op1bFile& f) { PutU64At(f.bytes, segment + 68, 0); }, 0xFFF8FFFF,
         "GetStartVideoIndex Error."},
        {"index partition cut off at the end",
         [&](Op1bFile& f) { PutU64At(f.bytes, RipEntry(f, 2), f.bytes.size() - 30); }, 0xFFF8FFFF,
         "GetStartVideoIndex Error."},
        {"index partition past the end",
         [&](Op1bFile& f) { PutU64At(f.bytes, RipEntry(f, 2), 0x7FFFFFFFFFFFFFF0ull); }, 0xFFF8FFFF,
         "GetStartVideoIndex Error."},
        {"random index without the first block",
         [](Op1bFile& f) { ReplaceRip(f, {f.partitions[0], f.partitions.back()}); }, 0xFFF8FFFF,
         "GetStartVideoIndex Error."},
        {"absurd header byte count", [](Op1bFile& f) { PutU64At(f.bytes, 52, 0xFFFFFFFFFFFFull); }, 0xFFF8FFFF,
         "HeaderData Error. HeaderSize: 0."},
        {"header region without the frameworks", [](Op1bFile& f) { PutU64At(f.bytes, 52, 30000); }, 0xFFF8FFFF,
         "GetMetadata Error."},
        {"header region cut inside the metadata", [](Op1bFile& f) { PutU64At(f.bytes, 52, 1000); }, 0xFFF8FFFF,
         "GetHeaderParam Error."},
        {"duration 0",
         [](Op1bFile& f) {
             // Item 0x3C0A is the first in the set, so stepping back 4 bytes of tag and length and
             // 20 of key and length gives the start of the file package. Searching from there
             // skips source clips that belong to packages stored earlier.
             const size_t package = ItemAt(f.bytes, KEY_FILE_PACKAGE, 0, 0x3C0A) - 24;
             PutU64At(f.bytes, ItemAt(f.bytes, KEY_SOURCE_CLIP, package, 0x0202), 0);
         },
         0xFFF8FFF9, "Duration is 0."},
        {"no timecode base",
         [](Op1bFile& f) { vardo::PutU16(f.bytes.data() + ItemAt(f.bytes, KEY_TIMECODE_COMPONENT, 0, 0x1502), 0); },
         0xFFF8FFFF, "GetHeaderParam Error."},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the edits from adding up.
        Op1bFile file = good;
        c.spoil(file);
        // Created inside the loop, so a message logged by an earlier case cannot satisfy this one.
        LogCapture log;
        EXPECT_EQ(Open(file.bytes), c.result) << c.name;
        EXPECT_TRUE(log.HasMessage(c.message)) << c.name;
        EXPECT_FALSE(reader_.IsOpen()) << c.name;
        EXPECT_EQ(reader_.GetHeaderSize(), 0u) << c.name;
    }

    // Files cut short anywhere: the open fails cleanly.
    for (size_t length : {size_t{0}, size_t{20}, size_t{79}, size_t{100}, size_t{50000}, size_t{kHeaderRegion},
                          size_t{kHeaderRegion + 1000}, good.bytes.size() / 2, good.bytes.size() - 1}) {
        // The random index ends the file, so every one of these cuts damages or removes it, even
        // the one that drops a single byte.
        const Bytes cut(good.bytes.begin(), good.bytes.begin() + static_cast<long long>(length));
        EXPECT_NE(Open(cut), 0) << length;
        EXPECT_FALSE(reader_.IsOpen()) << length;
    }

    // A file without the event framework (no thumbnail).
    Op1bClip clip = PlainClip();
    clip.eventFramework = false;
    LogCapture log;
    EXPECT_EQ(Open(BuildOp1bFile(clip).bytes), 0xFFF8FFFF);
    EXPECT_TRUE(log.HasMessage("GetMetadata Error."));
    // Missing arguments have a code of their own, ending in FFFE, apart from the FFFF of a file
    // that cannot be read.
    EXPECT_EQ(reader_.Open(nullptr, stream_.io), 0xFFF8FFFE);
    EXPECT_EQ(reader_.Open("x", nullptr), 0xFFF8FFFE);
}

TEST_F(Op1bHostile, QueriesOnPartsTheFileLacks) {
    const Op1bFile good = BuildOp1bFile(PlainClip());
    // Partitions in one block: four, plus two for each of the two sound channels, so 8. With the
    // header at entry 0, the blocks start at entries 1, 9 and 17.
    const size_t perBlock = 4 + 2 * 2;
    VIDEOFRAMEINFOTag video{};
    AUDIODATAINFOTag audio{};
    ANCDATAINFOTag anc{};
    {  // The random index lists the first block and the footer only.
        Op1bFile file = good;
        std::vector<MXF_PARTITION_INFOTag> entries(file.partitions.begin(),
                                                   file.partitions.begin() + 1 + static_cast<long long>(perBlock));
        entries.push_back(file.partitions.back());
        ReplaceRip(file, entries);
        // The open succeeds with the first block alone. A block holds four frames, so frame 3 is
        // still found while frame 5, in the second block, is not.
        ASSERT_EQ(Open(file.bytes), 0);
        EXPECT_EQ(reader_.GetVideoInfo(3, video), 0);
        EXPECT_EQ(reader_.GetVideoInfo(5, video), 0xFFF8FFFF);
        // A failed query clears the size and does not leave the one found for frame 3.
        EXPECT_EQ(video.size, 0u);
        EXPECT_EQ(reader_.GetAudioInfo(5, 1, audio), 0xFFF8FFFF);
        EXPECT_EQ(reader_.GetANCInfo(5, anc), 0xFFF8FFFF);
        EXPECT_EQ(reader_.GetCodingPosition(5), -1);
        unsigned char sei[512];
        EXPECT_EQ(reader_.GetSEIType1(5, sei), 0xFFF8FFFF);
    }
    {  // The second block's index has no edit units; its stream offsets run backwards.
        Op1bFile file = good;
        // Entry 10, the video index of the second block. The open does not fail on it; the query
        // for a frame of that block does.
        const size_t block1 = static_cast<size_t>(file.partitions[1 + perBlock + 1].byteOffset) + file.packLength;
        PutU64At(file.bytes, block1 + 68, 0);
        ASSERT_EQ(Open(file.bytes), 0);
        EXPECT_EQ(reader_.GetVideoInfo(5, video), 0xFFF8FFFF);
        EXPECT_EQ(reader_.GetVideoInfo(1, video), 0);  // block 0 again

        file = good;
        // Entry 1 of block 0: after the segment's fixed items, slice count 0 (no item), the
        // delta array (18) and the index array header (12), the second entry's stream offset.
        const size_t block0 = static_cast<size_t>(file.partitions[2].byteOffset) + file.packLength;
        // The second entry is given stream offset 0 and the first one 1000. Entries are 11 bytes
        // long with the offset 3 bytes in, behind three single-byte fields, so the two values sit
        // at 144 and 133 from the segment's start.
        PutU64At(file.bytes, block0 + 100 + 18 + 12 + 11 + 3, 0);
        PutU64At(file.bytes, block0 + 100 + 18 + 12 + 3, 1000);
        ASSERT_EQ(Open(file.bytes), 0);
        EXPECT_EQ(reader_.GetVideoInfo(1, video), 0xFFF8FFFF);
    }
    {  // The ANC index states no edit-unit size.
        Op1bFile file = good;
        const size_t ancIndex = static_cast<size_t>(file.partitions[4].byteOffset) + file.packLength;
        // The edit-unit size comes right after the duration: value at 68, 8 bytes long, then 4
        // bytes of tag and length, which gives 80.
        PutU32At(file.bytes, ancIndex + 80, 0);
        ASSERT_EQ(Open(file.bytes), 0);
        EXPECT_EQ(reader_.GetANCInfo(0, anc), 0xFFF8FFFF);
    }
    {  // A partition distance in the last, partial block that disagrees with its element: the
       // element's own length wins; in a full block the distance stands.
        Op1bFile file = good;
        // Entry 17 starts the third block, which holds only frames 8 and 9.
        const size_t lastBlock = 1 + 2 * perBlock;
        // Moves the partition that bounds channel 0's sound by 96 bytes, here and in the first
        // block. Frame 9 must still report 2 * 1920 * 3 = 11520 bytes, while frame 1 reports 23040
        // + 96 = 23136.
        PutU64At(file.bytes, RipEntry(file, lastBlock + 5), static_cast<uint64_t>(file.partitions[lastBlock + 5].byteOffset) + 96);
        PutU64At(file.bytes, RipEntry(file, 1 + 5), static_cast<uint64_t>(file.partitions[1 + 5].byteOffset) + 96);
        ASSERT_EQ(Open(file.bytes), 0);
        ASSERT_EQ(reader_.GetAudioInfo(9, 0, audio), 0);
        EXPECT_EQ(audio.size, 2 * 1920 * 3u);
        ASSERT_EQ(reader_.GetAudioInfo(1, 0, audio), 0);
        EXPECT_EQ(audio.size, 4 * 1920 * 3u + 96);
    }
}

TEST_F(Op1bHostile, OriginIsCountedInFieldsAtDoubleRates) {
    Op1bClip clip = ClipOf(PlainFrames(kFrames), {});
    clip.videoStandard = 0x020000B2;
    // An origin of 3 in the file has to come back as 6 under this video standard.
    clip.origin = 3;
    ASSERT_EQ(Open(BuildOp1bFile(clip).bytes), 0);
    EXPECT_EQ(reader_.GetOrigin(), 6u);
    EXPECT_EQ(reader_.GetVideoStandard(), 0x020000B2u);
    EXPECT_EQ(reader_.GetAudioCh(), 0);
    AUDIODATAINFOTag audio{};
    // With no sound in the clip even channel 0 fails, and the sound element's length size is 0.
    EXPECT_EQ(reader_.GetAudioInfo(0, 0, audio), 0xFFF8FFFF);
    EXPECT_EQ(reader_.GetBERLength(2), 0u);
}

}  // namespace
