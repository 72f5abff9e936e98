// Partition, primer and random index packs: coded layout, decoding, round trips, and hostile
// packs refused without reading past what was given.
#include <gtest/gtest.h>

#include <set>

#include "mxf_test_util.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/primer.h"
#include "vardo/Header/random_index.h"
#include "vardo/mxf_labels.h"

using namespace mxf_test;

namespace {

// The 13 key bytes that partition packs share. The tests append the last three: kind, status and
// 00.
const char* kPartitionPrefix = "06 0E 2B 34 02 05 01 01 0D 01 02 01 01";

// Each number has its own run of bytes, so swapped fields or a wrong byte order show up at once.
// It is a closed, incomplete footer with two labels, which differs from the packs the tests decode
// into. Its coded size is 16 key + 4 length + 88 fixed + 2 * 16 label bytes = 140.
CPartition FilledPartition() {
    CPartition p(3, true, false);
    p.SetThisPartition(0x0102030405060708LL);
    p.SetPreviousPartition(0x1112131415161718LL);
    p.SetFooterPartition(0x2122232425262728LL);
    p.SetHeaderByteCount(0x3132333435363738LL);
    p.SetIndexByteCount(0x4142434445464748LL);
    p.SetIndexSID(0x51525354);
    p.SetBodyOffset(0x6162636465666768LL);
    p.SetBodySID(0x71727374);
    p.SetOperationPattern(LABEL_OP1B);
    p.AddEssenceContainer(LABEL_AVCI_CLIP);
    p.AddEssenceContainer(LABEL_AES_CLIP);
    return p;
}

// Compares through the getters, not the coded bytes. The key is included, so a decoded pack must
// have taken over kind and status as well.
void ExpectSameFields(const CPartition& a, const CPartition& b) {
    EXPECT_EQ(a.GetKey(), b.GetKey());
    EXPECT_EQ(a.GetMajorVersion(), b.GetMajorVersion());
    EXPECT_EQ(a.GetMinorVersion(), b.GetMinorVersion());
    EXPECT_EQ(a.GetKAGSize(), b.GetKAGSize());
    EXPECT_EQ(a.GetThisPartition(), b.GetThisPartition());
    EXPECT_EQ(a.GetPreviousPartition(), b.GetPreviousPartition());
    EXPECT_EQ(a.GetFooterPartition(), b.GetFooterPartition());
    long long ha = 0, hb = 0;
    a.GetHeaderByteCount(ha);
    b.GetHeaderByteCount(hb);
    EXPECT_EQ(ha, hb);
    EXPECT_EQ(a.GetIndexByteCount(), b.GetIndexByteCount());
    EXPECT_EQ(a.GetIndexSID(), b.GetIndexSID());
    EXPECT_EQ(a.GetBodyOffset(), b.GetBodyOffset());
    EXPECT_EQ(a.GetBodySID(), b.GetBodySID());
    EXPECT_EQ(a.GetOperationPattern(), b.GetOperationPattern());
    // Stops the helper when the counts differ, since the loop below would ask one side for labels
    // it does not have.
    ASSERT_EQ(a.GetEssenceContainerNum(), b.GetEssenceContainerNum());
    for (unsigned int i = 0; i < a.GetEssenceContainerNum(); ++i) {
        MXFKEYTag la{}, lb{};
        a.GetEssenceContainer(&la, i);
        b.GetEssenceContainer(&lb, i);
        EXPECT_EQ(la, lb);
    }
}

TEST(PartitionPack, DefaultHeaderPackBytes) {
    CPartition p(1, true, true);
    // 16 key bytes, 4 length bytes and the 88 (0x58) bytes of fixed fields, with no label.
    EXPECT_EQ(p.GetLength(), 108u);
    std::string zeros;  // the five 8-byte fields, IndexSID, BodyOffset and BodySID
    // 5 * 8 + 4 + 8 + 4 = 56 zero bytes.
    for (int i = 0; i < 56; ++i) zeros += " 00";
    // In order: key, four-byte BER length, version 1.3, KAG size 1, the zero fields, the OP-Atom
    // label that is the default pattern, a label count of 0 and the label size of 16. The label
    // size is written even when no label follows.
    EXPECT_EQ(ToHex(Coded(p)),
              std::string(kPartitionPrefix) + " 02 04 00 83 00 00 58 00 01 00 03 00 00 00 01" + zeros +
                  " 06 0E 2B 34 04 01 01 02 0D 01 02 01 10 02 00 00 00 00 00 00 00 00 00 10");
    EXPECT_TRUE(p.IsOpAtom());
    EXPECT_FALSE(p.IsOp1b());
}

TEST(PartitionPack, KeysByKindAndStatus) {
    struct Case {
        unsigned int kind;
        bool closed, complete;
        const char* bytes13And14;
    };
    // Byte 13 is the kind plus one. Byte 14 is 1, plus 1 when closed, plus 2 when complete: an
    // open, complete header gives 02 03.
    const Case cases[] = {
        {1, false, false, "02 01"}, {1, true, false, "02 02"}, {1, false, true, "02 03"}, {1, true, true, "02 04"},
        {2, false, false, "03 01"}, {2, true, true, "03 04"},  {3, true, false, "04 02"},  {3, true, true, "04 04"},
    };
    for (const Case& c : cases) {
        CPartition p(c.kind, c.closed, c.complete);
        EXPECT_EQ(ToHex(p.GetKey()), std::string(kPartitionPrefix) + " " + c.bytes13And14 + " 00");
    }
    // The key constants stand for the closed and complete form only; an open or incomplete pack
    // has another key and does not equal them.
    EXPECT_EQ(CPartition(1, true, true).GetKey(), KEY_HEADER_PARTITION);
    EXPECT_EQ(CPartition(2, true, true).GetKey(), KEY_BODY_PARTITION);
    EXPECT_EQ(CPartition(3, true, true).GetKey(), KEY_FOOTER_PARTITION);
}

TEST(PartitionPack, FieldLayoutAndRoundTrip) {
    CPartition p = FilledPartition();
    EXPECT_EQ(p.GetLength(), 140u);
    const Bytes coded = Coded(p);
    ASSERT_EQ(coded.size(), 140u);
    struct Field {
        size_t offset, size;
        uint64_t value;
    };
    // Offsets count from the start of the key, so the value starts at 20. The length 0x78 is 120,
    // the 88 fixed bytes and two labels of 16. The entries at 100 and 104 are the label count and
    // the size of one label.
    const Field fields[] = {
        {16, 4, 0x83000078},         {20, 2, 1},          {22, 2, 3},
        {24, 4, 1},                  {28, 8, 0x0102030405060708ULL}, {36, 8, 0x1112131415161718ULL},
        {44, 8, 0x2122232425262728ULL}, {52, 8, 0x3132333435363738ULL}, {60, 8, 0x4142434445464748ULL},
        {68, 4, 0x51525354},         {72, 8, 0x6162636465666768ULL}, {80, 4, 0x71727374},
        {100, 4, 2},                 {104, 4, 16},
    };
    for (const Field& f : fields) EXPECT_EQ(BigEndian(coded.data() + f.offset, f.size), f.value) << f.offset;
    EXPECT_EQ(ToHex(coded.data() + 84, 16), ToHex(LABEL_OP1B));
    EXPECT_EQ(ToHex(coded.data() + 108, 16), ToHex(LABEL_AVCI_CLIP));
    EXPECT_EQ(ToHex(coded.data() + 124, 16), ToHex(LABEL_AES_CLIP));
    EXPECT_TRUE(p.IsOp1b());

    // Starts as an open, incomplete header, so the closed footer's key can only come from the
    // decoded bytes.
    CPartition decoded(1, false, false);
    ASSERT_EQ(decoded.SetData(coded.data(), coded.size()), 0);
    ExpectSameFields(decoded, p);
    EXPECT_EQ(decoded.GetLength(), 140u);
    EXPECT_EQ(Coded(decoded), coded);

    MXFKEYTag label{};
    // With two labels the last valid index is 1. A null destination is refused too, even for a
    // valid index.
    EXPECT_EQ(decoded.GetEssenceContainer(&label, 2), 0xFFF8FFFE);
    EXPECT_EQ(decoded.GetEssenceContainer(nullptr, 0), 0xFFF8FFFE);
}

TEST(PartitionPack, DecodesShortFormAndAnyPartitionKey) {
    CPartition original = FilledPartition();
    Bytes coded = Coded(original);
    // The same pack with a one-byte length: key, 0x78, value.
    Bytes shortForm(coded.begin(), coded.begin() + 16);
    // 0x78 is 120 and fits below 0x80, so the single byte is the length itself. The three bytes
    // saved make the pack 137 bytes long instead of 140, and GetLength has to follow the form that
    // was read.
    shortForm.push_back(0x78);
    shortForm.insert(shortForm.end(), coded.begin() + 20, coded.end());
    CPartition decoded(1, true, true);
    ASSERT_EQ(decoded.SetData(shortForm.data(), shortForm.size()), 0);
    ExpectSameFields(decoded, original);
    EXPECT_EQ(decoded.GetLength(), 137u);
    CPartition plain(1, true, true);
    Bytes plainCoded = Coded(plain);
    // Drops the three length bytes behind 0x83, then turns the lead byte into the short length 88.
    plainCoded.erase(plainCoded.begin() + 17, plainCoded.begin() + 20);
    plainCoded[16] = 0x58;
    ASSERT_EQ(decoded.SetData(plainCoded.data(), plainCoded.size()), 0);
    // 16 + 1 + 88. The same object held two labels before, so this also shows that decoding
    // replaces the old list and does not add to it.
    EXPECT_EQ(decoded.GetLength(), 105u);

    // Open incomplete body packs, footers, and other items of the same 13-byte family decode;
    // an index table segment's key does not.
    for (const char* tail : {"03 01 00", "04 04 00", "05 01 00", "11 01 00"}) {
        Bytes pack = coded;
        const Bytes t = FromHex(tail);
        // Overwrites key bytes 13 to 15 only. The primer's 05 and the random index's 11 pass as
        // well, so a zero result from SetData does not prove that the item was a partition pack;
        // callers have to look at the key.
        std::copy(t.begin(), t.end(), pack.begin() + 13);
        EXPECT_EQ(decoded.SetData(pack.data(), pack.size()), 0) << tail;
    }
    Bytes segment = coded;
    const Bytes segmentKey = FromHex("06 0E 2B 34 02 53 01 01 0D 01 02 01 01 10 01 00");
    std::copy(segmentKey.begin(), segmentKey.end(), segment.begin());
    CPartition kept = FilledPartition();
    // The segment's key has 53 instead of 05 in byte 5, which lies within the 13 bytes compared.
    // After this refusal GetKey answers the foreign key while the other fields keep their old
    // values, so the key must not be relied on once SetData has failed.
    EXPECT_EQ(kept.SetData(segment.data(), segment.size()), 0xFFF8FFFE);
    EXPECT_EQ(ToHex(kept.GetKey()), ToHex(segmentKey.data(), 16));  // only the key was taken
    EXPECT_EQ(kept.GetBodySID(), 0x71727374u);
    EXPECT_EQ(kept.GetEssenceContainerNum(), 2u);
}

TEST(PartitionPack, CountUsesItsLowestByteOnly) {
    CPartition p(2, true, true);
    p.AddEssenceContainer(LABEL_AES_CLIP);
    Bytes coded = Coded(p);
    // The count is the four bytes from offset 100. Read in full it would be 257, far more labels
    // than the pack holds; the last byte alone gives the one label that is there.
    coded[102] = 0x01;  // count 00 00 01 01
    CPartition decoded(2, true, true);
    ASSERT_EQ(decoded.SetData(coded.data(), coded.size()), 0);
    EXPECT_EQ(decoded.GetEssenceContainerNum(), 1u);
}

TEST(PartitionPack, HostilePacksAreRefused) {
    CPartition filled = FilledPartition();
    const Bytes good = Coded(filled);
    struct Case {
        const char* what;
        Bytes pack;
    };
    std::vector<Case> cases;
    {
        Bytes b = good;
        // 255 labels would need 88 + 255 * 16 = 4168 bytes, but the value has 120.
        b[103] = 255;  // 255 labels in a pack that has room for 2
        cases.push_back({"255 labels", b});
    }
    {
        Bytes b = good;
        // 0x50 is 80, eight bytes too few for the fixed fields.
        b[17] = 0x00, b[18] = 0x00, b[19] = 0x50;  // value shorter than the fixed fields
        cases.push_back({"value below 88 bytes", b});
    }
    {
        Bytes b = good;
        // The length becomes 0x010078, which is 65656, while only 120 bytes follow.
        b[17] = 0x01;  // value length beyond the buffer
        cases.push_back({"length past the buffer", b});
    }
    {
        Bytes b = good;
        b[16] = 0x89;  // nine length bytes
        cases.push_back({"nine-byte BER", b});
    }
    {
        Bytes b = good;
        b[16] = 0x88;  // eight length bytes: 2^56 and more
        cases.push_back({"huge BER", b});
    }
    // The cuts fall on an empty buffer, inside the key, behind the key, inside the length field,
    // inside the fixed fields, one byte before their end, and one byte before the end of the last
    // label.
    for (size_t cut : {0, 10, 16, 17, 19, 60, 107, 139}) {
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " size " + std::to_string(c.pack.size()));
        CPartition target(1, true, true);
        // A value no case would set, to show that a refused pack leaves the fields as they were.
        target.SetBodySID(99);
        // An exactly sized heap copy, so any read past it is caught by the sanitizer.
        auto* exact = new unsigned char[c.pack.size() ? c.pack.size() : 1];
        std::copy(c.pack.begin(), c.pack.end(), exact);
        EXPECT_EQ(target.SetData(exact, c.pack.size()), 0xFFF8FFFE);
        delete[] exact;
        EXPECT_EQ(target.GetBodySID(), 99u);
        EXPECT_EQ(target.GetEssenceContainerNum(), 0u);
        // Still the length of a pack without labels, so neither the count nor the length form of
        // the refused pack was taken over.
        EXPECT_EQ(target.GetLength(), 108u);
    }
    CPartition target(1, true, true);
    // The size claims 200 bytes, so the null pointer itself has to be checked.
    EXPECT_EQ(target.SetData(nullptr, 200), 0xFFF8FFFE);
}

