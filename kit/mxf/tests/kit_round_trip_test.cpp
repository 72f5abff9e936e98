// Files of the kit's writers read back: the compression type of every standard and long-GOP class
// as written, and the package UIDs mediainfo reads equal to the UMIDs the writers were given.
#include <gtest/gtest.h>

#include "op1b_recorder.h"
#include "op1b_source.h"
#include "vardo/create_mxf.h"
#include "vardo/mxf_labels.h"
#include "vardo/read_mxf_op1b.h"
#include "vardo/read_mxf_video.h"
#include "writer_sources.h"

using namespace mxf_test;
using vesk_test::ShellQuote;

namespace {

// Clips and single-essence picture files are written with the kit's writers, opened again with its
// readers, and checked for the standard, compression type, frame size and duration that went in. A
// second group hands the written files to mediainfo and matches the package UIDs it prints against
// UMIDs taken from the readers or from the file's bytes. The files go under paths from the scratch
// fixture, and the loops reuse one name, so each turn replaces the file before it.
constexpr unsigned int kStandards[] = {0x0100007C, 0x010000B2, 0x02000058, 0x02000099,
                                       0x0200005E, 0x0200007C, 0x020000B2};

// The top byte of the code tells the scan: 0x010000B2 gives 1 and counts as interlaced, 0x02000058
// gives 2 and does not.
bool Interlaced(unsigned int standard) { return (standard >> 24) == 0x01; }

class KitRoundTrip : public ScratchTest {};

TEST_F(KitRoundTrip, LongGOPCompressionTypesReadBackAsWritten) {
    for (unsigned int standard : kStandards) {
        // Four rate classes with two line classes make eight clips for a progressive standard, and
        // four for an interlaced one because of the skip below.
        for (unsigned int rateClass : {0x0400u, 0x0C00u, 0x1000u, 0x2000u}) {
            for (unsigned int lines : {0xC100u, 0xC200u}) {
                if (lines == 0xC200 && Interlaced(standard)) continue;  // no 720-line interlaced clip
                // The shift binds tighter than the OR: 0x0400 and 0xC100 join into 0x0400C100,
                // with the rate class in the high half and the line class in the low half.
                const unsigned int compType = rateClass << 16 | lines;
                SCOPED_TRACE(::testing::Message() << std::hex << standard << " " << compType);
                op1b_test::Recording rec;
                rec.standard = standard;
                rec.compType = compType;
                rec.frames = op1b_test::PlainFrames(5);
                rec.channels = op1b_test::PlainChannels(5);
                const std::string path = Path("clip.mxf");
                ASSERT_EQ(op1b_test::Record(path, rec, true), 0);
                // Declared ahead of the reader so that it is destroyed after it, since the reader
                // is opened on its io.
                Stream stream;
                CReadMXFOp1b reader;
                ASSERT_EQ(reader.Open(path.c_str(), stream.io), 0);
                EXPECT_EQ(reader.GetVideoStandard(), standard);
                EXPECT_EQ(reader.GetCompressionType(), compType);
            }
        }
    }
}

TEST_F(KitRoundTrip, OpAtomCompressionTypesReadBackAsWritten) {
    // The frame size is part of the case because it both cuts the essence into frames for the
    // writer and is expected back from the reader.
    struct Case {
        unsigned int standard, compType, frameSize;
    } cases[] = {
        {0x0100007C, 0x400, 120000},    {0x010000B2, 0x400, 144000},    {0x0100007C, 0x4800, 240000},
        {0x010000B2, 0x4800, 288000},   {0x0100007C, 0x4D00, 480000},   {0x010000B2, 0x4D00, 576000},
        {0x0200007C, 0x4E00, 240000},   {0x020000B2, 0x4E00, 288000},   {0x0100007C, 0xC900, 232448},
        {0x010000B2, 0xCD00, 568320},   {0x0200005E, 0xCD00, 472064},   {0x02000099, 0xC900, 280576},
        {0x0200007C, 0xCA00, 116224},   {0x020000B2, 0xCE00, 284160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.standard << " " << c.compType);
        Stream stream;
        CCreateMXFVideo writer;
        ApplyPictureSettings(writer, c.standard, c.compType, TestUMID(9));
        const bool avci = c.compType >= 0xC900;
        // The header size is added once for the whole essence, not per frame, and only for codes
        // from 0xC900 up. The filler is the same 0x5A in all cases, so the differing types and
        // standards cannot be told from the picture bytes.
        const Bytes essence((avci ? CReadMXFVideo::kAVCIHeaderSize : 0) + 2 * c.frameSize, 0x5A);
        const std::string path = Path("picture.mxf");
        ASSERT_TRUE(WriteEssence(writer, stream.io, path, essence, c.frameSize));
        Stream readStream;
        CReadMXFVideo reader;
        // Open takes no path here, so the name has to be set first.
        ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
        ASSERT_EQ(reader.Open(readStream.io, true), 0);
        EXPECT_EQ(reader.GetCompType(), c.compType);
        EXPECT_EQ(reader.GetVideoStandard(), c.standard);
        EXPECT_EQ(reader.GetFrameDataSize(), c.frameSize);
        // Two frames were written. A header counted as picture data would show up as a different
        // duration.
        EXPECT_EQ(reader.GetDuration(), 2u);
    }
}

// mediainfo's PackageUID of every package: its UUID is the UMID's material number (bytes 16-31)
// and its fixed part the UMID's first 16 bytes.
void ExpectPackageUIDs(const std::string& path, const std::vector<Bytes>& umids) {
    const auto info = vesk_test::Run("mediainfo --Details=1 " + ShellQuote(path));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    const std::vector<DetailSet> sets = DetailSets(info.output);
    // Counts the packages really compared, so that a listing without any cannot pass.
    size_t seen = 0;
    for (const char* name : {"Material Package", "Source Package"}) {
        for (const DetailSet* set : SetsNamed(sets, name)) {
            const DetailItem* uid = set->Find("PackageUID");
            ASSERT_NE(uid, nullptr) << name;
            const Bytes material = DashedHex(uid->value);
            ASSERT_EQ(material.size(), 16u) << uid->value;
            const Bytes fixed = DashedHex(uid->fields.at("Fixed"));
            bool matched = false;
            for (const Bytes& umid : umids) {
                // Both halves must come from the same UMID. A material number from one and a fixed
                // part from another is no match.
                matched |= Bytes(umid.begin() + 16, umid.end()) == material &&
                           Bytes(umid.begin(), umid.begin() + 16) == fixed;
            }
            EXPECT_TRUE(matched) << name << " " << uid->value;
            ++seen;
        }
    }
    // At least one material and one source package are expected, in a clip and in a picture file
    // alike.
    EXPECT_GE(seen, 2u);
}

// Reads item 4401, the 32-byte package UID, from the set with the given key. It checks with EXPECT
// since the fatal assertions of googletest need a function that returns void.
template <class Reader>
Bytes PackageUmid(Reader& reader, const MXFKEYTag& key) {
    Bytes umid(32);
    unsigned long length = 32;
    EXPECT_EQ(reader.ReadMetadata(key, 0x4401, umid.data(), &length, nullptr), 0);
    return umid;
}

TEST_F(KitRoundTrip, MediainfoPackageUIDIsTheUMIDMaterialNumber) {
    VESK_REQUIRE_TOOL("mediainfo");
    VESK_REQUIRE_TOOL("ffmpeg");
    // An OP-Atom picture file: material and file package.
    {
        Stream stream;
        CCreateMXFVideo writer;
        ApplyPictureSettings(writer, k525i, 0x400, TestUMID(7));
        const std::string path = Path("dv.mxf");
        ASSERT_TRUE(WriteEssence(writer, stream.io, path, SourceDV(), kDV25Frame));
        Stream readStream;
        CReadMXFVideo reader;
        ASSERT_EQ(reader.SetFilename(path.c_str()), 0);
        ASSERT_EQ(reader.Open(readStream.io, true), 0);
        const Bytes material = PackageUmid(reader, KEY_MATERIAL_PACKAGE);
        const Bytes file = PackageUmid(reader, KEY_FILE_PACKAGE);
        const MXFUMIDTag given = TestUMID(7);
        // Only the second half, bytes 16 to 31, is held against the UMID given to the writer. Both
        // packages are then matched in full against mediainfo, using the values the reader
        // returned.
        EXPECT_EQ(Bytes(material.begin() + 16, material.end()), Bytes(given.data + 16, given.data + 32));
        ExpectPackageUIDs(path, {material, file});
    }
    // A one-file clip: its material package and the source packages of its tracks.
    {
        op1b_test::Recording rec;
        rec.frames = op1b_test::PlainFrames(5);
        rec.channels = op1b_test::PlainChannels(5);
        // The bytes run from 0x30 to 0x4F without a repeat, so swapped halves or a shifted copy
        // would not compare equal.
        for (int i = 0; i < 32; ++i) rec.umid.data[i] = static_cast<uint8_t>(0x30 + i);
        const std::string path = Path("clip.mxf");
        ASSERT_EQ(op1b_test::Record(path, rec, true), 0);
        const Bytes bytes = vesk_test::ReadFileBytes(path);
        std::vector<Bytes> umids;
        // The search is limited to the first 0x20000 bytes. The loop bound covers the four bytes
        // tested, and the separate check of at + 36 covers the value that is copied.
        for (size_t at = 0; at + 16 < bytes.size() && at < 0x20000; ++at) {
            // Every UMID item of a package set (tag 4401, length 32) in the header region.
            if (bytes[at] == 0x44 && bytes[at + 1] == 0x01 && bytes[at + 2] == 0x00 && bytes[at + 3] == 0x20 &&
                at + 36 <= bytes.size()) {
                // The value follows two tag bytes and two length bytes, hence 4 to 36.
                umids.emplace_back(bytes.begin() + static_cast<long>(at) + 4, bytes.begin() + static_cast<long>(at) + 36);
            }
        }
        ASSERT_FALSE(umids.empty());
        // The first UMID found must be the one given to the writer, all 32 bytes of it. The later
        // ones only serve as candidates for the mediainfo comparison.
        EXPECT_EQ(umids.front(), Bytes(rec.umid.data, rec.umid.data + 32));
        ExpectPackageUIDs(path, umids);
    }
}

}  // namespace
