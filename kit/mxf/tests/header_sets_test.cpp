// Header sets: coded sizes, byte-exact coding, and values read back through the library's
// lookups.
#include <gtest/gtest.h>

#include <string>

#include "mxf_test_util.h"
#include "vardo/Header/content_storage.h"
#include "vardo/Header/filler.h"
#include "vardo/Header/identification.h"
#include "vardo/Header/packages.h"
#include "vardo/Header/preface.h"
#include "vardo/Header/primer.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace mxf_test;

namespace {

// Coded as eight bytes: the year takes two, big-endian (2024 is 07 E8), and the other six fields
// take one each, so 30 becomes 1E and 45 becomes 2D.
const MXFTIMESTAMPTag kStamp{2024, 3, 15, 9, 30, 45, 2};
const char* kStampHex = "07 E8 03 0F 09 1E 2D 02";

// Builds the expected text of a fixed-width UTF-16 big-endian field, with zero units as padding
// and longer input cut at the given number of units. It works for ASCII alone, since the high byte
// is a constant 0: "2.0" in 4 units gives 00 32 00 2E 00 30 00 00.
std::string U16(const std::string& ascii, size_t units) {
    Bytes b;
    for (size_t i = 0; i < units; ++i) {
        b.push_back(0);
        b.push_back(i < ascii.size() ? static_cast<uint8_t>(ascii[i]) : 0);
    }
    return ToHex(b);
}

// Leaves no space at the end, so callers add one when more bytes follow.
std::string Repeat(const std::string& hexByte, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + hexByte;
    return out;
}

TEST(HeaderSets, CodedSizes) {
    CPreface preface;
    CIdentification identification;
    CContentStorage storage;
    CEssenceContainerData data;
    CMaterialPackage material;
    CFilePackage file;
    CFiller filler;
    CPrimer primer;
    struct Row {
        CMXFHeaderBase* set;
        unsigned int size;
    };
    // The sizes include a 20-byte header: a 16-byte key, then 0x83 and a three-byte length. For
    // the preface the coded length is therefore 150 - 20 = 130. An unsized filler codes to nothing
    // at all.
    const Row fresh[] = {{&preface, 150}, {&identification, 176}, {&storage, 64}, {&data, 92},
                         {&material, 516}, {&file, 132},          {&filler, 0},   {&primer, 2152}};
    for (const Row& r : fresh) {
        EXPECT_EQ(r.set->GetLength(), r.size);
        unsigned char* coded = nullptr;
        ASSERT_EQ(r.set->GetData(&coded), 0);
        // The filler has no bytes here, so reading its length field would run past the data.
        if (r.size >= 20) {
            EXPECT_EQ(coded[16], 0x83);
            EXPECT_EQ(BigEndian(coded + 17, 3), r.size - 20u);
        }
        // The buffer from GetData goes back to the same set that made it.
        r.set->ReleaseData(coded);
        EXPECT_EQ(r.set->GetData(nullptr), 0xFFF8FFFE);
    }

    // Sizes grow with every reference; the length is current through the base class too.
    preface.AddEssenceContainer(LABEL_AVCI_CLIP);
    // Three 16-byte references account for the 48 below. The two batches are present even when
    // empty, so the first entry adds no item header.
    preface.AddDMScheme(Uid(7));
    preface.AddDMScheme(Uid(8));
    EXPECT_EQ(static_cast<CMXFHeaderBase&>(preface).GetLength(), 150u + 48);
    // Unlike the batches, this item is left out until it is set, so it adds a 4-byte tag and
    // length as well as the 16-byte UID.
    preface.SetPrimaryPackage(Uid(9));
    EXPECT_EQ(preface.GetLength(), 150u + 48 + 20);
    storage.AddPackage(Uid(1));
    storage.AddPackage(Uid(2));
    storage.AddEssenceContainerData(Uid(3));
    EXPECT_EQ(storage.GetLength(), 112u);
    for (int i = 0; i < 3; ++i) material.AddTrack(Uid(static_cast<uint8_t>(i)));
    EXPECT_EQ(material.GetLength(), 516u + 48);
    file.AddTrack(Uid(1));
    EXPECT_EQ(file.GetLength(), 148u);
    // GetLength is computed separately from the bytes written, so both are compared again after
    // the sets have grown.
    for (CMXFHeaderBase* set : std::initializer_list<CMXFHeaderBase*>{&preface, &storage, &material, &file}) {
        EXPECT_EQ(Coded(*set).size(), set->GetLength());
    }
}

TEST(HeaderSets, PrefaceBytes) {
    // Declared before the set so that UIDs come out as 01, 02 and so on. Without it they are
    // random, as the instance UID test below shows, and no byte string could be expected.
    CountingUUIDs uuids;
    CPreface preface;  // instance UID 01..01
    // Items are a two-byte tag, a two-byte length and the value. An empty batch still codes 8
    // bytes, a count of 0 and an entry size of 16, while 3B06 holds one zero entry before an
    // identification is set.
    EXPECT_EQ(ToHex(Coded(preface)),
              "06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 2F 00 83 00 00 82 "
              "3C 0A 00 10 " + Repeat("01", 16) + " "
              "3B 02 00 08 00 00 00 00 00 00 00 00 "
              "3B 05 00 02 01 03 "
              "3B 06 00 18 00 00 00 01 00 00 00 10 " + Repeat("00", 16) + " "
              "3B 03 00 10 " + Repeat("00", 16) + " "
              "3B 09 00 10 06 0E 2B 34 04 01 01 02 0D 01 02 01 10 02 00 00 "
              "3B 0A 00 08 00 00 00 00 00 00 00 10 "
              "3B 0B 00 08 00 00 00 00 00 00 00 00");

    preface.SetLastModifiedDate(kStamp);
    preface.SetIdentification(Uid(0x11));
    preface.SetContentStorage(Uid(0x22));
    preface.SetOperationPattern(LABEL_OP1B);
    // Set fifth but coded third from the instance UID, ahead of the identification: the item order
    // is fixed and doesn't follow the order of the calls.
    preface.SetPrimaryPackage(Uid(0x33));
    preface.AddEssenceContainer(LABEL_AES_CLIP);
    preface.AddDMScheme(Uid(0x44));
    EXPECT_EQ(ToHex(Coded(preface)),
              "06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 2F 00 83 00 00 B6 "
              "3C 0A 00 10 " + Repeat("01", 16) + " "
              "3B 02 00 08 " + kStampHex + " "
              "3B 05 00 02 01 03 "
              "3B 08 00 10 " + Repeat("33", 16) + " "
              "3B 06 00 18 00 00 00 01 00 00 00 10 " + Repeat("11", 16) + " "
              "3B 03 00 10 " + Repeat("22", 16) + " "
              "3B 09 00 10 06 0E 2B 34 04 01 01 01 0D 01 02 01 01 02 09 00 "
              "3B 0A 00 18 00 00 00 01 00 00 00 10 06 0E 2B 34 04 01 01 01 0D 01 03 01 02 06 04 00 "
              "3B 0B 00 18 00 00 00 01 00 00 00 10 " + Repeat("44", 16));
    EXPECT_EQ(preface.GetLength(), 150u + 20 + 32);
}

TEST(HeaderSets, IdentificationDefaultsAndBytes) {
    CountingUUIDs uuids;
    CIdentification identification;  // instance UID 01.., generation UID 02..
    // Text fields have a fixed width, 16 units for the names and 4 for the version, so the set
    // stays at 176 bytes whatever text is stored.
    EXPECT_EQ(ToHex(Coded(identification)),
              "06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 30 00 83 00 00 9C "
              "3C 0A 00 10 " + Repeat("01", 16) + " "
              "3C 09 00 10 " + Repeat("02", 16) + " "
              "3C 01 00 20 " + U16("Varnel", 16) + " "
              "3C 02 00 20 " + U16("Kivo", 16) + " "
              "3C 04 00 08 " + U16("2.0", 4) + " "
              "3C 05 00 10 06 0E 2B 34 04 01 01 08 0E 0E 01 01 01 00 00 01 "
              "3C 06 00 08 00 00 00 00 00 00 00 00");

    // Exactly 16 characters fill the field and leave no room for a terminator, so a reader has to
    // stop at the field's length.
    EXPECT_EQ(identification.SetCompanyName("Sixteen chars ok"), 0);
    EXPECT_EQ(identification.SetProductName("A product name that is far too long"), 0);  // cut to 16 units
    EXPECT_EQ(identification.SetVersion("3.0"), 0);
    EXPECT_EQ(identification.SetProductUID(LABEL_PRODUCT_ID_ULTRA.data), 0);
    EXPECT_EQ(identification.SetModifiedDate(kStamp), 0);
    const Bytes coded = Coded(identification);
    ASSERT_EQ(coded.size(), 176u);
    EXPECT_EQ(ToHex(ItemValue(coded, KEY_IDENTIFICATION, 0x3C01)), U16("Sixteen chars ok", 16));
    EXPECT_EQ(ToHex(ItemValue(coded, KEY_IDENTIFICATION, 0x3C02)), U16("A product name t", 16));
    EXPECT_EQ(ToHex(ItemValue(coded, KEY_IDENTIFICATION, 0x3C04)), U16("3.0", 4));
    EXPECT_EQ(ItemValue(coded, KEY_IDENTIFICATION, 0x3C05), Bytes(LABEL_PRODUCT_ID_ULTRA.data, LABEL_PRODUCT_ID_ULTRA.data + 16));
    EXPECT_EQ(ToHex(ItemValue(coded, KEY_IDENTIFICATION, 0x3C06)), kStampHex);

    // A character is never split: "ab" + an emoji (a surrogate pair) in 3 units keeps "ab".
    ASSERT_EQ(identification.SetVersion("ab\xF0\x9F\x98\x80"), 0);
    EXPECT_EQ(ToHex(ItemValue(Coded(identification), KEY_IDENTIFICATION, 0x3C04)), "00 61 00 62 D8 3D DE 00");
    // The pair would need units four and five of a four-unit field, so both halves are dropped and
    // the fourth unit stays zero. With "ab" above, the pair just fits.
    ASSERT_EQ(identification.SetVersion("abc\xF0\x9F\x98\x80"), 0);
    EXPECT_EQ(ToHex(ItemValue(Coded(identification), KEY_IDENTIFICATION, 0x3C04)), U16("abc", 4));
    // Invalid text empties the field.
    EXPECT_EQ(identification.SetCompanyName("bad \xC0\xAF"), -1);
    EXPECT_EQ(ToHex(ItemValue(Coded(identification), KEY_IDENTIFICATION, 0x3C01)), Repeat("00", 32));
    // Null product UID clears it.
    identification.SetProductUID(nullptr);
    EXPECT_EQ(ToHex(ItemValue(Coded(identification), KEY_IDENTIFICATION, 0x3C05)), Repeat("00", 16));
}

TEST(HeaderSets, ContentStorageAndEssenceContainerDataBytes) {
    CountingUUIDs uuids;
    CContentStorage storage;    // 01..
    CEssenceContainerData data;  // 02..
    storage.AddPackage(Uid(0xA1));
    storage.AddPackage(Uid(0xA2));
    storage.AddEssenceContainerData(Uid(0xB1));
    // Entries keep the order in which they were added. The length 0x28 is 40: 8 bytes of count and
    // entry size plus two 16-byte UIDs.
    EXPECT_EQ(ToHex(Coded(storage)),
              "06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 18 00 83 00 00 5C "
              "3C 0A 00 10 " + Repeat("01", 16) + " "
              "19 01 00 28 00 00 00 02 00 00 00 10 " + Repeat("A1", 16) + " " + Repeat("A2", 16) + " "
              "19 02 00 18 00 00 00 01 00 00 00 10 " + Repeat("B1", 16));

    // A fresh set already carries the stream numbers 1 in 3F06 and 2 in 3F07, so they differ even
    // when a caller sets neither.
    EXPECT_EQ(ToHex(Coded(data)),
              "06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 23 00 83 00 00 48 "
              "3C 0A 00 10 " + Repeat("02", 16) + " "
              "27 01 00 20 " + Repeat("00", 32) + " "
              "3F 06 00 04 00 00 00 01 "
              "3F 07 00 04 00 00 00 02");
    MXFUMIDTag umid;
    // Distinct bytes expose a shifted or partial copy, just as 0x01020304 below exposes a wrong
    // byte order.
    for (int i = 0; i < 32; ++i) umid.data[i] = static_cast<unsigned char>(i);
    data.SetFilePackageUMID(umid);
    data.SetIndexSID(0x01020304);
    data.SetBodySID(9);
    const Bytes coded = Coded(data);
    EXPECT_EQ(ItemValue(coded, KEY_ESSENCE_CONTAINERDATA, 0x2701), Bytes(umid.data, umid.data + 32));
    EXPECT_EQ(ToHex(ItemValue(coded, KEY_ESSENCE_CONTAINERDATA, 0x3F06)), "01 02 03 04");
    EXPECT_EQ(ToHex(ItemValue(coded, KEY_ESSENCE_CONTAINERDATA, 0x3F07)), "00 00 00 09");
}

TEST(HeaderSets, PackagesBytes) {
    CountingUUIDs uuids;
    CMaterialPackage material;  // 01..
    CFilePackage file;          // 02..
    MXFUMIDTag umid;
    for (int i = 0; i < 32; ++i) umid.data[i] = static_cast<unsigned char>(0x80 + i);
    material.SetPackageUID(umid);
    material.SetPackageCreationDate(kStamp);
    material.SetPackageModifiedDate(MXFTIMESTAMPTag{1999, 12, 31, 23, 59, 59, 249});
    material.AddTrack(Uid(0x51));
    ASSERT_EQ(material.SetPackageName("Clip"), 0);
    // The creation date, tag 4405, is coded ahead of the modification date, 4404, so the items
    // don't run in tag order. The name takes 400 bytes (0x190) even for "Clip", and the total
    // after the header is 532 - 20 = 512, or 0x200.
    EXPECT_EQ(ToHex(Coded(material)),
              "06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 36 00 83 00 02 00 "
              "3C 0A 00 10 " + Repeat("01", 16) + " "
              "44 01 00 20 " + ToHex(umid.data, 32) + " "
              "44 02 01 90 " + U16("Clip", 200) + " "
              "44 05 00 08 " + kStampHex + " "
              "44 04 00 08 07 CF 0C 1F 17 3B 3B F9 "
              "44 03 00 18 00 00 00 01 00 00 00 10 " + Repeat("51", 16));

    file.SetPackageUID(umid);
    file.SetPackageCreationDate(kStamp);
    file.AddTrack(Uid(0x61));
    file.AddTrack(Uid(0x62));
    file.SetDescriptor(Uid(0x71));
    // A file package has no name item but has a descriptor reference: 516 - 404 + 20 gives its
    // empty size of 132. The modification date was not set and is coded as zeros.
    EXPECT_EQ(ToHex(Coded(file)),
              "06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 37 00 83 00 00 90 "
              "3C 0A 00 10 " + Repeat("02", 16) + " "
              "44 01 00 20 " + ToHex(umid.data, 32) + " "
              "44 05 00 08 " + kStampHex + " "
              "44 04 00 08 00 00 00 00 00 00 00 00 "
              "44 03 00 28 00 00 00 02 00 00 00 10 " + Repeat("61", 16) + " " + Repeat("62", 16) + " "
              "47 01 00 10 " + Repeat("71", 16));
}

TEST(HeaderSets, MaterialPackageNameLimits) {
    CMaterialPackage material;
    const std::string full(200, 'x');
    ASSERT_EQ(material.SetPackageName(full), 0);  // 400 bytes, no terminator
    EXPECT_EQ(ToHex(ItemValue(Coded(material), KEY_MATERIAL_PACKAGE, 0x4402)), U16(full, 200));
    // One character too many is refused, unlike the product name, which is cut. The failure also
    // wipes the stored name, so a caller can't count on the old one surviving.
    EXPECT_EQ(material.SetPackageName(std::string(201, 'x')), -1);
    EXPECT_EQ(ToHex(ItemValue(Coded(material), KEY_MATERIAL_PACKAGE, 0x4402)), Repeat("00", 400));
    ASSERT_EQ(material.SetPackageName("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC"), 0);  // two CJK, space, emoji
    // The substring covers 12 bytes, as 12 * 3 - 1 = 35 characters. The text takes five units, the
    // emoji being two of them, and the sixth shows the zero padding.
    EXPECT_EQ(ToHex(ItemValue(Coded(material), KEY_MATERIAL_PACKAGE, 0x4402)).substr(0, 6 * 3 * 2 - 1),
              "65 E5 67 2C 00 20 D8 3C DF AC 00 00");
    EXPECT_EQ(material.SetPackageName("\xED\xA0\x80"), -1);  // an encoded surrogate
}

TEST(HeaderSets, FillerSizes) {
    CFiller filler;
    EXPECT_EQ(Coded(filler).size(), 0u);
    // 20 is the smallest fill item: key and length field with no value bytes, hence the coded
    // length of 0.
    ASSERT_EQ(filler.SetSize(20), 0);
    EXPECT_EQ(ToHex(Coded(filler)), "06 0E 2B 34 01 01 01 02 03 01 02 10 01 00 00 00 83 00 00 00");
    // The size counts the whole item, so the length field holds 300 - 20 = 280, which is 0x118.
    ASSERT_EQ(filler.SetSize(300), 0);
    const Bytes coded = Coded(filler);
    ASSERT_EQ(coded.size(), 300u);
    EXPECT_EQ(ToHex(Bytes(coded.begin() + 16, coded.begin() + 20)), "83 00 01 18");
    for (size_t i = 20; i < coded.size(); ++i) ASSERT_EQ(coded[i], 0) << i;
    // Sizes that cannot be coded as a fill item are refused and change nothing.
    for (unsigned int bad : {1u, 19u, 20u + 0x1000000u}) {
        EXPECT_EQ(filler.SetSize(bad), 0xFFF8FFFE) << bad;
        EXPECT_EQ(filler.GetLength(), 300u);
    }
}

TEST(HeaderSets, BatchesHoldAtMost255) {
    CPreface preface;
    for (unsigned int i = 0; i < 255; ++i) ASSERT_EQ(preface.AddEssenceContainer(Uid(static_cast<uint8_t>(i))), 0);
    // The refusal comes from the count and not from the repeated UID: the storage below takes 255
    // copies of the same one.
    EXPECT_EQ(preface.AddEssenceContainer(Uid(0)), 0xFFF8FFFE);
    const Bytes coded = Coded(preface);
    ASSERT_EQ(coded.size(), 150u + 255 * 16);
    const Bytes batch = ItemValue(coded, KEY_PREFACE, 0x3B0A);
    EXPECT_EQ(ToHex(Bytes(batch.begin(), batch.begin() + 8)), "00 00 00 FF 00 00 00 10");
    CContentStorage storage;
    for (unsigned int i = 0; i < 255; ++i) ASSERT_EQ(storage.AddPackage(Uid(1)), 0);
    EXPECT_EQ(storage.AddPackage(Uid(1)), 0xFFF8FFFE);
    // The refused entry adds nothing to the length.
    EXPECT_EQ(storage.GetLength(), 64u + 255 * 16);
}

TEST(HeaderSets, InstanceUIDsAreFreshAndMemSetAppends) {
    CIdentification first;
    CIdentification second;
    MXFKEYTag a{}, b{};
    ASSERT_EQ(first.GetInstanceID(a), 0);
    ASSERT_EQ(second.GetInstanceID(b), 0);
    EXPECT_NE(a, b);
    // The high four bits of byte 6 hold the UUID version, which is 4 for random ones.
    EXPECT_EQ(a.data[6] >> 4, 4);  // random UUIDs

    CPreface preface;
    CContentStorage storage;
    // Two spare bytes on either side of the sets keep their 0xEE unless MemSet writes outside its
    // range.
    Bytes buffer(preface.GetLength() + storage.GetLength() + 4, 0xEE);
    // MemSet returns the offset just past the set and not the number of bytes written, so the
    // result can be passed straight to the next set.
    unsigned int offset = preface.MemSet(buffer.data(), 2);
    EXPECT_EQ(offset, 2 + preface.GetLength());
    offset = storage.MemSet(buffer.data(), offset);
    EXPECT_EQ(offset, 2 + preface.GetLength() + storage.GetLength());
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[buffer.size() - 1], 0xEE);
    EXPECT_EQ(Bytes(buffer.begin() + 2, buffer.begin() + 2 + preface.GetLength()), Coded(preface));
    // The search starts at the preface and has to step over it to find the storage set, which
    // proves that the two sets join without a gap.
    EXPECT_EQ(GetKeyNum(buffer.data() + 2, offset - 2, KEY_CONTENT_STORAGE), 1u);
    // A null buffer gives 0 and not the offset passed in, so a chain of calls can tell the failure
    // from progress.
    EXPECT_EQ(preface.MemSet(nullptr, 10), 0u);
}

}  // namespace