TEST(PrimerPack, TableAndGroups) {
    CPrimer primer;
    const Bytes coded = Coded(primer);
    // 16 key + 4 length + 8 for entry count and entry size + 118 * 18 = 2152. In the bytes below,
    // 0x0854 is 2132, the value without key and length; 0x76 is 118 entries and 0x12 their 18
    // bytes.
    ASSERT_EQ(coded.size(), 2152u);
    EXPECT_EQ(ToHex(Bytes(coded.begin(), coded.begin() + 28)),
              "06 0E 2B 34 02 05 01 01 0D 01 02 01 01 05 01 00 83 00 08 54 00 00 00 76 00 00 00 12");
    struct Entry {
        unsigned int index;
        const char* bytes;
    };
    // An entry is a two-byte local tag and the 16-byte label it stands for, so entry i starts at
    // 28 + 18 * i. The group sizes checked further down, 540, 270, 288 and 486 bytes, are 30, 15,
    // 16 and 27 entries. The DMS1 group starts at 91 and ends the table with 117.
    const Entry entries[] = {
        {0, "3C 0A 06 0E 2B 34 01 01 01 01 01 01 15 02 00 00 00 00"},
        {29, "44 05 06 0E 2B 34 01 01 01 02 07 02 01 10 01 03 00 00"},
        {30, "44 04 06 0E 2B 34 01 01 01 02 07 02 01 10 02 05 00 00"},
        {60, "3D 03 06 0E 2B 34 01 01 01 05 04 02 03 01 01 01 00 00"},
        {75, "90 01 06 0E 2B 34 01 01 01 09 06 01 01 04 06 10 00 00"},
        {90, "90 14 06 0E 2B 34 01 01 01 0E 04 01 06 06 01 14 00 00"},
        {91, "61 01 06 0E 2B 34 01 01 01 05 06 01 01 04 02 0C 00 00"},
        {93, "80 02 06 0E 2B 34 01 01 01 05 06 01 01 04 05 40 04 00"},
        {94, "80 03 06 0E 2B 34 01 01 01 03 01 05 02 01 00 00 00 00"},
        {117, "A0 14 06 0E 2B 34 01 01 01 09 0E 0E 01 01 11 03 02 04"},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(ToHex(coded.data() + 28 + 18 * e.index, 18), e.bytes) << e.index;
    }
    std::set<unsigned int> tags;
    // A set drops duplicates, so a tag given to two labels would make it smaller than the table.
    // Within a file a local tag must lead to one label only.
    for (unsigned int i = 0; i < CPrimer::kEntryCount; ++i) tags.insert(BigEndian(coded.data() + 28 + 18 * i, 2));
    EXPECT_EQ(tags.size(), CPrimer::kEntryCount);

    // The group writers write where asked and answer the offset behind them.
    Bytes buffer(600, 0xEE);
    // The writers take the address of the buffer pointer and an offset counted from where it
    // points.
    unsigned char* p = buffer.data();
    // 27 entries of 18 bytes are 486, so writing from 10 ends before 496. The 0xEE bytes at 9 and
    // 496 must survive on either side.
    EXPECT_EQ(primer.GetDMS1LocalTag(&p, 10), 10u + 486);
    EXPECT_EQ(Bytes(buffer.begin() + 10, buffer.begin() + 496), Bytes(coded.begin() + 28 + 18 * 91, coded.end()));
    EXPECT_EQ(buffer[9], 0xEE);
    EXPECT_EQ(buffer[496], 0xEE);
    EXPECT_EQ(primer.GetStaticLocalTag1(&p, 0), 540u);
    EXPECT_EQ(primer.GetStaticLocalTag3(&p, 0), 270u);
    EXPECT_EQ(primer.GetDynamicLocalTag(&p, 0), 288u);
    // Without a buffer the answer is 0 and not the offset passed in, whether the outer or the
    // inner pointer is null.
    EXPECT_EQ(primer.GetStaticLocalTag2(nullptr, 5), 0u);
    unsigned char* none = nullptr;
    EXPECT_EQ(primer.GetStaticLocalTag2(&none, 5), 0u);
}

