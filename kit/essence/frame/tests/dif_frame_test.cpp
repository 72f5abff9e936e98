// DV DIF frames: synthetic frames for the pack rules, and frames that ffmpeg encodes checked
// against what ffprobe and mediainfo report.
#include "pirrow/dif_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame_test_util.h"
#include "mostel/log.h"
#include "vesk_test/support.h"
#include "yorrin/timecode.h"

namespace {

using kivo_middle_common::LogCapture;
using frame_test::Bytes;
using frame_test::Hex;

// Builds DV frames byte by byte, or has ffmpeg encode them, and checks what CDIFFrame reads from
// them or writes into them. MakeFrame lays down a minimal frame, PutPack and PutUmidRuns add the
// bytes a test needs, and SizeOf supplies the expected length for a compression type and rate
// family. CDIFFrame works on the buffer handed to SetDIFData, so that buffer has to stay alive
// while the object is used. LogCapture shows which refusals are logged and which are silent. The
// encoded test compares the same readers with independent tools.
unsigned long SizeOf(unsigned long comp, bool fifty) {
    if (comp == 0x0400) return fifty ? 144000 : 120000;
    if (comp == 0x4800) return fifty ? 288000 : 240000;
    return fifty ? 576000 : 480000;
}

// A frame of the right size for the STYPE, with a source pack in every picture and the
// professional bit set.
Bytes MakeFrame(unsigned stype, bool fifty, unsigned long size) {
    // The rest stays zero, so a pack nobody has filled in has id 0x00, which readers treat as
    // invalid and not as empty.
    Bytes frame(size, 0x00);
    frame[4] = 0x01;
    // The second pack goes to the middle of the given size. That is the start of a second picture
    // only if the size is the format's own, such as 576000 for a 50 Hz frame with STYPE 24.
    for (unsigned long base : {0ul, size / 2}) {
        // The fourth byte holds the rate bit 0x20 and the STYPE in the five bits below it: STYPE
        // 21 at 50 Hz gives 0xC0 + 0x20 + 0x15 = 0xF5.
        const unsigned char source[5] = {0x60, 0xFF, 0xFF, static_cast<unsigned char>(0xC0 | (fifty ? 0x20 : 0) | stype), 0xFF};
        std::memcpy(frame.data() + base + 448, source, 5);
    }
    return frame;
}

// Copies the id and data bytes as given. There is no bounds check, so offset plus pack length has
// to fit in the frame.
void PutPack(Bytes& frame, unsigned long offset, std::initializer_list<unsigned char> pack) {
    std::copy(pack.begin(), pack.end(), frame.begin() + static_cast<long>(offset));
}

TEST(DIFFrame, FormatFromTheSourcePack) {
    struct Case {
        unsigned stype;
        bool fifty;
        unsigned long comp;  // 0 when the STYPE is not listed
    } cases[] = {
        {0, false, 0x0400}, {1, true, 0x0400},   {3, false, 0x0400}, {2, true, 0x4800},  {4, false, 0x4800},
        {5, true, 0x4800},  {8, false, 0x4800},  {9, true, 0x4800},  {20, false, 0x4D00}, {21, true, 0x4D00},
        {24, false, 0x4E00}, {24, true, 0x4E00}, {6, false, 0},      {22, true, 0},       {31, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("STYPE " + std::to_string(c.stype) + (c.fifty ? " 50 Hz" : " 60 Hz"));
        // Every case gets the largest size, so a GetDIFDataSize that merely returned the buffer
        // length would fail for the smaller formats.
        Bytes frame = MakeFrame(c.stype, c.fifty, 576000);
        CDIFFrame dif;
        ASSERT_EQ(dif.SetDIFData(frame.data(), frame.size()), 0);
        // Starting from 1 exposes a reader that leaves its output alone; for an unlisted STYPE the
        // type has to be set to 0.
        unsigned long system = 1, comp = 1;
        EXPECT_EQ(dif.GetVideoSystem(&system), 0);
        EXPECT_EQ(system, c.fifty ? 128u : 64u);
        LogCapture log;
        // An unlisted STYPE spoils only the compression type. The rate family was still read
        // correctly above, and the frame size falls back to 0.
        if (c.comp == 0) {
            EXPECT_EQ(dif.GetCompType(&comp), FRAME_ERR_INVALID_ARGUMENT);
            EXPECT_EQ(comp, 0u);
            EXPECT_TRUE(log.HasMessage("Invalid CompressionType."));
            EXPECT_EQ(dif.GetDIFDataSize(), 0u);
            continue;
        }
        EXPECT_EQ(dif.GetCompType(&comp), 0);
        EXPECT_EQ(comp, c.comp);
        EXPECT_EQ(dif.GetDIFDataSize(), SizeOf(c.comp, c.fifty));
        // Only type 0x4E00 has a second picture, and it starts halfway: 240000 at 60 Hz and 288000
        // at 50 Hz.
        EXPECT_EQ(dif.GetSecondFrameOffset(), c.comp == 0x4E00 ? SizeOf(c.comp, c.fifty) / 2 : 0u);
        bool consumer = true;
        EXPECT_EQ(dif.GetVideoFormat(&system, &comp, &consumer), 0);
        EXPECT_FALSE(consumer);
        EXPECT_EQ(log.Count(), 0u);
    }
}

TEST(DIFFrame, PackReadersCheckIdsAndEmptyPacks) {
    Bytes frame = MakeFrame(0, false, 120000);
    // Each pack is an id byte followed by four data bytes. The readers return the data in stored
    // order without the id, so this one comes out as 04030201.
    PutPack(frame, 110, {0x13, 0x04, 0x03, 0x02, 0x01});
    PutPack(frame, 118, {0x14, 0x11, 0x22, 0x33, 0x44});
    PutPack(frame, 458, {0x62, 0xFF, 0xC4, 0x03, 0x21});
    PutPack(frame, 463, {0x63, 0xFF, 0x87, 0x86, 0xC5});
    PutPack(frame, 468, {0x64, 0x4A, 0x24, 0x00, 0x00});
    // Byte 450 is the third byte of the source pack at 448. Its top two bits are now clear and
    // GetCLF still has to return 3, so those bits are not part of the value.
    frame[450] = 0x3F;  // colour-frame value 3
    CDIFFrame dif;
    ASSERT_EQ(dif.SetDIFData(frame.data()), 0);

    unsigned char out[4];
    EXPECT_EQ(dif.GetTimecode(out, 1), 0);
    EXPECT_EQ(Hex(out, 4), "04030201");
    EXPECT_EQ(dif.GetUsersBit(out, SEI_DATA_SUBCODE, 1), 0);
    EXPECT_EQ(Hex(out, 4), "11223344");
    // The previous call left the same bytes in out. Clearing them proves that FindUsersBit writes
    // its own result.
    std::fill(out, out + 4, 0);
    EXPECT_EQ(dif.FindUsersBit(out, 1), 0);
    EXPECT_EQ(Hex(out, 4), "11223344");
    EXPECT_EQ(dif.GetUsersBit(out, SEI_DATA_VAUX, 1), 0);
    EXPECT_EQ(Hex(out, 4), "4A240000");
    EXPECT_EQ(dif.GetRecDate(out, 1), 0);
    EXPECT_EQ(Hex(out, 4), "FFC40321");
    EXPECT_EQ(dif.GetRecTime(out, 2), 0) << "picture 2 of a single-picture frame is the first";
    EXPECT_EQ(Hex(out, 4), "FF8786C5");
    unsigned char clf = 0;
    EXPECT_EQ(dif.GetCLF(&clf, 1), 0);
    EXPECT_EQ(clf, 3);
    bool pulldown = false;
    EXPECT_EQ(dif.Get2332PulldownFlag(&pulldown), 0);
    EXPECT_TRUE(pulldown);
    unsigned char rate = 0;
    EXPECT_EQ(dif.GetPulldownFrameRate(&rate), 0);
    EXPECT_EQ(rate, 24);

    // Each row spoils one id byte of the good frame. An id of 0xFF means an empty pack, which has
    // its own error and no log message; a wrong id is an invalid pack and is logged.
    struct Bad {
        const char* what;
        unsigned long offset;
        unsigned char id;
        long expected;
        // Null means that nothing may be logged at all.
        const char* message;
    } cases[] = {
        {"empty timecode", 110, 0xFF, FRAME_ERR_EMPTY_PACK, nullptr},
        {"timecode with id 0x14", 110, 0x14, FRAME_ERR_INVALID_PACK, "Invalid TimecodePack."},
        {"user bits with id 0x13", 118, 0x13, FRAME_ERR_INVALID_PACK, "Invalid UsersbitPack."},
        {"recording date id", 458, 0x63, FRAME_ERR_INVALID_PACK, "Invalid RecDatePack."},
        {"recording time id", 463, 0x62, FRAME_ERR_INVALID_PACK, "Invalid RecTimePack."},
        {"source pack id", 448, 0x61, FRAME_ERR_INVALID_PACK, "Invalid SourcePack."},
        {"binary group id", 468, 0x65, FRAME_ERR_INVALID_PACK, "Invalid BinaryGroupPack."},
    };
    for (const Bad& c : cases) {
        Bytes copy = frame;
        // The change is made to a fresh copy, so one row's damage does not reach the next.
        copy[c.offset] = c.id;
        ASSERT_EQ(dif.SetDIFData(copy.data(), copy.size()), 0);
        // A known filling shows that a refused read leaves the caller's buffer as it was.
        unsigned char untouched[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        LogCapture log;
        long result = 0;
        // The spoiled offset selects the reader that depends on that pack. Both timecode rows
        // share offset 110.
        switch (c.offset) {
        case 110: result = dif.GetTimecode(untouched, 1); break;
        case 118: result = dif.GetUsersBit(untouched, SEI_DATA_SUBCODE, 1); break;
        case 458: result = dif.GetRecDate(untouched, 1); break;
        case 463: result = dif.GetRecTime(untouched, 1); break;
        case 448: result = dif.GetCLF(untouched, 1); break;
        case 468: result = dif.Get2332PulldownFlag(&pulldown); break;
        }
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(Hex(untouched, 4), "AAAAAAAA") << c.what;
        if (c.message) {
            EXPECT_TRUE(log.HasMessage(c.message)) << c.what;
        } else {
            EXPECT_EQ(log.Count(), 0u) << c.what;
        }
        if (c.offset == 118) {
            // The quiet reader answers alike, and says nothing.
            LogCapture quiet;
            EXPECT_EQ(dif.FindUsersBit(untouched, 1), c.expected) << c.what;
            EXPECT_EQ(Hex(untouched, 4), "AAAAAAAA") << c.what;
            EXPECT_EQ(quiet.Count(), 0u) << c.what;
        }
    }

    LogCapture log;
    // The last buffer set in the loop has gone out of scope, so the object needs a live one before
    // it is read again.
    ASSERT_EQ(dif.SetDIFData(frame.data()), 0);
    EXPECT_EQ(dif.GetUsersBit(out, static_cast<eSEIDataType>(3), 1), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.HasMessage("Invalid DataType."));
    EXPECT_EQ(dif.GetTimecode(nullptr, 1), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(dif.SetDIFData(nullptr), FRAME_ERR_INVALID_ARGUMENT);
    // The two come from the null output and the null frame; the bad data type has its own message.
    // The count is taken before the reset, so later refusals cannot add to it.
    EXPECT_EQ(log.CountMessage("Invalid argument."), 2u);
    // After a reset the readers refuse, and the methods that return a plain number or bool answer
    // 0 or false.
    dif.ResetDIFData();
    unsigned long system = 7;
    EXPECT_EQ(dif.GetVideoSystem(&system), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(dif.GetDIFDataSize(), 0u);
    EXPECT_EQ(dif.GetSecondFrameOffset(), 0u);
    EXPECT_FALSE(dif.IsValidUMID());
}

TEST(DIFFrame, SecondPictureOf720LineFrames) {
    Bytes frame = MakeFrame(24, true, 576000);
    // The pictures differ in the first timecode byte, 0x01 against 0x02, which tells which one was
    // read.
    PutPack(frame, 110, {0x13, 0x01, 0x00, 0x00, 0x00});
    PutPack(frame, 288000 + 110, {0x13, 0x02, 0x00, 0x00, 0x00});
    CDIFFrame dif;
    ASSERT_EQ(dif.SetDIFData(frame.data(), frame.size()), 0);
    unsigned char out[4];
    ASSERT_EQ(dif.GetTimecode(out, 2), 0);
    EXPECT_EQ(out[0], 0x02);
    ASSERT_EQ(dif.GetTimecode(out, 1), 0);
    EXPECT_EQ(out[0], 0x01);
    // For reading, a selector other than 2 falls back to the first picture. SetTimecode is
    // stricter and refuses selector 3.
    ASSERT_EQ(dif.GetTimecode(out, 7), 0);
    EXPECT_EQ(out[0], 0x01);

    // A 1080-line frame has no second picture: selector 2 reads the first one.
    Bytes hd = MakeFrame(20, true, 576000);
    PutPack(hd, 110, {0x13, 0x01, 0x00, 0x00, 0x00});
    ASSERT_EQ(dif.SetDIFData(hd.data(), hd.size()), 0);
    EXPECT_EQ(dif.GetSecondFrameOffset(), 0u);
    // Offset 288000 + 110 holds zeros in this frame, so a reader that went there would report an
    // invalid pack.
    ASSERT_EQ(dif.GetTimecode(out, 2), 0);
    EXPECT_EQ(out[0], 0x01);
}

// Writes a UMID into the two VAUX runs of a frame, the way the kit's cameras spread it.
void PutUmidRuns(Bytes& frame, unsigned long first, unsigned long second, unsigned char marker, const Bytes& umid) {
    // The marker and the UMID form one 90-byte sequence, and each run takes half. Both runs are
    // therefore needed to rebuild the UMID.
    const auto sequence = frame_test::UmidSequence(marker, umid, 0x00);
    std::memcpy(frame.data() + first, sequence.data(), 45);
    std::memcpy(frame.data() + second, sequence.data() + 45, 45);
}

TEST(DIFFrame, UmidRuns) {
    struct Case {
        unsigned stype;
        bool fifty;
        // Byte offsets of the two runs. In each row the second lies 273 bytes into the frame's
        // last 12000-byte sequence: for 120000 bytes that is 9 * 12000 + 273 = 108273, and for
        // 576000 bytes 47 * 12000 + 273 = 564273.
        unsigned long first, second;
    } cases[] = {
        {0, false, 96403, 108273},  {0, true, 120403, 132273},  {4, false, 108273, 228273},
        {4, true, 132273, 276273},  {20, false, 348273, 468273}, {21, true, 420273, 564273},
        {24, false, 348273, 468273}, {24, true, 420273, 564273},
    };
    Bytes umid(64);
    // The values 0x80 to 0xBF are all different, so a swapped or shifted byte shows in the
    // comparison.
    for (size_t i = 0; i < umid.size(); ++i) umid[i] = static_cast<unsigned char>(0x80 + i);
    for (const Case& c : cases) {
        SCOPED_TRACE("STYPE " + std::to_string(c.stype) + (c.fifty ? " 50 Hz" : " 60 Hz"));
        unsigned long comp = c.stype == 0 ? 0x0400 : c.stype == 4 ? 0x4800 : c.stype == 24 ? 0x4E00 : 0x4D00;
        const unsigned long size = SizeOf(comp, c.fifty);
        // One marker byte with the outcome expected of it: 0x40 announces 64 bytes and 0x20
        // announces 32. 0x41 is refused, so the marker has to match exactly.
        struct Marker {
            unsigned char value;
            long result;
            size_t bytes;
        } markers[] = {{0x40, 0, 64}, {0x20, 0, 32}, {0x41, FRAME_ERR_INVALID_ARGUMENT, 0}};
        for (const Marker& m : markers) {
            Bytes frame = MakeFrame(c.stype, c.fifty, size);
            PutUmidRuns(frame, c.first, c.second, m.value, umid);
            CDIFFrame dif;
            ASSERT_EQ(dif.SetDIFData(frame.data(), frame.size()), 0);
            unsigned char out[64];
            // The filling lets the check on out[32] catch a write beyond the 32 bytes of the short
            // form.
            std::memset(out, 0xEE, sizeof out);
            EXPECT_EQ(dif.GetUMID(out), m.result);
            EXPECT_EQ(dif.IsValidUMID(), m.result == 0);
            if (m.bytes) {
                EXPECT_EQ(Hex(out, m.bytes), Hex(umid.data(), m.bytes));
                if (m.bytes == 32) {
                    EXPECT_EQ(out[32], 0xEE) << "a basic UMID writes 32 bytes";
                }
            }
        }
        // Consumer DV carries no UMID, whatever its runs hold.
        Bytes consumer = MakeFrame(c.stype, c.fifty, size);
        PutUmidRuns(consumer, c.first, c.second, 0x40, umid);
        // Clears the professional bit that MakeFrame set. The runs still hold a complete UMID, so
        // this byte alone causes the refusal.
        consumer[4] = 0x00;
        CDIFFrame dif;
        dif.SetDIFData(consumer.data(), consumer.size());
        unsigned char out[64];
        EXPECT_EQ(dif.GetUMID(out), FRAME_ERR_INVALID_ARGUMENT);
        EXPECT_FALSE(dif.IsValidUMID());
        // A buffer that ends before the second run is refused, not read past.
        dif.SetDIFData(consumer.data(), c.second + 44);
        // With the professional bit back, only the length can cause the refusal. The buffer given
        // above holds 44 of the second run's 45 bytes, one short of enough.
        consumer[4] = 0x01;
        EXPECT_EQ(dif.GetUMID(out), FRAME_ERR_INVALID_ARGUMENT);
        EXPECT_FALSE(dif.IsValidUMID());
    }
}

TEST(DIFFrame, TimecodePositions) {
    CDIFFrame dif;
    std::vector<unsigned long> positions;
    // Positions follow from the system and compression type alone, so no frame has been set.
    ASSERT_EQ(dif.GetTimecodeOffset(64, 0x0400, positions), 0);
    ASSERT_EQ(positions.size(), 30u);
    std::vector<unsigned long> expected;
    for (unsigned long s = 0; s < 10; ++s) {
        expected.push_back(12000 * s + 110);
        // The first five sequences hold four timecode packs each and the last five hold two, which
        // makes 5 * 4 + 5 * 2 = 30. The expected list is in rising order, and the comparison
        // checks that order too.
        if (s < 5) {
            expected.push_back(12000 * s + 126);
            expected.push_back(12000 * s + 190);
            expected.push_back(12000 * s + 206);
        } else {
            expected.push_back(12000 * s + 190);
        }
    }
    EXPECT_EQ(positions, expected);

    // The counts follow the same rule: two packs in every sequence and two more in half of them.
    // Type 0x4E00 at 50 Hz counts 24 sequences, which is one picture and not the whole 48-sequence
    // frame.
    struct Case {
        unsigned long system, comp;
        size_t count;
    } cases[] = {
        {128, 0x0400, 12 * 2 + 6 * 2}, {64, 0x4800, 20 * 2 + 10 * 2}, {128, 0x4E00, 24 * 2 + 12 * 2},
        {64, 0x4D00, 40 * 2 + 20 * 2}, {128, 0x4D00, 48 * 2 + 24 * 2},
    };
    for (const Case& c : cases) {
        // The vector still holds the previous call's positions, so the count is right only if a
        // successful call replaces them.
        ASSERT_EQ(dif.GetTimecodeOffset(c.system, c.comp, positions), 0);
        EXPECT_EQ(positions.size(), c.count) << c.system << " " << c.comp;
    }
    LogCapture log;
    positions.assign(3, 1);
    EXPECT_EQ(dif.GetTimecodeOffset(65, 0x0400, positions), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(dif.GetTimecodeOffset(64, 0x4700, positions), FRAME_ERR_INVALID_ARGUMENT);
    // One message for the unknown system 65 and one for the unknown type 0x4700.
    EXPECT_EQ(log.CountMessage("Invalid argument."), 2u);
}

TEST(DIFFrame, StampsTimecodesInto720LinePicturesOnly) {
    const unsigned char tc[4] = {0x12, 0x34, 0x56, 0x07};
    for (unsigned stype : {0u, 4u, 20u}) {
        Bytes frame = MakeFrame(stype, false, 480000);
        // Kept so that a refused call can be shown to have changed no byte of the frame.
        const Bytes before = frame;
        CDIFFrame dif;
        dif.SetDIFData(frame.data(), frame.size());
        EXPECT_EQ(dif.SetTimecode(tc, 1), FRAME_ERR_INVALID_PACK) << stype;
        EXPECT_TRUE(frame == before) << stype;
    }

    Bytes frame = MakeFrame(24, false, 480000);
    const Bytes before = frame;
    CDIFFrame dif;
    dif.SetDIFData(frame.data(), frame.size());
    // Refused here, although GetTimecode accepts such a selector. The comparison further down
    // would also show anything this call had written.
    EXPECT_EQ(dif.SetTimecode(tc, 3), FRAME_ERR_INVALID_PACK);
    ASSERT_EQ(dif.SetTimecode(tc, 2), 0);
    // Exactly the listed positions of sequences 0-19 of the second picture changed.
    std::vector<unsigned long> positions;
    dif.GetTimecodeOffset(64, 0x4E00, positions);
    // Twenty sequences with three packs each on average, enough for one picture.
    ASSERT_EQ(positions.size(), 60u);
    Bytes expected = before;
    for (unsigned long p : positions) {
        const unsigned char pack[5] = {0x13, tc[0], tc[1], tc[2], tc[3]};
        // Positions count from the start of a picture, so the second picture's start has to be
        // added. Comparing whole frames then catches a missed position as well as a stray write,
        // and shows that SetTimecode writes into the caller's buffer.
        std::memcpy(expected.data() + 240000 + p, pack, 5);
    }
    EXPECT_TRUE(frame == expected);
    unsigned char out[4];
    ASSERT_EQ(dif.GetTimecode(out, 2), 0);
    EXPECT_EQ(Hex(out, 4), "12345607");
    EXPECT_EQ(dif.GetTimecode(out, 1), FRAME_ERR_INVALID_PACK) << "the first picture kept its zero bytes";

    // A buffer shorter than the picture is refused before anything is written.
    Bytes shortFrame(before.begin(), before.begin() + 468100);
    // By the position pattern, the last sequence's first pack starts at 240000 + 19 * 12000 + 110
    // = 468110, ten bytes behind the end. A writer that checked pack by pack would already have
    // changed the earlier sequences.
    const Bytes shortBefore = shortFrame;
    dif.SetDIFData(shortFrame.data(), shortFrame.size());
    EXPECT_EQ(dif.SetTimecode(tc, 2), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(shortFrame == shortBefore);
}

TEST(DIFFrame, ShortBuffersAreRefusedWithoutOverRead) {
    // Exact-size heap buffers: the sanitizer catches any read behind them.
    for (size_t size : {0u, 4u, 5u, 115u, 450u, 452u, 470u}) {
        // Sizes 450 and 452 end inside the source pack, which fills bytes 448 to 452. Size 470
        // holds that pack and the recording time pack whole, but their ids are zero.
        Bytes frame(size, 0x00);
        if (size > 4) frame[4] = 0x01;
        if (size > 110) frame[110] = 0x13;
        CDIFFrame dif;
        dif.SetDIFData(frame.data(), frame.size());
        unsigned char out[64];
        unsigned long system, comp;
        bool consumer;
        // The pack fills bytes 110 to 114, so 115 is the smallest size that works. It also shows
        // that reading the first picture's timecode does not need the source pack at 448.
        EXPECT_EQ(dif.GetTimecode(out, 1), size >= 115 ? 0 : FRAME_ERR_INVALID_ARGUMENT) << size;
        EXPECT_NE(dif.GetVideoFormat(&system, &comp, &consumer), 0) << size;
        EXPECT_NE(dif.GetRecTime(out, 1), 0) << size;
        EXPECT_NE(dif.GetUMID(out), 0) << size;
        EXPECT_EQ(dif.GetDIFDataSize(), 0u) << size;
    }
}

// ---- frames that ffmpeg encodes -------------------------------------------------------------

struct Encoded {
    const char* size;
    const char* rate;
    const char* pixfmt;
    const char* timecode;  // as given to ffmpeg
    const char* created;   // recording date and time
};

// The rows cover both rate families for each kind of frame. The second row uses the ';' of
// drop-frame timecode, and its 1999 date exercises the other century.
const Encoded kEncoded[] = {
    {"720x480", "30000/1001", "yuv411p", "01:02:03:04", "2021-03-04T05:06:07Z"},
    {"720x480", "30000/1001", "yuv411p", "12:34:56;10", "1999-12-31T23:59:58Z"},
    {"720x576", "25", "yuv420p", "23:59:59:24", "2008-02-29T12:00:00Z"},
    {"720x480", "30000/1001", "yuv422p", "00:00:00:00", "2023-10-11T22:33:44Z"},
    {"720x576", "25", "yuv422p", "10:20:30:12", "2015-06-07T08:09:10Z"},
    {"1280x1080", "30000/1001", "yuv422p", "05:06:07:29", "2019-12-13T14:15:16Z"},
    {"1440x1080", "25", "yuv422p", "19:18:17:16", "2001-01-01T00:00:01Z"},
    {"960x720", "60000/1001", "yuv422p", "07:08:09:10", "2024-02-29T23:59:59Z"},
    {"960x720", "50", "yuv422p", "11:12:13:14", "2012-11-10T09:08:07Z"},
};

// Turns "key=value" lines into a map and skips lines without '='. The first value of a key wins,
// which matters for the packet size because ffprobe prints one for each packet.
std::map<std::string, std::string> KeyValues(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !out.count(line.substr(0, eq))) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// Writes the form that mediainfo and ffprobe use, with ';' before the frames for drop-frame. The
// text is 11 characters long, so 16 bytes leave room for the terminator.
std::string TimecodeText(const unsigned char* four) {
    CTimecode tc;
    tc.SetData(four);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", tc.GetHours(), tc.GetMinutes(), tc.GetSeconds(),
                  tc.IsDrop() ? ';' : ':', tc.GetFrames());
    return text;
}

std::string Bcd(unsigned char b) {
    char text[3];
    // Printing the two halves as hex digits shows 0x59 as "59". A half above 9 comes out as a
    // letter, so a byte that is not BCD fails the comparison instead of passing as a number.
    std::snprintf(text, sizeof text, "%X%X", b >> 4, b & 0x0F);
    return text;
}

TEST(DIFFrameEncoded, AgreesWithFfprobeAndMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string dir = vesk_test::ScratchDir();
    int index = 0;
    for (const Encoded& e : kEncoded) {
        SCOPED_TRACE(std::string(e.size) + " " + e.rate + " " + e.pixfmt);
        const std::string path = dir + "/f" + std::to_string(index++) + ".dv";
        // Two frames are needed because a 720-line DIF frame is made of two packets. The quotes
        // around the timecode keep the shell from taking its ';' as the end of the command.
        const auto encode = vesk_test::Run(
            std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=") + e.size + ":rate=" + e.rate +
            " -frames:v 2 -pix_fmt " + e.pixfmt + " -timecode '" + e.timecode + "' -metadata creation_time=" +
            e.created + " -c:v dvvideo -threads 2 -f dv " + vesk_test::ShellQuote(path));
        ASSERT_EQ(encode.exitCode, 0) << encode.output;

        const auto probe = vesk_test::Run(
            "ffprobe -v error -select_streams v:0 -show_entries stream=height,r_frame_rate:format_tags=timecode:packet=size "
            "-of default=nw=1 " + vesk_test::ShellQuote(path));
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        auto facts = KeyValues(probe.output);
        const auto info = vesk_test::Run(
            "mediainfo --Inform='Video;%Standard%|%TimeCode_FirstFrame%|%Format_Commercial_IfAny%|' " +
            vesk_test::ShellQuote(path) + "; mediainfo --Inform='General;%Recorded_Date%' " + vesk_test::ShellQuote(path));
        ASSERT_EQ(info.exitCode, 0) << info.output;
        std::vector<std::string> fields;
        {
            std::string field;
            for (char ch : info.output) {
                // The first mediainfo run ends its output with '|' and a newline, which produces
                // an empty field between them. The fields are therefore standard, timecode,
                // commercial name, an empty one and, at index 4, the date.
                if (ch == '|' || ch == '\n') {
                    fields.push_back(field);
                    field.clear();
                } else {
                    field += ch;
                }
            }
        }
        ASSERT_GE(fields.size(), 5u) << info.output;
        const std::string& standard = fields[0];
        std::string firstTimecode = fields[1];
        const std::string& commercial = fields[2];
        const std::string& recorded = fields[4];

        Bytes file = vesk_test::ReadFileBytes(path);
        // A missing key gives an empty string, on which stoul throws, so an absent value fails the
        // test rather than counting as zero.
        const unsigned long packet = std::stoul(facts["size"]);
        const unsigned long height = std::stoul(facts["height"]);
        const std::string rate = facts["r_frame_rate"];

        CDIFFrame dif;
        // The whole file is handed over, both packets, so the second picture of a 720-line frame
        // is within reach.
        ASSERT_EQ(dif.SetDIFData(file.data(), file.size()), 0);
        unsigned long system = 0, comp = 0;
        bool consumer = true;
        ASSERT_EQ(dif.GetVideoFormat(&system, &comp, &consumer), 0);

        // System: ffprobe's rate family and mediainfo's standard.
        const bool sixty = rate == "30000/1001" || rate == "60000/1001";
        EXPECT_EQ(system, sixty ? 64u : 128u) << rate;
        EXPECT_EQ(standard, sixty ? "NTSC" : "PAL");

        // Compression: by picture height and, for SD, by the bytes per frame.
        unsigned long expectedComp;
        if (height == 1080) {
            expectedComp = 0x4D00;
        } else if (height == 720) {
            expectedComp = 0x4E00;
        } else {
            // For SD the height cannot separate the two types, but the packet can: 120000 bytes at
            // 60 Hz or 144000 at 50 Hz means 0x0400, and anything else is expected to be 0x4800.
            expectedComp = packet == (sixty ? 120000u : 144000u) ? 0x0400 : 0x4800;
        }
        EXPECT_EQ(comp, expectedComp);
        // Comparing the two conditions checks both directions: an HD type without the commercial
        // name fails, and so does the name on an SD type.
        EXPECT_EQ(commercial == "DVCPRO HD", comp == 0x4D00 || comp == 0x4E00) << commercial;

        // Frame size: the packet, or two packets for the two-picture 720-line frames.
        EXPECT_EQ(dif.GetDIFDataSize(), comp == 0x4E00 ? 2 * packet : packet);
        EXPECT_EQ(dif.GetSecondFrameOffset(), comp == 0x4E00 ? packet : 0u);
        if (std::string(e.pixfmt) == "yuv420p") {
            EXPECT_TRUE(consumer) << "625-line 4:2:0 DV is the consumer form";
        }

        // Timecode: mediainfo's first frame ("hh:mm:ss:ff", with ".n" for the 720-line pairs);
        // ffprobe repeats the encoder's value, which the 720-line frames store at half rate.
        unsigned char tc[4];
        ASSERT_EQ(dif.GetTimecode(tc, 1), 0);
        const std::string ours = TimecodeText(tc);
        // Keeps the 11 characters of "hh:mm:ss:ff" and cuts off the picture suffix where there is
        // one.
        firstTimecode = firstTimecode.substr(0, 11);
        EXPECT_EQ(ours, firstTimecode);
        if (comp != 0x4E00) {
            EXPECT_EQ(ours, facts["TAG:timecode"]);
        } else {
            // The two pictures of a pair are stored with the same timecode, so both have to read
            // alike.
            unsigned char second[4];
            ASSERT_EQ(dif.GetTimecode(second, 2), 0);
            EXPECT_EQ(TimecodeText(second), ours);
            const std::string given = e.timecode;
            EXPECT_EQ(ours.substr(0, 9), given.substr(0, 9));
            // Two pictures share one frame number, so the stored count is half of the given one:
            // 07:08:09:10 is read back with frame 05 and 11:12:13:14 with frame 07.
            EXPECT_EQ(std::stoi(ours.substr(9)), std::stoi(given.substr(9)) / 2);
        }

        // Recording date and time: "YYYY-MM-DD hh:mm:ss.000" from mediainfo.
        unsigned char date[4], time[4];
        ASSERT_EQ(dif.GetRecDate(date, 1), 0);
        ASSERT_EQ(dif.GetRecTime(time, 1), 0);
        // Only two year digits are stored. Comparing them as text works because both sides have
        // two characters: "99" gives 1999 and "08" gives 2008.
        const std::string year = Bcd(date[3]);
        // The masks remove bits that are not part of the BCD digits. Date bytes FF C4 03 21 give
        // day 0xC4 & 0x3F = 04, month 03 and year 21; time bytes FF 87 86 C5 give 05:06:07.
        const std::string ourDate = (year < "75" ? "20" : "19") + year + "-" + Bcd(date[2] & 0x1F) + "-" +
                                    Bcd(date[1] & 0x3F) + " " + Bcd(time[3] & 0x3F) + ":" + Bcd(time[2] & 0x7F) +
                                    ":" + Bcd(time[1] & 0x7F);
        // The first 19 characters run up to the seconds, leaving out the fraction that mediainfo
        // adds.
        EXPECT_EQ(ourDate, recorded.substr(0, 19));
    }
}

}  // namespace
