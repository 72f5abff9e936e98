// The OP1b reader on a one-file clip of x264 long-GOP video, sox sound, ANC units, the clip XML
// and a thumbnail: frame, sound and ANC positions and bytes against the fixture, the kit's user
// data in the frames, the header values. (ffprobe's view of the same clip, through the plain
// entry points: op1b_entry_points_test.cpp; broken files: op1b_hostile_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mostel/log.h"
#include "op1b_source.h"
#include "test_files.h"
#include "vardo/read_mxf_op1b.h"
#include "vesk_test/support.h"

using namespace op1b_test;
using kivo_middle_common::LogCapture;
using mxf_test::Slice;
using mxf_test::Stream;
using mxf_test::BigEndian;
using mxf_test::ToHex;

namespace {

// Rounds the length up to a multiple of four and fills with zeros: 5 bytes become 8, while 8 or 0
// stay as they are.
Bytes Padded(Bytes bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

// Builds the clip in memory, writes it out and opens it before each test, keeping the source and
// the built file so that answers can be compared with both.
class Op1bReader : public ::testing::Test {
protected:
    void SetUp() override {
        VESK_REQUIRE_TOOL("ffmpeg");
        VESK_REQUIRE_TOOL("ffprobe");
        VESK_REQUIRE_TOOL("x264");
        VESK_REQUIRE_TOOL("sox");
        source_ = &Source();
        // The tests index the source frames up to kFrames - 1 without a check of their own. A
        // fatal failure in SetUp keeps the test body from running, so the bodies can also rely on
        // an open reader.
        ASSERT_EQ(source_->frames.size(), kFrames);
        clip_ = ClipOf(source_->frames, source_->channels);
        file_ = BuildOp1bFile(clip_);
        path_ = vesk_test::ScratchDir() + "/clip.mxf";
        vesk_test::WriteFileBytes(path_, file_.bytes);
        ASSERT_EQ(reader_.Open(path_.c_str(), stream_.io), 0);
    }

    const Op1bSource* source_ = nullptr;
    Op1bClip clip_;
    Op1bFile file_;
    std::string path_;
    // Has to outlive reader_, which is why it is declared ahead of it.
    Stream stream_;
    CReadMXFOp1b reader_;
};

TEST_F(Op1bReader, FramePositionsAndUserData) {
    for (unsigned int j = 0; j < kFrames; ++j) {
        VIDEOFRAMEINFOTag info{};
        ASSERT_EQ(reader_.GetVideoInfo(j, info), 0) << j;
        // The offset points at the frame's payload, past the 16-byte key and 4-byte length of its
        // element.
        EXPECT_EQ(info.offset, static_cast<uint64_t>(file_.frameElements[j]) + 20) << j;
        // The reported size includes the zero padding, so the source frame is padded before the
        // comparison.
        EXPECT_EQ(Slice(file_.bytes, info.offset, info.size), Padded(source_->frames[j].bytes)) << j;
        EXPECT_EQ(info.temporalOffset, source_->frames[j].temporalOffset);
        EXPECT_EQ(info.keyFrameOffset, source_->frames[j].keyFrameOffset);
        EXPECT_EQ(info.flags, source_->frames[j].flags);
        // The element's own length agrees.
        VIDEOFRAMEINFOTag filler{};
        ASSERT_EQ(reader_.GetVideoInfoFiller(j, filler), 0);
        EXPECT_EQ(filler.size, info.size);
        EXPECT_EQ(filler.offset, info.offset);
        // The temporal offset leads from a frame's place in display order to its place in the
        // file: frame 1 with an offset of 2 is stored at position 3. The cast keeps the sum
        // signed, since an offset can be negative and would otherwise wrap around.
        EXPECT_EQ(reader_.GetCodingPosition(j), static_cast<long>(j) + source_->frames[j].temporalOffset);

        // The kit's user data: 2,112 bytes into key frames, 64 into the others.
        unsigned char userData[512];
        ASSERT_EQ(reader_.GetSEIType1(j, userData), 0) << j;
        EXPECT_EQ(Bytes(userData, userData + 512), UserData(j)) << j;
        CTimecode timecode;
        ASSERT_EQ(reader_.GetTimecode(j, timecode, SEI_DATA_SUBCODE), 0) << j;
        unsigned char packed[4];
        timecode.GetData(packed);
        EXPECT_EQ(Bytes(packed, packed + 4), Timecode1(j));
        // The frame count and the hour 10 show that this timecode is read from the user data of
        // the frame, as the header's start timecode is 01:00:00:00.
        EXPECT_EQ(timecode.GetFrames(), j);
        EXPECT_EQ(timecode.GetHours(), 10);
        // The same object is filled again, so the bytes compared next must be those of the second
        // timecode and not what the first call left.
        ASSERT_EQ(reader_.GetTimecode(j, timecode, SEI_DATA_VAUX), 0);
        timecode.GetData(packed);
        EXPECT_EQ(Bytes(packed, packed + 4), Timecode2(j));
        CUsersBit bits;
        ASSERT_EQ(reader_.GetUsersBit(j, bits, SEI_DATA_SUBCODE), 0);
        bits.GetData(packed);
        EXPECT_EQ(Bytes(packed, packed + 4), UserBits1(j));
        // The VAUX-style user bits are empty: nothing there, the value stays.
        EXPECT_EQ(reader_.GetUsersBit(j, bits, SEI_DATA_VAUX), 0xFFF8FFF9);
        bits.GetData(packed);
        EXPECT_EQ(Bytes(packed, packed + 4), UserBits1(j));
    }
    VIDEOFRAMEINFOTag info{};
    // The index kFrames is one past the last frame. The coding position answers with -1 there
    // because 0 is a valid position.
    EXPECT_EQ(reader_.GetVideoInfo(kFrames, info), 0xFFF8FFF9);
    EXPECT_EQ(reader_.GetCodingPosition(kFrames), -1);
    MXFINDEXENTRYTag entry{};
    ASSERT_EQ(reader_.GetVideoIndexEntry(9, entry), 0);
    EXPECT_EQ(entry.flags, source_->frames[9].flags);
    CTimecode timecode;
    EXPECT_EQ(reader_.GetTimecode(kFrames, timecode, SEI_DATA_SUBCODE), 0xFFF8FFF9);
    EXPECT_EQ(reader_.GetSEIType1(0, nullptr), 0xFFF8FFFE);
}

TEST_F(Op1bReader, SoundANCAndHeaderValues) {
    ASSERT_EQ(reader_.GetAudioCh(), 2);
    EXPECT_EQ(reader_.GetSamplingRate(), 48000u);
    EXPECT_EQ(reader_.GetBytesPerSample(), 3);
    // Three bytes for each sample, with no factor for the two channels.
    EXPECT_EQ(reader_.GetAudioDataSize(), kSamples * 3ull);
    for (unsigned int frame = 0; frame < kFrames; ++frame) {
        const unsigned int block = frame / kFramesPerBlock;
        // The last block may be short. With ten frames and four to a block, frame 9 is in block 2,
        // which holds min(4, 10 - 8) = 2 frames.
        const unsigned int blockFrames = std::min(kFramesPerBlock, kFrames - block * kFramesPerBlock);
        for (unsigned char c = 0; c < 2; ++c) {
            AUDIODATAINFOTag audio{};
            ASSERT_EQ(reader_.GetAudioInfo(frame, c, audio), 0) << frame;
            // A sound element covers a whole block, so all frames of the block share this offset,
            // and its key and length take 16 + 8 bytes. Only frameOffset tells the frames apart:
            // frame 9 is the second of its block and starts 1920 * 3 = 5760 bytes in.
            EXPECT_EQ(audio.offset, static_cast<uint64_t>(file_.audioElements[block][c]) + 24);
            EXPECT_EQ(audio.size, 1920ull * 3 * blockFrames);
            EXPECT_EQ(audio.frameOffset, 1920ull * 3 * (frame % kFramesPerBlock));
            // The frame's first sample in the file is the source's.
            const uint64_t sample = (1920ull * frame) * 3;
            EXPECT_EQ(Slice(file_.bytes, audio.offset + audio.frameOffset, 1920 * 3),
                      Slice(source_->channels[c], sample, 1920 * 3));
        }
        ANCDATAINFOTag anc{};
        ASSERT_EQ(reader_.GetANCInfo(frame, anc), 0);
        EXPECT_EQ(anc.offset, static_cast<uint64_t>(file_.ancElements[frame]) + 20);
        // Two bytes precede the ANC data and are counted in the size. A frame without ANC data
        // therefore has size 2, with hasData 0.
        EXPECT_EQ(anc.size, clip_.anc[frame].size() + 2);
        EXPECT_EQ(anc.hasData, clip_.anc[frame].empty() ? 0 : 1);
        if (!clip_.anc[frame].empty()) {
            EXPECT_EQ(Slice(file_.bytes, anc.offset + 2, clip_.anc[frame].size()), clip_.anc[frame]);
        }
    }
    AUDIODATAINFOTag audio{};
    // Past the last frame the sound query reports a bad argument, as it does for a channel that
    // does not exist, while the ANC query below gives the general error.
    EXPECT_EQ(reader_.GetAudioInfo(kFrames, 0, audio), 0xFFF8FFFE);
    EXPECT_EQ(reader_.GetAudioInfo(0, 2, audio), 0xFFF8FFFE);
    ANCDATAINFOTag anc{};
    EXPECT_EQ(reader_.GetANCInfo(kFrames, anc), 0xFFF8FFFF);
    EXPECT_EQ(reader_.GetBERLength(0), 4u);
    EXPECT_EQ(reader_.GetBERLength(1), 4u);
    // The sound elements use an 8-byte length where the others use 4, which is why sound starts 24
    // bytes into its element and ANC and video 20. An index with no element kind gives 0.
    EXPECT_EQ(reader_.GetBERLength(2), 8u);
    EXPECT_EQ(reader_.GetBERLength(3), 0u);

    // Header values, the clip XML and the thumbnail.
    EXPECT_EQ(reader_.GetDuration(), kFrames);
    EXPECT_EQ(reader_.GetContainerDuration(), kFrames);
    EXPECT_EQ(reader_.GetPartitionFrame(), kFramesPerBlock);
    EXPECT_EQ(reader_.GetVideoStandard(), 0x02000099u);
    EXPECT_EQ(reader_.GetCompressionType(), 0x1000C100u);
    EXPECT_EQ(reader_.GetOrigin(), 0u);
    EXPECT_EQ(reader_.GetXMLOffset(), 33061u);
    EXPECT_EQ(reader_.GetHeaderSize(), kHeaderRegion);
    EXPECT_FALSE(reader_.IsValidDMS());

    std::string start;
    const CTimecode timecode = reader_.GetStartTimecode();
    timecode.GetString(start, false);
    EXPECT_EQ(start, "01:00:00:00");

    MXFUMIDTag umid{};
    // Success is 1 here and in GetHeaderData, unlike the other calls, where it is 0.
    ASSERT_EQ(reader_.GetMaterialUID(umid), 1);
    EXPECT_EQ(umid, clip_.umid);

    ASSERT_EQ(reader_.GetXMLDataSize(), clip_.xml.size());
    // GetXMLData takes no buffer length, so the caller has to allocate what GetXMLDataSize
    // reports. The thumbnail below follows the same order.
    Bytes xml(clip_.xml.size());
    ASSERT_EQ(reader_.GetXMLData(xml.data()), 0);
    EXPECT_EQ(xml, clip_.xml);
    EXPECT_EQ(Slice(file_.bytes, 33061, clip_.xml.size()), clip_.xml);
    // Ties the XML to its set: the framework's key starts 33061 - 33012 = 49 bytes before the
    // text.
    EXPECT_EQ(ToHex(file_.bytes.data() + 33012, 16), ToHex(KEY_VARNEL_STATIC_FRAMEWORK));

    ASSERT_EQ(reader_.GetThumbnailDataSize(), clip_.thumbnail.size());
    EXPECT_EQ(reader_.GetThumbnailWidth(), 80);
    EXPECT_EQ(reader_.GetThumbnailHeight(), 45);
    EXPECT_EQ(reader_.GetThumbnailType(), 0);
    Bytes thumbnail(clip_.thumbnail.size());
    ASSERT_EQ(reader_.GetThumbnailData(thumbnail.data()), 0);
    EXPECT_EQ(thumbnail, clip_.thumbnail);
    EXPECT_EQ(reader_.GetXMLData(nullptr), 0xFFF8FFFE);
    EXPECT_EQ(reader_.GetThumbnailData(nullptr), 0xFFF8FFFE);

    // The copy is sized by the held header, not by GetHeaderSize, which falls to 0 once the file
    // is closed.
    Bytes header(reader_.GetHeldHeaderSize());
    ASSERT_EQ(reader_.GetHeaderData(header.data()), 1);
    EXPECT_EQ(header, Slice(file_.bytes, 0, kHeaderRegion));

    // The held values stay after closing; no file, no header size.
    EXPECT_EQ(reader_.Close(), 0);
    EXPECT_EQ(reader_.GetHeaderSize(), 0u);
    EXPECT_EQ(reader_.GetXMLDataSize(), clip_.xml.size());
    CTimecode timecodeAfter;
    // Unlike the held values, a timecode has to be read from the frame, so the query is refused
    // after closing.
    EXPECT_EQ(reader_.GetTimecode(0, timecodeAfter, SEI_DATA_SUBCODE), 0xFFF8FFFE);
}

}  // namespace