TEST(RandomIndexPack, CodingAndRoundTrip) {
    CRandomIndex rip;
    // The braces give offset first and BodySID second; the coded entry has them the other way
    // round, four bytes of BodySID and then eight of offset.
    rip.AddPartitionInfo({0, 0});
    rip.AddPartitionInfo({0x123456789ALL, 2});
    rip.AddPartitionInfo({0x7FFFFFFFFFFFFFFFLL, 0xFFFFFFFE});
    // 20 for key and length, 3 * 12 for the entries and 4 for the overall length that closes the
    // pack, coded as 0x3C. The value length 0x28 is 40, the entries and that last field.
    EXPECT_EQ(rip.GetLength(), 60u);
    const Bytes coded = Coded(rip);
    EXPECT_EQ(ToHex(coded),
              "06 0E 2B 34 02 05 01 01 0D 01 02 01 01 11 01 00 83 00 00 28 "
              "00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 02 00 00 00 12 34 56 78 9A "
              "FF FF FF FE 7F FF FF FF FF FF FF FF "
              "00 00 00 3C");
    CRandomIndex decoded;
    ASSERT_EQ(decoded.SetData(coded.data(), coded.size()), 0);
    ASSERT_EQ(decoded.GetPartitionNum(), 3u);
    EXPECT_EQ(decoded.GetPartitionOffset(1), 0x123456789ALL);
    EXPECT_EQ(decoded.GetBodySID(2), 0xFFFFFFFEu);
    // An index past the end answers 0xFFFFFFFF for the BodySID and -1 for the offset. The third
    // entry uses 0xFFFFFFFE, the highest BodySID that cannot be confused with that answer.
    EXPECT_EQ(decoded.GetBodySID(3), 0xFFFFFFFFu);
    EXPECT_EQ(decoded.GetPartitionOffset(3), -1);
    EXPECT_EQ(decoded.GetOverallLength(), 60u);
    EXPECT_EQ(Coded(decoded), coded);

    // A value length not of the form 12n + 4: (L - 4) / 12 entries, then the overall length.
    Bytes odd = coded;
    // The five bytes go in front of the last four. (45 - 4) / 12 is 3 with a remainder, so the
    // entries stay the same, and the overall length is read right behind the third: 01 02 03 04,
    // not the pack's last four bytes.
    odd.insert(odd.end() - 4, {1, 2, 3, 4, 5});  // L = 45
    odd[19] = 45;
    ASSERT_EQ(decoded.SetData(odd.data(), odd.size()), 0);
    EXPECT_EQ(decoded.GetPartitionNum(), 3u);
    EXPECT_EQ(decoded.GetOverallLength(), 0x01020304u);

    // Short-form length.
    Bytes shortForm(coded.begin(), coded.begin() + 16);
    // 0x28 is 40, the same value length in a single byte.
    shortForm.push_back(0x28);
    shortForm.insert(shortForm.end(), coded.begin() + 20, coded.end());
    ASSERT_EQ(decoded.SetData(shortForm.data(), shortForm.size()), 0);
    EXPECT_EQ(decoded.GetPartitionNum(), 3u);
}

