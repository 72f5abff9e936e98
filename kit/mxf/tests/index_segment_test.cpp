// Index table segments: the constant-size and the entry forms byte for byte, decoding back,
// lookups by edit unit, and segments whose counts or slices do not fit.
#include <gtest/gtest.h>

#include "mxf_test_util.h"
#include "vardo/Header/index_common.h"
#include "vardo/mxf_labels.h"

using namespace mxf_test;

namespace {

// Segments are built through setters, coded to bytes and compared with hand-written hex, then
// coded bytes are decoded with SetData and queried through the getters. Each test makes its own
// segments, so nothing passes from one to the next. Lookups need state in order: a start position
// and duration, the partition period from SetStartIndexFrame, then entries. Calls report 0 for
// success or a code of the 0xFFF8FFxx family, and the tests pin the exact code for each refusal.
TEST(IndexSegment, ConstantSizeFormCodesOnlyItsFixedItems) {
    CountingUUIDs uuids;
    CIndexCommon segment(0, 1, 0, false);
    // 3840 is 0x0F00, the value expected in item 3F05.
    segment.SetEditUnitByteCount(3840);
    segment.SetEditRate({30000, 1001});
    segment.SetDuration(60);
    const Bytes coded = Coded(segment);
    // 16 key bytes and 4 length bytes, then 80 bytes of items (0x50 in the length): 20 for the
    // instance UID, three of 12 and three of 8. The other tests take 100 as the offset where
    // optional items begin.
    ASSERT_EQ(coded.size(), 100u);
    // The comparison covers the instance UID as well, so that value has to be predictable here:
    // sixteen bytes of 01.
    EXPECT_EQ(ToHex(coded),
              "06 0E 2B 34 02 53 01 01 0D 01 02 01 01 10 01 00 83 00 00 50 "
              "3C 0A 00 10 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
              "3F 0B 00 08 00 00 75 30 00 00 03 E9 "
              "3F 0C 00 08 00 00 00 00 00 00 00 00 "
              "3F 0D 00 08 00 00 00 00 00 00 00 3C "
              "3F 05 00 04 00 00 0F 00 "
              "3F 06 00 04 00 00 00 01 "
              "3F 07 00 04 00 00 00 02");
    EXPECT_EQ(segment.GetAudioChNum(), 1u);
}

TEST(IndexSegment, EntryFormCodesDeltaAndIndexArrays) {
    CIndexCommon segment(1, 0, 0, true);
    // One slice codes no 3F08 item, which is why the delta array starts right at byte 100.
    EXPECT_EQ(segment.SetSliceCount(1), 0);
    segment.AddDeltaEntry(-1, 0, 0);
    segment.AddIndexEntry(0, 0, 0xC4, 0);
    segment.AddIndexEntry(2, -1, 0x22, 0x123456789A);
    // 100 fixed bytes, 12 + 6 for the delta array and 12 + 2 * 11 for the index array give 152.
    // GetLength has to agree with the bytes really coded.
    EXPECT_EQ(segment.GetLength(), 152u);
    const Bytes coded = Coded(segment);
    ASSERT_EQ(coded.size(), 152u);
    // The item length 0x0E is 14: a count and an entry size of four bytes each, then one entry of
    // 6 bytes. The -1 is coded as FF.
    EXPECT_EQ(ToHex(coded.data() + 100, 18), "3F 09 00 0E 00 00 00 01 00 00 00 06 FF 00 00 00 00 00");
    EXPECT_EQ(ToHex(coded.data() + 118, 12), "3F 0A 00 1E 00 00 00 02 00 00 00 0B");
    EXPECT_EQ(ToHex(coded.data() + 130, 22),
              "00 00 C4 00 00 00 00 00 00 00 00 02 FF 22 00 00 00 12 34 56 78 9A");

    // Several elements switch the arrays on as well.
    CIndexCommon mixed(1, 0, 1, false);
    // Both arrays are coded even when empty, each as a 12-byte head: 100 + 2 * 12 = 124.
    EXPECT_EQ(mixed.GetLength(), 124u);
    CIndexCommon single(0, 0, 1, false);
    EXPECT_EQ(single.GetLength(), 100u);
}

TEST(IndexSegment, SlicesWidenEveryEntry) {
    CIndexCommon segment(1, 0, 0, true);
    ASSERT_EQ(segment.SetSliceCount(3), 0);
    // The second slice offset is coded as a sum: 100 and 50 come out as 0x64 and 0x96, which is
    // 150.
    segment.AddIndexEntry(0, 0, 0x80, 0, 100, 50);
    segment.AddIndexEntry(0, 0, 0x00, 900);  // no first offset: zeros
    const Bytes coded = Coded(segment);
    // 5 bytes for the slice item, 24 for two array heads, and entries of 11 + 2 * 4 = 19 bytes,
    // since three slices need two offsets.
    ASSERT_EQ(coded.size(), 100u + 5 + 24 + 2 * 19);
    // The coded value is the slice count less one, so 3 becomes 02.
    EXPECT_EQ(ToHex(coded.data() + 100, 5), "3F 08 00 01 02");
    // Index array: header, then the entries of 19 bytes.
    const size_t array = 105 + 12;
    EXPECT_EQ(ToHex(coded.data() + array, 12), "3F 0A 00 2E 00 00 00 02 00 00 00 13");
    EXPECT_EQ(ToHex(coded.data() + array + 12, 19),
              "00 00 80 00 00 00 00 00 00 00 00 00 00 00 64 00 00 00 96");
    // 31 skips the array head and the first entry, 11 the fixed part of the second entry, which
    // leaves its two slice offsets.
    EXPECT_EQ(ToHex(coded.data() + array + 31 + 11, 8), "00 00 00 00 00 00 00 00");
    // The accepted range is 1 to 17. A refused count leaves the earlier one in place, as the
    // getter shows afterwards.
    EXPECT_EQ(segment.SetSliceCount(0), 0xFFF8FFFE);
    EXPECT_EQ(segment.SetSliceCount(18), 0xFFF8FFFE);
    EXPECT_EQ(segment.GetSliceCount(), 3);
}

TEST(IndexSegment, DecodingGivesBackEveryFieldAndEntry) {
    CIndexCommon source(1, 0, 0, true);
    source.SetEditRate({25, 1});
    source.SetStartPosition(120);
    source.SetDuration(3);
    source.SetEditUnitByteCount(0);
    source.SetIndexSID(101);
    source.SetBodySID(1);
    source.SetSliceCount(2);
    source.AddDeltaEntry(-1, 0, 0);
    source.AddIndexEntry(0, 0, 0xC4, 1000, 64, 0);
    source.AddIndexEntry(1, -1, 0x22, 5000, 80, 0);
    source.AddIndexEntry(-1, -2, 0x33, 7000, 96, 0);
    const Bytes coded = Coded(source);

    // Built in the other form on purpose, so the arrays can only come from the decoded bytes. No
    // UUID source is pinned in this test, so coding it again to equal bytes also means that the
    // instance UID was kept.
    CIndexCommon decoded(0, 0, 0, false);
    ASSERT_EQ(decoded.SetData(coded.data(), coded.size()), 0);
    EXPECT_EQ(decoded.GetStartPosition(), 120);
    EXPECT_EQ(decoded.GetDuration(), 3);
    EXPECT_EQ(decoded.GetIndexSID(), 101u);
    EXPECT_EQ(decoded.GetBodySID(), 1u);
    EXPECT_EQ(decoded.GetEditRate().numerator, 25);
    EXPECT_EQ(decoded.GetSliceCount(), 2);
    EXPECT_EQ(decoded.GetIndexEntryNum(), 3u);
    ASSERT_EQ(decoded.GetDeltaEntryNum(), 1u);
    MXFDELTAENTRYTag delta{};
    ASSERT_EQ(decoded.GetDeltaEntry(0, delta), 0);
    EXPECT_EQ(delta.posTableIndex, -1);
    EXPECT_EQ(decoded.GetLength(), coded.size());
    // Coding the decoded segment again gives the same bytes.
    EXPECT_EQ(Coded(decoded), coded);

    decoded.SetStartIndexFrame(3);
    MXFINDEXENTRYTag entry{};
    // Edit unit 122 less the start position 120 is 2, the third entry. Its negative offsets check
    // that single bytes are read back signed.
    ASSERT_EQ(decoded.GetIndexEntry(122, entry), 0);
    EXPECT_EQ(entry.temporalOffset, -1);
    EXPECT_EQ(entry.keyFrameOffset, -2);
    EXPECT_EQ(entry.flags, 0x33);
    EXPECT_EQ(entry.streamOffset, 7000);
    EXPECT_EQ(entry.sliceOffset[0], 96u);
}

TEST(IndexSegment, LookupByEditUnit) {
    CIndexCommon segment(1, 0, 0, true);
    segment.SetStartPosition(120);
    segment.SetDuration(60);
    MXFINDEXENTRYTag entry{};
    // The missing period is reported ahead of the missing entries, although both hold at this
    // point.
    EXPECT_EQ(segment.GetIndexEntry(130, entry), 0xFFF8FFFC);  // no partition period yet
    segment.SetStartIndexFrame(60);
    EXPECT_EQ(segment.GetIndexEntry(130, entry), 0xFFF8FFF9);  // no entries
    for (int i = 0; i < 60; ++i) segment.AddIndexEntry(0, 0, 0, 100 * i);
    // 130 - 120 = 10, and entry 10 was given the offset 100 * 10.
    ASSERT_EQ(segment.GetIndexEntry(130, entry), 0);
    EXPECT_EQ(entry.streamOffset, 1000);
    // The range is half open: 120 + 60 = 180 is the first edit unit outside it, and 119 the last
    // one before it.
    EXPECT_EQ(segment.GetIndexEntry(180, entry), 0xFFF8FFFE);
    EXPECT_EQ(segment.GetIndexEntry(119, entry), 0xFFF8FFFE);

    // A duration beyond the entries held: the missing entry is not there to give.
    CIndexCommon shortOne(1, 0, 0, true);
    shortOne.SetDuration(10);
    shortOne.SetStartIndexFrame(10);
    shortOne.AddIndexEntry(0, 0, 0, 0);
    EXPECT_EQ(shortOne.GetIndexEntry(5, entry), 0xFFF8FFF9);
}

TEST(IndexSegment, UnknownItemsAreSteppedOver) {
    CIndexCommon source(0, 1, 0, false);
    source.SetEditUnitByteCount(3);
    source.SetDuration(48000);
    Bytes coded = Coded(source);
    // Insert a position-table count item (3F0E) before the edit-unit byte count and grow the
    // set's length to match.
    const Bytes extra = FromHex("3F 0E 00 01 05");
    // Byte 76 is the start of item 3F05: 20 for key and length, 20 for the instance UID and three
    // items of 12.
    coded.insert(coded.begin() + 76, extra.begin(), extra.end());
    // Only the lowest length byte needs a change, since 0x50 + 5 = 0x55 carries nothing over.
    coded[19] = static_cast<uint8_t>(coded[19] + extra.size());
    CIndexCommon decoded(0, 1, 0, false);
    ASSERT_EQ(decoded.SetData(coded.data(), coded.size()), 0);
    EXPECT_EQ(decoded.GetEditUnitByteCount(), 3u);
    EXPECT_EQ(decoded.GetDuration(), 48000);
}

TEST(IndexSegment, HostileSegmentsAreRefusedOrTrimmed) {
    CIndexCommon source(1, 0, 0, true);
    source.SetDuration(4);
    for (int i = 0; i < 4; ++i) source.AddIndexEntry(0, 0, 0, i * 10);
    const Bytes good = Coded(source);
    // 100 fixed bytes, the 12-byte head of the empty delta array, then the tag and length of the
    // index array.
    const size_t arrayValue = 100 + 12 + 4;  // the index array's count

    {  // A count far beyond the item: only the entries inside it are read.
        Bytes bytes = good;
        bytes[arrayValue] = 0x7F;
        CIndexCommon decoded(1, 0, 0, true);
        ASSERT_EQ(decoded.SetData(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(decoded.GetIndexEntryNum(), 4u);
    }
    {  // The set claims more bytes than the buffer holds.
        CIndexCommon decoded(1, 0, 0, true);
        EXPECT_EQ(decoded.SetData(good.data(), good.size() - 1), 0xFFF8FFFE);
        EXPECT_EQ(decoded.GetIndexEntryNum(), 0u);
    }
    {  // An item that runs past the set's end.
        Bytes bytes = good;
        // This is the high byte of the index array's item length: 0x0034 becomes 0x7F34, or 32564
        // bytes.
        bytes[100 + 12 + 2] = 0x7F;
        CIndexCommon decoded(1, 0, 0, true);
        EXPECT_EQ(decoded.SetData(bytes.data(), bytes.size()), 0xFFF8FFFE);
    }
    {  // More slices than an entry record holds.
        CIndexCommon sliced(1, 0, 0, true);
        // The largest count accepted, coded as 0x10. Raising that byte to 17 would mean 18 slices,
        // and decoding refuses it just as the setter does.
        sliced.SetSliceCount(17);
        Bytes bytes = Coded(sliced);
        ASSERT_EQ(ToHex(bytes.data() + 100, 5), "3F 08 00 01 10");
        CIndexCommon decoded(1, 0, 0, true);
        EXPECT_EQ(decoded.SetData(bytes.data(), bytes.size()), 0);
        bytes[104] = 17;
        EXPECT_EQ(decoded.SetData(bytes.data(), bytes.size()), 0xFFF8FFFE);
    }
    {  // Another key: kept, nothing else changes.
        Bytes bytes = good;
        // Changes one byte in the key, so the set is no longer an index segment. The duration set
        // beforehand shows that the refusal left the object as it was.
        bytes[13] = 0x11;
        CIndexCommon decoded(1, 0, 0, true);
        decoded.SetDuration(9);
        EXPECT_EQ(decoded.SetData(bytes.data(), bytes.size()), 0xFFF8FFFE);
        EXPECT_EQ(decoded.GetDuration(), 9);
        EXPECT_EQ(decoded.SetData(nullptr, 100), 0xFFF8FFFE);
    }
    EXPECT_EQ(source.GetData(nullptr), 0xFFF8FFFE);
}

}  // namespace