TEST(RandomIndexPack, HostilePacksAreRefused) {
    CRandomIndex rip;
    // One entry makes a value of 12 + 4 = 16 bytes (0x10) and a pack of 36, the numbers the edits
    // below start from.
    rip.AddPartitionInfo({100, 1});
    const Bytes good = Coded(rip);
    std::vector<std::pair<const char*, Bytes>> cases;
    // Each case is a fresh copy of the good pack with single bytes replaced, given as position and
    // new value.
    auto with = [&](const char* what, std::initializer_list<std::pair<size_t, uint8_t>> edits) {
        Bytes b = good;
        for (auto [at, value] : edits) b[at] = value;
        cases.emplace_back(what, b);
    };
    // Less than the four bytes of the overall length, which even a pack without entries needs.
    with("value of 3 bytes", {{17, 0}, {18, 0}, {19, 3}});
    // 17 instead of 16, just one byte more than the buffer holds.
    with("value past the buffer", {{19, 0x11}});
    // 0x400001 is one byte over the limit; the end of this test reads a value of exactly the
    // limit.
    with("value over 4 MiB", {{17, 0x40}, {18, 0x00}, {19, 0x01}});
    with("nine-byte BER", {{16, 0x89}});
    with("other key", {{15, 0x01}});
    // Byte 7 counts in the comparison just as the last key byte does, so a key that differs only
    // in its version is refused.
    with("version byte differs", {{7, 0x02}});
    for (size_t cut : {0, 15, 16, 19, 20, 35}) cases.emplace_back("cut", Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    for (const auto& [what, pack] : cases) {
        SCOPED_TRACE(std::string(what) + " size " + std::to_string(pack.size()));
        CRandomIndex target;
        // An entry from before the call. A refused pack may neither clear it nor add to it.
        target.AddPartitionInfo({7, 7});
        auto* exact = new unsigned char[pack.empty() ? 1 : pack.size()];
        std::copy(pack.begin(), pack.end(), exact);
        EXPECT_EQ(target.SetData(exact, pack.size()), 0xFFF8FFFE);
        delete[] exact;
        ASSERT_EQ(target.GetPartitionNum(), 1u);
        EXPECT_EQ(target.GetPartitionOffset(0), 7);
    }

    // Exactly 4 MiB of value is still read.
    Bytes large(20 + CRandomIndex::kMaxValueLength, 0);
    std::copy(good.begin(), good.begin() + 16, large.begin());
    // 0x400000 is 4194304, the limit itself.
    large[16] = 0x83, large[17] = 0x40, large[18] = 0x00, large[19] = 0x00;
    CRandomIndex target;
    ASSERT_EQ(target.SetData(large.data(), large.size()), 0);
    // (4194304 - 4) / 12 is 349525 without a remainder. The zero bytes decode as entries too, each
    // with offset 0 and BodySID 0.
    EXPECT_EQ(target.GetPartitionNum(), (CRandomIndex::kMaxValueLength - 4) / 12);
}

}  // namespace
